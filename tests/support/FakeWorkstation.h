#pragma once

#include "app/session/Workstation.h"

#include <QDateTime>

// A workstation whose clocks and idle time the test sets: the stand-in for the real clocks, which a
// test cannot make sleep, and for the desktop's idle monitor, which needs a desktop.
class FakeClock : public WorkstationClock
{
public:
    explicit FakeClock(qint64 wallMs = QDateTime::currentMSecsSinceEpoch()) { reading = {wallMs, 0, 0}; }
    ClockReading now() const override { return reading; }

    // Time passes: the wall clock, the clock that stops in sleep and (bootMs < 0: the platform has
    // none) the clock that runs on through sleeps.
    void advance(qint64 wallMs, qint64 awakeMs, qint64 bootMs)
    {
        reading.wallMs += wallMs;
        reading.awakeMs += awakeMs;
        reading.sinceBootMs = bootMs < 0 ? -1 : reading.sinceBootMs + bootMs;
    }
    // Awake and nothing else: all three move together.
    void run(qint64 ms) { advance(ms, ms, ms); }
    // Asleep for `ms`, then awake for a second.
    void sleep(qint64 ms) { advance(ms + 1000, 1000, ms + 1000); }

    ClockReading reading;
};

class FakeWorkstation : public WorkstationSignals
{
public:
    using WorkstationSignals::WorkstationSignals;
    std::optional<qint64> idleMs() override { return idle; }

    std::optional<qint64> idle;
};
