#include "TeamPresence.h"

#include "app/common/WaitCursor.h"
#include "app/data/Connection.h"
#include "app/data/Query.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QTime>

#include <algorithm>
#include <vector>

namespace {

QString text(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

QCollator brazilianCollator()
{
    QCollator collator(QLocale(QLocale::Portuguese, QLocale::Brazil));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    return collator;
}

// The names as a Brazilian reader sorts them: accents and letter case do not split the order. Each
// name's sort key is made once; comparing keys is cheap.
void sortByName(QList<MemberHistory>& members)
{
    const QCollator collator = brazilianCollator();
    struct Keyed
    {
        QCollatorSortKey key;
        qint64 id;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(members.size());
    for (qsizetype i = 0; i < members.size(); ++i)
        keyed.push_back(Keyed{collator.sortKey(members.at(i).member.name), members.at(i).member.id, i});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const int order = a.key.compare(b.key);
        return order != 0 ? order < 0 : a.id < b.id;
    });
    QList<MemberHistory> sorted;
    sorted.reserve(members.size());
    for (const Keyed& k : keyed)
        sorted.append(std::move(members[k.index]));
    members = std::move(sorted);
}

} // namespace

QStringList teamAttendantsSql()
{
    return {QStringLiteral("select id, NOME, EMAIL_ATENDENTE, SETOR"),
            QStringLiteral("from WHATS_ATENDENTES")};
}

QStringList teamDayLogSql()
{
    return {QStringLiteral("select A.id, L.HORA, L.STATUS, L.OBS, L.ID"),
            QStringLiteral("from WHATS_ATENDENTES A cross join WHATS_LOG L"),
            QStringLiteral("where L.IDATENDENTE = A.id and L.HORA >= :inicio and L.HORA < :fim")};
}

QStringList teamLogSql()
{
    return teamDayLogSql() +
           QStringList{
               QStringLiteral("union all"), QStringLiteral("select A.id, L.HORA, L.STATUS, L.OBS, L.ID"),
               QStringLiteral("from WHATS_ATENDENTES A cross join WHATS_LOG L"),
               QStringLiteral("where L.IDATENDENTE = A.id and L.HORA = (select max(P.HORA) from WHATS_LOG P"),
               QStringLiteral("  where P.IDATENDENTE = A.id and P.HORA < :inicio)")};
}

TeamPresence readTeamPresence(Connection* connection, QDate first, QDate last, const QDateTime& now,
                              const std::function<bool()>& keepGoing)
{
    TeamPresence team;
    team.first = first;
    team.last = last;
    team.nowMs = wallClockMs(now);

    DatabaseWaitCursor wait;
    QHash<qint64, qsizetype> indexOf;
    {
        Query attendants(connection, QStringLiteral("SqlEquipe"));
        attendants.SQL() = teamAttendantsSql();
        PreparedStatement statement = connection->prepared(attendants.positionalText());
        statement.exec(attendants.boundValues());
        while (statement.next()) {
            MemberHistory history;
            history.member.id = statement.value(0).toLongLong();
            history.member.name = text(statement.value(1));
            history.member.email = text(statement.value(2));
            history.member.sector = text(statement.value(3));
            team.members.append(history);
        }
    }
    sortByName(team.members);
    indexOf.reserve(team.members.size());
    for (qsizetype i = 0; i < team.members.size(); ++i)
        indexOf.insert(team.members.at(i).member.id, i);

    // The days' rows, and each attendant's last row before them: an "ON" written before midnight
    // still counts after it. Both halves go from the attendant to the index on (attendant, time);
    // "cross join" keeps the embedded database from scanning the whole log instead (it takes the
    // left table as the outer loop), and is an ordinary inner join to SQL Server.
    // A range of days is read one day per statement, each run to its end, and `keepGoing` is asked
    // only between them: it may run the event loop, and whatever runs there (a write above all)
    // must find no statement of the connection still open.
    struct Row
    {
        qint64 key;
        TeamLogRow row;
    };
    QList<QList<Row>> rows(team.members.size());
    const auto stopped = [&] { return keepGoing && !keepGoing(); };
    if (stopped())
        return TeamPresence{first, last, team.nowMs, {}};
    Query firstDay(connection, QStringLiteral("SqlEquipeLog"));
    firstDay.SQL() = teamLogSql();
    Query laterDay(connection, QStringLiteral("SqlEquipeDia"));
    laterDay.SQL() = teamDayLogSql();
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        Query& log = day == first ? firstDay : laterDay;
        log.ParamByName(QStringLiteral("inicio")).SetValue(day.startOfDay());
        log.ParamByName(QStringLiteral("fim")).SetValue(day.addDays(1).startOfDay());
        {
            PreparedStatement statement = connection->prepared(log.positionalText());
            statement.exec(log.boundValues());
            while (statement.next()) {
                const auto found = indexOf.constFind(statement.value(0).toLongLong());
                if (found == indexOf.constEnd())
                    continue;
                const QString status = statement.value(2).toString();
                const QStringView trimmed = QStringView(status).trimmed();
                Row row{statement.value(4).toLongLong(),
                        TeamLogRow{
                            PresenceMark{rowWallClockMs(statement.value(1)), trimmed == QLatin1String("ON")},
                            trimmed == QLatin1String("OFF"), text(statement.value(3)).trimmed()}};
                rows[*found].append(std::move(row));
            }
        }
        if (stopped())
            return TeamPresence{first, last, team.nowMs, {}};
    }

    // Written order: by time, and by the key the database gave for rows of the same time.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QList<Row>& own = rows[i];
        std::sort(own.begin(), own.end(), [](const Row& a, const Row& b) {
            return a.row.mark.at != b.row.mark.at ? a.row.mark.at < b.row.mark.at : a.key < b.key;
        });
        QList<TeamLogRow>& out = team.members[i].rows;
        out.reserve(own.size());
        for (Row& row : own)
            out.append(std::move(row.row));
    }
    return team;
}

