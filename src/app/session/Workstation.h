#pragma once

#include <QObject>

#include <memory>
#include <optional>

// What the console learns of the workstation it runs on: its clocks, its sleeps, its screen lock and
// how long nobody has touched it. The system's own announcements come through WorkstationSignals,
// one implementation per platform chosen by the build; tests drive the same seam.

// Three readings taken together. They drift apart for different reasons: the wall clock when it is
// set (by hand, by time synchronisation), the awake clock never, and the awake clock falls behind
// the other two for exactly as long as the computer slept.
struct ClockReading
{
    qint64 wallMs = 0;       // the wall clock, milliseconds since 1970 UTC (no daylight-saving jumps)
    qint64 awakeMs = 0;      // a monotonic clock that stands still while the computer sleeps
    qint64 sinceBootMs = -1; // a monotonic clock that runs on through sleeps; -1 where there is none
};

class WorkstationClock
{
public:
    virtual ~WorkstationClock() = default;
    virtual ClockReading now() const = 0;

    // The platform's clocks.
    static std::unique_ptr<WorkstationClock> system();
};

// The system's announcements. A signal may come twice or not at all (a session without a screen
// locker, a computer that sleeps without telling): those who listen keep their own state.
class WorkstationSignals : public QObject
{
    Q_OBJECT
public:
    explicit WorkstationSignals(QObject* parent = nullptr) : QObject(parent) {}

    // Milliseconds since the last keyboard or mouse input anywhere in the user's session, as last
    // learnt; nothing while unknown (no service tells it). A call may ask the system for a fresh
    // value that a later call then returns.
    virtual std::optional<qint64> idleMs() { return std::nullopt; }

    // The platform's announcements (a stand-in that never signals where the platform has none).
    static std::unique_ptr<WorkstationSignals> system();

signals:
    void aboutToSleep();
    void wokeUp();
    void screenLocked();
    void screenUnlocked();
};
