/*
 * Answers a web page's requests for credentials, from a site or a proxy, with a modal dialog.
 * WebAuthPrompt is a child of the page and connects both engine signals to answer. answer builds a
 * WebAuthDialog from the site or proxy text and the server's realm, then either fills in the
 * engine's authenticator or nulls it.
 */
#include "WebAuthPrompt.h"

#include "WebPermissions.h"

#include <QAuthenticator>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEnginePage>

WebAuthDialog::WebAuthDialog(const QString& text, const QString& realm, QWidget* parent)
    : QDialog(parent), m_user(new QLineEdit(this)), m_password(new QLineEdit(this))
{
    setObjectName(QStringLiteral("WebAuthDialog"));
    setWindowTitle(QStringLiteral("Autenticação"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(text, this);
    // Plain text keeps any markup in the host or origin from being rendered; the realm label below
    // is treated the same way.
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    if (!realm.isEmpty()) {
        auto* realmLabel = new QLabel(realm, this);
        realmLabel->setObjectName(QStringLiteral("realm"));
        realmLabel->setTextFormat(Qt::PlainText);
        realmLabel->setWordWrap(true);
        layout->addWidget(realmLabel);
    }
    auto* form = new QFormLayout;
    m_user->setObjectName(QStringLiteral("user"));
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Usuário:"), m_user);
    form->addRow(QStringLiteral("Senha:"), m_password);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Entrar"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString WebAuthDialog::user() const
{
    return m_user->text();
}

QString WebAuthDialog::password() const
{
    return m_password->text();
}

QString WebAuthDialog::siteText(const QUrl& url)
{
    return QStringLiteral("O site %1 pede usuário e senha.").arg(WebPermissionRules::originKey(url));
}

QString WebAuthDialog::proxyText(const QString& proxyHost)
{
    return QStringLiteral("O proxy %1 pede usuário e senha.").arg(proxyHost);
}

WebAuthPrompt::WebAuthPrompt(QWebEnginePage* page, QWidget* dialogParent)
    : QObject(page), m_dialogParent(dialogParent)
{
    connect(page, &QWebEnginePage::authenticationRequired, this, &WebAuthPrompt::onSite);
    connect(page, &QWebEnginePage::proxyAuthenticationRequired, this, &WebAuthPrompt::onProxy);
}

void WebAuthPrompt::onSite(const QUrl& url, QAuthenticator* authenticator)
{
    answer(WebAuthDialog::siteText(url), authenticator);
}

void WebAuthPrompt::onProxy(const QUrl&, QAuthenticator* authenticator, const QString& proxyHost)
{
    answer(WebAuthDialog::proxyText(proxyHost), authenticator);
}

void WebAuthPrompt::answer(const QString& text, QAuthenticator* authenticator)
{
    WebAuthDialog dialog(text, authenticator->realm(), m_dialogParent);
    // The page, and the request with it, may be gone when the dialog returns.
    const QPointer<WebAuthPrompt> alive(this);
    // exec runs a nested event loop. The page can be deleted meanwhile, taking this child object
    // with it.
    const int result = dialog.exec();
    // Once this object is gone, the authenticator belongs to a finished request and is not
    // touched.
    if (!alive)
        return;
    // Both the user name and the password are taken as typed; empty values are passed on
    // unchanged.
    if (result == QDialog::Accepted) {
        authenticator->setUser(dialog.user());
        authenticator->setPassword(dialog.password());
    } else {
        // A null authenticator cancels the sign-in; the page then shows what the server sent with
        // its refusal.
        *authenticator = QAuthenticator();
    }
}
