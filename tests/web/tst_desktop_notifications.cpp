// The desktop presenter over D-Bus, against a notification service of the test's own on a private
// session bus (the machine has no desktop; the service stands in for the desktop's, answering the
// same calls and sending the same signals).
#include "web/WebNotificationsDBus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString servicePath = QStringLiteral("/org/freedesktop/Notifications");

class NotificationServiceStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList capabilities;
    mutable QMutex mutex;
    QList<QStringList> notified; // summary, body, actions joined by '|'
    QList<uint> closed;

public slots:
    QStringList GetCapabilities() const
    {
        QMutexLocker lock(&mutex);
        return capabilities;
    }
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int)
    {
        QMutexLocker lock(&mutex);
        notified << QStringList{summary, body, actions.join(u'|')};
        return 40 + notified.size();
    }
    void CloseNotification(uint id)
    {
        QMutexLocker lock(&mutex);
        closed << id;
    }
};

} // namespace

class DesktopNotificationsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void handedToTheServiceAndClickedBack_data();
    void handedToTheServiceAndClickedBack();

private:
    QProcess m_bus;
    QThread m_serviceThread;
    NotificationServiceStandIn* m_service = nullptr;
};

void DesktopNotificationsTest::initTestCase()
{
    m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                QStringLiteral("--print-address=1")});
    QVERIFY2(m_bus.waitForStarted(10000), qPrintable(m_bus.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 10000);
    const QByteArray address = m_bus.readLine().trimmed();
    // Before anything of the program opens the session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QVERIFY(!FreedesktopNotificationPresenter::serviceAvailable());

    // The service answers on a thread of its own, as a separate process would.
    m_service = new NotificationServiceStandIn;
    m_service->moveToThread(&m_serviceThread);
    m_serviceThread.start();
    QDBusConnection service =
        QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("standin"));
    QVERIFY2(service.isConnected(), qPrintable(service.lastError().message()));
    QVERIFY(service.registerObject(servicePath, m_service, QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService(serviceName));
    QVERIFY(FreedesktopNotificationPresenter::serviceAvailable());
}

void DesktopNotificationsTest::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("standin"));
    m_serviceThread.quit();
    m_serviceThread.wait();
    delete m_service;
    m_bus.kill();
    m_bus.waitForFinished();
}

void DesktopNotificationsTest::handedToTheServiceAndClickedBack_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");

    // A service that reads markup gets the page's text escaped, so it shows as written.
    QTest::newRow("markup") << QStringList{QStringLiteral("body"), QStringLiteral("body-markup"),
                                           QStringLiteral("actions")}
                            << QStringLiteral(
                                   "Cliente &lt;b&gt;Ana&lt;/b&gt; &amp; filho\nhttps://127.0.0.1:8443");
    QTest::newRow("plain text") << QStringList{QStringLiteral("body"), QStringLiteral("actions")}
                                << QStringLiteral("Cliente <b>Ana</b> & filho\nhttps://127.0.0.1:8443");
}

void DesktopNotificationsTest::handedToTheServiceAndClickedBack()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    {
        QMutexLocker lock(&m_service->mutex);
        m_service->capabilities = capabilities;
        m_service->notified.clear();
        m_service->closed.clear();
    }
    FreedesktopNotificationPresenter presenter;
    QSignalSpy clicked(&presenter, &NotificationPresenter::clicked);
    presenter.present(7, DesktopNotice{QStringLiteral("Nova conversa"),
                                       QStringLiteral("Cliente <b>Ana</b> & filho"),
                                       QStringLiteral("https://127.0.0.1:8443")});
    presenter.present(
        8, DesktopNotice{QStringLiteral("Outra"), QString(), QStringLiteral("https://127.0.0.1:8443")});
    QTRY_COMPARE(([this] {
                     QMutexLocker lock(&m_service->mutex);
                     return m_service->notified.size();
                 }()),
                 2);
    {
        QMutexLocker lock(&m_service->mutex);
        QCOMPARE(m_service->notified.first(),
                 (QStringList{QStringLiteral("Nova conversa"), body, QStringLiteral("default|Abrir")}));
    }

    // The service says the attendant clicked the first one (its id 41).
    QDBusConnection service = QDBusConnection(QStringLiteral("standin"));
    QDBusMessage signal =
        QDBusMessage::createSignal(servicePath, serviceName, QStringLiteral("ActionInvoked"));
    signal << uint(41) << QStringLiteral("default");
    // The presenter knows the service's ids once the replies are in; until then a click is nobody's.
    QTRY_VERIFY((service.send(signal), !clicked.isEmpty()));
    // Every click that came (the signal may have gone out more than once) is the first one's.
    for (const QList<QVariant>& click : std::as_const(clicked))
        QCOMPARE(click.first().toInt(), 7);

    presenter.withdraw(8);
    QTRY_COMPARE(([this] {
                     QMutexLocker lock(&m_service->mutex);
                     return m_service->closed;
                 }()),
                 QList<uint>{42});
}

QTEST_MAIN(DesktopNotificationsTest)

#include "tst_desktop_notifications.moc"
