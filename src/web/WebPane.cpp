#include "WebPane.h"

#include "WebAuthPrompt.h"
#include "WebDownloads.h"
#include "WebFullScreen.h"
#include "WebNotifications.h"
#include "WebPage.h"
#include "WebPermissions.h"
#include "WebPopupNotice.h"
#include "WebPrinting.h"
#include "WebSpelling.h"
#include "WebView.h"
#include "WebWindow.h"
#include "app/common/Platform.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QNetworkInformation>
#include <QSettings>
#include <QVBoxLayout>
#include <QWebEngineProfile>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The zoom steps of the usual browsers.
constexpr std::array<qreal, 17> zoomSteps{0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                          1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};

// Ids are the attendants table's integer keys; nothing else names a profile or becomes a folder name.
QString attendantKey(const QString& id)
{
    bool number = false;
    const qint64 value = id.trimmed().toLongLong(&number);
    return number ? QString::number(value) : QString();
}

} // namespace

// One attendant's web profile with what belongs to it.
struct WebPane::Session
{
    QWebEngineProfile* profile = nullptr; // owned by the pane; goes after every page made with it
    std::unique_ptr<SitePermissionStore> permissions;
    WebNotifications* notifications = nullptr; // a child of the profile
};

WebPane::WebPane(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

WebPane::~WebPane()
{
    if (m_downloads)
        m_downloads->cancelRunning();
    // Every page must go before the profile it was made with; a page is a child of its view.
    qDeleteAll(windows());
    delete m_downloads;
    m_downloads = nullptr;
    delete m_view;
    m_view = nullptr;
    m_page = nullptr;
    for (auto& [id, session] : m_sessions)
        delete session->profile;
    for (auto& session : m_leftBehind)
        delete session->profile;
    m_sessions.clear();
    m_leftBehind.clear();
    m_profile = nullptr;
}

QWebEngineView* WebPane::view() const
{
    return m_view;
}

QString WebPane::profileName()
{
    return QStringLiteral("Quimbelo");
}

QString WebPane::profileFolderName()
{
    return QStringLiteral("QuimbeloWeb");
}

void WebPane::setProgramFolder(const QString& programFolder)
{
    m_userDataFolder = QDir(programFolder).filePath(profileFolderName());
    m_looseFilesFolder = programFolder;
}

QStringList WebPane::retireSharedProfile(const QString& programFolder, const QString& profileFolder)
{
    // What the engine writes into its storage and cache folders. Anything else in the program folder
    // belongs to someone else and is never touched.
    static const QStringList engineNames{
        QStringLiteral("Cache"),
        QStringLiteral("Code Cache"),
        QStringLiteral("GPUCache"),
        QStringLiteral("DawnCache"),
        QStringLiteral("Local Storage"),
        QStringLiteral("Session Storage"),
        QStringLiteral("IndexedDB"),
        QStringLiteral("Service Worker"),
        QStringLiteral("blob_storage"),
        QStringLiteral("databases"),
        QStringLiteral("File System"),
        QStringLiteral("shared_proto_db"),
        QStringLiteral("Platform Notifications"),
        QStringLiteral("WebStorage"),
        QStringLiteral("VideoDecodeStats"),
        QStringLiteral("Cookies"),
        QStringLiteral("Cookies-journal"),
        QStringLiteral("Favicons"),
        QStringLiteral("Favicons-journal"),
        QStringLiteral("History"),
        QStringLiteral("History-journal"),
        QStringLiteral("Visited Links"),
        QStringLiteral("Network Persistent State"),
        QStringLiteral("TransportSecurity"),
        QStringLiteral("Trust Tokens"),
        QStringLiteral("Trust Tokens-journal"),
        QStringLiteral("Web Data"),
        QStringLiteral("Web Data-journal"),
        QStringLiteral("Top Sites"),
        QStringLiteral("Top Sites-journal"),
        QStringLiteral("QuotaManager"),
        QStringLiteral("QuotaManager-journal"),
        QStringLiteral("Reporting and NEL"),
        QStringLiteral("Reporting and NEL-journal"),
        QStringLiteral("Login Data"),
        QStringLiteral("Login Data-journal"),
        QStringLiteral("Shortcuts"),
        QStringLiteral("Shortcuts-journal"),
        QStringLiteral("Network Action Predictor"),
        QStringLiteral("Network Action Predictor-journal"),
        QStringLiteral("Conversions"),
        QStringLiteral("Conversions-journal"),
        QStringLiteral("MediaDeviceSalts"),
        QStringLiteral("MediaDeviceSalts-journal"),
        QStringLiteral("SharedStorage"),
        QStringLiteral("user_prefs.json"),
    };
    QStringList removed;
    for (const QString& folder : {programFolder, profileFolder}) {
        if (folder.isEmpty())
            continue;
        const QDir dir(folder);
        for (const QString& name : engineNames + QStringList{SitePermissionStore::fileName()}) {
            const QString path = dir.filePath(name);
            const QFileInfo info(path);
            // A link is removed as a link, never followed.
            if (!info.exists() && !info.isSymLink())
                continue;
            const bool gone =
                info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
            if (gone)
                removed << path;
        }
    }
    return removed;
}

QString WebPane::attendantFolder(const QString& root, const QString& id)
{
    const QString key = attendantKey(id);
    return key.isEmpty() || root.isEmpty() ? QString() : QDir(root).filePath(key);
}

void WebPane::startEngine()
{
    if (!m_looseFilesFolder.isEmpty())
        retireSharedProfile(m_looseFilesFolder, m_userDataFolder);
    // Where the attendants' profiles will go; the neutral one writes nothing.
    if (!m_userDataFolder.isEmpty())
        QDir().mkpath(m_userDataFolder);
    m_popupNotice = new WebPopupNotice(this);
    connect(m_popupNotice, &WebPopupNotice::allowRequested, this, &WebPane::allowPopups);
    layout()->addWidget(m_popupNotice);
    m_downloads = new DownloadList(this);
    layout()->addWidget(m_downloads);
    showSession(false);
}

WebPane::Session* WebPane::sessionFor(const QString& attendant)
{
    std::unique_ptr<Session>& session = m_sessions[attendant];
    if (session)
        return session.get();
    session = std::make_unique<Session>();
    const QString folder = attendantFolder(m_userDataFolder, attendant);
    if (folder.isEmpty()) {
        // Off the record: cookies, storage and cache live in memory and go with the profile.
        session->profile = new QWebEngineProfile(this);
        session->permissions = std::make_unique<SitePermissionStore>();
    } else {
        session->profile = new QWebEngineProfile(profileName() + u'-' + QFileInfo(folder).fileName(), this);
        session->profile->setPersistentStoragePath(folder);
        session->profile->setCachePath(folder);
        session->permissions =
            std::make_unique<SitePermissionStore>(QDir(folder).filePath(SitePermissionStore::fileName()));
    }
    WebSpelling::enable(session->profile);
    session->notifications = new WebNotifications(session->profile, m_presenter, this);
    connect(session->notifications, &WebNotifications::activated, this, &WebPane::notificationActivated);
    m_downloads->watch(session->profile);
    return session.get();
}

void WebPane::showSession(bool freshNeutral)
{
    // A neutral profile nobody will show any more goes, with whatever the page put in it.
    std::vector<std::unique_ptr<Session>> retired;
    const auto neutral = m_sessions.find(QString());
    if (neutral != m_sessions.end() && (freshNeutral || !m_attendant.isEmpty())) {
        retired.push_back(std::move(neutral->second));
        m_sessions.erase(neutral);
    }
    Session* session = sessionFor(m_attendant);
    m_profile = session->profile;
    const QVariant zoom = openUserSettings()->value(zoomSettingsKey(m_attendant));
    m_zoom = std::clamp(zoom.isValid() ? zoom.toDouble() : 1.0, zoomSteps.front(), zoomSteps.back());

    WebView* old = m_view;
    const bool focused = old && old->isAncestorOf(QApplication::focusWidget());
    m_view = new WebView(this, this);
    m_view->setObjectName(QStringLiteral("BrowserView"));
    m_page = new WebPage(m_profile, this, m_view);
    m_view->setPage(m_page);
    preparePage(m_page);
    equipView(m_view);
    connect(m_page, &WebPage::popupBlocked, m_popupNotice, &WebPopupNotice::showFor);
    static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->indexOf(m_popupNotice) + 1, m_view, 1);
    m_popupNotice->hide();
    // A widget added to a pane already on screen is shown only later, by the event loop.
    m_view->show();
    if (focused)
        m_view->setFocus();
    // The old page goes before its profile may go.
    delete old;
    for (auto& session : retired) {
        // A download still running there goes on to its end.
        if (m_downloads->isRunningIn(session->profile))
            m_leftBehind.push_back(std::move(session));
        else
            delete session->profile;
    }
}

