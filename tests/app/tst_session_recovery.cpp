// A console that ends without signing its attendant out: the session record it keeps, the settling
// of that record at the next start, and the Unix requests to end that sign the attendant out first.
#include "app/session/SessionRecord.h"
#include "app/session/SessionRecovery.h"
#include "app/uDM.h"
#include "support/TdsServer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#ifdef Q_OS_UNIX
#include <signal.h>
#endif
#include <memory>

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// Matches the text HORA holds in the SQLite test database, so a record's times can be compared
// with log rows as strings; for example 11:47:30.250 keeps its milliseconds.
QStringList recordFiles(const QString& folder)
{
    // Counts only the .json record files. The .lock files beside them are left out, so a size of 1
    // means exactly one session record.
    return QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files);
}

std::optional<SessionRecord> readRecord(const QString& path)
{
    QFile file(path);
    // A missing or unopenable file gives nullopt. Otherwise the result is whatever
    // SessionRecord::fromJson makes of the bytes, so callers check the optional before reading
    // fields.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return SessionRecord::fromJson(file.readAll());
}

// The rows an attendant has, oldest first: status (trimmed), time as stored, remark.
QList<QStringList> logOf(const TestDatabase& db, qint64 id)
{
    QList<QStringList> out;
    // Sorting by ID gives insertion order, not HORA order; settlePendingRows sorts by HORA itself
    // because its pending rows are inserted after later ones.
    const auto rows = db.rows(
        QStringLiteral("select STATUS, HORA, OBS from WHATS_LOG where IDATENDENTE = ? order by ID"), {id});
    for (const QVariantList& row : rows)
        out << QStringList{row.value(0).toString().trimmed(), row.value(1).toString(),
                           row.value(2).toString()};
    return out;
}

