// The history's online-time figure for an attendant with 100,000 presence rows among 1,000,000:
// its one bounded statement and the computation, beside the bare statement reading the same rows
// through QtSql, in the same run and on the same file; and the same figure for an attendant whose
// whole history is 2,000 rows with the same recent days, to show that the time does not grow with
// the history. Reading the whole history is shown for scale.
//
// Usage: bench_online_time [REPS]
#include "BenchCommon.h"
#include "BenchDatabase.h"

#include "presence/OnlineTime.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <functional>

namespace {

constexpr int TotalRows = 1000000;
constexpr int LongHistory = 1;  // every tenth row: 100,000, ten minutes apart up to now
constexpr int ShortHistory = 2; // 2,000 rows, ten minutes apart up to now, stored like the recent ones of 1
constexpr int ShortRows = 2000;

void writeLog(sqlite3* db, sqlite3_stmt* st, const QDateTime& now)
{
    int longIndex = 0, shortIndex = 0, other = 0;
    const qint64 span = qint64(TotalRows / 10) * 600; // the long history's length in seconds
    for (int i = 0; i < TotalRows; ++i) {
        int id;
        QDateTime at;
        if (i % 10 == 0) {
            id = LongHistory;
            at = now.addSecs(-qint64(TotalRows / 10 - longIndex) * 600);
            ++longIndex;
        } else if (i % 10 == 1 && i >= TotalRows - 10 * ShortRows) {
            id = ShortHistory;
            at = now.addSecs(-qint64(ShortRows - shortIndex) * 600);
            ++shortIndex;
        } else {
            id = 3 + other % 98;
            at = now.addSecs(-span + qint64(other) * span / TotalRows);
            ++other;
        }
        const QByteArray text = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
        sqlite3_bind_int(st, 1, id);
        sqlite3_bind_text(st, 2, text.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, i % 20 < 10 ? "ON        " : "OFF       ", -1, SQLITE_STATIC);
        bench::stepAndReset(st, db);
    }
}

void buildDatabase(const QString& file, const QDateTime& now)
{
    bench::buildLogFile(file, bench::hundredAttendantsSql,
                        "INSERT INTO WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) VALUES (?1, ?2, ?3, '')",
                        [&](sqlite3* db, sqlite3_stmt* st) { writeLog(db, st, now); });
}

} // namespace

int main(int argc, char** argv)
{
    bench::defaultToOffscreen();
    QApplication app(argc, argv); // as in the console: the database-wait pointer is set per statement
    const int reps = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("Quimbelo.db"));
    const QDateTime now = QDateTime::currentDateTime();
    QElapsedTimer build;
    build.start();
    buildDatabase(file, now);
    std::printf("database: %d presence rows, built in %.1f s\n", TotalRows, build.elapsed() / 1000.0);

    DatabaseSettings settings;
    settings.sqliteFile = file;
    TDM dm(settings);
    dm.Conn->Open();

    QSqlDatabase bare = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
    bare.setDatabaseName(file);
    if (!bare.open())
        return 1;
    const QString sameRows = QStringLiteral(
        "select ID, HORA, STATUS from WHATS_LOG where IDATENDENTE = ? and HORA >= ? union all "
        "select ID, HORA, STATUS from WHATS_LOG where IDATENDENTE = ? and HORA = (select max(HORA) "
        "from WHATS_LOG where IDATENDENTE = ? and HORA < ?)");

    const auto bareQuery = [&](int id, bool whole) {
        return [&, id, whole] {
            const QString from = onlineWindowStart(QDateTime::currentDateTime())
                                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            QSqlQuery q(bare);
            q.setForwardOnly(true);
            if (whole) {
                q.prepare(QStringLiteral("select ID, HORA, STATUS from WHATS_LOG where IDATENDENTE = ?"));
                q.addBindValue(id);
            } else {
                q.prepare(sameRows);
                for (const QVariant& v :
                     {QVariant(id), QVariant(from), QVariant(id), QVariant(id), QVariant(from)})
                    q.addBindValue(v);
            }
            q.exec();
            return bench::readRows(q, 3);
        };
    };
    const auto figure = [&](int id) {
        return [&, id] {
            const QDateTime at = QDateTime::currentDateTime();
            const QList<PresenceMark> marks =
                readRecentPresence(dm.Conn, QString::number(id), onlineWindowStart(at));
            const OnlineTotals totals = onlineTime(marks, at);
            Q_UNUSED(totals);
            return int(marks.size());
        };
    };

    // Each figure is timed alternately with its bare statement, so that both see the same load.
    struct Pair
    {
        const char* bareLabel;
        std::function<int()> bare;
        const char* label;
        std::function<int()> figure;
    };
    const Pair pairs[] = {
        {"bare query, same rows (100,000-row history)", bareQuery(LongHistory, false),
         "online-time figure: query + computation (100,000)", figure(LongHistory)},
        {"bare query, same rows (2,000-row history)", bareQuery(ShortHistory, false),
         "online-time figure: query + computation (2,000)", figure(ShortHistory)},
    };
    std::printf("%-56s %10s %8s\n", "", "median ms", "rows");
    for (const Pair& p : pairs) {
        std::vector<double> bareTimes, figureTimes;
        int bareRows = 0, figureRows = 0;
        for (int i = 0; i <= reps; ++i) {
            QElapsedTimer t;
            t.start();
            bareRows = p.bare();
            const double b = t.nsecsElapsed() / 1e6;
            t.restart();
            figureRows = p.figure();
            const double f = t.nsecsElapsed() / 1e6;
            if (i > 0) { // the first ones warm the cache
                bareTimes.push_back(b);
                figureTimes.push_back(f);
            }
        }
        const double b = bench::median(bareTimes), f = bench::median(figureTimes);
        std::printf("%-56s %10.3f %8d\n", p.bareLabel, b, bareRows);
        std::printf("%-56s %10.3f %8d   ratio %.2f\n", p.label, f, figureRows, f / b);
    }
    const bench::Runs whole = bench::timeRuns(std::min(reps, 10), bareQuery(LongHistory, true));
    std::printf("%-56s %10.3f %8d\n", "for scale: bare query of the whole history (100,000)",
                bench::median(whole.warmMs), whole.rows);
    std::printf("(median of %d runs after the first; the figure's window is today and the 6 days before,\n"
                " about 1,000 rows for either attendant. Goal: ratio <= 1.5, equal times for both.)\n",
                reps);
    bare.close();
    return 0;
}
