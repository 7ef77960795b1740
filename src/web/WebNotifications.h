#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>

class QWebEngineNotification;
class QWebEngineProfile;
class QWidget;
class QSystemTrayIcon;

// What a desktop notification shows; every text is the page's own and is shown as plain text.
struct DesktopNotice
{
    QString title;
    QString message;
    QString site; // "https://host:port"
};

// Hands notifications to the desktop and reports a click on one. The console's own presenter talks to
// the desktop's notification service; a test can put in its own to see what was handed over.
class NotificationPresenter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void present(int id, const DesktopNotice& notice) = 0;
    virtual void withdraw(int id) = 0;

    // The freedesktop notification service when the session bus has one, the system tray otherwise.
    static NotificationPresenter* forDesktop(QObject* parent);

signals:
    void clicked(int id);
};

// The system tray's balloon: the desktop's own notifications where there is no freedesktop service
// (Windows). One balloon at a time, so a click belongs to the last one shown.
class TrayNotificationPresenter : public NotificationPresenter
{
    Q_OBJECT
public:
    explicit TrayNotificationPresenter(QObject* parent = nullptr);

    void present(int id, const DesktopNotice& notice) override;
    void withdraw(int id) override;

private:
    QSystemTrayIcon* m_tray;
    int m_shown = 0;
};

// Takes the web profile's notifications to the presenter. A click on one tells the page and brings
// the console's window to the front; while that window is minimised or in the background, a new
// notification also makes it ask for attention.
class WebNotifications : public QObject
{
    Q_OBJECT
public:
    // Becomes a child of the profile. Without a presenter the desktop's own is looked for when the
    // first notification comes.
    WebNotifications(QWebEngineProfile* profile, NotificationPresenter* presenter, QWidget* window);
    ~WebNotifications() override;

    int pending() const { return static_cast<int>(m_shown.size()); }

signals:
    // The attendant clicked a notification: the console should show the web view.
    void activated();

private:
    void show(std::unique_ptr<QWebEngineNotification> notification);
    void onClicked(int id);
    void forget(int id);

    QPointer<NotificationPresenter> m_presenter;
    QPointer<QWidget> m_window;
    std::map<int, std::unique_ptr<QWebEngineNotification>> m_shown;
    int m_nextId = 1;
};
