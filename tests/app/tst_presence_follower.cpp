// The signed-in attendant's presence following the workstation: sleeps seen by the clocks (and the
// clock changes that are no sleep), the screen lock, the idle time, and the rows that wait on disk
// while the database is away. The clocks and the idle time are the test's own (FakeClock); the
// database is a real SQLite file, or SQL Server's stand-in (the TDS test server) where the database
// must go away and come back.
#include "app/session/PresenceFollower.h"
#include "app/session/SessionRecord.h"
#include "app/uDM.h"
#include "support/FakeWorkstation.h"
#include "support/TdsServer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <time.h>

namespace {

constexpr qint64 Second = 1000;
constexpr qint64 Minute = 60 * Second;
constexpr qint64 Hour = 60 * Minute;

const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

QString localTime(qint64 wallMs)
{
    return QDateTime::fromMSecsSinceEpoch(wallMs).toString(TimeFormat);
}

// One console's presence machinery over a database: the data module, the session keeper with its
// records in a folder of the test's own, and the follower on clocks and signals the test drives.
struct Console
{
    Console(const DatabaseSettings& database, const PresenceSettings& presence, qint64 startWallMs)
        : dm(database), keeper(&dm, databaseIdentity(database), records.path())
    {
        auto fakeClock = std::make_unique<FakeClock>(startWallMs);
        clock = fakeClock.get();
        auto fakeWorkstation = std::make_unique<FakeWorkstation>();
        workstation = fakeWorkstation.get();
        keeper.setRetryIntervals(50, 200);
        follower = std::make_unique<PresenceFollower>(&dm, &keeper, presence, std::move(fakeWorkstation),
                                                      std::move(fakeClock));
        follower->stopTicking();
    }

    // The record files in the keeper's folder.
    QStringList recordFiles() const
    {
        return QDir(records.path()).entryList({QStringLiteral("*.json")}, QDir::Files);
    }

    QTemporaryDir records;
    TDM dm;
    SessionKeeper keeper;
    std::unique_ptr<PresenceFollower> follower;
    FakeClock* clock = nullptr;
    FakeWorkstation* workstation = nullptr;
};

// One clock step: how far the wall clock, the awake clock and the since-boot clock (-1: none) move.
QString step(qint64 wall, qint64 awake, qint64 boot)
{
    return QStringLiteral("%1,%2,%3").arg(wall).arg(awake).arg(boot);
}

// An expected row: its status, its time as an offset from the clock's start, and its remark.
QString row(const QString& status, qint64 offset, const QString& remark)
{
    return QStringLiteral("%1|%2|%3").arg(status).arg(offset).arg(remark);
}

} // namespace

class TestPresenceFollower : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void clockSteps_data();
    void clockSteps();
    void oneSleepSeenTwiceIsWrittenOnce_data();
    void oneSleepSeenTwiceIsWrittenOnce();
    void lockAndIdle_data();
    void lockAndIdle();
    void wakeWithTheDatabaseAway();
    void logOutWhileRowsWait();

private:
    // Signs Ana in on the console; the clock starts a second after her "ON".
    void signIn(Console& console);
    // Ana's rows after her sign-in, as "STATUS|offset from the clock's start|remark".
    QStringList rowsAfterSignIn() const;

    std::unique_ptr<TestDatabase> m_db;
    qint64 m_ana = 0;
    qint64 m_start = 0;
    bool m_fixedStart = false;
};

void TestPresenceFollower::init()
{
    m_db = std::make_unique<TestDatabase>();
    m_ana = m_db->addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"), QStringLiteral("a"));
    m_start = QDateTime::currentMSecsSinceEpoch() + Second;
    m_fixedStart = false;
}

void TestPresenceFollower::cleanup()
{
    m_db.reset();
}

void TestPresenceFollower::signIn(Console& console)
{
    QVERIFY(console.dm.LogarUsuario(QStringLiteral("ana@x"), QStringLiteral("a")));
    QCOMPARE(m_db->statusOf(m_ana), QStringLiteral("ON"));
    // The workstation's clock goes on from a whole second after the sign-in's "ON" (SQL Server's
    // driver keeps whole seconds of a time it is given), unless the test set another start.
    if (!m_fixedStart) {
        m_start = (QDateTime::currentMSecsSinceEpoch() / Second + 1) * Second;
        auto clock = std::make_unique<FakeClock>(m_start);
        console.clock = clock.get();
        console.follower->setClock(std::move(clock));
    }
}

