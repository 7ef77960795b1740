#pragma once

#include "Workstation.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// logind's PrepareForSleep and the session's Lock, Unlock and LockedHint on the system bus; the
// screen saver's ActiveChanged and the desktop's idle monitor on the session bus. The buses are
// given, so that tests can put private ones in their place.
class LinuxWorkstationSignals : public WorkstationSignals
{
    Q_OBJECT
public:
    LinuxWorkstationSignals(const QDBusConnection& system, const QDBusConnection& session,
                            QObject* parent = nullptr);

    std::optional<qint64> idleMs() override;
    // logind's object for this console's session; empty until logind has named it.
    QString sessionPath() const { return m_sessionPath; }

signals:
    void sessionFound(const QString& path);

private slots:
    void onPrepareForSleep(bool sleeping);
    void onLock();
    void onUnlock();
    void onSessionProperties(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated);
    void onScreenSaverActive(bool active);

private:
    void findSession();

    QDBusConnection m_system;
    QDBusConnection m_session;
    QString m_sessionPath;
    std::optional<qint64> m_idle;
    int m_idleSource = 0;
    bool m_idleAsking = false;
};