void WebPane::setAttendant(const QString& id)
{
    const QString attendant = attendantKey(id);
    if (attendant == m_attendant)
        return;
    m_attendant = attendant;
    if (!m_view)
        return;
    // Nothing of the previous attendant's stays open: their windows close with them.
    closeWindows();
    showSession(false);
    if (m_home.isValid())
        m_view->setUrl(m_home);
}

void WebPane::signOut()
{
    closeWindows();
    m_attendant.clear();
    if (!m_view)
        return;
    // The names of the attendant's files are theirs too; a download still running stays listed.
    m_downloads->clearFinished();
    // Always a new view on a fresh neutral profile, so no dead page and nothing of anyone's stays.
    showSession(true);
    if (m_home.isValid())
        m_view->setUrl(m_home);
}

void WebPane::preparePage(WebPage* page)
{
    page->setZoomFactor(m_zoom);
    // The engine may start a new document at its own zoom.
    connect(page, &QWebEnginePage::loadFinished, this, [this, page] {
        if (!qFuzzyCompare(page->zoomFactor(), m_zoom))
            page->setZoomFactor(m_zoom);
    });
}

WebNotifications* WebPane::notifications() const
{
    const auto found = m_sessions.find(m_attendant);
    return found == m_sessions.end() ? nullptr : found->second->notifications;
}

