#pragma once

#include "app/session/PresenceRows.h"
#include "app/session/Workstation.h"
#include "app/settings/Settings.h"

#include <QObject>
#include <QTimer>

#include <memory>

class SessionKeeper;
class TDM;

// Makes the signed-in attendant's presence follow the workstation, so that the log's "ON" stretches
// are time someone was there:
// - a sleep of at least [presence] sleep_minutes ends the stretch: "OFF" timed at the last tick
//   before it, "ON" at the wake. The sleep is learnt from the system's announcement and, where none
//   comes, from the clocks: between two ticks the wall clock ran far ahead of the clock that stands
//   still while the computer sleeps (and, where the platform has one, the clock that runs on through
//   sleeps agrees). A clock set back or forward, or a daylight-saving change, is no sleep.
// - with away_on_lock, a locked screen is "OFF" until it is unlocked;
// - with away_after_minutes, that long without input is "OFF" until the next input.
// The rows go through the session keeper, which holds them on disk until the database takes them.
class PresenceFollower : public QObject
{
    Q_OBJECT
public:
    PresenceFollower(TDM* dm, SessionKeeper* keeper, const PresenceSettings& settings,
                     std::unique_ptr<WorkstationSignals> workstation, std::unique_ptr<WorkstationClock> clock,
                     QObject* parent = nullptr);
    ~PresenceFollower() override;

    // Once a second by its own timer; tests call it themselves after stopping the timer.
    void tick();
    void stopTicking() { m_ticks.stop(); }
    // Replaces the clocks (tests that make the computer sleep); the next tick measures from now.
    void setClock(std::unique_ptr<WorkstationClock> clock);

    WorkstationSignals* workstation() const { return m_workstation.get(); }
    bool away() const { return m_away != Away::No; }

private:
    enum class Away
    {
        No,
        Locked,
        Idle,
    };

    void sessionPresence(const QString& status);
    void aboutToSleep();
    void wokeUp();
    void screenLocked();
    void screenUnlocked();
    void checkSleep(const ClockReading& now);
    void checkIdle();
    void record(QList<PresenceRow> rows);
    PresenceRow row(qint64 wallMs, const QString& status, const QString& remark) const;

    TDM* m_dm;
    SessionKeeper* m_keeper;
    PresenceSettings m_settings;
    std::unique_ptr<WorkstationSignals> m_workstation;
    std::unique_ptr<WorkstationClock> m_clock;
    QTimer m_ticks;
    ClockReading m_last;
    bool m_signedIn = false;
    bool m_locked = false;
    Away m_away = Away::No;
    qint64 m_lastIdleMs = -1;
};
