#include "WebPane.h"

#include "WebAuthPrompt.h"
#include "WebFullScreen.h"
#include "WebNotifications.h"
#include "WebPermissions.h"
#include "WebPrinting.h"
#include "WebSpelling.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QVBoxLayout>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

WebPane::WebPane(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

WebPane::~WebPane()
{
    // The page must go before the profile it was made with; it is a child of the view.
    delete m_view;
    m_view = nullptr;
    delete m_profile;
    m_profile = nullptr;
    m_notifications = nullptr;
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
        if (QDir().rename(source, target))
            moved << name;
    }
    return moved;
}

void WebPane::startEngine()
{
    if (!m_looseFilesFolder.isEmpty())
        adoptLooseProfileFiles(m_looseFilesFolder, m_userDataFolder);
    m_profile = new QWebEngineProfile(profileName(), this);
    if (!m_userDataFolder.isEmpty()) {
        m_profile->setPersistentStoragePath(m_userDataFolder);
        m_profile->setCachePath(m_userDataFolder);
    }
    WebSpelling::enable(m_profile);
    m_permissionStore = std::make_unique<SitePermissionStore>(
        QDir(m_profile->persistentStoragePath()).filePath(SitePermissionStore::fileName()));
    if (!m_presenter)
        m_presenter = NotificationPresenter::forDesktop(this);
    m_notifications = new WebNotifications(m_profile, m_presenter, this);
    connect(m_notifications, &WebNotifications::activated, this, &WebPane::notificationActivated);
    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("BrowserView"));
    m_view->setPage(new QWebEnginePage(m_profile, m_view));
    equipView(m_view);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, &WebPane::showContextMenu);
    layout()->addWidget(m_view);
}

void WebPane::equipView(QWebEngineView* view)
{
    auto* permissions = new WebPermissions(view->page(), m_permissionStore.get(), this);
    permissions->setOwnOrigin(m_ownOrigin);
    new WebAuthPrompt(view->page(), this);
    new WebPrinting(view);
    new WebFullScreen(view);
}

void WebPane::resetSitePermissions()
{
    if (m_permissionStore)
        m_permissionStore->clear();
}

void WebPane::showContextMenu(const QPoint& position)
{
    // The engine's own entries (copy, paste, spelling suggestions) come with the page's request.
    QMenu* menu = m_view->lastContextMenuRequest() ? m_view->createStandardContextMenu() : new QMenu(m_view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction* reset = menu->addAction(QStringLiteral("Redefinir permissões dos sites"));
    reset->setEnabled(m_permissionStore && !m_permissionStore->isEmpty());
    connect(reset, &QAction::triggered, this, &WebPane::resetSitePermissions);
    menu->popup(m_view->mapToGlobal(position));
}

void WebPane::Navigate(const QUrl& address)
{
    m_ownOrigin = address;
    if (!m_view)
        startEngine();
    for (WebPermissions* permissions : findChildren<WebPermissions*>())
        permissions->setOwnOrigin(address);
    m_view->setUrl(address);
}
