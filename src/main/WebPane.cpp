/*
 * Embeds the web engine in a widget, starting it lazily on the first Navigate with a profile whose
 * storage and cache live in the chosen user-data folder. startEngine creates the profile,
 * permission store, notifications, downloads list and main view; each page passes through
 * preparePage and each view through equipView, both for the main view and for every window
 * openWindow creates. Zoom is one factor shared by all pages of the pane, stepped through a fixed
 * table and saved in the user's settings. The destructor tears down windows, view and pages before
 * the profile they were made with.
 */
#include "WebPane.h"

#include "WebAuthPrompt.h"
#include "WebDownloads.h"
#include "WebFullScreen.h"
#include "WebNotifications.h"
#include "WebPage.h"
#include "WebPermissions.h"
#include "WebPrinting.h"
#include "WebSpelling.h"
#include "WebView.h"
#include "WebWindow.h"
#include "login/CredentialStore.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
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

} // namespace

WebPane::WebPane(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

WebPane::~WebPane()
{
    // Running downloads are cancelled before the list that tracks them is deleted.
    if (m_downloads)
        m_downloads->cancelRunning();
    // Every page must go before the profile it was made with; a page is a child of its view.
    qDeleteAll(windows());
    delete m_downloads;
    m_downloads = nullptr;
    // Deleting the view also deletes m_page, which was created as the view's child, so the page is
    // gone before the profile below.
    delete m_view;
    m_view = nullptr;
    m_page = nullptr;
    delete m_profile;
    m_profile = nullptr;
    // Only cleared here, not deleted by this destructor.
    m_notifications = nullptr;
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

QStringList WebPane::adoptLooseProfileFiles(const QString& programFolder, const QString& profileFolder)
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
    // If the profile folder is missing and cannot be created, the empty list is returned and
    // nothing moves.
    QStringList moved;
    const QDir from(programFolder);
    QDir to(profileFolder);
    if (!to.exists() && !QDir().mkpath(profileFolder))
        return moved;
    for (const QString& name : engineNames) {
        const QString source = from.filePath(name);
        const QString target = to.filePath(name);
        // exists() follows links; a dangling one is still a name here.
        if (!QFileInfo(source).exists() && !QFileInfo(source).isSymLink())
            continue;
        // The profile folder's own copy is the newer one; the loose one is left for the user.
        if (QFileInfo(target).exists() || QFileInfo(target).isSymLink())
            continue;
        // A rename that fails leaves the file where it was and leaves its name out of the result.
        if (QDir().rename(source, target))
            moved << name;
    }
    return moved;
}

void WebPane::startEngine()
{
    // Only setProgramFolder fills this; setUserDataFolder clears it, so an explicitly chosen
    // folder never triggers the move.
    if (!m_looseFilesFolder.isEmpty())
        adoptLooseProfileFiles(m_looseFilesFolder, m_userDataFolder);
    m_profile = new QWebEngineProfile(profileName(), this);
    // With no folder set, the profile keeps the engine's default storage and cache paths.
    if (!m_userDataFolder.isEmpty()) {
        m_profile->setPersistentStoragePath(m_userDataFolder);
        m_profile->setCachePath(m_userDataFolder);
    }
    WebSpelling::enable(m_profile);
    // The store file is placed in whatever storage path the profile ended up with, so it follows
    // the default path when no folder was set.
    m_permissionStore = std::make_unique<SitePermissionStore>(
        QDir(m_profile->persistentStoragePath()).filePath(SitePermissionStore::fileName()));
    m_notifications = new WebNotifications(m_profile, m_presenter, this);
    connect(m_notifications, &WebNotifications::activated, this, &WebPane::notificationActivated);
    const QVariant zoom = CredentialStore::openUserSettings()->value(zoomSettingsKey());
    // A missing key gives 1.0; a stored value is clamped into the table's range 0.25 to 5.0 but
    // not snapped to a step, so 1.3 stays 1.3.
    m_zoom = std::clamp(zoom.isValid() ? zoom.toDouble() : 1.0, zoomSteps.front(), zoomSteps.back());

    m_downloads = new DownloadList(this);
    m_downloads->watch(m_profile);
    m_view = new WebView(this, this);
    m_view->setObjectName(QStringLiteral("BrowserView"));
    // The view is the page's parent, which is what lets the destructor free the page by deleting
    // the view.
    m_page = new WebPage(m_profile, this, m_view);
    m_view->setPage(m_page);
    preparePage(m_page);
    equipView(m_view);
    // The view is added first, so the downloads list sits below it in the vertical layout.
    layout()->addWidget(m_view);
    layout()->addWidget(m_downloads);
}

void WebPane::preparePage(WebPage* page)
{
    page->setZoomFactor(m_zoom);
    // The engine may start a new document at its own zoom.
    connect(page, &QWebEnginePage::loadFinished, this, [this, page] {
        // Compared with a fuzzy test so a factor that is equal up to rounding is not set again
        // after every load.
        if (!qFuzzyCompare(page->zoomFactor(), m_zoom))
            page->setZoomFactor(m_zoom);
    });
}

void WebPane::equipView(QWebEngineView* view)
{
    // Questions go over the window the page is shown in.
    auto* permissions = new WebPermissions(view->page(), m_permissionStore.get(), view);
    // Before the first Navigate m_home is empty; Navigate later updates every permissions object
    // found under the pane.
    permissions->setOwnOrigin(m_home);
    new WebAuthPrompt(view->page(), view);
    new WebPrinting(view);
    new WebFullScreen(view);
}

void WebPane::resetSitePermissions()
{
    if (m_permissionStore)
        m_permissionStore->clear();
}

void WebPane::addSitePermissionsEntry(QMenu* menu)
{
    menu->addSeparator();
    QAction* reset = menu->addAction(QStringLiteral("Redefinir permissões dos sites"));
    reset->setEnabled(m_permissionStore && !m_permissionStore->isEmpty());
    connect(reset, &QAction::triggered, this, &WebPane::resetSitePermissions);
}

void WebPane::Navigate(const QUrl& address)
{
    if (!m_view)
        startEngine();
    m_home = address;
    // findChildren searches recursively, so this reaches the permissions objects of the main view
    // and of every console window alike.
    for (WebPermissions* permissions : findChildren<WebPermissions*>())
        permissions->setOwnOrigin(address);
    m_view->setUrl(address);
}

WebPage* WebPane::openWindow()
{
    auto* window = new WebWindow(this);
    // A window's page gets the same zoom handling and view equipment as the main page.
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

void WebPane::setZoom(qreal factor)
{
    m_zoom = factor;
    if (m_page)
        m_page->setZoomFactor(factor);
    // Every open console window follows the same factor, so all views of the pane show one zoom.
    for (WebWindow* window : windows())
        window->page()->setZoomFactor(factor);
    auto settings = CredentialStore::openUserSettings();
    // The default 1.0 is stored as no key at all, which startEngine reads back as 1.0.
    if (qFuzzyCompare(factor, 1.0))
        settings->remove(zoomSettingsKey());
    else
        settings->setValue(zoomSettingsKey(), factor);
}

void WebPane::zoomIn()
{
    // Picks the first step strictly above the current factor, the 0.001 margin keeping a factor
    // that sits on a step from matching itself: from 1.0 the result is 1.1, from an unsnapped 1.3
    // it is 1.5, and at 5.0 nothing is found and the zoom stays.
    const auto next = std::find_if(zoomSteps.begin(), zoomSteps.end(),
                                   [this](qreal step) { return step > m_zoom + 0.001; });
    if (next != zoomSteps.end())
        setZoom(*next);
}

void WebPane::zoomOut()
{
    // Searching the table backwards finds the largest step below the current factor: from 1.0 it
    // is 0.9, from 1.3 it is 1.25, and at 0.25 nothing changes.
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
    // Before the engine has started there is no downloads list, and the call does nothing.
    if (m_downloads)
        m_downloads->cancelRunning();
}
