/*
 * Turns an attendant's presence rows (a time and a status) into online time. Times become
 * milliseconds on a wall clock counted from the Julian day, with no time zone. readRecentPresence
 * loads the rows of a window plus the last row before it and sorts them by time, then by key.
 * onlineSpans pairs each run of "ON" marks with the next mark that is not "ON", and cuts the
 * stretch at the window's edges and at each midnight. onlineTime adds those pieces up per day, and
 * onlineDurationText formats a total.
 */
#include "OnlineTime.h"

#include "app/common/Errors.h"
#include "app/common/WaitCursor.h"
#include "app/data/Connection.h"
#include "app/data/DbTime.h"
#include "app/data/Query.h"

#include <QSqlQuery>

#include <algorithm>

namespace {

// 86,400,000 ms, the length of one wall-clock day; every day is assumed to last exactly this long.
constexpr qint64 DayMs = 24 * 3600 * 1000;
} // namespace

// "yyyy-MM-dd HH:mm:ss[.zzz]", the embedded database's text form, read without building a date-time
// (this runs once per row); anything else goes the general way.
qint64 rowWallClockMs(const QVariant& value)
{
    // Only the digit positions are checked, not the separators between them. With fewer than 23
    // characters the milliseconds stay 0.
    if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString();
        const auto digits = [&](int from, int count, int& out) {
            out = 0;
            for (int i = from; i < from + count; ++i) {
                const char16_t c = text.at(i).unicode();
                if (c < u'0' || c > u'9')
                    return false;
                out = out * 10 + (c - u'0');
            }
            return true;
        };
        int y, mo, d, h, mi, s, ms = 0;
        if (text.size() >= 19 && digits(0, 4, y) && digits(5, 2, mo) && digits(8, 2, d) && digits(11, 2, h) &&
            digits(14, 2, mi) && digits(17, 2, s) && (text.size() < 23 || digits(20, 3, ms))) {
            const QDate date(y, mo, d);
            // An impossible date, such as month 13, falls through to the general conversion below.
            if (date.isValid())
                return date.toJulianDay() * DayMs + ((h * 60 + mi) * 60 + s) * 1000 + ms;
        }
    }
    return wallClockMs(dbDateTime(value));
}

qint64 wallClockMs(QDate date, QTime time)
{
    return date.toJulianDay() * DayMs + time.msecsSinceStartOfDay();
}

QDateTime wallClockTime(qint64 ms)
{
    // This is floor division, so times before day zero still land in the right day: ms = -1 gives
    // day -1 and a time of 86,399,999 ms, which is 23:59:59.999.
    const qint64 day = ms >= 0 ? ms / DayMs : (ms - DayMs + 1) / DayMs;
    return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(ms - day * DayMs)));
}

qint64 openOnSince(const QList<PresenceMark>& marks)
{
    // A repeated "ON" goes on counting from the first of the run.
    qint64 since = -1;
    // Walks back from the newest mark while the marks are "ON". It returns -1 for an empty list or
    // when the last mark is not "ON".
    for (auto it = marks.crbegin(); it != marks.crend() && it->on; ++it)
        since = it->at;
    return since;
}

qint64 wallClockMs(const QDateTime& time)
{
    // An invalid time counts as 0.
    return time.isValid() ? wallClockMs(time.date(), time.time()) : 0;
}

PresenceMark PresenceMark::of(const QDateTime& time, const QString& status)
{
    return {wallClockMs(time), status.trimmed() == QLatin1String("ON")};
}

qint64 OnlineTotals::totalMs() const
{
    qint64 total = 0;
    for (const qint64 ms : perDayMs)
        total += ms;
    return total;
}

QDateTime onlineWindowStart(const QDateTime& now, int days)
{
    // days is clamped to at least 1: with 7, the window starts at midnight six days before today.
    return now.date().addDays(1 - qMax(days, 1)).startOfDay();
}

