// Cost of a sign-in and of a presence change through the data module, beside the same statements
// run directly through the SQLite C API, at 10,000 and at 1,000,000 presence rows.
#include "BenchDatabase.h"
#include "PresenceRounds.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>

#include <cstdio>

namespace {

using bench::check;

// The statements the data module runs, prepared once and run through the C API.
struct Direct
{
    sqlite3* db = nullptr;
    sqlite3_stmt* login = nullptr;
    sqlite3_stmt* emptyLog = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;

    explicit Direct(const QString& file)
    {
        check(sqlite3_open(QFile::encodeName(file).constData(), &db), db);
        // The 10,000 ms busy timeout lets a statement wait that long on a lock held by another
        // connection, such as the data module's on the same file, rather than fail at once.
        sqlite3_busy_timeout(db, 10000);
        check(sqlite3_prepare_v2(
                  db, " Select *  from   WHATS_ATENDENTES  \n where EMAIL_ATENDENTE= ?   \n and Senha =? ",
                  -1, &login, nullptr),
              db);
        check(sqlite3_prepare_v2(db, "Select * \nfrom   WHATS_LOG\nwhere IDATENDENTE = ? \n", -1, &emptyLog,
                                 nullptr),
              db);
        check(sqlite3_prepare_v2(db,
                                 "INSERT INTO WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) VALUES (?, ?, ?, ?)",
                                 -1, &insert, nullptr),
              db);
        check(sqlite3_prepare_v2(db, " UPDATE WHATS_ATENDENTES SET STATUS =? WHERE ID = ?", -1, &update,
                                 nullptr),
              db);
    }
    ~Direct()
    {
        // Every statement is finalized before the close, since SQLite will not close a connection
        // that still has unfinalized statements.
        for (sqlite3_stmt* st : {login, emptyLog, insert, update})
            sqlite3_finalize(st);
        sqlite3_close(db);
    }

    void log(int id, const char* status)
    {
        // The module first runs the log query it appends to. Bound to NULL, IDATENDENTE = ?
        // matches no row, so the loop ends on the first step and only the query's cost is paid.
        // The reset makes the statement runnable again on the next call.
        sqlite3_bind_null(emptyLog, 1);
        while (sqlite3_step(emptyLog) == SQLITE_ROW) {
        }
        sqlite3_reset(emptyLog);
        // BEGIN IMMEDIATE takes the write lock up front, so the log row and the status change
        // commit together or not at all.
        check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        const QByteArray now =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
        sqlite3_bind_int(insert, 1, id);
        // SQLITE_TRANSIENT makes SQLite copy the time text, which lives only in this call. Callers
        // pass the status as a string literal, and the note is a literal too, so SQLITE_STATIC
        // lets SQLite keep those pointers.
        sqlite3_bind_text(insert, 2, now.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, status, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, "", -1, SQLITE_STATIC);
        check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
        sqlite3_bind_text(update, 1, status, -1, SQLITE_STATIC);
        sqlite3_bind_int(update, 2, id);
        check(sqlite3_step(update), db);
        sqlite3_reset(update);
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }

    // Signs in attendant k with the same email and password text the module's side uses. The id
    // comes from the first column of the matched row, or 0 when no row matches, and the sign-in
    // ends with an ON log row for that id.
    void signIn(int k)
    {
        const QByteArray email = QStringLiteral("user%1@taruvi.com").arg(k).toUtf8();
        const QByteArray pw = QStringLiteral("pw%1").arg(k).toUtf8();
        sqlite3_bind_text(login, 1, email.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(login, 2, pw.constData(), -1, SQLITE_TRANSIENT);
        int id = 0;
        if (sqlite3_step(login) == SQLITE_ROW) {
            // copy every column, as the data module does
            for (int c = 0; c < sqlite3_column_count(login); ++c)
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(login, c)));
            id = sqlite3_column_int(login, 0);
        }
        // The reset ends the read, so the statement can run again on the next sign-in.
        sqlite3_reset(login);
        log(id, "ON");
    }
};

// Builds a fresh database in a temporary folder under folder, grows its presence log to each size
// in turn and times both sides at that size. The temporary folder and its file go away on return.
void runIn(const QString& folder, int runs, QTextStream& out)
{
    // XXXXXX becomes a unique name. In a folder that cannot be written, dir is invalid, so that
    // folder is reported and skipped.
    QTemporaryDir dir(folder + QStringLiteral("/bench_presence-XXXXXX"));
    if (!dir.isValid()) {
        out << "cannot write in " << folder << "\n";
        return;
    }
    const QString file = dir.filePath(QStringLiteral("bench.db"));
    createSqliteSchema(file);

    out << "folder: " << folder << "\n";
    out << "log rows   operation     data module (us)  C API (us)  ratio\n";
    // filled carries the row count already written into the next fill, so the million-row step
    // builds on the file of the first step.
    qint64 filled = 0;
    for (const qint64 logRows : {qint64(10000), qint64(1000000)}) {
        bench::fillPresence(file, filled, logRows);
        filled = logRows;

        // The module and the direct connection are opened afresh after each fill, both on the same
        // file.
        DatabaseSettings settings;
        settings.sqliteFile = file;
        TDM dm(settings);
        dm.Conn->Open();
        Direct direct(file);
        using bench::pickAttendant;
        bench::PresenceCalls module, cApi;
        // Both sides map call i through pickAttendant, so the same index reaches the same
        // attendant on either side and the two timings compare like for like.
        module.signIn = [&](int i) {
            const int k = pickAttendant(i);
            dm.LogarUsuario(QStringLiteral("user%1@taruvi.com").arg(k), QStringLiteral("pw%1").arg(k));
        };
        module.log = [&](int i) { dm.GravarLog(QString::number(pickAttendant(i)), QStringLiteral("OFF")); };
        cApi.signIn = [&](int i) { direct.signIn(pickAttendant(i)); };
        cApi.log = [&](int i) { direct.log(pickAttendant(i), "OFF"); };
        bench::printPresenceRows(out, logRows, bench::interleavedBest(runs, module, cApi), 10);
    }
}

} // namespace

// Usage: bench_presence [RUNS] [FOLDER...]; by default /dev/shm (where a commit costs no disk
// write) and the system's temporary folder.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // RUNS defaults to 300; atoi gives 0 for text that is not a number.
    const int runs = argc > 1 ? std::atoi(argv[1]) : 300;
    QStringList folders;
    for (int i = 2; i < argc; ++i)
        folders << QString::fromLocal8Bit(argv[i]);
    // Without FOLDER arguments, /dev/shm is measured first when it exists, then the temporary
    // folder. Each folder gets its own database and both sizes.
    if (folders.isEmpty()) {
        if (QDir(QStringLiteral("/dev/shm")).exists())
            folders << QStringLiteral("/dev/shm");
        folders << QDir::tempPath();
    }
    QTextStream out(stdout);
    for (const QString& folder : folders) {
        runIn(folder, runs, out);
        out << "\n";
    }
    out << "(median of RUNS calls, best of four rounds, each side first in two of them; goal: ratio at most "
           "1.3, and the\n"
           " same cost at both sizes)\n";
    return 0;
}
