/*
 * Loads one attendant's row for editing and changes its password. openRecord must run before
 * Button1Click: it checks the right, loads the row into DM->User and leaves it in edit state,
 * which gives the password field the old value Button1Click compares against. Button1Click, run
 * inside confirm, checks the right again and checks the typed current password and the new
 * password's length. It then writes the new text, calls applyUserChange, reports success and
 * accepts the dialog.
 */
#include "uUsuarioAlterarSenha.h"

#include "UserRecordDialog.h"
#include "widgets/LabeledDBCtrls.h"

#include "app/common/ErrorReport.h"
#include "app/common/MessageBoxes.h"
#include "app/session/Rights.h"
#include "app/uDM.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Each shown field gets a 305 × 22 read-only edit bound to a column of source, so the row is shown
// but cannot be changed here.
TLabeledDBEdit* readOnlyEdit(QWidget* parent, DataSource* source, const QString& name, const QString& field,
                             const QString& caption, int left, int top)
{
    auto* edit = new TLabeledDBEdit(parent, name);
    edit->DBEditLabel()->setCaption(caption);
    edit->SetBounds(left, top, 305, 22);
    edit->SetReadOnly(true);
    edit->setDataSource(source);
    edit->setDataField(field);
    return edit;
}

// Both password boxes share the row at top 107 and the width 149; only the left edge differs (40
// and 196), and their input is masked.
QLineEdit* passwordEdit(QWidget* parent, const QString& name, int left)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(left, 107, 149, 21);
    showPasswordAsStars(edit);
    return edit;
}

// adjustSize sizes the label to its text at the given position.
QLabel* caption(QWidget* parent, const QString& name, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(left, top);
    label->adjustSize();
    return label;
}

} // namespace

TFUsuarioAlterarSenha::TFUsuarioAlterarSenha(QWidget* parent)
    : UserRecordDialog(QStringLiteral("FUsuarioAlterarSenha"), QStringLiteral("Alterar Senha  de Usuários"),
                       QSize(667, 236), parent)
{

    Label1 = caption(Panel1, QStringLiteral("Label1"), QStringLiteral("Alterando a senha"), 8, 6);
    QFont heading(QStringLiteral("Segoe UI"));
    heading.setPixelSize(16);
    heading.setBold(true);
    Label1->setFont(heading);
    // The heading takes its own palette's disabled-text colour as its text colour, so it looks
    // greyed in whatever style is active.
    QPalette grey = Label1->palette();
    grey.setColor(QPalette::WindowText, grey.color(QPalette::Disabled, QPalette::Text));
    Label1->setPalette(grey);
    // Sized again because the bold 16-pixel font changed the text's extent.
    Label1->adjustSize();

    LabeledDBEdit1 = readOnlyEdit(Panel3, DsUsers, QStringLiteral("LabeledDBEdit1"), QStringLiteral("NOME"),
                                  QStringLiteral("Nome Usuário :"), 40, 24);
    LabeledDBEdit2 =
        readOnlyEdit(Panel3, DsUsers, QStringLiteral("LabeledDBEdit2"), QStringLiteral("EMAIL_ATENDENTE"),
                     QStringLiteral("Email Usuário :"), 40, 65);
    Label2 = caption(Panel3, QStringLiteral("Label2"), QStringLiteral("Senha Atual"), 42, 92);
    edSenha = passwordEdit(Panel3, QStringLiteral("edSenha"), 40);
    Label2->setBuddy(edSenha);
    Label3 = caption(Panel3, QStringLiteral("Label3"), QStringLiteral("Nova Senha"), 198, 92);
    edNovaSenha = passwordEdit(Panel3, QStringLiteral("edNovaSenha"), 196);
    Label3->setBuddy(edNovaSenha);

    // Tab goes from Button2 to the name, then the new password, the email and the current
    // password.
    setTabOrder(Button2, LabeledDBEdit1);
    setTabOrder(LabeledDBEdit1, edNovaSenha);
    setTabOrder(edNovaSenha, LabeledDBEdit2);
    setTabOrder(LabeledDBEdit2, edSenha);
}

void TFUsuarioAlterarSenha::openRecord(const QString& id)
{
    // The own row for anyone; another attendant's for an administrator only.
    if (!mayWriteAttendant(DM->FTipoUser, DM->FIDUser, id, false, {QStringLiteral("senha")}))
        throw AccessDenied(ownPasswordOnlyText());
    Query* user = DM->User;
    // The query is closed before the ID parameter changes, and then reopened, so the new ID
    // selects the row.
    user->Close();
    user->ParamByName(QStringLiteral("ID")).SetAsString(id);
    user->Open();
    requireUserRow();
    // Edit state is what lets the password field be written and keeps its OldValue as read from
    // the database.
    user->Edit();
}

void TFUsuarioAlterarSenha::Button1Click()
{
    confirm([&] {
        // Against the attendant signed in now, not the one the dialog was opened for.
        requireUserRowWritable({QStringLiteral("senha")});
        Field* senha = DM->Usersenha;
        // The password as read when the dialog opened: a change the database refused since then
        // does not count as stored.
        const QVariant stored = senha->OldValue();
        // A null or missing stored password counts as empty text, so only an empty box matches it.
        const QString storedText = stored.isValid() && !stored.isNull() ? stored.toString() : QString();
        if (edSenha->text() != storedText) {
            showErrorBox(QStringLiteral("Senha informada diferente da cadastrada . Tente novamente."));
            edSenha->setFocus();
            return;
        }
        const QString novaSenha = edNovaSenha->text();
        // A size of 0 skips the check. With a size of 20, a 21-character password is refused and
        // the focus goes back to the new password box.
        if (senha->Size() > 0 && novaSenha.size() > senha->Size()) {
            showErrorBox(QStringLiteral("A nova senha pode ter no máximo %1 caracteres.").arg(senha->Size()));
            edNovaSenha->setFocus();
            return;
        }
        // The row may be back in browse state at this point, and writing the field needs edit
        // state.
        if (DM->User->state() == Query::State::Browse)
            DM->User->Edit();
        senha->SetAsString(novaSenha);
        // The success box and accept() follow only when applyUserChange returns; each earlier
        // return leaves the dialog open.
        applyUserChange();
        showInformationBox(QStringLiteral("Senha alterada com sucesso."));
        accept();
    });
}
