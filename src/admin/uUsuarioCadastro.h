#pragma once

#include "login/UserRecordDialog.h"

class QLabel;
class TDBComboBox;
class TLabeledDBEdit;

// The attendant edit dialog: name, e-mail, password, sector and status of one attendant, edited
// through the data module's one-row buffer `User` and written only on "Confirmar".
class TFUsuarioCadastro : public UserRecordDialog
{
    Q_OBJECT
public:
    explicit TFUsuarioCadastro(QWidget* parent = nullptr);

    // Loads the attendant's row into `User` and puts it in edit state.
    void openRecord(int id);

    void Button1Click() override;

    TLabeledDBEdit* LabeledDBEdit1;
    TLabeledDBEdit* LabeledDBEdit2;
    TLabeledDBEdit* LabeledDBEdit3;
    TLabeledDBEdit* LabeledDBEdit4;
    QLabel* Label1;
    TDBComboBox* DBComboBox1;
};
