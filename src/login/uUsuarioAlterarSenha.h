#pragma once

#include "UserRecordDialog.h"

class QLabel;
class QLineEdit;
class TLabeledDBEdit;

// The signed-in attendant's own password change: the current password must be typed exactly as
// stored, the new one is stored as typed.
class TFUsuarioAlterarSenha : public UserRecordDialog
{
    Q_OBJECT
public:
    explicit TFUsuarioAlterarSenha(QWidget* parent = nullptr);

    // Loads the attendant's row (id as text) into `User` and puts it in edit state.
    void openRecord(const QString& id);

    void Button1Click() override;

    QLabel* Label1;
    TLabeledDBEdit* LabeledDBEdit1;
    TLabeledDBEdit* LabeledDBEdit2;
    QLabel* Label2;
    QLineEdit* edSenha;
    QLabel* Label3;
    QLineEdit* edNovaSenha;
};