QStringList TestPresenceFollower::rowsAfterSignIn() const
{
    QStringList out;
    const auto rows = m_db->rows(
        QStringLiteral("select STATUS, HORA, OBS from WHATS_LOG where IDATENDENTE = ? order by ID"), {m_ana});
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QDateTime at = QDateTime::fromString(rows.at(i).value(1).toString(), TimeFormat);
        out << row(rows.at(i).value(0).toString().trimmed(), at.toMSecsSinceEpoch() - m_start,
                   rows.at(i).value(2).toString());
    }
    return out;
}

void TestPresenceFollower::clockSteps_data()
{
    QTest::addColumn<int>("sleepMinutes");
    QTest::addColumn<qint64>("start"); // 0: a second after the sign-in
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("status");
    const QString off = QStringLiteral("OFF");
    const QString on = QStringLiteral("ON");
    const QString slept = QStringLiteral("Computador suspenso");
    const QString woke = QStringLiteral("Retorno da suspensão");

    QTest::newRow("sleep seen by the clocks")
        << 2 << qint64(0) << QStringList{step(Second, Second, Second), step(90 * Minute, Second, 90 * Minute)}
        << QStringList{row(off, Second, slept), row(on, Second + 90 * Minute, woke)} << on;
    QTest::newRow("sleep on a platform without a since-boot clock")
        << 2 << qint64(0) << QStringList{step(90 * Minute, Second, -1)}
        << QStringList{row(off, 0, slept), row(on, 90 * Minute, woke)} << on;
    QTest::newRow("two sleeps in a row")
        << 2 << qint64(0)
        << QStringList{step(90 * Minute, Second, 90 * Minute), step(Second, Second, Second),
                       step(10 * Minute, Second, 10 * Minute)}
        << QStringList{row(off, 0, slept), row(on, 90 * Minute, woke), row(off, 90 * Minute + Second, slept),
                       row(on, 100 * Minute + Second, woke)}
        << on;
    QTest::newRow("a sleep just longer than sleep_minutes")
        << 2 << qint64(0) << QStringList{step(2 * Minute + 2 * Second, Second, 2 * Minute + 2 * Second)}
        << QStringList{row(off, 0, slept), row(on, 2 * Minute + 2 * Second, woke)} << on;
    QTest::newRow("a sleep of exactly sleep_minutes")
        << 2 << qint64(0) << QStringList{step(2 * Minute + Second, Second, 2 * Minute + Second)}
        << QStringList{} << on;
    QTest::newRow("short sleep") << 2 << qint64(0)
                                 << QStringList{step(Minute + 50 * Second, Second, Minute + 50 * Second)}
                                 << QStringList{} << on;
    QTest::newRow("sleep shorter than a longer sleep_minutes")
        << 30 << qint64(0) << QStringList{step(29 * Minute, Second, 29 * Minute)} << QStringList{} << on;
    QTest::newRow("clock set back one hour")
        << 2 << qint64(0) << QStringList{step(-Hour + Second, Second, Second), step(Second, Second, Second)}
        << QStringList{} << on;
    QTest::newRow("clock set forward one hour")
        << 2 << qint64(0) << QStringList{step(Hour + Second, Second, Second), step(Second, Second, Second)}
        << QStringList{} << on;
    QTest::newRow("time synchronisation moves the clock back three minutes")
        << 2 << qint64(0) << QStringList{step(-3 * Minute, Second, Second)} << QStringList{} << on;
    // 23:59:59 -03 is followed by 01:00:00 -02 in this zone (tests run with TZ=America/Sao_Paulo):
    // the local wall clock jumps an hour, the time that passed is one second.
    QTest::newRow("daylight-saving change")
        << 2 << QDateTime(QDate(2018, 11, 4), QTime(2, 59, 50), Qt::UTC).toMSecsSinceEpoch()
        << QStringList{step(9 * Second, 9 * Second, 9 * Second), step(Second, Second, Second),
                       step(Second, Second, Second)}
        << QStringList{} << on;
}

