#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <memory>

class NotificationPresenter;
class QWebEngineProfile;
class QWebEngineView;
class SitePermissionStore;
class WebNotifications;

// The main window's embedded browser. The engine starts on the first Navigate, with a profile of its
// own whose files (storage and cache) live in the user-data folder set before; until then the pane
// costs nothing. Nothing is read back from the page and no data passes into it.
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

    QWebEngineView* view() const { return m_view; }          // null until the engine has started
    QWebEngineProfile* profile() const { return m_profile; } // null until the engine has started

    // Permission prompts, sign-in prompts, printing and full screen for a view of this profile. The
    // main view gets them when the engine starts; a further view of the console is given them here.
    void equipView(QWebEngineView* view);
    // Who shows the page's notifications; the desktop's own unless set before the engine starts.
    void setNotificationPresenter(NotificationPresenter* presenter) { m_presenter = presenter; }
    WebNotifications* notifications() const { return m_notifications; }
    // The attendant's answers to the sites' permission requests; null until the engine has started.
    SitePermissionStore* sitePermissions() const { return m_permissionStore.get(); }
    void resetSitePermissions();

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
    void showContextMenu(const QPoint& position);

    QString m_userDataFolder;
    QString m_looseFilesFolder;
    QWebEngineProfile* m_profile = nullptr;
    QWebEngineView* m_view = nullptr;
    QUrl m_ownOrigin; // the start page's: the only site that may ask for permissions
    std::unique_ptr<SitePermissionStore> m_permissionStore;
    NotificationPresenter* m_presenter = nullptr;
    WebNotifications* m_notifications = nullptr;
};
