#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

class Connection;

// Times here are wall-clock readings of the workstations (the log keeps local times without a
// zone), counted in milliseconds: on the night the clocks change, a session across the change counts
// the hour the clock shows, not the hour that passed.
qint64 wallClockMs(const QDateTime& time);
constexpr qint64 MsPerDay = qint64(24) * 3600 * 1000; // a calendar day of wall-clock time
qint64 wallClockMs(QDate date, QTime time);
// The reading back: the date and time a wallClockMs value stands for.
QDateTime wallClockTime(qint64 ms);

// One row of an attendant's presence log: when, and whether it recorded "ON".
struct PresenceMark
{
    qint64 at = 0; // wallClockMs
    bool on = false;

    // The status as stored: "ON" (blanks around it aside) counts as on, every other text as off.
    static PresenceMark of(const QDateTime& time, const QString& status);
};

// A presence row's time as the driver returns it (a date-time, or the embedded database's text).
qint64 rowWallClockMs(const QVariant& value);

// One stretch of online time within one calendar day. A stretch runs from an "ON" row until the
// attendant's next row that is not "ON" (a repeated "ON" does not begin a new stretch), or until
// the end of the window while no such row has come; it is cut at every midnight it crosses.
struct OnlineSpan
{
    qint64 from = 0;        // wallClockMs, within the day
    qint64 until = 0;       // wallClockMs, at most the next midnight
    qsizetype onMark = -1;  // the "ON" row that began the stretch (the first of a repeated "ON")
    qsizetype endMark = -1; // the row that ended the stretch here; -1 while it goes on
};

// The online stretches of `marks` (in the order they were written) within [windowStart, windowEnd).
// Rows after windowEnd count nothing; an "ON" before windowStart counts from windowStart on.
QList<OnlineSpan> onlineSpans(const QList<PresenceMark>& marks, qint64 windowStart, qint64 windowEnd);

// Online time per calendar day, oldest first; the last entry is today.
struct OnlineTotals
{
    QList<qint64> perDayMs;
    qint64 todayMs() const { return perDayMs.isEmpty() ? 0 : perDayMs.constLast(); }
    qint64 totalMs() const;
};

// How long an attendant was online on each of the `days` calendar days ending with now's day, from
// their presence rows in the order they were written. An "ON" counts until the attendant's next row,
// whatever it records (a repeated "ON" goes on counting once, an "OFF" without an "ON" adds
// nothing), and the last one until now. Time before the first day or after now is not counted, and
// a span crossing midnight is shared between the days it covers.
OnlineTotals onlineTime(const QList<PresenceMark>& marks, const QDateTime& now, int days = 7);

// When the marks (in written order) end in an "ON", the moment the time still counting began: that
// "ON", or the first of the "ON"s written one after another before it. -1 when the last mark is not
// an "ON" or there is none.
qint64 openOnSince(const QList<PresenceMark>& marks);

// "3h 05min": whole minutes, hours not folded into days.
QString onlineDurationText(qint64 ms);

// The first moment counted by onlineTime for a window of `days` days ending with now's day.
QDateTime onlineWindowStart(const QDateTime& now, int days = 7);

// An attendant's presence rows from `from` on, preceded by their last row before it (an "ON" begun
// earlier still counts), in the order written. One statement, served by the index on attendant and
// time: it reads the recent rows only, however long the history.
QList<PresenceMark> readRecentPresence(Connection* connection, const QString& attendantId,
                                       const QDateTime& from);
