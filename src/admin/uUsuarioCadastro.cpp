/*
 * Builds the attendant edit dialog on top of UserRecordDialog and binds four labeled edits and one
 * status combo to the fields NOME, EMAIL_ATENDENTE, senha, SETOR and STATUS of DsUsers. openRecord
 * runs the administrator check, reloads DM->User for the given ID, checks the row and then puts it
 * in edit state, so it must run before the bound controls show or change anything. Button1Click
 * runs the check again inside confirm, then applyUserChange, then accept.
 */
#include "uUsuarioCadastro.h"

#include "widgets/LabeledDBCtrls.h"

#include "app/common/ErrorReport.h"
#include "app/session/Rights.h"
#include "app/uDM.h"

#include <QLabel>
#include <QPushButton>

namespace {

// Each field gets the same sequence: a caption, the bounds as x, y, width and height, then the
// data source and the field name.
TLabeledDBEdit* labeledEdit(QWidget* parent, DataSource* source, const QString& name, const QString& field,
                            const QString& caption, const QRect& bounds)
{
    auto* edit = new TLabeledDBEdit(parent, name);
    edit->DBEditLabel()->setCaption(caption);
    edit->SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    edit->setDataSource(source);
    edit->setDataField(field);
    return edit;
}

} // namespace

TFUsuarioCadastro::TFUsuarioCadastro(QWidget* parent)
    : UserRecordDialog(QStringLiteral("FUsuarioCadastro"), QStringLiteral("Cadastro de Usuários"),
                       QSize(704, 276), parent)
{

    LabeledDBEdit1 = labeledEdit(Panel3, DsUsers, QStringLiteral("LabeledDBEdit1"), QStringLiteral("NOME"),
                                 QStringLiteral("Nome Usuário :"), {40, 24, 305, 21});
    LabeledDBEdit2 =
        labeledEdit(Panel3, DsUsers, QStringLiteral("LabeledDBEdit2"), QStringLiteral("EMAIL_ATENDENTE"),
                    QStringLiteral("Email Usuário :"), {42, 65, 305, 21});
    LabeledDBEdit3 = labeledEdit(Panel3, DsUsers, QStringLiteral("LabeledDBEdit3"), QStringLiteral("senha"),
                                 QStringLiteral("Senha Usuário"), {353, 65, 176, 21});
    showPasswordAsStars(LabeledDBEdit3);
    LabeledDBEdit4 = labeledEdit(Panel3, DsUsers, QStringLiteral("LabeledDBEdit4"), QStringLiteral("SETOR"),
                                 QStringLiteral("Setor Usuário :"), {42, 107, 305, 21});

    Label1 = new QLabel(QStringLiteral("Status Usuário"), Panel3);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(42, 135);
    Label1->adjustSize();

    // Only the items ON and OFF are offered for STATUS.
    DBComboBox1 = new TDBComboBox(Panel3);
    DBComboBox1->setObjectName(QStringLiteral("DBComboBox1"));
    DBComboBox1->addItems({QStringLiteral("ON"), QStringLiteral("OFF")});
    DBComboBox1->setGeometry(42, 150, 70, 21);
    DBComboBox1->setDataSource(DsUsers);
    DBComboBox1->setDataField(QStringLiteral("STATUS"));
    // Label1 is a plain QLabel, so the buddy link is what ties it to the combo.
    Label1->setBuddy(DBComboBox1);

    // The chain starts at Button2, so Tab leaves that button for the first field and then runs
    // down the fields to the status combo.
    setTabOrder(Button2, LabeledDBEdit1);
    setTabOrder(LabeledDBEdit1, LabeledDBEdit2);
    setTabOrder(LabeledDBEdit2, LabeledDBEdit3);
    setTabOrder(LabeledDBEdit3, LabeledDBEdit4);
    setTabOrder(LabeledDBEdit4, DBComboBox1);
}

void TFUsuarioCadastro::openRecord(int id)
{
    // Another attendant's record, password included: read for an administrator only.
    requireAdministrator(QStringLiteral("Alterar Usuário"));
    // The administrator check above comes before any row is read into User.
    Query* user = DM->User;
    // The query is closed before its ID parameter changes and is reopened afterwards, so the row
    // that gets loaded is the one for id.
    user->Close();
    user->ParamByName(QStringLiteral("ID")).SetAsInteger(id);
    user->Open();
    // The row is checked before Edit, so edit state is entered only on a loaded row.
    requireUserRow();
    user->Edit();
}

void TFUsuarioCadastro::Button1Click()
{
    // accept is reached only once both the check and applyUserChange return.
    confirm([&] {
        // The session may have changed since the dialog opened: its rights now decide.
        requireAdministrator(QStringLiteral("Cadastro de Usuários"));
        applyUserChange();
        accept();
    });
}
