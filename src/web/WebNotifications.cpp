/*
 * Takes the web profile's notifications and shows them on the desktop through a
 * NotificationPresenter. WebNotifications owns each notification in m_shown under its own integer
 * id and hands the presenter a plain DesktopNotice with that id. The presenter reports a click by
 * the same id, which turns into a click on the page's notification and brings the console's window
 * forward. The presenter is looked for only when the first notification arrives, unless one was
 * passed in. The tray presenter keeps only the id of its last balloon.
 */
#include "WebNotifications.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QWebEngineNotification>
#include <QWebEngineProfile>
#include <QWidget>

#ifdef QUIMBELO_FREEDESKTOP_NOTIFICATIONS
#include "WebNotificationsDBus.h"
#endif

// The bus service is used when serviceAvailable finds it registered or activatable; otherwise, and
// in builds without it, the tray balloon is used.
NotificationPresenter* NotificationPresenter::forDesktop(QObject* parent)
{
#ifdef QUIMBELO_FREEDESKTOP_NOTIFICATIONS
    if (FreedesktopNotificationPresenter::serviceAvailable())
        return new FreedesktopNotificationPresenter(parent);
#endif
    return new TrayNotificationPresenter(parent);
}

TrayNotificationPresenter::TrayNotificationPresenter(QObject* parent)
    : NotificationPresenter(parent), m_tray(new QSystemTrayIcon(this))
{
    m_tray->setIcon(QApplication::windowIcon());
    m_tray->setToolTip(QApplication::applicationDisplayName());
    connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] {
        // Ids from WebNotifications start at 1, so 0 means no balloon to report.
        if (m_shown != 0)
            emit clicked(m_shown);
    });
}

void TrayNotificationPresenter::present(int id, const DesktopNotice& notice)
{
    // With no tray, nothing is shown and the id is not recorded.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray->show();
    m_shown = id;
    // A balloon has no field for the site, so it becomes the last line of the message.
    m_tray->showMessage(notice.title, notice.message + u'\n' + notice.site, QSystemTrayIcon::Information);
}

void TrayNotificationPresenter::withdraw(int id)
{
    // Nothing leaves the screen; a later click on that balloon just reports nothing.
    if (m_shown == id)
        m_shown = 0;
}

WebNotifications::WebNotifications(QWebEngineProfile* profile, NotificationPresenter* presenter,
                                   QWidget* window)
    : QObject(profile), m_presenter(presenter), m_window(window)
{
    if (presenter)
        connect(presenter, &NotificationPresenter::clicked, this, &WebNotifications::onClicked);
    profile->setNotificationPresenter(
        [this](std::unique_ptr<QWebEngineNotification> notification) { show(std::move(notification)); });
}

WebNotifications::~WebNotifications()
{
    if (m_presenter) {
        for (const auto& shown : m_shown)
            m_presenter->withdraw(shown.first);
    }
}

void WebNotifications::show(std::unique_ptr<QWebEngineNotification> notification)
{
    // A notification with the tag of an earlier one replaces it.
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        // Every earlier entry that matches is withdrawn and erased, and erasing deletes the old
        // notification object.
        if (notification->matches(it->second.get())) {
            if (m_presenter)
                m_presenter->withdraw(it->first);
            it = m_shown.erase(it);
        } else {
            ++it;
        }
    }
    if (!m_presenter) {
        // Looking for the desktop's service costs a round trip on the bus: not at start-up.
        m_presenter = NotificationPresenter::forDesktop(this);
        connect(m_presenter, &NotificationPresenter::clicked, this, &WebNotifications::onClicked);
    }
    // Ids only grow and are never reused: the first notification gets 1, the next 2.
    const int id = m_nextId++;
    QWebEngineNotification* raw = notification.get();
    // Captures the id rather than the pointer, so the handler finds the entry through the map and
    // does nothing once it is gone.
    connect(raw, &QWebEngineNotification::closed, this, [this, id] {
        if (m_presenter)
            m_presenter->withdraw(id);
        forget(id);
    });
    raw->show();
    const DesktopNotice notice{raw->title(), raw->message(), raw->origin().toString(QUrl::RemovePath)};
    m_shown.emplace(id, std::move(notification));
    if (m_presenter)
        m_presenter->present(id, notice);
    if (m_window) {
        QWidget* top = m_window->window();
        // The window asks for attention only when the attendant is not already looking at it.
        if (top->isMinimized() || !top->isActiveWindow())
            QApplication::alert(top);
    }
}

void WebNotifications::onClicked(int id)
{
    const auto found = m_shown.find(id);
    // A click on a notification already closed or replaced is ignored.
    if (found == m_shown.end())
        return;
    found->second->click();
    if (m_window) {
        QWidget* top = m_window->window();
        if (top->isMinimized())
            top->setWindowState((top->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        top->show();
        top->raise();
        top->activateWindow();
    }
    emit activated();
}

void WebNotifications::forget(int id)
{
    // Deleting the notification while its own signal runs is not safe.
    const auto found = m_shown.find(id);
    if (found == m_shown.end())
        return;
    // The map gives up ownership, and deletion waits for the event loop.
    found->second.release()->deleteLater();
    m_shown.erase(found);
}
