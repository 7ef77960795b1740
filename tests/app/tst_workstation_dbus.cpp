// The workstation's announcements as Linux makes them: logind's PrepareForSleep and the session's
// Lock, Unlock and LockedHint on the system bus, the screen saver's ActiveChanged on the session bus.
// Both buses are one private dbus-daemon of the test's own (DBUS_SYSTEM_BUS_ADDRESS and
// DBUS_SESSION_BUS_ADDRESS point at it before anything opens a bus), where a stand-in owns logind's
// and the screen saver's names and sends their signals. The clocks are the test's own: a test cannot
// make the computer sleep.
#include "app/session/PresenceFollower.h"
#include "app/session/SessionRecord.h"
#include "app/session/WorkstationLinux.h"
#include "app/uDM.h"
#include "support/FakeWorkstation.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

constexpr qint64 Minute = 60 * 1000;
const QString Logind = QStringLiteral("org.freedesktop.login1");
const QString ManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString SessionPath = QStringLiteral("/org/freedesktop/login1/session/_37");
const QString ScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString ScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

} // namespace

// logind's manager as far as the console asks it: which session a process or an id belongs to.
class LogindStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public slots:
    QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(SessionPath); }
    QDBusObjectPath GetSession(const QString&) { return QDBusObjectPath(SessionPath); }
};

// The desktop's idle monitor (as GNOME offers it): the idle time the test sets.
class IdleMonitorStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")
public:
    std::atomic<quint64> idleMs{0};
public slots:
    quint64 GetIdletime() { return idleMs; }
};

class TestWorkstationDBus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void announcedSleep();
    void sleepSentByAnImpostor();
    void lockChannels_data();
    void lockChannels();
    void idleFromTheDesktop();

private:
    void send(const QString& path, const QString& interface, const QString& name,
              const QVariantList& arguments, const QString& connection = QStringLiteral("standin"));
    QStringList remarksAfterSignIn() const;

    QProcess m_bus;
    QByteArray m_address;
    QThread m_serviceThread;
    LogindStandIn* m_logind = nullptr;
    IdleMonitorStandIn* m_idle = nullptr;

    std::unique_ptr<TestDatabase> m_db;
    qint64 m_ana = 0;
    std::unique_ptr<QTemporaryDir> m_records;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<SessionKeeper> m_keeper;
    std::unique_ptr<PresenceFollower> m_follower;
    FakeClock* m_clock = nullptr;

    void startConsole(const PresenceSettings& presence);
};

void TestWorkstationDBus::initTestCase()
{
    m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                QStringLiteral("--print-address=1")});
    QVERIFY2(m_bus.waitForStarted(10000), qPrintable(m_bus.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 10000);
    m_address = m_bus.readLine().trimmed();
    // Before anything of the program opens a bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address);
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
    qunsetenv("XDG_SESSION_ID");

    // logind answers on a thread of its own, as the real one is another process.
    m_logind = new LogindStandIn;
    m_logind->moveToThread(&m_serviceThread);
    m_idle = new IdleMonitorStandIn;
    m_idle->moveToThread(&m_serviceThread);
    m_serviceThread.start();
    QDBusConnection standin =
        QDBusConnection::connectToBus(QString::fromLatin1(m_address), QStringLiteral("standin"));
    QVERIFY2(standin.isConnected(), qPrintable(standin.lastError().message()));
    QVERIFY(standin.registerObject(ManagerPath, m_logind, QDBusConnection::ExportAllSlots));
    QVERIFY(standin.registerService(Logind));
    QVERIFY(standin.registerService(ScreenSaver));
    QVERIFY(standin.registerObject(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"), m_idle,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(standin.registerService(QStringLiteral("org.gnome.Mutter.IdleMonitor")));
    QDBusConnection impostor =
        QDBusConnection::connectToBus(QString::fromLatin1(m_address), QStringLiteral("impostor"));
    QVERIFY(impostor.isConnected());
}

void TestWorkstationDBus::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("standin"));
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
    m_serviceThread.quit();
    m_serviceThread.wait();
    delete m_logind;
    delete m_idle;
    m_bus.kill();
    m_bus.waitForFinished();
}