// The console program of this test suite, with its records in a folder of the test's own.
class ConsoleProcess
{
public:
    // XDG_DATA_HOME is pointed at the test's folder, and the tests then look for the console's
    // records under recordsOf(dataHome). The program is taken from the directory of the test
    // binary.
    ConsoleProcess(const QString& dataHome, const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        process.setProcessEnvironment(env);
        process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/presence_console"));
        process.setArguments(arguments);
        // Standard error is passed through to the test's own output, while standard output stays
        // in the pipe where waitFor reads the console's markers.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
    }
    ~ConsoleProcess()
    {
        // Kills a console still running, so a check that fails and returns early leaves no child
        // process behind; it waits up to 10 s for it to go.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    // Waits for the line the console prints once it is signed in (or started).
    bool waitFor(const QByteArray& line)
    {
        // Output builds up across reads because a marker can arrive split over two chunks. seen is
        // local, so text read by one call is gone for the next. Each wait allows 60 s of silence.
        QByteArray seen;
        while (!seen.contains(line)) {
            if (!process.waitForReadyRead(60000))
                return false;
            seen += process.readAllStandardOutput();
        }
        return true;
    }
    bool finishedNormally()
    {
        // True only for a normal exit with code 0 within 60 s; a process ended by kill() reports
        // CrashExit and fails this.
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    // Public so tests can kill, signal or write to the console directly.
    QProcess process;
};

} // namespace

class TestSessionRecovery : public QObject
{
    Q_OBJECT

private slots:
    void keeperFollowsTheSession();
    void settle_data();
    void settle();
    void killedConsoleIsSettledAtNextStart();
    void killedConsoleWhoseAttendantSignedInElsewhere();
    void killedBetweenWakeAndWrite();
    void settlePendingRows_data();
    void settlePendingRows();
    void terminationSignal_data();
    void terminationSignal();

private:
    QString recordsOf(const QTemporaryDir& dataHome) const
    {
        // Folder where the console's session records are expected, under the data home given
        // through XDG_DATA_HOME.
        return dataHome.filePath(QStringLiteral("Quimbelo/sessions"));
    }
};

void TestSessionRecovery::keeperFollowsTheSession()
{
    TestDatabase db;
    const qint64 ana = db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"), QStringLiteral("a"));
    QTemporaryDir folder;
    TDM dm(db.settings());
    // The keeper watches dm; until a sign-in it has no record, which is why the path starts empty.
    SessionKeeper keeper(&dm, databaseIdentity(db.settings()), folder.path());
    // A 50 ms interval lets QTRY_VERIFY see lastAlive move within its default timeout.
    keeper.setAliveInterval(50);
    QVERIFY(keeper.recordPath().isEmpty());

    QVERIFY(dm.LogarUsuario(QStringLiteral("ana@x"), QStringLiteral("a")));
    const QString path = keeper.recordPath();
    QCOMPARE(recordFiles(folder.path()).size(), 1);
    // chopped(5) drops ".json", so "x.json" is expected to have "x.lock" beside it.
    QVERIFY(QFile::exists(path.chopped(5) + QStringLiteral(".lock")));
    std::optional<SessionRecord> record = readRecord(path);
    QVERIFY(record);
    QCOMPARE(record->attendantId, QString::number(ana));
    QCOMPARE(record->database, QStringLiteral("SQLITE:") + QFileInfo(db.file()).canonicalFilePath());
    // The sign-in writes the attendant's only row, so max(ID) is that ON row.
    QCOMPARE(record->logRowId, db.scalar(QStringLiteral("select max(ID) from WHATS_LOG")).toLongLong());
    QCOMPARE(record->signedIn.toString(TimeFormat),
             db.scalar(QStringLiteral("select HORA from WHATS_LOG")).toString());
    const QDateTime first = record->lastAlive;
    // Retries until a later alive write has replaced the record with a newer lastAlive.
    QTRY_VERIFY(readRecord(path) && readRecord(path)->lastAlive > first);

    // An administrator switching their own row is no end of the session.
    dm.FObsUser = QStringLiteral(" Alterado por ana@x");
    // The row written here carries the FObsUser remark, and the record must survive it.
    dm.GravarLog(QString::number(ana), QStringLiteral("OFF"));
    dm.FObsUser.clear();
    QVERIFY(QFile::exists(path));

    // A clean log-out removes the record and its lock.
    dm.FStatusUser = QStringLiteral("OFF");
    // FStatusUser is set to OFF beforehand, and this call with empty arguments is expected to end
    // the session.
    dm.GravarLog(QString(), QString());
    QVERIFY(keeper.recordPath().isEmpty());
    // An empty folder shows that both the .json and the .lock are gone.
    QVERIFY(QDir(folder.path()).isEmpty());
}

void TestSessionRecovery::settle_data()
{
    // meanwhile names what happens after the record is written, written is the expected return of
    // settleLeftSessions, and recordKept says whether the .json should still exist.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("written");
    QTest::addColumn<bool>("recordKept");
    QTest::newRow("still this session's ON") << "nothing" << 1 << false;
    QTest::newRow("signed in elsewhere since") << "signed in elsewhere" << 0 << false;
    QTest::newRow("switched off by an administrator") << "switched" << 0 << false;
    QTest::newRow("status changed without a row") << "status only" << 0 << false;
    // Only a record of another database and one whose lock is held are kept. Every other case
    // deletes the record, even when no row is written.
    QTest::newRow("record of another database") << "other database" << 0 << true;
    QTest::newRow("console still running") << "locked" << 0 << true;
    QTest::newRow("unreadable record") << "garbage" << 0 << false;
}

void TestSessionRecovery::settle()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, written);
    QFETCH(bool, recordKept);

    TestDatabase db;
    // Ana starts ON with one ON row at 08:00, like a console that signed in and last showed life
    // at 11:47:30.250.
    const qint64 ana = db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"), QStringLiteral("a"),
                                       QStringLiteral("U"), QStringLiteral("ON"));
    const QString insert =
        QStringLiteral("insert into WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) values (?, ?, ?, ?)");
    db.exec(insert, {ana, QStringLiteral("2024-03-04 08:00:00.000"), QStringLiteral("ON"), QString()});
    SessionRecord record;
    record.attendantId = QString::number(ana);
    record.database = databaseIdentity(db.settings());
    record.logRowId = db.scalar(QStringLiteral("select max(ID) from WHATS_LOG")).toLongLong();
    record.signedIn = QDateTime::fromString(QStringLiteral("2024-03-04 08:00:00.000"), TimeFormat);
    record.lastAlive = QDateTime::fromString(QStringLiteral("2024-03-04 11:47:30.250"), TimeFormat);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("left.json"));
    // Lock named like the record. Only the "locked" case takes it, acting as a console that still
    // runs.
    QLockFile live(folder.filePath(QStringLiteral("left.lock")));
    if (meanwhile == QLatin1String("other database"))
        record.database = QStringLiteral("SQLITE:/elsewhere/Quimbelo.db");
    QVERIFY(writeSessionRecord(path, record));
    if (meanwhile == QLatin1String("signed in elsewhere")) {
        // A newer ON row means the record's logRowId is no longer Ana's newest row, so nothing is
        // written.
        db.exec(insert, {ana, QStringLiteral("2024-03-04 13:00:00.000"), QStringLiteral("ON"), QString()});
    } else if (meanwhile == QLatin1String("switched")) {
        db.exec(insert, {ana, QStringLiteral("2024-03-04 12:00:00.000"), QStringLiteral("OFF"),
                         QStringLiteral(" Alterado por b@x")});
        db.exec(QStringLiteral("update WHATS_ATENDENTES set STATUS = 'OFF' where id = ?"), {ana});
    } else if (meanwhile == QLatin1String("status only")) {
        // Status turned OFF with no row still counts as changed: nothing is written and the record
        // goes.
        db.exec(QStringLiteral("update WHATS_ATENDENTES set STATUS = 'OFF' where id = ?"), {ana});
    } else if (meanwhile == QLatin1String("locked")) {
        QVERIFY(live.tryLock(0));
    } else if (meanwhile == QLatin1String("garbage")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Truncated JSON, so the record cannot be parsed.
        file.write("{\"attendant\": ");
    }
    const QList<QStringList> before = logOf(db, ana);
    const QString statusBefore = db.statusOf(ana);

    TDM dm(db.settings());
    dm.Conn->Open();
    QCOMPARE(settleLeftSessions(dm, databaseIdentity(db.settings()), folder.path()), written);
    const QList<QStringList> after = logOf(db, ana);
    if (written) {
        QCOMPARE(after.size(), before.size() + 1);
        // The OFF row takes the record's lastAlive as its time, not the time of settling:
        // 11:47:30.250.
        QCOMPARE(after.constLast(),
                 (QStringList{QStringLiteral("OFF"), QStringLiteral("2024-03-04 11:47:30.250"),
                              recoveryRemark()}));
        QCOMPARE(db.statusOf(ana), QStringLiteral("OFF"));
    } else {
        QCOMPARE(after, before);
        QCOMPARE(db.statusOf(ana), statusBefore);
    }
    QCOMPARE(QFile::exists(path), recordKept);
    // Settling twice writes nothing more.
    QCOMPARE(settleLeftSessions(dm, databaseIdentity(db.settings()), folder.path()), 0);
    QCOMPARE(logOf(db, ana).size(), after.size());
}