QList<OnlineSpan> onlineSpans(const QList<PresenceMark>& marks, qint64 windowStart, qint64 windowEnd)
{
    QList<OnlineSpan> spans;
    const qsizetype count = marks.size();
    qsizetype i = 0;
    while (i < count) {
        if (!marks.at(i).on) {
            ++i;
            continue;
        }
        const qsizetype first = i;
        while (i + 1 < count && marks.at(i + 1).on)
            ++i; // a repeated "ON" goes on counting the same stretch
        // end is the index of the mark that closes the run, or -1 when the run reaches the last
        // mark; such a stretch is still open and lasts until windowEnd.
        const qsizetype end = i + 1 < count ? i + 1 : -1;
        const qint64 stretchEnd = end >= 0 ? marks.at(end).at : windowEnd;
        // Only the last piece of a stretch closed inside the window carries the closing index;
        // every other piece carries -1.
        const bool endsInside = end >= 0 && stretchEnd <= windowEnd;
        qint64 from = std::max(marks.at(first).at, windowStart);
        const qint64 until = std::min(stretchEnd, windowEnd);
        while (from < until) {
            // Pieces are cut at each midnight: 23:00 to 01:00 becomes 23:00–24:00 and 00:00–01:00.
            const qint64 dayEnd = std::min((from / DayMs + 1) * DayMs, until);
            spans.append(OnlineSpan{from, dayEnd, first, dayEnd == until && endsInside ? end : -1});
            from = dayEnd;
        }
        // The loop jumps to the closing mark; that mark is not "ON", so the next pass skips past
        // it.
        i = end >= 0 ? end : count;
    }
    return spans;
}

OnlineTotals onlineTime(const QList<PresenceMark>& marks, const QDateTime& now, int days)
{
    days = qMax(days, 1);
    OnlineTotals totals;
    totals.perDayMs.fill(0, days);
    const qint64 firstDay = now.date().toJulianDay() - (days - 1);

    // Rows written within the same millisecond keep their written order.
    QList<PresenceMark> ordered = marks;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const PresenceMark& a, const PresenceMark& b) { return a.at < b.at; });

    for (const OnlineSpan& span : onlineSpans(ordered, firstDay * DayMs, wallClockMs(now)))
        totals.perDayMs[span.from / DayMs - firstDay] += span.until - span.from;
    return totals;
}

QString onlineDurationText(qint64 ms)
{
    // Negative totals count as zero, and the rest is cut down to whole minutes: 5,430,000 ms is 90
    // minutes, shown as "1h 30min".
    const qint64 minutes = qMax<qint64>(ms, 0) / 60000;
    return QStringLiteral("%1h %2min").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QList<PresenceMark> readRecentPresence(Connection* connection, const QString& attendantId,
                                       const QDateTime& from)
{
    Query recent(connection, QStringLiteral("SqlTempoOnline"));
    // The second half adds the latest row before the window's start, so that a stretch begun
    // earlier is counted from the start; onlineSpans clips it there.
    recent.SQL() << QStringLiteral("select ID, HORA, STATUS from WHATS_LOG")
                 << QStringLiteral("where IDATENDENTE = :id and HORA >= :inicio")
                 << QStringLiteral("union all") << QStringLiteral("select ID, HORA, STATUS from WHATS_LOG")
                 << QStringLiteral("where IDATENDENTE = :id and HORA = (select max(HORA) from WHATS_LOG")
                 << QStringLiteral("  where IDATENDENTE = :id and HORA < :inicio)");
    recent.ParamByName(QStringLiteral("id")).SetAsInteger(StrToInt(attendantId));
    recent.ParamByName(QStringLiteral("inicio")).SetValue(from);

    struct Row
    {
        qint64 id;
        PresenceMark mark;
    };
    QList<Row> rows;
    {
        // The wait cursor lasts only for executing and reading the statement.
        DatabaseWaitCursor wait;
        PreparedStatement statement = connection->prepared(recent.positionalText());
        statement.exec(recent.boundValues());
        while (statement.next()) {
            const QString status = statement.value(2).toString();
            const PresenceMark mark{rowWallClockMs(statement.value(1)),
                                    QStringView(status).trimmed() == QLatin1String("ON")};
            rows.append(Row{statement.value(0).toLongLong(), mark});
        }
    }

    // Written order: by time, and by the key the database gave for rows of the same time.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        // Rows with the same time keep the order of their keys.
        return a.mark.at != b.mark.at ? a.mark.at < b.mark.at : a.id < b.id;
    });
    QList<PresenceMark> marks;
    marks.reserve(rows.size());
    for (const Row& row : rows)
        marks.append(row.mark);
    return marks;
}
