#include "PresenceFollower.h"

#include "app/session/SessionRecord.h"
#include "app/uDM.h"

namespace {
const QString On = QStringLiteral("ON");
const QString Off = QStringLiteral("OFF");
constexpr qint64 MsPerMinute = 60 * 1000;
} // namespace

PresenceFollower::PresenceFollower(TDM* dm, SessionKeeper* keeper, const PresenceSettings& settings,
                                   std::unique_ptr<WorkstationSignals> workstation,
                                   std::unique_ptr<WorkstationClock> clock, QObject* parent)
    : QObject(parent), m_dm(dm), m_keeper(keeper), m_settings(settings),
      m_workstation(std::move(workstation)), m_clock(std::move(clock))
{
    m_last = m_clock->now();
    connect(dm, &TDM::sessionPresenceWritten, this, &PresenceFollower::sessionPresence);
    connect(m_workstation.get(), &WorkstationSignals::aboutToSleep, this, &PresenceFollower::aboutToSleep);
    connect(m_workstation.get(), &WorkstationSignals::wokeUp, this, &PresenceFollower::wokeUp);
    connect(m_workstation.get(), &WorkstationSignals::screenLocked, this, &PresenceFollower::screenLocked);
    connect(m_workstation.get(), &WorkstationSignals::screenUnlocked, this,
            &PresenceFollower::screenUnlocked);
    m_ticks.setInterval(1000);
    connect(&m_ticks, &QTimer::timeout, this, &PresenceFollower::tick);
    m_ticks.start();
}

PresenceFollower::~PresenceFollower() = default;

void PresenceFollower::setClock(std::unique_ptr<WorkstationClock> clock)
{
    m_clock = std::move(clock);
    m_last = m_clock->now();
}

void PresenceFollower::sessionPresence(const QString& status)
{
    // A sign-in starts afresh (whatever the screen or the idle time said before); a log-out ends it.
    m_signedIn = status == On;
    m_away = Away::No;
    m_lastIdleMs = -1;
    m_last = m_clock->now();
}

void PresenceFollower::tick()
{
    const ClockReading now = m_clock->now();
    checkSleep(now);
    checkIdle();
}

void PresenceFollower::checkSleep(const ClockReading& now)
{
    const ClockReading before = m_last;
    m_last = now;
    // Both tick paths (the timer, the system's wake) measure from the last tick, so one sleep is
    // found once, by whichever comes first.
    const qint64 awake = now.awakeMs - before.awakeMs;
    qint64 slept = (now.wallMs - before.wallMs) - awake;
    if (now.sinceBootMs >= 0 && before.sinceBootMs >= 0)
        slept = qMin(slept, (now.sinceBootMs - before.sinceBootMs) - awake);
    if (slept <= m_settings.sleepMinutes * MsPerMinute)
        return;
    // Someone away is already "OFF": the sleep changes nothing of that.
    if (!m_signedIn || m_away != Away::No)
        return;
    record({row(before.wallMs, Off, PresenceRemark::sleep()), row(now.wallMs, On, PresenceRemark::wake())});
}

void PresenceFollower::checkIdle()
{
    if (m_settings.awayAfterMinutes <= 0 || !m_signedIn)
        return;
    const std::optional<qint64> idle = m_workstation->idleMs();
    if (!idle)
        return;
    const qint64 previous = m_lastIdleMs;
    m_lastIdleMs = *idle;
    if (m_away == Away::No && *idle >= m_settings.awayAfterMinutes * MsPerMinute) {
        m_away = Away::Idle;
        record({row(m_clock->now().wallMs, Off, PresenceRemark::idle())});
    } else if (m_away == Away::Idle && previous >= 0 && *idle < previous) {
        // The idle time went back: someone touched the keyboard or the mouse.
        m_away = Away::No;
        record({row(m_clock->now().wallMs, On, PresenceRemark::back())});
    }
}

void PresenceFollower::aboutToSleep()
{
    // This tick is the last before the sleep: the "OFF" is timed here.
    tick();
    m_keeper->touch();
}

void PresenceFollower::wokeUp()
{
    tick();
}

void PresenceFollower::screenLocked()
{
    // Several channels tell the same lock; only the change counts.
    if (m_locked)
        return;
    m_locked = true;
    tick();
    if (!m_settings.awayOnLock || !m_signedIn)
        return;
    if (m_away == Away::No)
        record({row(m_clock->now().wallMs, Off, PresenceRemark::locked())});
    // Idle and then locked: the unlock is the return.
    m_away = Away::Locked;
}

void PresenceFollower::screenUnlocked()
{
    if (!m_locked)
        return;
    m_locked = false;
    tick();
    if (m_away != Away::Locked)
        return;
    m_away = Away::No;
    m_lastIdleMs = -1;
    record({row(m_clock->now().wallMs, On, PresenceRemark::unlocked())});
}

PresenceRow PresenceFollower::row(qint64 wallMs, const QString& status, const QString& remark) const
{
    // The log keeps the workstation's local time, as every other presence row.
    return PresenceRow{m_dm->FIDUser, QDateTime::fromMSecsSinceEpoch(wallMs), status, remark};
}

void PresenceFollower::record(QList<PresenceRow> rows)
{
    // The session's own status follows: an attendant away is "OFF" for a log-out or a shutdown too.
    m_dm->FStatusUser = rows.constLast().status;
    m_keeper->queue(rows);
}