void TestSessionRecovery::killedConsoleIsSettledAtNextStart()
{
    TestDatabase db;
    const qint64 ana = db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"), QStringLiteral("a"));
    QTemporaryDir dataHome;
    const QString records = recordsOf(dataHome);
    auto first = std::make_unique<ConsoleProcess>(
        dataHome.path(), QStringList{db.file(), QStringLiteral("ana@x"), QStringLiteral("a")});
    // Printed once the console has signed Ana in.
    QVERIFY(first->waitFor("ready"));
    QCOMPARE(recordFiles(records).size(), 1);
    const QString path = records + u'/' + recordFiles(records).constFirst();
    // Alive well after the sign-in, so that the two moments differ.
    QTRY_VERIFY_WITH_TIMEOUT(
        readRecord(path) && readRecord(path)->signedIn.msecsTo(readRecord(path)->lastAlive) > 600, 10000);

    // A second console started meanwhile leaves the running one alone.
    {
        // Started without credentials; it prints "started" and exits on its own. The running
        // console holds the lock, so this one must leave the record alone.
        ConsoleProcess second(dataHome.path(), {db.file()});
        QVERIFY(second.waitFor("started"));
        QVERIFY(second.finishedNormally());
    }
    QCOMPARE(logOf(db, ana).size(), 1);
    QVERIFY(QFile::exists(path));

    // kill() sends SIGKILL on Unix, so the console cannot sign out or remove its record.
    first->process.kill();
    QVERIFY(first->process.waitForFinished(10000));
    QCOMPARE(first->process.exitStatus(), QProcess::CrashExit);
    first.reset();
    // Still ON: nothing signed Ana out, and the record is left behind.
    QCOMPARE(db.statusOf(ana), QStringLiteral("ON"));
    // Read now because the next start deletes it; its lastAlive is the time the OFF row must
    // carry.
    const std::optional<SessionRecord> left = readRecord(path);
    QVERIFY(left);

    ConsoleProcess next(dataHome.path(), {db.file()});
    QVERIFY(next.waitFor("started"));
    QVERIFY(next.finishedNormally());
    const QList<QStringList> log = logOf(db, ana);
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0).at(0), QStringLiteral("ON"));
    QCOMPARE(log.at(1),
             (QStringList{QStringLiteral("OFF"), left->lastAlive.toString(TimeFormat), recoveryRemark()}));
    QCOMPARE(db.statusOf(ana), QStringLiteral("OFF"));
    QVERIFY(recordFiles(records).isEmpty());
}

