#pragma once

#include "BenchCommon.h"
#include "BenchDatabase.h"

#include <QString>
#include <QTextStream>

#include <functional>
#include <vector>

// The presence benchmarks' measurement: a sign-in and a presence change through the data module
// beside the same statements sent by a bare program, and the two rows of their table.
namespace bench {

// The attendant the i-th call works for: the calls go round all of them.
inline int pickAttendant(int i)
{
    return int((quint64(i) * 7919) % attendants) + 1;
}

// One side's calls, given the call's number.
struct PresenceCalls
{
    std::function<void(int)> signIn;
    std::function<void(int)> log;
};

// Microseconds, the best of four rounds.
struct PresenceTimes
{
    double moduleSignIn = 0;
    double bareSignIn = 0;
    double moduleLog = 0;
    double bareLog = 0;
};

// Four rounds of the median of `runs` calls of each, interleaved, so that both sides see the same
// state of the machine and of the file.
inline PresenceTimes interleavedBest(int runs, const PresenceCalls& module, const PresenceCalls& bare)
{
    std::vector<double> moduleSignIn, bareSignIn, moduleLog, bareLog;
    for (int round = 0; round < 4; ++round) {
        // Each side goes first in every other round: the first of two runs on a file the other
        // has just written pays for reading the other's changes.
        const auto measureModule = [&] {
            moduleSignIn.push_back(medianMicros(runs, module.signIn));
            moduleLog.push_back(medianMicros(runs, module.log));
        };
        const auto measureBare = [&] {
            bareSignIn.push_back(medianMicros(runs, bare.signIn));
            bareLog.push_back(medianMicros(runs, bare.log));
        };
        if (round % 2 == 0) {
            measureModule();
            measureBare();
        } else {
            measureBare();
            measureModule();
        }
    }
    return {best(moduleSignIn), best(bareSignIn), best(moduleLog), best(bareLog)};
}

// The table's rows for one size of the log; `bareWidth` is the width of the bare side's column.
inline void printPresenceRows(QTextStream& out, qint64 logRows, const PresenceTimes& t, int bareWidth)
{
    out << QStringLiteral("%1  LogarUsuario  %2  %3  %4\n")
               .arg(logRows, 8)
               .arg(t.moduleSignIn, 16, 'f', 1)
               .arg(t.bareSignIn, bareWidth, 'f', 1)
               .arg(t.moduleSignIn / t.bareSignIn, 5, 'f', 2);
    out << QStringLiteral("%1  GravarLog     %2  %3  %4\n")
               .arg(logRows, 8)
               .arg(t.moduleLog, 16, 'f', 1)
               .arg(t.bareLog, bareWidth, 'f', 1)
               .arg(t.moduleLog / t.bareLog, 5, 'f', 2);
    out.flush();
}

} // namespace bench