void TestPresenceFollower::clockSteps()
{
    QFETCH(int, sleepMinutes);
    QFETCH(qint64, start);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QFETCH(QString, status);
    if (start != 0) {
        m_start = start;
        m_fixedStart = true;
    }
    PresenceSettings presence;
    presence.sleepMinutes = sleepMinutes;
    Console console(m_db->settings(), presence, m_start);
    signIn(console);

    for (const QString& s : steps) {
        const QStringList parts = s.split(u',');
        console.clock->advance(parts.at(0).toLongLong(), parts.at(1).toLongLong(), parts.at(2).toLongLong());
        console.follower->tick();
    }
    QCOMPARE(rowsAfterSignIn(), expected);
    QCOMPARE(m_db->statusOf(m_ana), status);
    QVERIFY(console.keeper.pending().isEmpty());
}

void TestPresenceFollower::oneSleepSeenTwiceIsWrittenOnce_data()
{
    QTest::addColumn<QString>("order");
    QTest::newRow("clock first, then the system's wake") << "tick|woke";
    QTest::newRow("the system's wake, then the clock") << "woke|tick";
    QTest::newRow("announced, woke twice") << "sleep|woke|woke|tick";
}

void TestPresenceFollower::oneSleepSeenTwiceIsWrittenOnce()
{
    QFETCH(QString, order);
    Console console(m_db->settings(), PresenceSettings(), m_start);
    signIn(console);
    console.clock->run(Second);
    console.follower->tick();
    bool slept = false;
    for (const QString& event : order.split(u'|')) {
        if (event == QLatin1String("sleep")) {
            emit console.workstation->aboutToSleep();
            continue;
        }
        if (!slept) {
            console.clock->sleep(Hour);
            slept = true;
        }
        if (event == QLatin1String("woke"))
            emit console.workstation->wokeUp();
        else
            console.follower->tick();
        console.clock->run(Second);
    }
    QCOMPARE(
        rowsAfterSignIn(),
        (QStringList{row(QStringLiteral("OFF"), Second, QStringLiteral("Computador suspenso")),
                     row(QStringLiteral("ON"), 2 * Second + Hour, QStringLiteral("Retorno da suspensão"))}));
}

void TestPresenceFollower::lockAndIdle_data()
{
    QTest::addColumn<bool>("awayOnLock");
    QTest::addColumn<int>("awayAfterMinutes");
    // lock, unlock, idle=<minutes>, sleep=<minutes>, signout, signin, wait (a tick a second later)
    QTest::addColumn<QString>("events");
    QTest::addColumn<QStringList>("expected"); // "STATUS|remark"
    QTest::addColumn<QString>("status");
    const QString lockedOff = QStringLiteral("OFF|Tela bloqueada");
    const QString unlockedOn = QStringLiteral("ON|Tela desbloqueada");
    const QString idleOff = QStringLiteral("OFF|Inativo");
    const QString backOn = QStringLiteral("ON|Retorno");

    QTest::newRow("lock and unlock, setting on")
        << true << 0 << "lock|wait|unlock" << QStringList{lockedOff, unlockedOn} << "ON";
    QTest::newRow("locked meanwhile: the list shows OFF")
        << true << 0 << "lock" << QStringList{lockedOff} << "OFF";
    QTest::newRow("lock and unlock, setting off")
        << false << 0 << "lock|wait|unlock" << QStringList{} << "ON";
    QTest::newRow("one lock told by two channels")
        << true << 0 << "lock|lock|wait|unlock|unlock" << QStringList{lockedOff, unlockedOn} << "ON";
    QTest::newRow("unlock without a lock") << true << 0 << "unlock" << QStringList{} << "ON";
    QTest::newRow("locked, asleep, woken, unlocked: no sleep rows")
        << true << 0 << "lock|sleep=60|unlock" << QStringList{lockedOff, unlockedOn} << "ON";
    QTest::newRow("idle past the minutes, then input")
        << false << 10 << "idle=9|idle=10|idle=11|idle=0" << QStringList{idleOff, backOn} << "ON";
    QTest::newRow("idle, still idle") << false << 10 << "idle=10|idle=30" << QStringList{idleOff} << "OFF";
    QTest::newRow("idle, setting off") << false << 0 << "idle=120|idle=0" << QStringList{} << "ON";
    QTest::newRow("idle time unknown") << false << 10 << "idle=-|idle=-" << QStringList{} << "ON";
    QTest::newRow("idle, then locked: the unlock is the return")
        << true << 10 << "idle=10|lock|idle=0|unlock" << QStringList{idleOff, unlockedOn} << "ON";
    QTest::newRow("locked after a log-out: nothing")
        << true << 0 << "signout|lock|unlock" << QStringList{QStringLiteral("OFF|")} << "OFF";
    QTest::newRow("a sign-in while away starts afresh")
        << true << 10 << "idle=10|signout|signin|idle=0|lock"
        << QStringList{idleOff, QStringLiteral("OFF|"), QStringLiteral("ON|"), lockedOff} << "OFF";
}

