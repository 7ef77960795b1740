#pragma once

#include <QDialog>

class DataSource;
class QFrame;
class QLabel;
class QPushButton;
class TDBComboBox;
class TLabeledDBEdit;

// The attendant edit dialog: name, e-mail, password, sector and status of one attendant, edited
// through the data module's one-row buffer `User` and written only on "Confirmar".
class TFUsuarioCadastro : public QDialog
{
    Q_OBJECT
public:
    explicit TFUsuarioCadastro(QWidget* parent = nullptr);

    // Loads the attendant's row into `User` and puts it in edit state.
    void openRecord(int id);

    void Button1Click();
    void Button2Click();

    DataSource* DsUsers;
    QFrame* Panel1;
    QFrame* Panel2;
    QFrame* Panel3;
    TLabeledDBEdit* LabeledDBEdit1;
    TLabeledDBEdit* LabeledDBEdit2;
    TLabeledDBEdit* LabeledDBEdit3;
    TLabeledDBEdit* LabeledDBEdit4;
    QLabel* Label1;
    TDBComboBox* DBComboBox1;
    QPushButton* Button1;
    QPushButton* Button2;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// Posts `User` and writes its change. A change the database refuses stays in the change log with
// `User` back in edit state, so that the next press tries it again; the error runs out to the
// caller's guard.
void applyUserChange();