QList<MemberDay> memberDays(const MemberHistory& history, QDate first, QDate last, qint64 nowMs)
{
    const qint64 firstDay = first.toJulianDay();
    const qint64 dayCount = qMax<qint64>(last.toJulianDay() - firstDay + 1, 0);
    QList<MemberDay> days(dayCount);
    for (qint64 d = 0; d < dayCount; ++d)
        days[d].date = first.addDays(d);
    if (dayCount == 0)
        return days;

    QList<PresenceMark> marks;
    marks.reserve(history.rows.size());
    for (const TeamLogRow& row : history.rows)
        marks.append(row.mark);

    const qint64 windowStart = firstDay * MsPerDay;
    const qint64 windowEnd = std::min((firstDay + dayCount) * MsPerDay, nowMs);
    for (const OnlineSpan& span : onlineSpans(marks, windowStart, windowEnd)) {
        MemberDay& day = days[span.from / MsPerDay - firstDay];
        const qint64 dayEnd = (span.from / MsPerDay + 1) * MsPerDay;
        TimelineBar bar;
        bar.from = span.from;
        bar.until = span.until;
        bar.onAt = marks.at(span.onMark).at;
        bar.open = span.endMark < 0 && span.until == nowMs;
        bar.goesOn = span.endMark < 0 && !bar.open && span.until == dayEnd;
        // The remarks of the "ON" rows of the stretch: a repeated "ON" may carry one of its own.
        QStringList remarks;
        for (qsizetype k = span.onMark; k < history.rows.size() && history.rows.at(k).mark.on; ++k) {
            if (!history.rows.at(k).remark.isEmpty())
                remarks << history.rows.at(k).remark;
        }
        bar.remark = remarks.join(QStringLiteral("; "));
        if (span.endMark >= 0)
            bar.endRemark = history.rows.at(span.endMark).remark;
        day.totalMs += span.until - span.from;
        day.bars.append(bar);
    }

    for (const TeamLogRow& row : history.rows) {
        const qint64 at = row.mark.at;
        if (at < windowStart || at > nowMs)
            continue; // the row before the days, or one written by a clock ahead of this one
        const qint64 d = at / MsPerDay - firstDay;
        if (d >= dayCount)
            continue;
        MemberDay& day = days[d];
        if (row.mark.on && day.firstOn < 0)
            day.firstOn = at;
        if (row.off)
            day.lastOff = at;
    }
    return days;
}

QStringList teamSectors(const QList<MemberHistory>& members)
{
    QSet<QString> seen;
    QStringList sectors;
    for (const MemberHistory& history : members) {
        if (!history.member.sector.isEmpty() && !seen.contains(history.member.sector)) {
            seen.insert(history.member.sector);
            sectors.append(history.member.sector);
        }
    }
    const QCollator collator = brazilianCollator();
    std::sort(sectors.begin(), sectors.end(),
              [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return sectors;
}

QString clockText(qint64 wallMs, QDate day)
{
    const qint64 offset = wallMs - day.toJulianDay() * MsPerDay;
    if (offset >= MsPerDay)
        return QStringLiteral("24:00:00");
    return QTime::fromMSecsSinceStartOfDay(int(qMax<qint64>(offset, 0))).toString(QStringLiteral("HH:mm:ss"));
}
