// Many consoles at once: 8, 16 and 32 processes, each a console's data module (load_worker) signing
// its own attendant in, writing ten status changes and logging out in a loop for a fixed time, on
// one embedded database file and then through the TDS test server (the stand-in for SQL Server,
// which cannot run here) on such a file. Prints completed cycles per second, the 50th and 99th
// percentile of each operation, failed operations, and log rows missing or doubled against what the
// consoles' successful calls wrote.
// Usage: bench_load [SECONDS_PER_LEVEL] [FOLDER]
#include "app/data/SqliteSetup.h"
#include "support/TdsServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// Holds one concurrency level's results, gathered from every worker's output and from the log rows
// counted before and after the run.
struct Level
{
    double cyclesPerSecond = 0;
    // Call times in microseconds, as the workers print them, pooled across all workers of the
    // level under each operation name.
    std::map<QString, std::vector<qint64>> times; // signin, change, logout
    qint64 failed = 0;
    qint64 missing = 0;
    qint64 doubled = 0;
    // Incremented once for a worker that never printed ready and once for a worker that exited
    // abnormally or with a non-zero code.
    int brokenWorkers = 0;
};

// Takes values by copy, so the sort leaves the caller's vector alone. The index is p times the
// count, rounded down and capped at the last element: with 200 values, p = 0.99 gives index 198
// and p = 0.5 gives 100. Microseconds become milliseconds, and no values give 0.
double percentileMs(std::vector<qint64> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, std::size_t(p * double(values.size())));
    return double(values[at]) / 1000.0;
}

// The log rows each attendant has, by id.
std::map<qint64, qint64> logRows(const QString& file)
{
    // The connection lives only inside the block below, so it and its query are gone before
    // removeDatabase drops the named connection. An attendant without rows has no entry in the
    // map.
    std::map<qint64, qint64> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
        db.setDatabaseName(file);
        if (!db.open())
            qFatal("%s", qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        q.exec(QStringLiteral("select IDATENDENTE, count(*) from WHATS_LOG group by IDATENDENTE"));
        while (q.next())
            rows[q.value(0).toLongLong()] = q.value(1).toLongLong();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return rows;
}

// Starts consoles workers, releases them together, waits for each to finish and pools their
// reports. Console i signs in as load<i>, and its rows are looked for under attendant id i.
// database is what the workers open; file is where the rows are counted.
Level runLevel(const QString& worker, const QString& database, const QString& file, int consoles, int seconds)
{
    Level level;
    // Rows already in the file from earlier levels are subtracted later, so each level's counts
    // cover only its own run.
    const std::map<qint64, qint64> before = logRows(file);
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 1; i <= consoles; ++i) {
        auto p = std::make_unique<QProcess>();
        // The workers' error output goes straight to this process's stderr; only standard output
        // is parsed.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(worker, {database, QStringLiteral("load%1@taruvi.com").arg(i), QStringLiteral("pw%1").arg(i),
                          QString::number(seconds)});
        processes.push_back(std::move(p));
    }
    for (auto& p : processes) {
        QByteArray seen;
        // Each wait returns false after 60 s with no new output, which ends the loop. Output is
        // accumulated, since "ready" can arrive spread over several reads.
        while (!seen.contains("ready") && p->waitForReadyRead(60000))
            seen += p->readAllStandardOutput();
        if (!seen.contains("ready"))
            ++level.brokenWorkers;
    }
    // All at once: a QProcess writes only while it is waited on, so each "go" is flushed here.
    for (auto& p : processes)
        p->write("go\n");
    for (auto& p : processes)
        p->waitForBytesWritten(10000);
    qint64 cycles = 0;
    std::map<qint64, qint64> written;
    for (int i = 0; i < int(processes.size()); ++i) {
        QProcess& p = *processes[i];
        // Waits for the run length plus two minutes of grace; the output is read after that
        // whether or not the worker finished.
        p.waitForFinished(seconds * 1000 + 120000);
        // Each line starts with a name. The three operation names carry times, cycles and failed
        // are summed over all workers, and written is kept per console under id i + 1.
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            const QString name = QString::fromLatin1(words.value(0));
            if (name == QLatin1String("signin") || name == QLatin1String("change") ||
                name == QLatin1String("logout")) {
                for (int w = 1; w < words.size(); ++w)
                    level.times[name].push_back(words[w].toLongLong());
            } else if (name == QLatin1String("cycles")) {
                cycles += words.value(1).toLongLong();
            } else if (name == QLatin1String("failed")) {
                level.failed += words.value(1).toLongLong();
            } else if (name == QLatin1String("written")) {
                written[i + 1] = words.value(1).toLongLong();
            }
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            ++level.brokenWorkers;
    }
    // main keeps seconds at 1 or more, so this never divides by zero: 450 cycles in 3 s give
    // 150.0.
    level.cyclesPerSecond = double(cycles) / seconds;
    const std::map<qint64, qint64> after = logRows(file);
    // A shortfall against what the successful calls reported counts as missing and an excess as
    // doubled. With written at 120, finding 118 rows gives 2 missing and finding 121 gives 1
    // doubled.
    for (int id = 1; id <= consoles; ++id) {
        const qint64 found = (after.count(id) ? after.at(id) : 0) - (before.count(id) ? before.at(id) : 0);
        const qint64 expected = written.count(id) ? written.at(id) : 0;
        level.missing += std::max<qint64>(0, expected - found);
        level.doubled += std::max<qint64>(0, found - expected);
    }
    return level;
}

