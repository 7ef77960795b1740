#pragma once

#include <QUrl>
#include <QWebEnginePage>

class QWebEngineCertificateError;
class QWebEngineLoadingInfo;
class QWebEngineNewWindowRequest;
class WebPane;

// Every page of the console's web views: the main view's and those of the windows the web
// application opens. Links and new windows go where WebLinks::route says; a server whose certificate
// is not trusted is refused and the page says so in Portuguese.
class WebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    WebPage(QWebEngineProfile* profile, WebPane* pane, QObject* parent);

    // The page shown instead of a site whose certificate was refused (host as plain text).
    static QString untrustedCertificateHtml(const QUrl& address, const QString& reason);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    // The engine's own script dialogs are titled in English; these ask in Portuguese.
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;

private:
    void onCertificateError(const QWebEngineCertificateError& error);
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void onNewWindowRequested(QWebEngineNewWindowRequest& request);

    WebPane* m_pane;
    QUrl m_refusedAddress; // the last address whose certificate was refused
    QString m_refusedReason;
};
