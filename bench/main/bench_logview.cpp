// The presence log view's first screen for an attendant with a long history: 100,000 rows of their
// own among 1,000,000, beside the bare query fetching its first 256 rows through QtSql. Time per
// opening (the click's work alone, and with the visible rows painted) and the peak memory it adds;
// an attendant with 1,000 rows shows that the memory does not grow with the history.
//
// Usage: bench_logview [REPS]                        (driver; builds the database, prints a table)
//        bench_logview --child bare|console|screen FILE ID REPS
//        bench_logview --build FILE
#include "BenchCommon.h"
#include "BenchDatabase.h"

#include "app/common/AppInfo.h"
#include "app/data/GridQuery.h"
#include "main/uMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <functional>

namespace {

// Total presence rows. The two attendant ids below own fixed shares of them, and ids 3 to 100 take
// the rest.
constexpr qint64 TotalRows = 1000000;
constexpr int LongHistory = 1;  // every tenth row: 100,000
constexpr int ShortHistory = 2; // 1,000 rows

// Statuses come padded as the CHAR(10) column keeps them, so the padding trigger stays idle.
void writeLog(sqlite3* db, sqlite3_stmt* st)
{
    // Row i goes to id 3 + i % 98 unless it is claimed. Rows with i % 10 == 0 go to LongHistory,
    // and the i % 10 == 1 rows whose i / 10 is a multiple of 100 go to ShortHistory (i = 1, 1001,
    // 2001 and so on).
    for (qint64 i = 0; i < TotalRows; ++i) {
        int id = 3 + int(i % 98);
        if (i % 10 == 0)
            id = LongHistory;
        else if (i % 10 == 1 && (i / 10) % 100 == 0)
            id = ShortHistory;
        sqlite3_bind_int(st, 1, id);
        // i is also the minute offset in the insert, so HORA rises with i and the newest rows are
        // the last written.
        sqlite3_bind_int64(st, 2, i);
        // Odd rows are OFF and even rows ON, so LongHistory's rows, all at even i, are all ON.
        // Every seventh row carries a note.
        sqlite3_bind_text(st, 3, i % 2 ? "OFF       " : "ON        ", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 4, i % 7 ? "" : " Alterado por admin@taruvi.com.br", -1, SQLITE_STATIC);
        bench::stepAndReset(st, db);
    }
}

void buildDatabase(const QString& file)
{
    bench::buildLogFile(file, bench::hundredAttendantsSql,
                        "INSERT INTO WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) VALUES (?1, "
                        "strftime('%Y-%m-%d %H:%M:%f', '2020-01-01', printf('+%d minutes', ?2)), ?3, ?4)",
                        writeLog);
}

// firstMs is the first, cold opening; medianMs is the median of the warm openings; peakKb is the
// resident memory added above the starting size; rows is what the timed call returned.
struct Measure
{
    double firstMs = 0;
    double medianMs = 0;
    long peakKb = 0;
    int rows = 0;
};

Measure measure(int reps, const std::function<int()>& once)
{
    // The peak is reset before the baseline is read, so VmHWM minus VmRSS counts only what the
    // runs add: a base of 80,000 KiB and a peak of 83,000 KiB give 3,000.
    bench::resetPeak();
    const long base = bench::statusKb("VmRSS");
    const bench::Runs runs = bench::timeRuns(reps, once);
    Measure m;
    m.firstMs = runs.firstMs;
    m.medianMs = bench::median(runs.warmMs);
    m.peakKb = bench::statusKb("VmHWM") - base;
    m.rows = runs.rows;
    return m;
}

int runConsole(int argc, char** argv, const QString& file, const QString& id, int reps)
{
    // Runs in its own process, with a temporary program folder so the console's files stay out of
    // the real one.
    QApplication app(argc, argv);
    QTemporaryDir folder;
    setProgramFolderOverride(folder.path());
    AppSettings settings;
    settings.database.sqliteFile = file;
    // The window as start-up builds it, laid out at its design size; the login is not part of this.
    TFMain window(settings);
    TDM dm(settings.database);
    // The global DM points at this module only while the module lives; it is cleared before dm is
    // destroyed at return.
    DM = &dm;
    window.bindConnection(dm.Conn);
    dm.DataModuleCreate();
    // FIDUser picks whose history the log view shows.
    dm.FIDUser = id;
    // A fixed size keeps the number of visible rows the same from one run to the next.
    window.resize(1280, 800);

    const bool paint = qstrcmp(argv[2], "screen") == 0;
    const Measure m = measure(reps, [&] {
        // Each rep is one click on the log button. In screen mode the grid is also grabbed to a
        // pixmap, which forces it to paint. The returned count is the number of rows the grid's
        // model holds.
        window.imgLogClick();
        if (paint) {
            // The first screen: the grid painted with the rows it shows.
            const QPixmap screen = window.DBGrid1->grab();
            Q_UNUSED(screen);
        }
        return window.DSLog->rowCount();
    });
    // rowAt gives the row under the viewport's bottom pixel, so adding 1 counts the rows on
    // screen.
    const int visible = window.DBGrid1->rowAt(window.DBGrid1->viewport()->height() - 1) + 1;
    std::printf("%.3f %.3f %ld %d %d\n", m.firstMs, m.medianMs, m.peakKb, m.rows, visible);
    DM = nullptr;
    return 0;
}

int runBare(int argc, char** argv, const QString& file, const QString& id, int reps)
{
    QCoreApplication app(argc, argv);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
        db.setDatabaseName(file);
        if (!db.open())
            return 1;
        // The log query as plain text with its column aliases. It is prepared and run afresh on
        // each rep, so preparation is timed too, and it is read forward only up to 256 rows.
        const QString text =
            QStringLiteral("Select \nhora DATA,\nstatus STATUS,\nOBS OBSERVAÇÃO\nfrom WHATS_log\n"
                           "where idatendente = ?\norder by hora desc");
        const Measure m = measure(reps, [&] {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            query.prepare(text);
            query.addBindValue(id);
            query.exec();
            return bench::readRows(query, 3, 256);
        });
        // The bare query draws nothing, so its shown column is printed as 0.
        std::printf("%.3f %.3f %ld %d %d\n", m.firstMs, m.medianMs, m.peakKb, m.rows, 0);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bare"));
    return 0;
}

// Each case runs in a fresh child, so one case's memory peak and caches do not carry into the
// next. A crash, a non-zero exit or five minutes without finishing gives an empty list.
QList<QByteArray> runChild(const QString& mode, const QString& file, int id, int reps)
{
    QProcess child;
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), mode, file, QString::number(id), QString::number(reps)});
    if (!child.waitForFinished(300000) || child.exitCode() != 0)
        return {};
    return child.readAllStandardOutput().trimmed().split(' ');
}

} // namespace

