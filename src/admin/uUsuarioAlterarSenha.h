#pragma once

#include <QDialog>

class DataSource;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TLabeledDBEdit;

// The signed-in attendant's own password change: the current password must be typed exactly as
// stored, the new one is stored as typed.
class TFUsuarioAlterarSenha : public QDialog
{
    Q_OBJECT
public:
    explicit TFUsuarioAlterarSenha(QWidget* parent = nullptr);

    // Loads the attendant's row (id as text) into `User` and puts it in edit state.
    void openRecord(const QString& id);

    void Button1Click();
    void Button2Click();

    DataSource* DsUsers;
    QFrame* Panel1;
    QFrame* Panel2;
    QFrame* Panel3;
    QLabel* Label1;
    TLabeledDBEdit* LabeledDBEdit1;
    TLabeledDBEdit* LabeledDBEdit2;
    QLabel* Label2;
    QLineEdit* edSenha;
    QLabel* Label3;
    QLineEdit* edNovaSenha;
    QPushButton* Button1;
    QPushButton* Button2;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};
