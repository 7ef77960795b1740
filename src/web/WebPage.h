#pragma once

#include "WebHealing.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

class QWebEngineCertificateError;
class QWebEngineLoadingInfo;
class QWebEngineNewWindowRequest;
class WebPane;

// Every page of the console's web views: the main view's and those of the windows the web
// application opens. Links and new windows go where WebLinks::route says; a server whose certificate
// is not trusted is refused and the page says so in Portuguese.
//
// The page heals itself: a renderer that dies is replaced by reloading the page once, and a page of
// the own site that fails for a network reason is tried again on a growing schedule (and at once when
// the network comes back, on F5 or "Tentar agora") until the site answers. Meanwhile a page of the
// console's own says what happened. A window the page opens without the attendant's click is refused
// unless the attendant allowed pop-ups for the site.
class WebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    WebPage(QWebEngineProfile* profile, WebPane* pane, QObject* parent);

    // The page shown instead of a site whose certificate was refused (host as plain text).
    static QString untrustedCertificateHtml(const QUrl& address, const QString& reason);

    // Reload and the page's own reload keys: on the console's page about a failure, the address that
    // failed is tried again.
    void triggerAction(WebAction action, bool checked = false) override;

    // The address the console's failure page stands for; empty while the page shows a site.
    QUrl failedAddress() const { return m_failedAddress; }
    // Waiting for the next try at a site that did not answer.
    bool isWaitingToRetry() const { return m_retryTimer.isActive(); }
    int retryTries() const { return m_retry.tries(); }
    // Tries the failed address now, when there is one.
    void retryNow();

signals:
    // A window the page tried to open without a click was refused; origin is the page's site.
    void popupBlocked(const QUrl& origin);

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
    void onRendererEnded(RenderProcessTerminationStatus status, int exitCode);
    void showOwnPage(const QString& html);

    WebPane* m_pane;
    QUrl m_refusedAddress; // the last address whose certificate was refused
    QString m_refusedReason;
    QUrl m_failedAddress;
    RetrySchedule m_retry;
    QTimer m_retryTimer;
    QElapsedTimer m_lastHeal; // when the console last reloaded a page whose renderer died
    quint64 m_ownPageSerial = 0;
};
