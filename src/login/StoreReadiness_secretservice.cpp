#include "StoreReadiness.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>

#include <unistd.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");

struct BusSocket
{
    QString name;
    bool abstract = false;
};

// The unix sockets of the session bus, in the order libdbus would try them.
QList<BusSocket> sessionBusSockets()
{
    QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")))
            address = QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
    }
    QList<BusSocket> sockets;
    for (const QString& entry : address.split(u';', Qt::SkipEmptyParts)) {
        if (!entry.startsWith(QLatin1String("unix:")))
            continue;
        for (const QString& parameter : entry.mid(5).split(u',', Qt::SkipEmptyParts)) {
            const qsizetype eq = parameter.indexOf(u'=');
            const QString key = parameter.left(eq);
            const QString value =
                QString::fromUtf8(QByteArray::fromPercentEncoding(parameter.mid(eq + 1).toUtf8()));
            if (key == QLatin1String("path"))
                sockets << BusSocket{value, false};
            else if (key == QLatin1String("abstract"))
                sockets << BusSocket{value, true};
        }
    }
    return sockets;
}

// A bus that once let its deadline pass is not asked again: every sign-in would wait for it.
bool g_busSilent = false;

// Connecting the program's D-Bus connection to a bus that accepts the socket and never speaks
// would block for good; so first the bus is asked to begin authenticating, with a deadline, in a
// local loop that holds back user input. Any answer shows that it is alive.
bool sessionBusAnswers(const QDeadlineTimer& deadline)
{
    if (g_busSilent)
        return false;
    for (const BusSocket& bus : sessionBusSockets()) {
        QLocalSocket socket;
        if (bus.abstract)
            socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        socket.connectToServer(bus.name);
        if (!socket.waitForConnected(int(qMax<qint64>(0, deadline.remainingTime()))))
            continue;
        QByteArray reply;
        QEventLoop loop;
        QObject::connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
            reply += socket.readAll();
            if (reply.contains("\r\n"))
                loop.quit();
        });
        QObject::connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
        QTimer::singleShot(int(qMax<qint64>(0, deadline.remainingTime())), &loop, &QEventLoop::quit);
        socket.write(QByteArray(1, '\0') + "AUTH EXTERNAL " + QByteArray::number(uint(getuid())).toHex() +
                     "\r\n");
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (reply.contains("\r\n"))
            return true;
        if (deadline.hasExpired()) {
            g_busSilent = true;
            return false;
        }
    }
    return false;
}

// One call, waited for in a local loop that holds back user input, at most until the deadline.
QDBusMessage callWithin(const QDBusConnection& bus, const QDBusMessage& call, const QDeadlineTimer& deadline)
{
    const int remaining = int(qMax<qint64>(1, deadline.remainingTime()));
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, remaining));
    if (!watcher.isFinished()) {
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(remaining + 100, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!watcher.isFinished())
        return QDBusMessage::createError(QStringLiteral("org.freedesktop.DBus.Error.Timeout"), QString());
    return watcher.reply();
}

} // namespace

StoreReadiness credentialStoreReadiness(std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    if (!sessionBusAnswers(deadline))
        return StoreReadiness::Unreachable;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return StoreReadiness::Unreachable;

    // Writes go to the keyring called "default"; where there is none, the store would ask the user
    // to create one ("/" is the answer for no such keyring).
    QDBusMessage readAlias = QDBusMessage::createMethodCall(
        kService, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    readAlias << QStringLiteral("default");
    const QDBusMessage alias = callWithin(bus, readAlias, deadline);
    if (alias.type() != QDBusMessage::ReplyMessage || alias.arguments().isEmpty())
        return StoreReadiness::Unreachable;
    const QString path = qdbus_cast<QDBusObjectPath>(alias.arguments().constFirst()).path();
    if (path.isEmpty() || path == QLatin1String("/"))
        return StoreReadiness::NeedsUser;

    // A locked keyring would ask for its password.
    QDBusMessage getLocked = QDBusMessage::createMethodCall(
        kService, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    getLocked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage locked = callWithin(bus, getLocked, deadline);
    if (locked.type() != QDBusMessage::ReplyMessage || locked.arguments().isEmpty())
        return StoreReadiness::Unreachable;
    return qdbus_cast<QDBusVariant>(locked.arguments().constFirst()).variant().toBool()
               ? StoreReadiness::NeedsUser
               : StoreReadiness::Ready;
}