void TestWorkstationDBus::init()
{
    m_db = std::make_unique<TestDatabase>();
    m_ana = m_db->addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"), QStringLiteral("a"));
    m_records = std::make_unique<QTemporaryDir>();
}

void TestWorkstationDBus::cleanup()
{
    m_follower.reset();
    m_keeper.reset();
    m_dm.reset();
    m_records.reset();
    m_db.reset();
}

// The console's presence machinery on the platform's own announcements (the production factory, on
// the private buses), its clocks the test's; Ana signed in.
void TestWorkstationDBus::startConsole(const PresenceSettings& presence)
{
    m_dm = std::make_unique<TDM>(m_db->settings());
    m_keeper =
        std::make_unique<SessionKeeper>(m_dm.get(), databaseIdentity(m_db->settings()), m_records->path());
    std::unique_ptr<WorkstationSignals> workstation = WorkstationSignals::system();
    auto* platform = qobject_cast<LinuxWorkstationSignals*>(workstation.get());
    QVERIFY(platform);
    QTRY_COMPARE(platform->sessionPath(), SessionPath);
    auto clock = std::make_unique<FakeClock>(QDateTime::currentMSecsSinceEpoch() + 1000);
    m_clock = clock.get();
    m_follower = std::make_unique<PresenceFollower>(m_dm.get(), m_keeper.get(), presence,
                                                    std::move(workstation), std::move(clock));
    m_follower->stopTicking();
    QVERIFY(m_dm->LogarUsuario(QStringLiteral("ana@x"), QStringLiteral("a")));
}

void TestWorkstationDBus::send(const QString& path, const QString& interface, const QString& name,
                               const QVariantList& arguments, const QString& connection)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    QVERIFY(QDBusConnection(connection).send(signal));
}

QStringList TestWorkstationDBus::remarksAfterSignIn() const
{
    QStringList out;
    const QList<QStringList> log = m_db->logOf(m_ana);
    for (qsizetype i = 1; i < log.size(); ++i)
        out << log.at(i).at(0).trimmed() + u'|' + log.at(i).at(1);
    return out;
}

