/*
 * Builds and runs the frameless sign-in dialog. showLoginDialog creates a TFLogin on the stack and
 * publishes it in FLogin only while its modal loop runs. The constructor lays out fixed-geometry
 * controls, connects the buttons, then fills both fields from the CredentialStore member through
 * FormCreate. "Entrar" first remembers or forgets the typed values according to the check box,
 * then asks the data module to sign in and accepts on success; "Sair" requests termination. Escape
 * and reject do nothing, so only those two buttons end the dialog.
 */
#include "uLogin.h"

#include "LoginPictures.h"
#include "app/common/AppInfo.h"
#include "app/common/ErrorReport.h"
#include "app/common/MessageBoxes.h"
#include "app/uDM.h"

#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Non-null only during showLoginDialog, and it points at a stack object, so it must not be kept.
TFLogin* FLogin = nullptr;

namespace {

QFont segoeUi(int pointSize, bool bold)
{
    // This constructor takes a point size, unlike the pixel sizes set on other fonts in these
    // dialogs.
    QFont font(QStringLiteral("Segoe UI"), pointSize);
    font.setBold(bold);
    return font;
}

QLabel* pictureLabel(QWidget* parent, const QString& name, const QRect& geometry, const QPixmap& pixmap)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(pixmap);
    return label;
}

// A labelled edit with its caption above it, the way the dialog's two fields look.
QLineEdit* labelledEdit(QWidget* parent, const QString& name, const QRect& geometry, const QString& caption,
                        QLabel** captionLabel)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    edit->setFont(segoeUi(10, false));

    auto* label = new QLabel(caption, parent);
    // The caption's name is derived from the edit's name: "edEmail" drops its first two characters
    // and becomes "lblEmail".
    label->setObjectName(QStringLiteral("lbl") + name.mid(2));
    label->setFont(segoeUi(8, true));
    label->adjustSize();
    // The label is sized to its text first so its height is known, then placed 3 pixels above the
    // edit with the same left edge. For example, a 13 pixel label over an edit at y 156 lands at y
    // 140.
    label->move(geometry.left(), geometry.top() - 3 - label->height());
    label->setBuddy(edit);
    *captionLabel = label;
    return edit;
}

QPushButton* panelButton(QWidget* parent, const QString& name, const QString& caption, const QPoint& at)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(QRect(at, QSize(75, 25)));
    // Enter must not press a button: no button is the default or becomes it by having the focus.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

TFLogin::TFLogin(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    buildControls();
    connect(btnLogar, &QPushButton::clicked, this, &TFLogin::btnLogarClick);
    connect(btnCancelar, &QPushButton::clicked, this, &TFLogin::btnCancelarClick);
    // The buttons are connected and all controls exist before FormCreate fills them. An exception
    // while reading is reported by guarded instead of leaving the constructor, and the fields keep
    // what was set before it.
    guarded([this] { FormCreate(); });
}

TFLogin::~TFLogin() = default;

void TFLogin::buildControls()
{
    setObjectName(QStringLiteral("FLogin"));
    setWindowTitle(QStringLiteral("Login"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(351, 314);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // Panel1 covers y 0 to 272 and Panel2 y 272 to 314, together the fixed 314 pixel height.
    Panel1->setGeometry(0, 0, 351, 272);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);

    // The label centres the 275 x 112 logo in its 350 x 129 area.
    Image1 = pictureLabel(Panel1, QStringLiteral("Image1"), QRect(1, 0, 350, 129), loginLogoPixmap());
    Image3 = pictureLabel(Panel1, QStringLiteral("Image3"), QRect(27, 157, 24, 24), loginEnvelopePixmap());
    edEmail = labelledEdit(Panel1, QStringLiteral("edEmail"), QRect(57, 156, 249, 25),
                           QStringLiteral("Digite seu Email :"), &lblEmail);
    Image2 = pictureLabel(Panel1, QStringLiteral("Image2"), QRect(27, 204, 24, 24), loginPadlockPixmap());
    edSenha = labelledEdit(Panel1, QStringLiteral("edSenha"), QRect(57, 203, 249, 25),
                           QStringLiteral("Digite sua Senha :"), &lblSenha);
    edSenha->setEchoMode(QLineEdit::Password);
    // Every typed character shows as "*", whatever the style's own mask character is.
    edSenha->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));

    chkRemember = new QCheckBox(QStringLiteral("Lembrar Senha"), Panel1);
    chkRemember->setObjectName(QStringLiteral("chkRemember"));
    chkRemember->setGeometry(57, 232, 123, 17);
    chkRemember->setFont(segoeUi(10, true));
    // The box starts checked, so leaving it alone stores what is typed at the next "Entrar".
    chkRemember->setChecked(true);

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(0, 272, 351, 42);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);

    btnLogar = panelButton(Panel2, QStringLiteral("btnLogar"), QStringLiteral("Entrar"), QPoint(36, 9));
    btnCancelar = panelButton(Panel2, QStringLiteral("btnCancelar"), QStringLiteral("Sair"), QPoint(210, 9));

    setTabOrder(edEmail, edSenha);
    setTabOrder(edSenha, chkRemember);
    setTabOrder(chkRemember, btnLogar);
    setTabOrder(btnLogar, btnCancelar);
    edEmail->setFocus();
}

void TFLogin::FormCreate()
{
    // The password comes back empty when no e-mail is remembered or the store is not usable, so
    // the password field may be empty while the e-mail is filled.
    const CredentialStore::Remembered remembered = m_credentials.read();
    edEmail->setText(remembered.email);
    edSenha->setText(remembered.password);
}

void TFLogin::btnLogarClick()
{
    guarded([this] {
        // Remembered or forgotten before the check, whatever its outcome.
        if (chkRemember->isChecked())
            m_credentials.remember(edEmail->text(), edSenha->text());
        else
            m_credentials.forget();

        if (DM->LogarUsuario(edEmail->text(), edSenha->text())) {
            // accept is the only way this dialog closes itself, because reject is emptied below.
            accept();
            return;
        }
        showPlainBox(
            QStringLiteral("Erro de Autenticação\rUsuário e/ou senha inválidos. Por favor, verifique suas "
                           "credenciais e tente novamente."));
        // After a failed sign-in both fields keep their text; only the focus moves back to the
        // e-mail edit.
        edEmail->setFocus();
    });
}

void TFLogin::btnCancelarClick()
{
    // Ends every event loop, this dialog's modal one first; showLoginDialog then returns.
    guarded([] { requestTerminate(); });
}

// Emptied so that anything routed through reject, such as QDialog's own close handling, leaves the
// dialog open.
void TFLogin::reject() {}

void TFLogin::keyPressEvent(QKeyEvent* event)
{
    // Escape would cancel a dialog; this one has no way out but its two buttons.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    // Other keys reach QDialog; since no button is default, Enter presses nothing.
    QDialog::keyPressEvent(event);
}

void showLoginDialog(QWidget* parent)
{
    TFLogin dialog(parent);
    FLogin = &dialog;
    // Returns after a successful sign-in's accept or after a terminate request.
    dialog.exec();
    // After a terminate request the modal loop ends without the dialog closing itself.
    dialog.hide();
    // Cleared before the stack dialog is destroyed at the end of this function.
    FLogin = nullptr;
}