void printLevel(QTextStream& out, const QString& where, int consoles, const Level& l)
{
    // A negative width left-aligns, so the database name is padded to 8 on the right; the consoles
    // and cycles columns align right.
    out << QStringLiteral("%1 %2 %3").arg(where, -8).arg(consoles, 8).arg(l.cyclesPerSecond, 9, 'f', 1);
    for (const char* op : {"signin", "change", "logout"}) {
        const auto& v =
            l.times.count(QLatin1String(op)) ? l.times.at(QLatin1String(op)) : std::vector<qint64>();
        // Each operation prints p50/p99 in ms; an operation with no recorded calls shows 0.0/0.0.
        out << QStringLiteral(" %1/%2")
                   .arg(percentileMs(v, 0.5), 6, 'f', 1)
                   .arg(percentileMs(v, 0.99), -7, 'f', 1);
    }
    out << QStringLiteral(" %1 %2 %3").arg(l.failed, 6).arg(l.missing, 7).arg(l.doubled, 7);
    if (l.brokenWorkers)
        out << "  (" << l.brokenWorkers << " consoles did not run to the end)";
    out << Qt::endl;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Values below 1, including text that is not a number, become 1.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/bench_load-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/bench_load-XXXXXX"));
    // The worker is looked up beside this program's own executable.
    const QString worker = QCoreApplication::applicationDirPath() + QStringLiteral("/load_worker");
    QTextStream out(stdout);
    out << "database consoles  cycles/s  signin p50/p99 ms  change p50/p99 ms  logout p50/p99 ms  failed  "
           "missing doubled\n";
    // Each file gets the schema and 32 attendants, enough for the largest level. All start OFF,
    // with the load<i> emails and pw<i> passwords the workers sign in with.
    const auto makeFile = [&](const QString& name) {
        const QString file = dir.filePath(name);
        createSqliteSchema(file);
        for (int i = 1; i <= 32; ++i) {
            AttendantRecord r;
            r.name = QStringLiteral("Atendente %1").arg(i);
            r.email = QStringLiteral("load%1@taruvi.com").arg(i);
            r.password = QStringLiteral("pw%1").arg(i);
            r.type = QStringLiteral("U");
            r.status = QStringLiteral("OFF");
            addAttendant(file, r);
        }
        return file;
    };

    const QString embedded = makeFile(QStringLiteral("embedded.db"));
    // The three levels share one file; the before-and-after counts in runLevel keep each level's
    // figures apart.
    for (int consoles : {8, 16, 32})
        printLevel(out, QStringLiteral("embedded"), consoles,
                   runLevel(worker, embedded, embedded, consoles, seconds));

    const QString served = makeFile(QStringLiteral("served.db"));
    TdsServer server;
    if (!server.start(served)) {
        out << "TDS test server: " << server.errorString() << Qt::endl;
        return 1;
    }
    // Workers given a .ini file read the server from its database section, while the row counting
    // still reads the served file directly.
    const QString ini = dir.filePath(QStringLiteral("Quimbelo.ini"));
    {
        QFile file(ini);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(server.iniSection().toUtf8());
    }
    for (int consoles : {8, 16, 32})
        printLevel(out, QStringLiteral("TDS"), consoles, runLevel(worker, ini, served, consoles, seconds));
    out << "(" << seconds
        << " s per level; percentiles over every call of every console; missing and doubled "
        << "count log rows\n against the calls that succeeded)\n";
    return 0;
}
