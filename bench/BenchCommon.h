#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

// Timing, statistics and the process's memory: small helpers shared by the benchmarks. Qt Core only.
namespace bench {

// Windows are drawn offscreen unless the caller chose a platform.
inline void defaultToOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

inline double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Milliseconds `work` takes.
inline double timedMs(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return msSince(timer);
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 where there is none.
inline long statusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Starts a new peak: VmHWM falls back to the current resident size.
inline void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double best(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

// The median time of `runs` calls of `call` (given the call's number), in microseconds.
inline double medianMicros(int runs, const std::function<void(int)>& call)
{
    std::vector<double> times;
    times.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        call(i);
        times.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    return median(std::move(times));
}

// `once` run 1 + `reps` times: the first run's time apart (it warms the caches), the times of the
// others, and what the last run returned (the rows it read).
struct Runs
{
    double firstMs = 0;
    std::vector<double> warmMs;
    int rows = 0;
};

inline Runs timeRuns(int reps, const std::function<int()>& once)
{
    Runs runs;
    for (int i = 0; i <= reps; ++i) {
        QElapsedTimer t;
        t.start();
        runs.rows = once();
        const double ms = msSince(t);
        if (i == 0)
            runs.firstMs = ms;
        else
            runs.warmMs.push_back(ms);
    }
    return runs;
}

} // namespace bench