void TestSessionRecovery::killedConsoleWhoseAttendantSignedInElsewhere()
{
    TestDatabase db;
    const qint64 ana = db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"), QStringLiteral("a"));
    QTemporaryDir dataHome;
    {
        ConsoleProcess first(dataHome.path(), {db.file(), QStringLiteral("ana@x"), QStringLiteral("a")});
        QVERIFY(first.waitFor("ready"));
        // Killed without a chance to clean up, leaving one record.
        first.process.kill();
        QVERIFY(first.process.waitForFinished(10000));
    }
    QCOMPARE(recordFiles(recordsOf(dataHome)).size(), 1);
    {
        // Another workstation signs her in before this one starts again.
        TDM elsewhere(db.settings());
        // A separate TDM signs Ana in, adding a newer ON row than the record knows.
        QVERIFY(elsewhere.LogarUsuario(QStringLiteral("ana@x"), QStringLiteral("a")));
    }
    ConsoleProcess next(dataHome.path(), {db.file()});
    QVERIFY(next.waitFor("started"));
    QVERIFY(next.finishedNormally());
    const QList<QStringList> log = logOf(db, ana);
    // No OFF is added: the second row is the other sign-in, Ana stays ON, and the record is still
    // removed.
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(1).at(0), QStringLiteral("ON"));
    QCOMPARE(db.statusOf(ana), QStringLiteral("ON"));
    QVERIFY(recordFiles(recordsOf(dataHome)).isEmpty());
}

// The computer woke with the database out of reach (SQL Server's stand-in not listening), and the
// console was killed before it could write the sleep's rows: the next start writes them, with their
// own times, then settles the session that the wake carried on.
void TestSessionRecovery::killedBetweenWakeAndWrite()
{
    TestDatabase db;
    const qint64 ana = db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"), QStringLiteral("a"));
    TdsServer server;
    // The console reaches the database through this server, using the ini section written below;
    // its commands turn the database's reachability off and on.
    QVERIFY2(server.start(db.file()), qPrintable(server.errorString()));
    QTemporaryDir dataHome;
    const QString ini = dataHome.filePath(QStringLiteral("Quimbelo.ini"));
    {
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(server.iniSection().toUtf8());
    }
    const QString records = recordsOf(dataHome);
    auto first = std::make_unique<ConsoleProcess>(
        dataHome.path(), QStringList{ini, QStringLiteral("ana@x"), QStringLiteral("a")});
    QVERIFY(first->waitFor("ready"));
    QCOMPARE(server.command(QStringLiteral("leave")), QStringLiteral("ok"));
    // Asks the console, through its standard input, to act out a sleep; after "slept 2" its record
    // must hold two pending rows.
    first->process.write("sleep 90\n");
    QVERIFY(first->waitFor("slept 2"));
    QCOMPARE(recordFiles(records).size(), 1);
    const std::optional<SessionRecord> left = readRecord(records + u'/' + recordFiles(records).constFirst());
    QVERIFY(left);
    QCOMPARE(left->pending.size(), 2);
    first->process.kill();
    QVERIFY(first->process.waitForFinished(10000));
    first.reset();
    // Only the ON row is present, so the pending rows exist in the record alone.
    QCOMPARE(db.logOf(ana).size(), 1);

    QCOMPARE(server.command(QStringLiteral("return")), QStringLiteral("ok"));
    // Both starts must leave the same log, so the checks after the loop also prove the second
    // start wrote nothing.
    for (int start = 0; start < 2; ++start) { // the second start finds nothing left
        ConsoleProcess next(dataHome.path(), {ini});
        QVERIFY(next.waitFor("started"));
        QVERIFY(next.finishedNormally());
    }
    // Whole seconds: the way to SQL Server (QODBC through FreeTDS) drops a time's milliseconds.
    const QString sleepStart = left->pending.at(0).at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString wake = left->pending.at(1).at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QList<QStringList> log = logOf(db, ana);
    for (QStringList& row : log)
        row[1] = row.at(1).left(19);
    QCOMPARE(log.size(), 4);
    QCOMPARE(log.at(0).at(0), QStringLiteral("ON"));
    QCOMPARE(log.at(1),
             (QStringList{QStringLiteral("OFF"), sleepStart, QStringLiteral("Computador suspenso")}));
    QCOMPARE(log.at(2), (QStringList{QStringLiteral("ON"), wake, QStringLiteral("Retorno da suspensão")}));
    // The console's last sign of life came before the wake's "ON" (its clocks ran ahead): the
    // session ends no earlier than that "ON".
    QCOMPARE(log.at(3), (QStringList{QStringLiteral("OFF"), wake, recoveryRemark()}));
    QCOMPARE(db.statusOf(ana), QStringLiteral("OFF"));
    QVERIFY(recordFiles(records).isEmpty());
}

