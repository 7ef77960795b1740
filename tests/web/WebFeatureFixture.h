#pragma once

#include "support/WebTestServer.h"

#include <QObject>
#include <QPoint>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class NotificationPresenter;
class QMenu;
class QWebEngineView;
class QWidget;
class WebPane;

// Answers modal windows as they appear: the handler gets each new one and returns true once it has
// dealt with it. What every window said (its title and the texts of its labels) is kept.
class ModalAnswerer : public QObject
{
    Q_OBJECT
public:
    explicit ModalAnswerer(std::function<bool(QWidget*)> handler);
    const QStringList& seen() const { return m_seen; }

    // Clicks the button with this caption; false when the window has none.
    static bool clickButton(QWidget* window, const QString& caption);
    static QString textOf(QWidget* window); // title and label texts, one per line

private:
    void poll();

    QTimer m_timer;
    std::function<bool(QWidget*)> m_handler;
    QStringList m_seen;
};

// A shown WebPane whose profile lives in a program folder of the test's own, the HTTPS server the
// web application's pages come from, and a second one on another port: another site.
class WebFeatureFixture
{
public:
    WebFeatureFixture();
    ~WebFeatureFixture();

    bool startServer(QString* error);
    // Writes the page into both servers' folders.
    void addFile(const QString& name, const QByteArray& content);
    // Starts the engine on the start page (the web application's own origin) and waits for it, on the
    // profile of the attendant with id attendant.
    bool open(const QUrl& start, const QString& programFolder, NotificationPresenter* presenter = nullptr);
    static QString attendant() { return QStringLiteral("1"); }
    // That attendant's profile folder under the program folder.
    static QString profileFolder(const QString& programFolder);
    bool load(const QUrl& address); // in the same view, keeping the start page's origin as own
    void close();

    QWebEngineView* view() const;
    QString title() const;
    void run(const QString& script);
    // Right-clicks the page where the engine draws it and waits for the context menu; null if none.
    QMenu* openContextMenu(const QPoint& position);

    std::unique_ptr<WebTestServer> server;
    std::unique_ptr<WebTestServer> otherSite;
    std::unique_ptr<WebPane> pane;
};
