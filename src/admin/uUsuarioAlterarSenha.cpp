/*
 * A dialog for changing an attendant's password. It shows the name and e-mail read-only from
 * DM->User through DsUsers, above two password fields. openRecord must run before the dialog is
 * shown: it reopens User for one id and puts it in edit. Button1Click checks the typed current
 * password against the field's OldValue and the new one against the field's size, sets the field
 * and calls applyUserChange. Button2Click cancels the edit and closes User. Escape is swallowed,
 * and a close from the window system goes through Button2Click.
 */
#include "uUsuarioAlterarSenha.h"

#include "LabeledDBCtrls.h"
#include "uUsuarioCadastro.h"

#include "app/ErrorReport.h"
#include "app/MessageBoxes.h"
#include "app/uDM.h"

#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A fixed 305x22 edit bound to one field of the source and set read-only.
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

QLineEdit* passwordEdit(QWidget* parent, const QString& name, int left)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(left, 107, 149, 21);
    showPasswordAsStars(edit);
    return edit;
}

// adjustSize after the text is set sizes the label to its caption.
QLabel* caption(QWidget* parent, const QString& name, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(left, top);
    label->adjustSize();
    return label;
}

// With no default or auto-default, Enter presses neither panel button.
QPushButton* panelButton(QWidget* parent, const QString& name, const QString& text, int left)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(left, 6, 75, 25);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

// With CustomizeWindowHint and only WindowTitleHint, the window gets a title bar without its
// default system buttons.
TFUsuarioAlterarSenha::TFUsuarioAlterarSenha(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      DsUsers(new DataSource(this))
{
    setObjectName(QStringLiteral("FUsuarioAlterarSenha"));
    setWindowTitle(QStringLiteral("Alterar Senha  de Usuários"));
    setFixedSize(667, 236);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);
    DsUsers->setObjectName(QStringLiteral("DsUsers"));
    // Without a data module DsUsers is left without a data set.
    DsUsers->SetDataSet(DM ? DM->User : nullptr);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Created in tab order: header, buttons, fields.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(33);
    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(41);
    Panel3 = new QFrame(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    // Creation order sets focus order, but the layout places the fields in the middle, taking the
    // spare height, and the buttons at the bottom.
    layout->addWidget(Panel1);
    layout->addWidget(Panel3, 1);
    layout->addWidget(Panel2);

    Label1 = caption(Panel1, QStringLiteral("Label1"), QStringLiteral("Alterando a senha"), 8, 6);
    QFont heading(QStringLiteral("Segoe UI"));
    heading.setPixelSize(16);
    heading.setBold(true);
    Label1->setFont(heading);
    QPalette grey = Label1->palette();
    // The heading takes the disabled text colour of its own palette.
    grey.setColor(QPalette::WindowText, grey.color(QPalette::Disabled, QPalette::Text));
    Label1->setPalette(grey);
    // The label is sized again because the bold 16 px font replaced the one it was first sized
    // with.
    Label1->adjustSize();

    Button1 = panelButton(Panel2, QStringLiteral("Button1"), QStringLiteral("Confirmar"), 96);
    Button2 = panelButton(Panel2, QStringLiteral("Button2"), QStringLiteral("Cancelar"), 353);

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

    setTabOrder(Button1, Button2);
    setTabOrder(Button2, LabeledDBEdit1);
    setTabOrder(LabeledDBEdit1, edNovaSenha);
    setTabOrder(edNovaSenha, LabeledDBEdit2);
    setTabOrder(LabeledDBEdit2, edSenha);

    connect(Button1, &QPushButton::clicked, this, &TFUsuarioAlterarSenha::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFUsuarioAlterarSenha::Button2Click);
}

void TFUsuarioAlterarSenha::openRecord(const QString& id)
{
    Query* user = DM->User;
    // User is closed first so the new ID parameter takes effect when it opens; Edit leaves a
    // pending edit that Cancelar can drop.
    user->Close();
    user->ParamByName(QStringLiteral("ID")).SetAsString(id);
    user->Open();
    user->Edit();
}

void TFUsuarioAlterarSenha::Button1Click()
{
    guarded([&] {
        Field* senha = DM->Usersenha;
        // The password as read when the dialog opened: a change the database refused since then
        // does not count as stored.
        const QVariant stored = senha->OldValue();
        // An invalid or null stored password counts as empty, so an empty entry then matches.
        const QString storedText = stored.isValid() && !stored.isNull() ? stored.toString() : QString();
        if (edSenha->text() != storedText) {
            showErrorBox(QStringLiteral("Senha informada diferente da cadastrada . Tente novamente."));
            edSenha->setFocus();
            return;
        }
        const QString novaSenha = edNovaSenha->text();
        // A size of 0 skips the length check. With size 20, a 21-character password is refused.
        if (senha->Size() > 0 && novaSenha.size() > senha->Size()) {
            showErrorBox(QStringLiteral("A nova senha pode ter no máximo %1 caracteres.").arg(senha->Size()));
            edNovaSenha->setFocus();
            return;
        }
        // User may have left edit state, for example after a refused change, so it enters edit
        // again before the field is set.
        if (DM->User->state() == Query::State::Browse)
            DM->User->Edit();
        senha->SetAsString(novaSenha);
        // If the change is refused, the exception skips the success box and accept, and the dialog
        // stays open.
        applyUserChange();
        showInformationBox(QStringLiteral("Senha alterada com sucesso."));
        accept();
    });
}

void TFUsuarioAlterarSenha::Button2Click()
{
    guarded([&] {
        // The pending edit is dropped before User is closed, so nothing is written.
        DM->User->Cancel();
        DM->User->Close();
        reject();
    });
}

void TFUsuarioAlterarSenha::keyPressEvent(QKeyEvent* event)
{
    // No button is the cancel button: Escape closes nothing.
    if (event->key() == Qt::Key_Escape) {
        // The key is accepted so QDialog's own Escape handling, which would reject, never runs.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFUsuarioAlterarSenha::closeEvent(QCloseEvent* event)
{
    // Closed by the window system: the same as "Cancelar".
    if (isVisible() && DM && DM->User->Active()) {
        event->ignore();
        Button2Click();
        return;
    }
    QDialog::closeEvent(event);
}