SitePermissionStore* WebPane::sitePermissions() const
{
    const auto found = m_sessions.find(m_attendant);
    return found == m_sessions.end() ? nullptr : found->second->permissions.get();
}

bool WebPane::popupsAllowed(const QUrl& origin) const
{
    const SitePermissionStore* store = sitePermissions();
    return store && store->answer(origin, SitePermissionStore::popupsKey()).value_or(false);
}

void WebPane::allowPopups(const QUrl& origin)
{
    if (SitePermissionStore* store = sitePermissions())
        store->remember(origin, SitePermissionStore::popupsKey(), true);
}

void WebPane::watchNetwork()
{
    if (m_watchingNetwork)
        return;
    m_watchingNetwork = true;
    // Loaded only once a page waits for the site: it costs nothing while all goes well.
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                if (reachability == QNetworkInformation::Reachability::Online ||
                    reachability == QNetworkInformation::Reachability::Site ||
                    reachability == QNetworkInformation::Reachability::Local)
                    retryFailedPages();
            });
}

void WebPane::retryFailedPages()
{
    if (m_page && m_page->isWaitingToRetry())
        m_page->retryNow();
    for (WebWindow* window : windows()) {
        if (window->page()->isWaitingToRetry())
            window->page()->retryNow();
    }
}

void WebPane::equipView(QWebEngineView* view)
{
    // Questions go over the window the page is shown in.
    auto* permissions = new WebPermissions(view->page(), sitePermissions(), view);
    permissions->setOwnOrigin(m_home);
    new WebAuthPrompt(view->page(), view);
    new WebPrinting(view);
    new WebFullScreen(view);
}

void WebPane::resetSitePermissions()
{
    if (SitePermissionStore* store = sitePermissions())
        store->clear();
}

void WebPane::addSitePermissionsEntry(QMenu* menu)
{
    menu->addSeparator();
    QAction* reset = menu->addAction(QStringLiteral("Redefinir permissões dos sites"));
    reset->setEnabled(sitePermissions() && !sitePermissions()->isEmpty());
    connect(reset, &QAction::triggered, this, &WebPane::resetSitePermissions);
}

void WebPane::Navigate(const QUrl& address)
{
    if (!m_view)
        startEngine();
    m_home = address;
    for (WebPermissions* permissions : findChildren<WebPermissions*>())
        permissions->setOwnOrigin(address);
    m_view->setUrl(address);
}

WebPage* WebPane::openWindow()
{
    auto* window = new WebWindow(this);
    preparePage(window->page());
    equipView(window->view());
    window->show();
    return window->page();
}

QList<WebWindow*> WebPane::windows() const
{
    return findChildren<WebWindow*>(QString(), Qt::FindDirectChildrenOnly);
}

void WebPane::closeWindows()
{
    // Gone at once, pages and all: a log-out goes on into the login dialog's own event loop, where
    // a window only closed would linger with its page still running.
    for (WebWindow* window : windows())
        delete window;
}

QString WebPane::zoomSettingsKey()
{
    return QStringLiteral("WebZoom");
}

QString WebPane::zoomSettingsKey(const QString& attendant)
{
    const QString key = attendantKey(attendant);
    return key.isEmpty() ? zoomSettingsKey() : zoomSettingsKey() + u'/' + key;
}

void WebPane::setZoom(qreal factor)
{
    m_zoom = factor;
    if (m_page)
        m_page->setZoomFactor(factor);
    for (WebWindow* window : windows())
        window->page()->setZoomFactor(factor);
    auto settings = openUserSettings();
    if (qFuzzyCompare(factor, 1.0))
        settings->remove(zoomSettingsKey(m_attendant));
    else
        settings->setValue(zoomSettingsKey(m_attendant), factor);
}

void WebPane::zoomIn()
{
    const auto next = std::find_if(zoomSteps.begin(), zoomSteps.end(),
                                   [this](qreal step) { return step > m_zoom + 0.001; });
    if (next != zoomSteps.end())
        setZoom(*next);
}

void WebPane::zoomOut()
{
    const auto next = std::find_if(zoomSteps.rbegin(), zoomSteps.rend(),
                                   [this](qreal step) { return step < m_zoom - 0.001; });
    if (next != zoomSteps.rend())
        setZoom(*next);
}

void WebPane::resetZoom()
{
    setZoom(1.0);
}

void WebPane::cancelDownloads()
{
    if (m_downloads)
        m_downloads->cancelRunning();
}
