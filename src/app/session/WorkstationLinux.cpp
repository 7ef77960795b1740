// The workstation on Linux: logind on the system bus announces sleeps and locks the session; the
// desktop's screen saver on the session bus says when it locks; the desktop's idle monitor tells
// how long nobody has touched the keyboard or mouse.
#include "WorkstationLinux.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <iterator>

#include <time.h>
#include <unistd.h>

namespace {

const QString Logind = QStringLiteral("org.freedesktop.login1");
const QString LogindPath = QStringLiteral("/org/freedesktop/login1");
const QString LogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString LogindSession = QStringLiteral("org.freedesktop.login1.Session");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");

qint64 clockMs(clockid_t id)
{
    timespec t{};
    if (clock_gettime(id, &t) != 0)
        return -1;
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

class LinuxClock : public WorkstationClock
{
public:
    ClockReading now() const override
    {
        ClockReading r;
        r.wallMs = clockMs(CLOCK_REALTIME);
        r.awakeMs = clockMs(CLOCK_MONOTONIC); // stands still in suspend
        r.sinceBootMs = clockMs(CLOCK_BOOTTIME);
        return r;
    }
};

// The idle monitors desktops offer on the session bus, tried in this order.
struct IdleSource
{
    QString service;
    QString path;
    QString interface;
    QString method;
};
const IdleSource IdleSources[] = {
    {QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
     QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime")},
    {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
     QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetSessionIdleTime")},
};

} // namespace

std::unique_ptr<WorkstationClock> WorkstationClock::system()
{
    return std::make_unique<LinuxClock>();
}

std::unique_ptr<WorkstationSignals> WorkstationSignals::system()
{
    return std::make_unique<LinuxWorkstationSignals>(QDBusConnection::systemBus(),
                                                     QDBusConnection::sessionBus());
}

LinuxWorkstationSignals::LinuxWorkstationSignals(const QDBusConnection& system,
                                                 const QDBusConnection& session, QObject* parent)
    : WorkstationSignals(parent), m_system(system), m_session(session)
{
    if (m_system.isConnected()) {
        // Only logind's own name is listened to: on the system bus anyone may send a signal that
        // looks like its.
        m_system.connect(Logind, LogindPath, LogindManager, QStringLiteral("PrepareForSleep"), this,
                         SLOT(onPrepareForSleep(bool)));
        findSession();
    }
    if (m_session.isConnected()) {
        m_session.connect(QStringLiteral("org.freedesktop.ScreenSaver"),
                          QStringLiteral("/org/freedesktop/ScreenSaver"),
                          QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
                          this, SLOT(onScreenSaverActive(bool)));
        m_session.connect(QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"),
                          QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                          SLOT(onScreenSaverActive(bool)));
    }
}

// The session this console runs in: by its id when the login told it, otherwise by our process.
// Asked without waiting, so a slow or missing logind never holds up the window.
void LinuxWorkstationSignals::findSession()
{
    const QByteArray id = qgetenv("XDG_SESSION_ID");
    QDBusMessage call;
    if (!id.isEmpty()) {
        call =
            QDBusMessage::createMethodCall(Logind, LogindPath, LogindManager, QStringLiteral("GetSession"));
        call << QString::fromUtf8(id);
    } else {
        call = QDBusMessage::createMethodCall(Logind, LogindPath, LogindManager,
                                              QStringLiteral("GetSessionByPID"));
        call << uint(getpid());
    }
    auto* watcher = new QDBusPendingCallWatcher(m_system.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, byId = !id.isEmpty()](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *w;
                if (reply.isError()) {
                    if (byId) {
                        // A stale id (the process outlived its session): by our process, then.
                        qunsetenv("XDG_SESSION_ID");
                        findSession();
                    }
                    return;
                }
                m_sessionPath = reply.value().path();
                m_system.connect(Logind, m_sessionPath, LogindSession, QStringLiteral("Lock"), this,
                                 SLOT(onLock()));
                m_system.connect(Logind, m_sessionPath, LogindSession, QStringLiteral("Unlock"), this,
                                 SLOT(onUnlock()));
                m_system.connect(Logind, m_sessionPath, Properties, QStringLiteral("PropertiesChanged"), this,
                                 SLOT(onSessionProperties(QString, QVariantMap, QStringList)));
                emit sessionFound(m_sessionPath);
            });
}

void LinuxWorkstationSignals::onPrepareForSleep(bool sleeping)
{
    if (sleeping)
        emit aboutToSleep();
    else
        emit wokeUp();
}

void LinuxWorkstationSignals::onLock()
{
    emit screenLocked();
}

void LinuxWorkstationSignals::onUnlock()
{
    emit screenUnlocked();
}

void LinuxWorkstationSignals::onSessionProperties(const QString& interface, const QVariantMap& changed,
                                                  const QStringList&)
{
    // The desktop sets LockedHint once its locker is really up, or down.
    if (interface != LogindSession)
        return;
    const auto hint = changed.constFind(QStringLiteral("LockedHint"));
    if (hint == changed.cend())
        return;
    if (hint->toBool())
        emit screenLocked();
    else
        emit screenUnlocked();
}

void LinuxWorkstationSignals::onScreenSaverActive(bool active)
{
    if (active)
        emit screenLocked();
    else
        emit screenUnlocked();
}

std::optional<qint64> LinuxWorkstationSignals::idleMs()
{
    if (!m_session.isConnected() || m_idleSource >= int(std::size(IdleSources)))
        return std::nullopt;
    if (!m_idleAsking) {
        m_idleAsking = true;
        const IdleSource& source = IdleSources[m_idleSource];
        QDBusMessage call =
            QDBusMessage::createMethodCall(source.service, source.path, source.interface, source.method);
        auto* watcher = new QDBusPendingCallWatcher(m_session.asyncCall(call, 2000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            m_idleAsking = false;
            const QDBusMessage reply = w->reply();
            bool ok = false;
            const qint64 ms =
                reply.arguments().isEmpty() ? -1 : reply.arguments().constFirst().toLongLong(&ok);
            if (reply.type() != QDBusMessage::ReplyMessage || !ok || ms < 0) {
                m_idle.reset();
                // This desktop has no such monitor: the next one is asked from now on. A monitor
                // that was merely slow to answer is asked again.
                if (reply.type() != QDBusMessage::ErrorMessage ||
                    reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
                    if (++m_idleSource == int(std::size(IdleSources)))
                        qWarning("presence: no idle monitor on the session bus; [presence] "
                                 "away_after_minutes has no effect");
                }
                return;
            }
            m_idle = ms;
        });
    }
    return m_idle;
}
