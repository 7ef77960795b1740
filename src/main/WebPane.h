#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QWebEngineProfile;
class QWebEngineView;

// The main window's embedded browser. The engine starts on the first Navigate, with a profile of its
// own whose files (storage and cache) live in the user-data folder set before; until then the pane
// costs nothing. Nothing is read back from the page and no data passes into it.
class WebPane : public QWidget
{
    Q_OBJECT
public:
    explicit WebPane(QWidget* parent = nullptr);
    ~WebPane() override;

    // Takes effect when the engine starts; a running engine keeps the folder it started with.
    void setUserDataFolder(const QString& folder) { m_userDataFolder = folder; }
    QString userDataFolder() const { return m_userDataFolder; }

    // Callable before the engine runs: it is started first, then the address is loaded.
    void Navigate(const QUrl& address);

    QWebEngineView* view() const { return m_view; }          // null until the engine has started
    QWebEngineProfile* profile() const { return m_profile; } // null until the engine has started

    static QString profileName();

private:
    void startEngine();

    QString m_userDataFolder;
    QWebEngineProfile* m_profile = nullptr;
    QWebEngineView* m_view = nullptr;
};
