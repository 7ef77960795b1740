#include "OnlineTime.h"

#include "app/DbTime.h"
#include "app/Errors.h"
#include "app/Query.h"

#include <QSqlQuery>

#include <algorithm>

qint64 OnlineTotals::totalMs() const
{
    qint64 total = 0;
    for (const qint64 ms : perDayMs)
        total += ms;
    return total;
}

QDateTime onlineWindowStart(const QDateTime& now, int days)
{
    return now.date().addDays(1 - qMax(days, 1)).startOfDay();
}

OnlineTotals onlineTime(const QList<PresenceMark>& marks, const QDateTime& now, int days)
{
    days = qMax(days, 1);
    OnlineTotals totals;
    totals.perDayMs.fill(0, days);
    const QDate today = now.date();
    const QDateTime windowStart = onlineWindowStart(now, days);

    // Rows written within the same millisecond keep their written order.
    QList<PresenceMark> ordered = marks;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const PresenceMark& a, const PresenceMark& b) { return a.time < b.time; });

    for (qsizetype i = 0; i < ordered.size(); ++i) {
        if (ordered.at(i).status != QLatin1String("ON") || !ordered.at(i).time.isValid())
            continue;
        QDateTime from = std::max(ordered.at(i).time, windowStart);
        const QDateTime until = std::min(i + 1 < ordered.size() ? ordered.at(i + 1).time : now, now);
        while (from < until) {
            const QDate day = from.date();
            const QDateTime dayEnd = std::min(day.addDays(1).startOfDay(), until);
            const qint64 index = days - 1 - day.daysTo(today);
            if (index >= 0 && index < days)
                totals.perDayMs[index] += from.msecsTo(dayEnd);
            from = dayEnd;
        }
    }
    return totals;
}

QString onlineDurationText(qint64 ms)
{
    const qint64 minutes = qMax<qint64>(ms, 0) / 60000;
    return QStringLiteral("%1h %2min").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QList<PresenceMark> readRecentPresence(Connection* connection, const QString& attendantId,
                                       const QDateTime& from)
{
    Query recent(connection, QStringLiteral("SqlTempoOnline"));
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
    QSqlQuery result = recent.executed(true);
    while (result.next())
        rows.append({result.value(0).toLongLong(),
                     {dbDateTime(result.value(1)), result.value(2).toString().trimmed()}});
    result.finish();

    // Written order: by time, and by the key the database gave for rows of the same time.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.mark.time != b.mark.time ? a.mark.time < b.mark.time : a.id < b.id;
    });
    QList<PresenceMark> marks;
    marks.reserve(rows.size());
    for (const Row& row : rows)
        marks.append(row.mark);
    return marks;
}