void TestPresenceFollower::lockAndIdle()
{
    QFETCH(bool, awayOnLock);
    QFETCH(int, awayAfterMinutes);
    QFETCH(QString, events);
    QFETCH(QStringList, expected);
    QFETCH(QString, status);
    PresenceSettings presence;
    presence.awayOnLock = awayOnLock;
    presence.awayAfterMinutes = awayAfterMinutes;
    Console console(m_db->settings(), presence, m_start);
    signIn(console);

    for (const QString& event : events.split(u'|')) {
        console.clock->run(Second);
        if (event == QLatin1String("lock")) {
            emit console.workstation->screenLocked();
        } else if (event == QLatin1String("unlock")) {
            emit console.workstation->screenUnlocked();
        } else if (event.startsWith(QLatin1String("idle="))) {
            const QString minutes = event.mid(5);
            if (minutes == QLatin1String("-"))
                console.workstation->idle.reset();
            else
                console.workstation->idle = minutes.toLongLong() * Minute;
            console.follower->tick();
        } else if (event.startsWith(QLatin1String("sleep="))) {
            emit console.workstation->aboutToSleep();
            console.clock->sleep(event.mid(6).toLongLong() * Minute);
            emit console.workstation->wokeUp();
        } else if (event == QLatin1String("signout")) {
            console.dm.FStatusUser = QStringLiteral("OFF");
            console.dm.GravarLog(QString(), QString());
        } else if (event == QLatin1String("signin")) {
            QVERIFY(console.dm.LogarUsuario(QStringLiteral("ana@x"), QStringLiteral("a")));
        } else {
            console.follower->tick();
        }
    }
    QStringList got;
    for (const QString& r : rowsAfterSignIn()) {
        const QStringList parts = r.split(u'|');
        got << parts.at(0) + u'|' + parts.at(2);
    }
    QCOMPARE(got, expected);
    QCOMPARE(m_db->statusOf(m_ana), status);
    // The session's own status follows, so that a log-out or shutdown while away writes no
    // second "OFF".
    QCOMPARE(console.dm.FStatusUser, status);
}

