/*
 * Talks to the freedesktop notification service on the session bus. Notify goes out without
 * waiting, and the id in the reply is mapped to ours in m_ours. The ActionInvoked and
 * NotificationClosed signals, connected in the constructor, turn service ids back into ours or
 * drop them. Whether the body is read as markup is asked once, with a blocking call of up to two
 * seconds.
 */
#include "WebNotificationsDBus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage call(const QString& method)
{
    return QDBusMessage::createMethodCall(service, path, interface, method);
}

} // namespace

FreedesktopNotificationPresenter::FreedesktopNotificationPresenter(QObject* parent)
    : NotificationPresenter(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // These signals reach every listener on the bus, not just this program, so the slots check
    // m_ours.
    bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                SLOT(onClosed(uint, uint)));
}

bool FreedesktopNotificationPresenter::serviceAvailable()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(service);
    if (registered.isValid() && registered.value())
        return true;
    // A service that starts on demand is listed among the activatable names.
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}

bool FreedesktopNotificationPresenter::bodyIsMarkup()
{
    if (m_markup < 0) {
        const QDBusReply<QStringList> caps =
            QDBusConnection::sessionBus().call(call(QStringLiteral("GetCapabilities")), QDBus::Block, 2000);
        // A failed or timed-out query counts as no markup and is not asked again.
        m_markup = caps.isValid() && caps.value().contains(QStringLiteral("body-markup")) ? 1 : 0;
    }
    return m_markup == 1;
}

void FreedesktopNotificationPresenter::present(int id, const DesktopNotice& notice)
{
    // The service may read the body as markup; the page's text must stay text.
    QString body = notice.message + u'\n' + notice.site;
    if (bodyIsMarkup())
        body = body.toHtmlEscaped();
    QDBusMessage message = call(QStringLiteral("Notify"));
    // Notify's arguments in order: application name, 0 to replace nothing, no icon, summary, body,
    // actions as key and label pairs, no hints, and -1 for the server's own timeout.
    message << QApplication::applicationDisplayName() << uint(0) << QString() << notice.title << body
            << QStringList{QStringLiteral("default"), QStringLiteral("Abrir")} << QVariantMap() << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, id](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        // When the call fails, the id is never mapped, so withdraw and clicks for it do nothing.
        if (reply.isValid())
            m_ours.insert(reply.value(), id);
        w->deleteLater();
    });
}

void FreedesktopNotificationPresenter::withdraw(int id)
{
    for (auto it = m_ours.begin(); it != m_ours.end(); ++it) {
        if (it.value() == id) {
            QDBusMessage message = call(QStringLiteral("CloseNotification"));
            message << it.key();
            QDBusConnection::sessionBus().asyncCall(message);
            // Only the first matching entry is closed and erased.
            m_ours.erase(it);
            return;
        }
    }
}

void FreedesktopNotificationPresenter::onActionInvoked(uint serviceId, const QString& action)
{
    const auto found = m_ours.constFind(serviceId);
    // Only "default", the action a click on the notification's body invokes, counts as a click.
    if (found != m_ours.constEnd() && action == QLatin1String("default"))
        emit clicked(*found);
}

void FreedesktopNotificationPresenter::onClosed(uint serviceId, uint)
{
    // Whatever the reason, the mapping goes, so a later withdraw sends nothing.
    m_ours.remove(serviceId);
}
