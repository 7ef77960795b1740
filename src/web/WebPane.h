#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class DownloadList;
class WebPopupNotice;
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
// Each attendant works in a web profile of their own (cookies, storage, cache, permission answers and
// zoom): a folder per attendant id under the user-data folder, so that the next attendant on the same
// console never sees or sends the previous one's web session, and an attendant who signs in again
// finds theirs. Until someone signs in, the view runs on a neutral profile that stores nothing; a
// log-out goes back to a fresh one.
//
// In the program folder the profiles live in one subfolder, profileFolderName(). Earlier versions
// kept a single profile for everyone, in that folder or loose beside the executable; it holds
// whoever used it last and is removed when the engine starts (see retireSharedProfile).
class WebPane : public QWidget
{
    Q_OBJECT
public:
    explicit WebPane(QWidget* parent = nullptr);
    ~WebPane() override;

    // The profiles in programFolder's profileFolderName() subfolder; the shared profile of earlier
    // versions is removed when the engine starts.
    void setProgramFolder(const QString& programFolder);

    // The attendant signed in to the console, by id: the view moves to their own profile and opens
    // the start page again. An empty id, or one that is not a whole number, means nobody: the neutral
    // profile. Before the engine runs it only chooses the profile the engine starts with.
    void setAttendant(const QString& id);
    QString attendant() const { return m_attendant; }
    // At log-out: the windows close and the view starts afresh on a neutral profile, on the start page.
    void signOut();
    // The attendant's folder under root; empty for an id that is not a whole number.
    static QString attendantFolder(const QString& root, const QString& id);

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

    // Zoom of every view of the pane, kept in the user's settings for each attendant.
    void zoomIn();
    void zoomOut();
    void resetZoom();
    qreal zoomFactor() const { return m_zoom; }
    static QString zoomSettingsKey();                         // "WebZoom", before anyone signs in
    static QString zoomSettingsKey(const QString& attendant); // "WebZoom/<id>"

    // The waits between tries at the own site when it does not answer; RetrySchedule's by default.
    void setRetryDelays(const QList<int>& delaysMs) { m_retryDelays = delaysMs; }
    QList<int> retryDelays() const { return m_retryDelays; }
    // Every page waiting for the own site tries now: the network is back.
    void retryFailedPages();
    // Starts listening for the system's word that the network is back (on the first failure).
    void watchNetwork();

    // Windows a page opens without a click: refused unless allowed for its site.
    bool popupsAllowed(const QUrl& origin) const;
    void allowPopups(const QUrl& origin);
    WebPopupNotice* popupNotice() const { return m_popupNotice; }

    // Before the program ends or replaces itself: downloads still running are cancelled and leave
    // nothing behind.
    void cancelDownloads();

    // Permission prompts, sign-in prompts, printing and full screen for a view of this profile. The
    // main view gets them when the engine starts; a further view of the console is given them here.
    void equipView(QWebEngineView* view);
    // Who shows the page's notifications; the desktop's own unless set before the engine starts.
    // The pane does not own it.
    void setNotificationPresenter(NotificationPresenter* presenter) { m_presenter = presenter; }
    WebNotifications* notifications() const;
    // The attendant's answers to the sites' permission requests; null until the engine has started.
    SitePermissionStore* sitePermissions() const;
    void resetSitePermissions();
    // The context menu's entry that forgets those answers.
    void addSitePermissionsEntry(QMenu* menu);

    static QString profileName();
    static QString profileFolderName(); // "QuimbeloWeb"; releases must not carry it

    // Removes the single profile earlier versions shared between attendants: the web engine's files
    // loose in programFolder and at the top of profileFolder (never the attendants' subfolders, and
    // only names the engine itself writes, so nothing else is touched). Its cookies are the session
    // of whoever signed in last, which no other attendant may inherit. Returns the paths removed.
    // Call it before the engine starts.
    static QStringList retireSharedProfile(const QString& programFolder, const QString& profileFolder);

signals:
    // The attendant clicked one of the page's notifications.
    void notificationActivated();

private:
    struct Session;
    void startEngine();
    Session* sessionFor(const QString& attendant);
    // A new main view on the current attendant's profile in place of the old one.
    void showSession(bool freshNeutral);
    // Every page of the pane passes here once, the main view's and each window's: the place for
    // handlers that every page needs.
    void preparePage(WebPage* page);
    void setZoom(qreal factor);

    QString m_userDataFolder;
    QString m_looseFilesFolder;
    QUrl m_home;
    QString m_attendant;
    qreal m_zoom = 1.0;
    QList<int> m_retryDelays;
    bool m_watchingNetwork = false;
    QWebEngineProfile* m_profile = nullptr; // the current attendant's
    WebView* m_view = nullptr;
    WebPage* m_page = nullptr;
    WebPopupNotice* m_popupNotice = nullptr;
    DownloadList* m_downloads = nullptr;
    // By attendant id; "" is the neutral profile.
    std::map<QString, std::unique_ptr<Session>> m_sessions;
    // Neutral profiles left behind with a download still running in them.
    std::vector<std::unique_ptr<Session>> m_leftBehind;
    NotificationPresenter* m_presenter = nullptr;
};
