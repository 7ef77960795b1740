/*
 * Works out how long an attendant was online from WHATS_LOG rows. Times are wall-clock
 * milliseconds, the Julian day times DayMs plus the time of day, with no time zone, so each day is
 * exactly DayMs long and ms / DayMs is its day. readRecentPresence returns the window's rows plus
 * the last mark before it, in written order. onlineTime adds each ON stretch up to the next mark
 * or now, split per day. onlineDurationText formats a total.
 */
#include "OnlineTime.h"

#include "app/AppInfo.h"
#include "app/Connection.h"
#include "app/DbTime.h"
#include "app/Errors.h"
#include "app/Query.h"

#include <QSqlQuery>

#include <algorithm>

namespace {

constexpr qint64 DayMs = 24 * 3600 * 1000;

// "yyyy-MM-dd HH:mm:ss[.zzz]", the embedded database's text form, read without building a date-time
// (this runs once per row); anything else goes the general way.
qint64 rowTime(const QVariant& value)
{
    // Digit positions are fixed and the separators are not checked. "14:03:09.250" in the time
    // part gives (843 × 60 + 9) × 1000 + 250 = 50 589 250 ms into the day. Text shorter than 23
    // characters keeps 0 ms, and an impossible date such as month 13 falls to the general path.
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
            if (date.isValid())
                return date.toJulianDay() * DayMs + ((h * 60 + mi) * 60 + s) * 1000 + ms;
        }
    }
    return wallClockMs(dbDateTime(value));
}

} // namespace

qint64 wallClockMs(QDate date, QTime time)
{
    return date.toJulianDay() * DayMs + time.msecsSinceStartOfDay();
}

QDateTime wallClockTime(qint64 ms)
{
    // Floor division for negative values: −1 gives day −1 and a time of 86 399 999 ms.
    const qint64 day = ms >= 0 ? ms / DayMs : (ms - DayMs + 1) / DayMs;
    return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(ms - day * DayMs)));
}

qint64 openOnSince(const QList<PresenceMark>& marks)
{
    // A repeated "ON" goes on counting from the first of the run.
    qint64 since = -1;
    // Walks back from the newest mark while marks are ON, so it ends on the earliest of the
    // trailing ON run. It returns −1 when the list is empty or the last mark is off, and expects
    // the marks in written order.
    for (auto it = marks.crbegin(); it != marks.crend() && it->on; ++it)
        since = it->at;
    return since;
}

qint64 wallClockMs(const QDateTime& time)
{
    // An invalid time counts as 0, the start of Julian day 0.
    return time.isValid() ? wallClockMs(time.date(), time.time()) : 0;
}

PresenceMark PresenceMark::of(const QDateTime& time, const QString& status)
{
    // Surrounding blanks are ignored, but letter case is not: "on" counts as off.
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
    // A count below 1 counts as 1. With 7 days the window starts at midnight six days before now's
    // date.
    return now.date().addDays(1 - qMax(days, 1)).startOfDay();
}

OnlineTotals onlineTime(const QList<PresenceMark>& marks, const QDateTime& now, int days)
{
    days = qMax(days, 1);
    OnlineTotals totals;
    // Index 0 is the window's first day, and the last index is now's day.
    totals.perDayMs.fill(0, days);
    const qint64 end = wallClockMs(now);
    const qint64 firstDay = now.date().toJulianDay() - (days - 1);
    const qint64 windowStart = firstDay * DayMs;

    // Rows written within the same millisecond keep their written order.
    QList<PresenceMark> ordered = marks;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const PresenceMark& a, const PresenceMark& b) { return a.at < b.at; });

    for (qsizetype i = 0; i < ordered.size(); ++i) {
        if (!ordered.at(i).on)
            continue;
        // An ON from before the window is counted from the window's start, which is why the query
        // also fetches the last mark before the window.
        qint64 from = std::max(ordered.at(i).at, windowStart);
        // Each ON lasts until the next mark of any status, or until now. A repeated ON ends the
        // stretch before it, so no time counts twice, and a mark after now yields no time.
        const qint64 until = std::min(i + 1 < ordered.size() ? ordered.at(i + 1).at : end, end);
        // The loop splits a stretch at midnight: ON at 23:30 with the next mark at 00:45 adds 30
        // minutes to the first day and 45 to the next.
        while (from < until) {
            const qint64 day = from / DayMs;
            const qint64 dayEnd = std::min((day + 1) * DayMs, until);
            totals.perDayMs[day - firstDay] += dayEnd - from;
            from = dayEnd;
        }
    }
    return totals;
}

QString onlineDurationText(qint64 ms)
{
    // Negative totals count as 0, and minutes are floored: 3 723 000 ms is 62 minutes, giving "1h
    // 02min".
    const qint64 minutes = qMax<qint64>(ms, 0) / 60000;
    return QStringLiteral("%1h %2min").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QList<PresenceMark> readRecentPresence(Connection* connection, const QString& attendantId,
                                       const QDateTime& from)
{
    Query recent(connection, QStringLiteral("SqlTempoOnline"));
    // The union adds the rows at the latest HORA before the start, all of them if several share
    // it, so the status in force when the window opens is known.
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
        DatabaseWaitCursor wait;
        // The rows are fetched through a prepared statement built from the query's positional text
        // and bound values, read while the wait cursor is shown.
        PreparedStatement statement = connection->prepared(recent.positionalText());
        statement.exec(recent.boundValues());
        while (statement.next()) {
            const QString status = statement.value(2).toString();
            const PresenceMark mark{rowTime(statement.value(1)),
                                    QStringView(status).trimmed() == QLatin1String("ON")};
            rows.append(Row{statement.value(0).toLongLong(), mark});
        }
    }

    // Written order: by time, and by the key the database gave for rows of the same time.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.mark.at != b.mark.at ? a.mark.at < b.mark.at : a.id < b.id;
    });
    QList<PresenceMark> marks;
    marks.reserve(rows.size());
    for (const Row& row : rows)
        marks.append(row.mark);
    return marks;
}