// Rows a left record still holds are written first, once, in order; whether the session is then
// settled depends on what they leave as the attendant's newest row.
void TestSessionRecovery::settlePendingRows_data()
{
    QTest::addColumn<bool>("session");    // the record still stands for a session
    QTest::addColumn<QString>("already"); // rows written before the console could strike them off
    // Each entry is "STATUS|OBS", in HORA then ID order.
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("status");
    // A plain sign-in row has an empty OBS, hence "ON|".
    const QString slept = QStringLiteral("OFF|Computador suspenso");
    const QString woke = QStringLiteral("ON|Retorno da suspensão");
    const QString settled = QStringLiteral("OFF|") + recoveryRemark();
    QTest::newRow("session with a sleep")
        << true << "" << QStringList{QStringLiteral("ON|"), slept, woke, settled} << "OFF";
    QTest::newRow("first row already written")
        << true << "first" << QStringList{QStringLiteral("ON|"), slept, woke, settled} << "OFF";
    QTest::newRow("both rows already written")
        << true << "both" << QStringList{QStringLiteral("ON|"), slept, woke, settled} << "OFF";
    // The 17:00 OFF is Ana's newest row, so the pending rows are written but no settling OFF
    // follows.
    QTest::newRow("rows left after the log-out")
        << false << "" << QStringList{QStringLiteral("ON|"), slept, woke, QStringLiteral("OFF|")} << "OFF";
}