int main(int argc, char** argv)
{
    // In child mode argv[2] is the mode. Anything but bare runs the console, which paints only in
    // screen mode.
    if (argc >= 6 && qstrcmp(argv[1], "--child") == 0) {
        const QString file = QString::fromLocal8Bit(argv[3]);
        const QString id = QString::fromLocal8Bit(argv[4]);
        const int reps = QByteArray(argv[5]).toInt();
        return qstrcmp(argv[2], "bare") == 0 ? runBare(argc, argv, file, id, reps)
                                             : runConsole(argc, argv, file, id, reps);
    }

    if (argc == 3 && qstrcmp(argv[1], "--build") == 0) { // keeps a database for looking closer
        buildDatabase(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    QCoreApplication app(argc, argv);
    // REPS defaults to 20.
    const int reps = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("Quimbelo.db"));
    QElapsedTimer build;
    build.start();
    buildDatabase(file);
    std::printf("database: %lld presence rows, built in %.1f s\n", TotalRows, build.elapsed() / 1000.0);

    struct Case
    {
        const char* label;
        QString mode;
        int id;
    };
    // Each history's bare case comes before its console case, so bareMedian holds that history's
    // figure when the console row's ratio is printed: 3.0 ms against 2.0 ms gives 1.50.
    const Case cases[] = {
        {"bare query, first 256 rows (100,000-row history)", QStringLiteral("bare"), LongHistory},
        {"log view opened: query + grid (100,000)", QStringLiteral("console"), LongHistory},
        {"log view first screen painted (100,000)", QStringLiteral("screen"), LongHistory},
        {"bare query, first 256 rows (1,000-row history)", QStringLiteral("bare"), ShortHistory},
        {"log view opened: query + grid (1,000)", QStringLiteral("console"), ShortHistory},
        {"log view first screen painted (1,000)", QStringLiteral("screen"), ShortHistory},
    };
    std::printf("%-52s %9s %10s %12s %8s %8s\n", "", "first ms", "median ms", "peak +KiB", "fetched",
                "shown");
    double bareMedian = 0;
    for (const Case& c : cases) {
        const QList<QByteArray> r = runChild(c.mode, file, c.id, reps);
        // A failed child returns an empty list, which stops the whole table.
        if (r.size() < 5) {
            std::fprintf(stderr, "%s: the child failed\n", c.label);
            return 1;
        }
        const double median = r[1].toDouble();
        if (c.mode == QLatin1String("bare"))
            bareMedian = median;
        // The shown count is printed only on screen rows; the other rows print a dash.
        std::printf("%-52s %9.2f %10.2f %12ld %8d %8s", c.label, r[0].toDouble(), median, r[2].toLong(),
                    r[3].toInt(), c.mode == QLatin1String("screen") ? r[4].constData() : "-");
        if (c.mode == QLatin1String("console") && bareMedian > 0)
            std::printf("   ratio %.2f", median / bareMedian);
        std::printf("\n");
    }
    std::printf(
        "(median of %d openings after the first. \"opened\": the click's work, the query and its rows\n"
        " in the grid's model, beside the bare query (goal: ratio <= 1.5); \"painted\" adds drawing the\n"
        " rows on screen, which the bare query does not do. Peak: resident memory added, which must\n"
        " not grow with the history.)\n",
        reps);
    return 0;
}
