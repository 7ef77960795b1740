#pragma once

// Handles on the private gnome-keyring that with-keyring.sh starts: locking and unlocking its
// default keyring the way a session would, and a stand-in for the system prompter that records
// every window the keyring tries to open (and refuses it, so nothing waits for a user).
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QString>

namespace keyring {

inline const QString service = QStringLiteral("org.freedesktop.secrets");
inline const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
inline const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");

inline QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                         const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
}

// The path of the default keyring, "/" when there is none.
inline QString defaultCollection()
{
    const QDBusMessage reply =
        call(servicePath, serviceInterface, QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    if (reply.type() != QDBusMessage::ReplyMessage)
        return QString();
    return qdbus_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
}

inline bool setLocked(const QString& collection, bool locked)
{
    if (locked) {
        const QDBusMessage reply =
            call(servicePath, serviceInterface, QStringLiteral("Lock"),
                 {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)})});
        return reply.type() == QDBusMessage::ReplyMessage;
    }
    // Unlocking normally asks the user; the keyring's own interface takes the password directly,
    // through a plain (unencrypted) session of this connection.
    const QDBusMessage session =
        call(servicePath, serviceInterface, QStringLiteral("OpenSession"),
             {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (session.type() != QDBusMessage::ReplyMessage || session.arguments().size() < 2)
        return false;
    QDBusArgument secret;
    secret.beginStructure();
    secret << qdbus_cast<QDBusObjectPath>(session.arguments().at(1)) << QByteArray() << QByteArray("test-pw")
           << QStringLiteral("text/plain");
    secret.endStructure();
    const QDBusMessage reply =
        call(servicePath, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
             QStringLiteral("UnlockWithMasterPassword"),
             {QVariant::fromValue(QDBusObjectPath(collection)), QVariant::fromValue(secret)});
    return reply.type() == QDBusMessage::ReplyMessage;
}

inline bool isLocked(const QString& collection)
{
    const QDBusMessage reply =
        call(collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
             {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
    return reply.type() == QDBusMessage::ReplyMessage &&
           qdbus_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}

// Owns the name of the system prompter on the session bus: every window the keyring would open
// comes here instead, is counted and refused at once.
class PrompterStandIn : public QDBusVirtualObject
{
public:
    PrompterStandIn()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        m_registered = bus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath) &&
                       bus.registerService(QStringLiteral("org.gnome.keyring.SystemPrompter"));
    }
    ~PrompterStandIn() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.gnome.keyring.SystemPrompter"));
        bus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    }
    bool registered() const { return m_registered; }
    int windows() const { return m_windows; }

    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface().startsWith(QLatin1String("org.freedesktop.DBus.")))
            return false;
        ++m_windows;
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                 QStringLiteral("no windows in this test")));
        return true;
    }

private:
    bool m_registered = false;
    int m_windows = 0;
};

} // namespace keyring
