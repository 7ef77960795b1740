// A platform whose announcements the console does not know: no signals and no idle time; sleeps are
// still seen by the clock, from the wall clock outrunning the monotonic one.
#include "Workstation.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace {

class PortableClock : public WorkstationClock
{
public:
    PortableClock() { m_started.start(); }
    ClockReading now() const override
    {
        return {QDateTime::currentMSecsSinceEpoch(), m_started.elapsed(), -1};
    }

private:
    QElapsedTimer m_started;
};

} // namespace

std::unique_ptr<WorkstationClock> WorkstationClock::system()
{
    return std::make_unique<PortableClock>();
}

std::unique_ptr<WorkstationSignals> WorkstationSignals::system()
{
    return std::make_unique<WorkstationSignals>();
}