void TestSessionRecovery::settlePendingRows()
{
    QFETCH(bool, session);
    QFETCH(QString, already);
    QFETCH(QStringList, expected);
    QFETCH(QString, status);
    TestDatabase db;
    const qint64 ana =
        db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"), QStringLiteral("a"),
                        QStringLiteral("U"), session ? QStringLiteral("ON") : QStringLiteral("OFF"));
    const QString insert =
        QStringLiteral("insert into WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) values (?, ?, ?, ?)");
    db.exec(insert, {ana, QStringLiteral("2024-03-04 08:00:00.000"), QStringLiteral("ON"), QString()});
    SessionRecord record;
    record.attendantId = QString::number(ana);
    record.database = databaseIdentity(db.settings());
    // 0 matches no row, so the record no longer stands for a live session.
    record.logRowId = session ? db.scalar(QStringLiteral("select max(ID) from WHATS_LOG")).toLongLong() : 0;
    record.signedIn = QDateTime::fromString(QStringLiteral("2024-03-04 08:00:00.000"), TimeFormat);
    // 12:00:05 comes before the wake at 13:30:00.250, so the settling OFF is expected at the
    // wake's time, not at lastAlive.
    record.lastAlive = QDateTime::fromString(QStringLiteral("2024-03-04 12:00:05.000"), TimeFormat);
    const PresenceRow sleep{record.attendantId,
                            QDateTime::fromString(QStringLiteral("2024-03-04 12:00:00.500"), TimeFormat),
                            QStringLiteral("OFF"), QStringLiteral("Computador suspenso")};
    const PresenceRow wake{record.attendantId,
                           QDateTime::fromString(QStringLiteral("2024-03-04 13:30:00.250"), TimeFormat),
                           QStringLiteral("ON"), QStringLiteral("Retorno da suspensão")};
    record.pending = {sleep, wake};
    if (!session)
        db.exec(insert, {ana, QStringLiteral("2024-03-04 17:00:00.000"), QStringLiteral("OFF"), QString()});
    // "first" and "both" insert rows identical to pending ones; the expected lists have no
    // duplicates, so rows already present are not written again.
    if (!already.isEmpty())
        db.exec(insert, {ana, QStringLiteral("2024-03-04 12:00:00.500"), QStringLiteral("OFF"),
                         QStringLiteral("Computador suspenso")});
    if (already == QLatin1String("both"))
        db.exec(insert, {ana, QStringLiteral("2024-03-04 13:30:00.250"), QStringLiteral("ON"),
                         QStringLiteral("Retorno da suspensão")});
    QTemporaryDir folder;
    QVERIFY(writeSessionRecord(folder.filePath(QStringLiteral("left.json")), record));

    TDM dm(db.settings());
    dm.Conn->Open();
    QCOMPARE(settleLeftSessions(dm, databaseIdentity(db.settings()), folder.path()), session ? 1 : 0);
    QStringList got;
    const auto rows = db.rows(
        QStringLiteral("select STATUS, OBS from WHATS_LOG where IDATENDENTE = ? order by HORA, ID"), {ana});
    for (const QVariantList& r : rows)
        got << r.value(0).toString().trimmed() + u'|' + r.value(1).toString();
    QCOMPARE(got, expected);
    QCOMPARE(db.statusOf(ana), status);
    // The newest time is 13:30:00.250, shared by the wake ON and the settling OFF; ID order puts
    // the OFF last.
    if (session)
        QCOMPARE(db.rows(QStringLiteral("select HORA from WHATS_LOG order by HORA desc"))
                     .constFirst()
                     .value(0)
                     .toString(),
                 QStringLiteral("2024-03-04 13:30:00.250"));
    // The record is removed in every case.
    QVERIFY(QDir(folder.path()).isEmpty());
}

void TestSessionRecovery::terminationSignal_data()
{
#ifndef Q_OS_UNIX
    // Skipping in the data function skips every row of the test on other systems.
    QSKIP("Unix signals only");
#endif
    QTest::addColumn<int>("signalNumber");
#ifdef Q_OS_UNIX
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
#endif
}

void TestSessionRecovery::terminationSignal()
{
#ifdef Q_OS_UNIX
    QFETCH(int, signalNumber);
    TestDatabase db;
    const qint64 ana = db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"), QStringLiteral("a"));
    QTemporaryDir dataHome;
    ConsoleProcess console(dataHome.path(), {db.file(), QStringLiteral("ana@x"), QStringLiteral("a")});
    QVERIFY(console.waitFor("ready"));
    QCOMPARE(recordFiles(recordsOf(dataHome)).size(), 1);

    // Sends the signal to the console's process; 0 means it was delivered.
    QCOMPARE(::kill(pid_t(console.process.processId()), signalNumber), 0);
    // Unlike SIGKILL, these signals let the console sign out and exit with code 0.
    QVERIFY(console.finishedNormally());
    const QList<QStringList> log = logOf(db, ana);
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0).at(0), QStringLiteral("ON"));
    QCOMPARE(log.at(1).at(0), QStringLiteral("OFF"));
    // An ordinary log-out row: empty remark, not recoveryRemark().
    QCOMPARE(log.at(1).at(2), QString());
    QCOMPARE(db.statusOf(ana), QStringLiteral("OFF"));
    // The record and its lock are removed before the console exits.
    QVERIFY(QDir(recordsOf(dataHome)).isEmpty());
#endif
}

// Generates main() for the test class; the .moc include is needed because a Q_OBJECT class is
// declared in this .cpp.
QTEST_MAIN(TestSessionRecovery)
#include "tst_session_recovery.moc"
