#pragma once

#include <QDialog>
#include <QObject>
#include <QString>
#include <QUrl>

class QAuthenticator;
class QLineEdit;
class QWebEnginePage;

// The question for a user name and password that a site or a proxy asks for.
class WebAuthDialog : public QDialog
{
    Q_OBJECT
public:
    // who: the site ("https://host:port") or the proxy's host; realm: the server's own words.
    WebAuthDialog(const QString& text, const QString& realm, QWidget* parent);

    QString user() const;
    QString password() const;

    static QString siteText(const QUrl& url);           // "O site %1 pede usuário e senha."
    static QString proxyText(const QString& proxyHost); // "O proxy %1 pede usuário e senha."

private:
    QLineEdit* m_user;
    QLineEdit* m_password;
};

// Answers the page's sign-in requests with what the attendant types; "Cancelar" leaves the request
// unanswered so the page shows the server's own refusal.
class WebAuthPrompt : public QObject
{
    Q_OBJECT
public:
    WebAuthPrompt(QWebEnginePage* page, QWidget* dialogParent);

private:
    void onSite(const QUrl& url, QAuthenticator* authenticator);
    void onProxy(const QUrl& url, QAuthenticator* authenticator, const QString& proxyHost);
    void answer(const QString& text, QAuthenticator* authenticator);

    QWidget* m_dialogParent;
};