// logind announces the sleep and the wake; the clocks were not asked in between (no tick ran).
void TestWorkstationDBus::announcedSleep()
{
    startConsole(PresenceSettings());
    QSignalSpy sleeping(m_follower->workstation(), &WorkstationSignals::aboutToSleep);
    QSignalSpy woke(m_follower->workstation(), &WorkstationSignals::wokeUp);
    const qint64 start = m_clock->reading.wallMs;
    send(ManagerPath, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
         {true});
    QTRY_COMPARE(sleeping.size(), 1);
    m_clock->sleep(45 * Minute);
    send(ManagerPath, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
         {false});
    QTRY_COMPARE(woke.size(), 1);
    QCOMPARE(remarksAfterSignIn(), (QStringList{QStringLiteral("OFF|Computador suspenso"),
                                                QStringLiteral("ON|Retorno da suspensão")}));
    const auto times =
        m_db->rows(QStringLiteral("select HORA from WHATS_LOG where IDATENDENTE = ? order by ID"), {m_ana});
    QCOMPARE(times.at(1).value(0).toString(),
             QDateTime::fromMSecsSinceEpoch(start).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    QCOMPARE(times.at(2).value(0).toString(), QDateTime::fromMSecsSinceEpoch(m_clock->reading.wallMs)
                                                  .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
}

// On the system bus anyone may send a signal that looks like logind's: only logind's own counts.
void TestWorkstationDBus::sleepSentByAnImpostor()
{
    PresenceSettings presence;
    presence.awayOnLock = true;
    startConsole(presence);
    QSignalSpy sleeping(m_follower->workstation(), &WorkstationSignals::aboutToSleep);
    QSignalSpy woke(m_follower->workstation(), &WorkstationSignals::wokeUp);
    QSignalSpy locked(m_follower->workstation(), &WorkstationSignals::screenLocked);
    QSignalSpy unlocked(m_follower->workstation(), &WorkstationSignals::screenUnlocked);
    const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
    const QString session = QStringLiteral("org.freedesktop.login1.Session");
    const QString impostor = QStringLiteral("impostor");
    send(ManagerPath, manager, QStringLiteral("PrepareForSleep"), {true}, impostor);
    m_clock->sleep(45 * Minute);
    send(ManagerPath, manager, QStringLiteral("PrepareForSleep"), {false}, impostor);
    send(SessionPath, session, QStringLiteral("Lock"), {}, impostor);
    // logind's own (harmless) signal afterwards, through the same daemon, shows that the impostor's
    // have had their time to arrive.
    send(SessionPath, session, QStringLiteral("Unlock"), {});
    QTRY_COMPARE(unlocked.size(), 1);
    QCOMPARE(sleeping.size(), 0);
    QCOMPARE(woke.size(), 0);
    QCOMPARE(locked.size(), 0);
    QCOMPARE(remarksAfterSignIn(), QStringList());
}

void TestWorkstationDBus::lockChannels_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<bool>("awayOnLock");
    QTest::addColumn<QStringList>("expected");
    const QStringList both{QStringLiteral("OFF|Tela bloqueada"), QStringLiteral("ON|Tela desbloqueada")};
    for (const char* channel : {"logind Lock/Unlock", "logind LockedHint", "screen saver ActiveChanged"}) {
        QTest::addRow("%s, away_on_lock=yes", channel) << QString::fromLatin1(channel) << true << both;
        QTest::addRow("%s, away_on_lock=no", channel)
            << QString::fromLatin1(channel) << false << QStringList();
    }
}

void TestWorkstationDBus::lockChannels()
{
    QFETCH(QString, channel);
    QFETCH(bool, awayOnLock);
    QFETCH(QStringList, expected);
    PresenceSettings presence;
    presence.awayOnLock = awayOnLock;
    startConsole(presence);
    QSignalSpy locked(m_follower->workstation(), &WorkstationSignals::screenLocked);
    QSignalSpy unlocked(m_follower->workstation(), &WorkstationSignals::screenUnlocked);

    const QString session = QStringLiteral("org.freedesktop.login1.Session");
    for (bool lock : {true, false}) {
        if (channel.endsWith(QLatin1String("Lock/Unlock"))) {
            send(SessionPath, session, lock ? QStringLiteral("Lock") : QStringLiteral("Unlock"), {});
        } else if (channel.endsWith(QLatin1String("LockedHint"))) {
            const QVariantMap changed{{QStringLiteral("LockedHint"), lock}};
            send(SessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("PropertiesChanged"), {session, changed, QStringList()});
        } else {
            send(ScreenSaverPath, ScreenSaver, QStringLiteral("ActiveChanged"), {lock});
        }
        QTRY_COMPARE((lock ? locked : unlocked).size(), 1);
        m_clock->run(1000);
    }
    QCOMPARE(remarksAfterSignIn(), expected);
    QCOMPARE(m_db->statusOf(m_ana), QStringLiteral("ON"));
}

// The idle time comes from the desktop's idle monitor on the session bus, asked without waiting:
// the answer counts from a later tick.
void TestWorkstationDBus::idleFromTheDesktop()
{
    PresenceSettings presence;
    presence.awayAfterMinutes = 10;
    startConsole(presence);
    m_idle->idleMs = 9 * Minute;
    QTRY_COMPARE((m_follower->tick(), m_follower->workstation()->idleMs()),
                 std::optional<qint64>(9 * Minute));
    m_follower->tick();
    QCOMPARE(remarksAfterSignIn(), QStringList());

    m_idle->idleMs = 10 * Minute + 1000;
    QTRY_COMPARE((m_follower->tick(), remarksAfterSignIn()), QStringList{QStringLiteral("OFF|Inativo")});
    QCOMPARE(m_db->statusOf(m_ana), QStringLiteral("OFF"));
    m_idle->idleMs = 2000; // someone moved the mouse
    QTRY_COMPARE((m_follower->tick(), remarksAfterSignIn()),
                 (QStringList{QStringLiteral("OFF|Inativo"), QStringLiteral("ON|Retorno")}));
    QCOMPARE(m_db->statusOf(m_ana), QStringLiteral("ON"));
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    TestWorkstationDBus test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_workstation_dbus.moc"
