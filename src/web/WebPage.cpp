#include "WebPage.h"

#include "WebLinks.h"
#include "WebPane.h"
#include "WebScriptDialogs.h"

#include <QDesktopServices>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineView>

namespace {

void translateActions(QWebEnginePage* page)
{
    // The view's own context menu is made of these actions; the engine names them in English.
    static const struct
    {
        QWebEnginePage::WebAction action;
        const char16_t* text;
    } names[] = {
        {QWebEnginePage::Back, u"Voltar"},
        {QWebEnginePage::Forward, u"Avançar"},
        {QWebEnginePage::Stop, u"Parar"},
        {QWebEnginePage::Reload, u"Recarregar"},
        {QWebEnginePage::ReloadAndBypassCache, u"Recarregar sem cache"},
        {QWebEnginePage::Cut, u"Recortar"},
        {QWebEnginePage::Copy, u"Copiar"},
        {QWebEnginePage::Paste, u"Colar"},
        {QWebEnginePage::PasteAndMatchStyle, u"Colar sem formatação"},
        {QWebEnginePage::Undo, u"Desfazer"},
        {QWebEnginePage::Redo, u"Refazer"},
        {QWebEnginePage::SelectAll, u"Selecionar tudo"},
        {QWebEnginePage::Unselect, u"Desmarcar seleção"},
        {QWebEnginePage::OpenLinkInThisWindow, u"Abrir link"},
        {QWebEnginePage::OpenLinkInNewWindow, u"Abrir link em nova janela"},
        {QWebEnginePage::OpenLinkInNewTab, u"Abrir link em nova janela"},
        {QWebEnginePage::OpenLinkInNewBackgroundTab, u"Abrir link em segundo plano"},
        {QWebEnginePage::CopyLinkToClipboard, u"Copiar endereço do link"},
        {QWebEnginePage::DownloadLinkToDisk, u"Baixar arquivo do link"},
        {QWebEnginePage::CopyImageToClipboard, u"Copiar imagem"},
        {QWebEnginePage::CopyImageUrlToClipboard, u"Copiar endereço da imagem"},
        {QWebEnginePage::DownloadImageToDisk, u"Baixar imagem"},
        {QWebEnginePage::CopyMediaUrlToClipboard, u"Copiar endereço da mídia"},
        {QWebEnginePage::DownloadMediaToDisk, u"Baixar mídia"},
        {QWebEnginePage::ToggleMediaControls, u"Mostrar controles"},
        {QWebEnginePage::ToggleMediaLoop, u"Repetir"},
        {QWebEnginePage::ToggleMediaPlayPause, u"Reproduzir ou pausar"},
        {QWebEnginePage::ToggleMediaMute, u"Sem som"},
        {QWebEnginePage::ExitFullScreen, u"Sair da tela cheia"},
    };
    for (const auto& name : names)
        page->action(name.action)->setText(QString::fromUtf16(name.text));
    // Nothing the attendant needs, and the page's source would open in a window of its own.
    for (const auto hidden :
         {QWebEnginePage::ViewSource, QWebEnginePage::SavePage, QWebEnginePage::InspectElement})
        page->action(hidden)->setVisible(false);
}

bool isWebScheme(const QString& scheme)
{
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

// Schemes of what the engine shows inside a page by itself (blank frames, inline documents).
bool isInlineScheme(const QString& scheme)
{
    return scheme == QLatin1String("about") || scheme == QLatin1String("data") ||
           scheme == QLatin1String("blob");
}

} // namespace

WebPage::WebPage(QWebEngineProfile* profile, WebPane* pane, QObject* parent)
    : QWebEnginePage(profile, parent), m_pane(pane), m_retry(pane->retryDelays())
{
    translateActions(this);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &WebPage::retryNow);
    connect(this, &QWebEnginePage::certificateError, this, &WebPage::onCertificateError);
    connect(this, &QWebEnginePage::loadingChanged, this, &WebPage::onLoadingChanged);
    connect(this, &QWebEnginePage::newWindowRequested, this, &WebPage::onNewWindowRequested);
    connect(this, &QWebEnginePage::renderProcessTerminated, this, &WebPage::onRendererEnded);
}

void WebPage::triggerAction(WebAction action, bool checked)
{
    // Reloading the console's own page would only show it again.
    if ((action == Reload || action == ReloadAndBypassCache) && m_failedAddress.isValid()) {
        retryNow();
        return;
    }
    QWebEnginePage::triggerAction(action, checked);
}

void WebPage::retryNow()
{
    if (!m_failedAddress.isValid())
        return;
    m_retryTimer.stop();
    // A page of the console's own still on its way would replace the try.
    ++m_ownPageSerial;
    setUrl(m_failedAddress);
}

void WebPage::showOwnPage(const QString& html)
{
    const quint64 serial = ++m_ownPageSerial;
    // After the engine has finished with its own error page.
    QTimer::singleShot(0, this, [this, html, serial] {
        if (serial == m_ownPageSerial)
            setHtml(html, QUrl());
    });
}