// After the wake the database is out of reach (SQL Server's stand-in has stopped listening): the two
// rows wait on disk, then are written once it is back, in order, once, with the sleep's own times.
void TestPresenceFollower::wakeWithTheDatabaseAway()
{
    TdsServer server;
    QVERIFY2(server.start(m_db->file()), qPrintable(server.errorString()));
    Console console(server.settings(), PresenceSettings(), m_start);
    signIn(console);
    QSignalSpy written(&console.keeper, &SessionKeeper::pendingWritten);

    QCOMPARE(server.command(QStringLiteral("leave")), QStringLiteral("ok"));
    emit console.workstation->aboutToSleep();
    console.clock->sleep(90 * Minute);
    emit console.workstation->wokeUp();
    QCOMPARE(console.keeper.pending().size(), 2);
    const QString record = console.keeper.recordPath();
    {
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::optional<SessionRecord> onDisk = SessionRecord::fromJson(file.readAll());
        QVERIFY(onDisk);
        QCOMPARE(onDisk->pending, console.keeper.pending());
    }
    // Tried again meanwhile, in vain.
    QTest::qWait(400);
    QCOMPARE(rowsAfterSignIn(), QStringList{});
    QCOMPARE(m_db->statusOf(m_ana), QStringLiteral("ON"));

    QCOMPARE(server.command(QStringLiteral("return")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(console.keeper.pending().isEmpty(), 20000);
    const QStringList expected{
        row(QStringLiteral("OFF"), 0, QStringLiteral("Computador suspenso")),
        row(QStringLiteral("ON"), 90 * Minute + Second, QStringLiteral("Retorno da suspensão"))};
    QCOMPARE(rowsAfterSignIn(), expected);
    QCOMPARE(m_db->statusOf(m_ana), QStringLiteral("ON"));
    QCOMPARE(written.size(), 2);
    // Nothing more comes of later retries or of another wake that finds nothing to write.
    emit console.workstation->wokeUp();
    QTest::qWait(300);
    QCOMPARE(rowsAfterSignIn(), expected);
    // The session goes on from the wake's "ON": a crash from here is settled from it.
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::optional<SessionRecord> onDisk = SessionRecord::fromJson(file.readAll());
    QVERIFY(onDisk);
    QVERIFY(onDisk->pending.isEmpty());
    QCOMPARE(onDisk->logRowId, m_db->scalar(QStringLiteral("select max(ID) from WHATS_LOG")).toLongLong());
}

// The attendant logs out before the waiting rows could be written: the log-out's "OFF" stands (the
// late rows take their place before it), and no record claims a session any more.
void TestPresenceFollower::logOutWhileRowsWait()
{
    TdsServer server;
    QVERIFY2(server.start(m_db->file()), qPrintable(server.errorString()));
    // Signed in three hours ago, asleep for one hour of them.
    m_start = (QDateTime::currentMSecsSinceEpoch() / Second - 3 * 3600) * Second;
    m_fixedStart = true;
    m_db->exec(
        QStringLiteral("insert into WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) values (?, ?, 'ON', '')"),
        {m_ana, localTime(m_start - Second)});
    m_db->exec(QStringLiteral("update WHATS_ATENDENTES set STATUS = 'ON' where ID = ?"), {m_ana});
    Console console(server.settings(), PresenceSettings(), m_start);
    console.dm.FIDUser = QString::number(m_ana);
    console.dm.FStatusUser = QStringLiteral("ON");
    emit console.dm.sessionPresenceWritten(QStringLiteral("ON"));
    QVERIFY(!console.keeper.recordPath().isEmpty());

    QCOMPARE(server.command(QStringLiteral("leave")), QStringLiteral("ok"));
    console.clock->sleep(Hour);
    console.follower->tick();
    QCOMPARE(console.keeper.pending().size(), 2);
    console.keeper.setRetryIntervals(60 * 1000, 60 * 1000); // only the log-out writes them here
    QCOMPARE(server.command(QStringLiteral("return")), QStringLiteral("ok"));

    console.dm.FStatusUser = QStringLiteral("OFF");
    console.dm.GravarLog(QString(), QString());
    QVERIFY(console.keeper.pending().isEmpty());
    QCOMPARE(m_db->statusOf(m_ana), QStringLiteral("OFF"));
    const auto rows = m_db->rows(
        QStringLiteral("select trim(STATUS), OBS from WHATS_LOG where IDATENDENTE = ? order by HORA, ID"),
        {m_ana});
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(1).value(1).toString(), QStringLiteral("Computador suspenso"));
    QCOMPARE(rows.at(2).value(1).toString(), QStringLiteral("Retorno da suspensão"));
    QCOMPARE(rows.at(3).value(0).toString(), QStringLiteral("OFF"));
    QVERIFY(console.recordFiles().isEmpty());
}

int main(int argc, char* argv[])
{
    // A zone with a daylight-saving change in its history, whatever the machine's own.
    qputenv("TZ", "America/Sao_Paulo");
    tzset();
    QApplication app(argc, argv);
    TestPresenceFollower test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_presence_follower.moc"
