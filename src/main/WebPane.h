#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <memory>

class DownloadList;
class NotificationPresenter;
class QMenu;
class QWebEngineProfile;
class QWebEngineView;
class SitePermissionStore;
class WebNotifications;
class WebPage;
class WebView;
class WebWindow;

// The main window's embedded browser. The engine starts on the first Navigate, with a profile of its
// own whose files (storage and cache) live in the user-data folder set before; until then the pane
// costs nothing. Nothing is read back from the page and no data passes into it.
//
// It behaves as a careful browser would: downloads go to the user's Downloads folder and are listed
// below the view; the web application's own site (the https host and port of the address last
// navigated to) opens its windows in the console, every other web address goes to the system's
// browser; untrusted certificates are refused with a page that says so; zoom keys, F5 and a
// Portuguese context menu work in every view.
//
// In the program folder the profile has one subfolder of its own, profileFolderName(); earlier
// versions kept the same files loose beside the executable.
class WebPane : public QWidget
{
    Q_OBJECT
public:
    explicit WebPane(QWidget* parent = nullptr);
    ~WebPane() override;

    // Takes effect when the engine starts; a running engine keeps the folder it started with.
    void setUserDataFolder(const QString& folder)
    {
        m_userDataFolder = folder;
        m_looseFilesFolder.clear();
    }
    // The profile in programFolder's profileFolderName() subfolder; files an earlier version left
    // loose in programFolder are moved in when the engine starts.
    void setProgramFolder(const QString& programFolder);
    QString userDataFolder() const { return m_userDataFolder; }

    // Callable before the engine runs: it is started first, then the address is loaded.
    void Navigate(const QUrl& address);

    QWebEngineView* view() const;                            // null until the engine has started
    QWebEngineProfile* profile() const { return m_profile; } // null until the engine has started
    WebPage* page() const { return m_page; }                 // null until the engine has started
    DownloadList* downloads() const { return m_downloads; }

    // The web application's own site: the address given to the last Navigate.
    QUrl home() const { return m_home; }

    // A new console window on the pane's profile, shown; the page to load into it.
    WebPage* openWindow();
    QList<WebWindow*> windows() const;
    // Closes every console window: at log-out, so the next attendant finds none of the previous
    // one's, and before an update.
    void closeWindows();

    // Zoom of every view of the pane, kept in the user's settings.
    void zoomIn();
    void zoomOut();
    void resetZoom();
    qreal zoomFactor() const { return m_zoom; }
    static QString zoomSettingsKey(); // "WebZoom"

    // Before the program ends or replaces itself: downloads still running are cancelled and leave
    // nothing behind.
    void cancelDownloads();

    // Permission prompts, sign-in prompts, printing and full screen for a view of this profile. The
    // main view gets them when the engine starts; a further view of the console is given them here.
    void equipView(QWebEngineView* view);
    // Who shows the page's notifications; the desktop's own unless set before the engine starts.
    // The pane does not own it.
    void setNotificationPresenter(NotificationPresenter* presenter) { m_presenter = presenter; }
    WebNotifications* notifications() const { return m_notifications; }
    // The attendant's answers to the sites' permission requests; null until the engine has started.
    SitePermissionStore* sitePermissions() const { return m_permissionStore.get(); }
    void resetSitePermissions();
    // The context menu's entry that forgets those answers.
    void addSitePermissionsEntry(QMenu* menu);

    static QString profileName();
    static QString profileFolderName(); // "QuimbeloWeb"; releases must not carry it

    // Moves the web engine's files that earlier versions left loose in programFolder into
    // profileFolder. Only names the engine itself writes are touched; a name already present in
    // profileFolder stays where it is in both places, so nothing is overwritten or deleted. Returns
    // the names moved. Call it before the engine starts.
    static QStringList adoptLooseProfileFiles(const QString& programFolder, const QString& profileFolder);

signals:
    // The attendant clicked one of the page's notifications.
    void notificationActivated();

private:
    void startEngine();
    // Every page of the pane passes here once, the main view's and each window's: the place for
    // handlers that every page needs.
    void preparePage(WebPage* page);
    void setZoom(qreal factor);

    QString m_userDataFolder;
    QString m_looseFilesFolder;
    QUrl m_home;
    qreal m_zoom = 1.0;
    QWebEngineProfile* m_profile = nullptr;
    WebView* m_view = nullptr;
    WebPage* m_page = nullptr;
    DownloadList* m_downloads = nullptr;
    std::unique_ptr<SitePermissionStore> m_permissionStore;
    NotificationPresenter* m_presenter = nullptr;
    WebNotifications* m_notifications = nullptr;
};