void WebPage::onRendererEnded(RenderProcessTerminationStatus status, int exitCode)
{
    m_retryTimer.stop();
    // On the console's own page, what was lost is the address it stands for.
    const QUrl lost = m_failedAddress.isValid() ? m_failedAddress : url();
    if (!m_lastHeal.isValid() || m_lastHeal.hasExpired(WebHealing::rendererRetryWindowMs)) {
        m_lastHeal.start();
        const quint64 serial = ++m_ownPageSerial;
        // Loading anything starts a new renderer; the page comes back where it was.
        QTimer::singleShot(0, this, [this, lost, serial] {
            if (serial == m_ownPageSerial)
                setUrl(lost);
        });
        return;
    }
    // It died again right after the console brought it back: the attendant decides.
    m_failedAddress = lost;
    showOwnPage(WebHealing::crashedPageHtml(lost, WebHealing::rendererEnd(status, exitCode)));
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // "Recarregar" and "Tentar agora" on the console's own page: the address it stands for.
    if (type == NavigationTypeLinkClicked && isMainFrame && m_failedAddress.isValid() &&
        url.matches(m_failedAddress, QUrl::None)) {
        ++m_ownPageSerial;
        m_retryTimer.stop();
        return true;
    }
    // The console's own navigations (the start page, a reload) are not the page's to question.
    if (type == NavigationTypeTyped || type == NavigationTypeReload || type == NavigationTypeBackForward)
        return true;
    const QString scheme = url.scheme();
    if (isWebScheme(scheme)) {
        // What a frame inside the page loads, redirects and forms belong to the web application.
        if (!isMainFrame || type != NavigationTypeLinkClicked)
            return true;
        switch (WebLinks::route(url, m_pane->home())) {
        case WebLinks::Route::Console:
            return true;
        case WebLinks::Route::System:
            QDesktopServices::openUrl(url);
            return false;
        case WebLinks::Route::Refused:
            return false;
        }
        return false;
    }
    if (isInlineScheme(scheme))
        return type != NavigationTypeLinkClicked;
    // mailto:, tel: and everything else the engine would hand to the system itself.
    if (WebLinks::route(url, m_pane->home()) == WebLinks::Route::System)
        QDesktopServices::openUrl(url);
    return false;
}

void WebPage::onNewWindowRequested(QWebEngineNewWindowRequest& request)
{
    // As browsers block pop-ups: a window comes only from the attendant's click, unless the
    // attendant allowed the site to open them.
    if (!request.isUserInitiated() && !m_pane->popupsAllowed(url())) {
        emit popupBlocked(url());
        return;
    }
    const QUrl target = request.requestedUrl();
    // A blank window the page fills itself belongs to the page that opens it.
    const bool blank = target.isEmpty() || target == QUrl(QStringLiteral("about:blank"));
    const WebLinks::Route where =
        blank ? (WebLinks::isOwnSite(url(), m_pane->home()) ? WebLinks::Route::Console
                                                            : WebLinks::Route::Refused)
              : WebLinks::route(target, m_pane->home());
    switch (where) {
    case WebLinks::Route::Console:
        request.openIn(m_pane->openWindow());
        break;
    case WebLinks::Route::System:
        QDesktopServices::openUrl(target);
        break;
    case WebLinks::Route::Refused:
        break;
    }
}

void WebPage::onCertificateError(const QWebEngineCertificateError& error)
{
    // Never accepted, whatever the kind of fault: the attendant cannot judge a certificate.
    QWebEngineCertificateError refused = error;
    refused.rejectCertificate();
    m_refusedAddress = error.url();
    m_refusedReason = error.description();
}

void WebPage::onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    const QUrl address = info.url();
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
        // A site answered: what failed before is over. The console's own pages are inline documents.
        if (!isInlineScheme(address.scheme())) {
            m_failedAddress.clear();
            m_retryTimer.stop();
            m_retry.reset();
        }
        return;
    }
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return;
    if (info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain) {
        // Never tried again by itself: the same certificate would be refused again.
        m_failedAddress.clear();
        m_retryTimer.stop();
        m_retry.reset();
        const QString reason = m_refusedAddress.matches(address, QUrl::None) ? m_refusedReason : QString();
        showOwnPage(untrustedCertificateHtml(address, reason));
        return;
    }
    const QString reason = WebHealing::networkFailure(info.errorCode());
    if (reason.isEmpty() || !WebLinks::isOwnSite(address, m_pane->home()))
        return;
    // The web application's own site did not answer: it will, once it is back.
    m_failedAddress = address;
    const int delay = m_retry.next();
    m_retryTimer.start(delay);
    m_pane->watchNetwork();
    showOwnPage(WebHealing::offlinePageHtml(address, reason, (delay + 999) / 1000));
}

QString WebPage::untrustedCertificateHtml(const QUrl& address, const QString& reason)
{
    const QString host = address.host(QUrl::FullyDecoded).toHtmlEscaped();
    QString html =
        QStringLiteral("<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
                       "<title>Conexão não segura</title></head>"
                       "<body style=\"font-family: sans-serif; margin: 3em; max-width: 40em\">"
                       "<h1>A conexão com este site não é segura</h1>"
                       "<p>O servidor <b>%1</b> apresentou um certificado de segurança em que não se pode "
                       "confiar. Outra pessoa pode estar se passando pelo site para ver ou alterar o que "
                       "você envia, como senhas e dados de clientes.</p>"
                       "<p>Por segurança, nada deste endereço foi carregado.</p>"
                       "<p>Avise o suporte técnico. Não tente contornar este aviso.</p>")
            .arg(host);
    // Trying again goes through the same check.
    html += QStringLiteral("<p><a id=\"retry\" href=\"%1\">Tentar novamente</a></p>")
                .arg(QString::fromLatin1(address.toEncoded()).toHtmlEscaped());
    if (!reason.isEmpty())
        html +=
            QStringLiteral("<p style=\"color: #666\">Detalhe técnico: %1</p>").arg(reason.toHtmlEscaped());
    html += QStringLiteral("</body></html>");
    return html;
}

void WebPage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg)
{
    WebScriptDialogs::alert(QWebEngineView::forPage(this), securityOrigin, msg);
}

bool WebPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg)
{
    return WebScriptDialogs::confirm(QWebEngineView::forPage(this), securityOrigin, msg);
}

bool WebPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                               QString* result)
{
    return WebScriptDialogs::prompt(QWebEngineView::forPage(this), securityOrigin, msg, defaultValue, result);
}
