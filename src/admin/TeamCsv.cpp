/*
 * Builds the semicolon-separated team presence export and writes it to a file. exportTeamCsv reads
 * the team's presence, keeps the members of the asked sector, turns each member's days into lines
 * after the fixed header and writes the whole content at once. The progress callback is polled
 * during the read and before each member, and a false answer cancels with nothing written.
 */
#include "TeamCsv.h"

#include "app/common/WholeFile.h"

namespace {

constexpr QChar Separator = u';';
constexpr QLatin1String LineEnd("\r\n");

QString timeCell(qint64 wallMs, QDate day)
{
    // A negative time means there is none, and the cell is left empty.
    return wallMs < 0 ? QString() : clockText(wallMs, day);
}

} // namespace

QByteArray teamCsvHeader()
{
    return QByteArray("\xEF\xBB\xBF") +
           QStringLiteral("Nome;E-mail;Setor;Data;Tempo online (h);Primeiro ON;Último OFF;Sessões").toUtf8() +
           QByteArray("\r\n");
}

QString csvTextCell(const QString& text)
{
    QString cell = text;
    static const QString formulaStarts = QStringLiteral("=+-@\t\r\n");
    // Text starting with one of these characters gets a leading apostrophe, so a spreadsheet shows
    // it as text rather than as a formula.
    if (!cell.isEmpty() && formulaStarts.contains(cell.front()))
        cell.prepend(u'\'');
    // The quoting comes after the apostrophe: a;b becomes "a;b", and a"b becomes "a""b".
    if (cell.contains(u';') || cell.contains(u'"') || cell.contains(u'\n') || cell.contains(u'\r')) {
        cell.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        cell = u'"' + cell + u'"';
    }
    return cell;
}

QString csvHours(qint64 ms)
{
    // An hour is 100 units of 36000 ms, and adding half a unit rounds to nearest; for example
    // 5,400,000 ms gives 150 and the cell 1,50, while negative times count as 0.
    const qint64 hundredths = (qMax<qint64>(ms, 0) + 18000) / 36000; // 36 s each, rounded
    return QStringLiteral("%1,%2").arg(hundredths / 100).arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

QByteArray teamCsvLines(const TeamMember& member, const QList<MemberDay>& days)
{
    const QString person = csvTextCell(member.name) + Separator + csvTextCell(member.email) + Separator +
                           csvTextCell(member.sector) + Separator;
    QString out;
    for (const MemberDay& day : days) {
        // Each day becomes one line that repeats the member's three cells, with the date as
        // day/month/year.
        out += person + day.date.toString(QStringLiteral("dd/MM/yyyy")) + Separator + csvHours(day.totalMs) +
               Separator + timeCell(day.firstOn, day.date) + Separator + timeCell(day.lastOff, day.date) +
               Separator + QString::number(day.sessions()) + LineEnd;
    }
    return out.toUtf8();
}

QString writeFileChecked(const QString& path, const QByteArray& content)
{
    const QString why = wholeFileFailure(path, content);
    return why.isEmpty() ? QString()
                         : QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2").arg(path, why);
}

TeamExportResult exportTeamCsv(Connection* connection, QDate first, QDate last, const QString& sector,
                               const QString& path, const QDateTime& now,
                               const std::function<bool(int done, int total)>& progress)
{
    TeamExportResult result;
    bool stopped = false;
    const TeamPresence team = readTeamPresence(connection, first, last, now, [&] {
        // The read reports no counts, so progress sees 0 of 0 while it runs.
        stopped = progress && !progress(0, 0);
        return !stopped;
    });
    if (stopped) {
        result.cancelled = true;
        return result;
    }

    // The pointers point into team.members and hold only while team lives; an empty sector keeps
    // every member.
    QList<const MemberHistory*> chosen;
    for (const MemberHistory& history : team.members) {
        if (sector.isEmpty() || history.member.sector == sector)
            chosen.append(&history);
    }
    QByteArray content = teamCsvHeader();
    const int total = int(chosen.size());
    for (int i = 0; i < total; ++i) {
        if (progress && !progress(i, total)) {
            result.cancelled = true;
            return result;
        }
        const QList<MemberDay> days = memberDays(*chosen.at(i), first, last, team.nowMs);
        content += teamCsvLines(chosen.at(i)->member, days);
        result.lines += int(days.size());
    }
    // The error stays empty on success, and the last progress call comes even when the write
    // failed.
    result.error = writeFileChecked(path, content);
    if (progress)
        progress(total, total);
    return result;
}
