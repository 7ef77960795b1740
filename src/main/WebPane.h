#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

class QWebEngineProfile;
class QWebEngineView;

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

    static QString profileName();
    static QString profileFolderName(); // "QuimbeloWeb"; releases must not carry it

    // Moves the web engine's files that earlier versions left loose in programFolder into
    // profileFolder. Only names the engine itself writes are touched; a name already present in
    // profileFolder stays where it is in both places, so nothing is overwritten or deleted. Returns
    // the names moved. Call it before the engine starts.
    static QStringList adoptLooseProfileFiles(const QString& programFolder, const QString& profileFolder);

private:
    void startEngine();

    QString m_userDataFolder;
    QString m_looseFilesFolder;
    QWebEngineProfile* m_profile = nullptr;
    QWebEngineView* m_view = nullptr;
};
