// The team's presence timeline over 300 attendants and 1,000,000 log rows (about ten a day each,
// eleven months of history): from the click to the first painted screen, beside the bare statements
// that read the same rows through QtSql, in the same run and on the same file; a 31-day export
// beside the same statements and a plain write of a file of the same size. The memory the day's
// day holds is shown for this history and for one a tenth as long with the same recent days, to
// show that it does not grow with the history.
//
// Usage: bench_team_timeline [ROUNDS]
#include "BenchCommon.h"
#include "BenchDatabase.h"

#include "admin/TeamCsv.h"
#include "admin/TeamTimelinePage.h"
#include "presence/TeamPresence.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <malloc.h>
#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int Attendants = 300;
constexpr int RowsPerDay = 10; // per attendant
constexpr int TotalRows = 1000000;

// `rows` log rows written day after day up to `lastDay`, in the order the consoles would write them:
// each attendant ten rows a day, "ON" and "OFF" in turn from about 07:00; every tenth attendant leaves
// the day's last "ON" open into the night.
void writeLog(sqlite3* db, sqlite3_stmt* st, QDate lastDay, int rows)
{
    // Whole days up to lastDay; the oldest day starts late to make up the count exactly.
    const int perDay = Attendants * RowsPerDay - Attendants / 10;
    const int days = (rows + perDay - 1) / perDay;
    int skip = days * perDay - rows;
    for (int d = days - 1; d >= 0; --d) {
        const QDate day = lastDay.addDays(-d);
        for (int k = 0; k < RowsPerDay; ++k) {
            for (int a = 1; a <= Attendants; ++a) {
                if (a % 10 == 0 && k == RowsPerDay - 1)
                    continue; // stays online past midnight
                if (skip > 0) {
                    --skip;
                    continue;
                }
                const int minutes = 7 * 60 + k * 85 + (a * 37) % 50;
                const QDateTime at(day, QTime(minutes / 60, minutes % 60, a % 60));
                const QByteArray text = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
                sqlite3_bind_int(st, 1, a);
                sqlite3_bind_text(st, 2, text.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(st, 3, k % 2 == 0 ? "ON        " : "OFF       ", -1, SQLITE_STATIC);
                sqlite3_bind_text(st, 4, k == 4 ? " Alterado por admin@taruvi.com.br" : "", -1,
                                  SQLITE_STATIC);
                bench::stepAndReset(st, db);
            }
        }
    }
}

void buildDatabase(const QString& file, QDate lastDay, int rows)
{
    bench::buildLogFile(file,
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                        "INSERT INTO WHATS_ATENDENTES (NOME, EMAIL_ATENDENTE, senha, STATUS, SETOR, TIPO) "
                        "SELECT printf('Atendente %03d', i), printf('a%d@taruvi.com.br', i), 'x', 'OFF', "
                        "printf('Setor %d', i % 12), 'U' FROM n",
                        "INSERT INTO WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) VALUES (?1, ?2, ?3, ?4)",
                        [&](sqlite3* db, sqlite3_stmt* st) { writeLog(db, st, lastDay, rows); });
}

// The bare statements: the same texts through QtSql, every column of every row read.
int bareRead(const QSqlDatabase& db, QDate first, QDate last)
{
    QSqlQuery attendants(db);
    attendants.setForwardOnly(true);
    if (!attendants.exec(teamAttendantsSql().join(u'\n')))
        qFatal("%s", qPrintable(attendants.lastError().text()));
    int rows = bench::readRows(attendants, 4);
    // One statement per day, as the console reads a range.
    QSqlQuery firstDay(db);
    firstDay.setForwardOnly(true);
    firstDay.prepare(teamLogSql().join(u'\n'));
    QSqlQuery laterDay(db);
    laterDay.setForwardOnly(true);
    laterDay.prepare(teamDayLogSql().join(u'\n'));
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        QSqlQuery& log = day == first ? firstDay : laterDay;
        log.bindValue(QStringLiteral(":inicio"),
                      day.startOfDay().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        log.bindValue(QStringLiteral(":fim"),
                      day.addDays(1).startOfDay().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        if (!log.exec())
            qFatal("%s", qPrintable(log.lastError().text()));
        rows += bench::readRows(log, 5);
    }
    return rows;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Pair
{
    double bare = 0;
    double measured = 0;
    double bareCpu = 0;
    double measuredCpu = 0;
};

// Times `measured` and `bare` alternately, so that both see the same cache and machine load; wall
// time, and the processor time of this thread (all the work runs on it), which other processes on a
// busy machine disturb less.
Pair alternate(int rounds, const std::function<void()>& bare, const std::function<void()>& measured)
{
    std::vector<double> b, m, bc, mc;
    for (int i = 0; i <= rounds; ++i) {
        QElapsedTimer t;
        double cpu = threadCpuMs();
        t.start();
        bare();
        const double bareMs = bench::msSince(t);
        const double bareCpu = threadCpuMs() - cpu;
        cpu = threadCpuMs();
        t.restart();
        measured();
        const double measuredMs = bench::msSince(t);
        const double measuredCpu = threadCpuMs() - cpu;
        if (i > 0) { // the first round warms the cache
            b.push_back(bareMs);
            m.push_back(measuredMs);
            bc.push_back(bareCpu);
            mc.push_back(measuredCpu);
        }
    }
    return {bench::median(b), bench::median(m), bench::median(bc), bench::median(mc)};
}

void print(const char* bareLabel, const char* measuredLabel, const char* goal, const Pair& pair)
{
    std::printf("%-50s %9.2f %9.2f\n", bareLabel, pair.bare, pair.bareCpu);
    std::printf("%-50s %9.2f %9.2f\n", measuredLabel, pair.measured, pair.measuredCpu);
    std::printf("%-50s %9.2f %9.2f\n", goal, pair.measured / pair.bare, pair.measuredCpu / pair.bareCpu);
}

// The team's timeline as the administrator sees it, over the data module on `file`, at `now`.
struct ShownTimeline
{
    ShownTimeline(const QString& file, const QDateTime& now) : dataModule(file)
    {
        DM->FTipoUser = QStringLiteral("A"); // the team's view is read for administrators only
        page.bindConnection(DM->Conn);
        page.setClock([now] { return now; });
        page.resize(1200, 700);
        page.show();
        QApplication::processEvents();
    }
    bench::DataModule dataModule;
    TeamTimelinePage page;
};

// The heap the shown day holds (what was read and what is drawn), in kB: the view with the day
// shown, less the same view cleared.
long dayHeapKb(TeamTimelinePage& page, QDate day)
{
    page.showDay(day);
    page.chart()->viewport()->repaint();
    const size_t shown = mallinfo2().uordblks;
    page.clear();
    const size_t cleared = mallinfo2().uordblks;
    page.showDay(day);
    return long((shown - cleared) / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    bench::defaultToOffscreen();
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 21;
    QTemporaryDir work;
    const QDate lastDay = QDate::currentDate().addDays(-1);
    const QDateTime now(lastDay, QTime(23, 59, 59));
    const QString longFile = work.filePath(QStringLiteral("long.db"));
    const QString shortFile = work.filePath(QStringLiteral("short.db"));
    buildDatabase(longFile, lastDay, TotalRows);
    buildDatabase(shortFile, lastDay, TotalRows / 10);

    std::printf("Team timeline, %d attendants, %d log rows, %d rounds, median times\n", Attendants, TotalRows,
                rounds);
    std::printf("%-50s %9s %9s\n", "measure", "wall ms", "cpu ms");

    long longKb = 0, shortKb = 0;
    int longRows = 0, shortRows = 0;
    {
        ShownTimeline shown(longFile, now);
        TeamTimelinePage& page = shown.page;
        page.showDay(lastDay);
        const int dayRows = bareRead(DM->Conn->database(), lastDay, lastDay);

        const Pair day = alternate(
            rounds, [&] { bareRead(DM->Conn->database(), lastDay, lastDay); },
            [&] {
                page.showDay(lastDay);
                page.chart()->viewport()->repaint();
            });
        print("bare statements, the day (QtSql, all rows read)", "click to first painted screen",
              "ratio (goal <= 1.50)", day);
        std::printf("%-50s %9d\n", "rows read for the day (attendants and log)", dayRows);

        const QDate first = lastDay.addDays(-30);
        const QString csv = work.filePath(QStringLiteral("equipe.csv"));
        const QString plain = work.filePath(QStringLiteral("plain.csv"));
        exportTeamCsv(DM->Conn, first, lastDay, QString(), csv, now);
        QFile written(csv);
        written.open(QIODevice::ReadOnly);
        const QByteArray bytes = written.readAll();
        written.close();
        const int rangeRows = bareRead(DM->Conn->database(), first, lastDay);
        const Pair range = alternate(
            rounds,
            [&] {
                bareRead(DM->Conn->database(), first, lastDay);
                QFile out(plain);
                if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                    qFatal("cannot write %s", qPrintable(plain));
            },
            [&] {
                const TeamExportResult result = exportTeamCsv(DM->Conn, first, lastDay, QString(), csv, now);
                if (!result.error.isEmpty())
                    qFatal("%s", qPrintable(result.error));
            });
        print("bare statements, 31 days, and the file written", "31-day export to CSV",
              "ratio (goal <= 2.00)", range);
        std::printf("%-50s %9d\n", "rows read for 31 days", rangeRows);
        std::printf("%-50s %9lld\n", "CSV bytes", qint64(bytes.size()));
        longKb = dayHeapKb(page, lastDay);
        longRows = dayRows;
    }
    {
        ShownTimeline shown(shortFile, now);
        shortKb = dayHeapKb(shown.page, lastDay);
        shortRows = bareRead(DM->Conn->database(), lastDay, lastDay);
    }
    std::printf("%-50s %9s %9s\n", "memory: the day shown, by length of history", "heap kB", "rows");
    std::printf("%-50s %9ld %9d\n", "1,000,000 log rows (337 days)", longKb, longRows);
    std::printf("%-50s %9ld %9d\n", "100,000 log rows (34 days)", shortKb, shortRows);
    return 0;
}
