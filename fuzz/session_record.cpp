// A session record left by a console that ended without signing out, settled at the next start
// before anyone signs in: the record is read from the records folder, and an "OFF" is written when
// it still describes the attendant's open session. The database is a real embedded file with one
// attendant "ON" since log row 1; the records folder is fresh for each input. However the record
// reads, at most one "OFF" is written, and a record of this database never stays behind.

#include "FuzzSupport.h"

#include "app/data/SqliteSetup.h"
#include "app/session/SessionRecord.h"
#include "app/session/SessionRecovery.h"
#include "app/uDM.h"

#include <QCoreApplication>
#include <QLockFile>

#include <sqlite3.h>

namespace {

// Made once and never torn down: at exit Qt's own globals (the database connections among them)
// are gone before these could be destroyed.
QCoreApplication* application = nullptr;
QTemporaryDir* privateFolder = nullptr;
QLockFile* folderLock = nullptr;
TDM* dm = nullptr;
QString identity;
QString databaseFile;

void execute(const char* sql)
{
    sqlite3* db = nullptr;
    const bool opened =
        sqlite3_open_v2(databaseFile.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    const bool done = opened && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    fuzz::require(done, "the fuzzer's database takes its set-up");
}

// The attendant signed in at 08:00 (log row 1) and still "ON".
void openSession()
{
    execute("DELETE FROM WHATS_LOG; UPDATE WHATS_ATENDENTES SET STATUS = 'ON' WHERE id = 1;"
            "INSERT INTO WHATS_LOG (ID, IDATENDENTE, HORA, STATUS, OBS) "
            "VALUES (1, 1, '2026-12-13 08:00:00.000', 'ON', NULL);");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    application = new QCoreApplication(*argc, *argv);
    // A fixed place, whatever TMPDIR says (memory where there is some), so that the corpus can name
    // this database; a second fuzzer running at the same time gets a folder of its own (its records
    // then never match, which is still a fair run).
    const QString memory = QStringLiteral("/dev/shm");
    QString folder =
        (QFileInfo(memory).isDir() && QFileInfo(memory).isWritable() ? memory : QDir::tempPath()) +
        QStringLiteral("/quimbelo-fuzz-session-record");
    QDir().mkpath(folder);
    folderLock = new QLockFile(folder + QStringLiteral("/fuzz.lock"));
    if (!folderLock->tryLock(0)) {
        privateFolder = new QTemporaryDir();
        folder = privateFolder->path();
    }
    databaseFile = folder + QStringLiteral("/Quimbelo.db");
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(databaseFile + QLatin1String(suffix));
    createSqliteSchema(databaseFile);
    AttendantRecord attendant;
    attendant.name = QStringLiteral("Ana");
    attendant.email = QStringLiteral("ana@taruvi.local");
    attendant.password = QStringLiteral("senha");
    attendant.sector = QStringLiteral("SAC");
    attendant.type = QStringLiteral("U");
    attendant.status = QStringLiteral("ON");
    fuzz::require(addAttendant(databaseFile, attendant) == 1, "the attendant is number 1");
    openSession();

    DatabaseSettings settings;
    settings.sqliteFile = databaseFile;
    identity = databaseIdentity(settings);
    dm = new TDM(settings);
    dm->DataModuleCreate();
    fuzz::require(dm->Conn->Connected(), "the fuzzer's database opens");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ScratchFolder records;
    const QString path = records.file(QStringLiteral("3f0c1a52-7d4e-4e55-9a51-0c2b8f6e1d20.json"));
    const QByteArray input = fuzz::bytes(data, size);
    fuzz::ScratchFolder::writeFile(path, input);

    const int written = settleLeftSessions(*dm, identity, records.path());
    fuzz::require(written == 0 || written == 1, "one record settles at most one session");
    const std::optional<SessionRecord> record = SessionRecord::fromJson(input);
    if (QFileInfo::exists(path))
        fuzz::require(record && record->database != identity, "only another database's record stays");
    if (written)
        openSession();
    return 0;
}
