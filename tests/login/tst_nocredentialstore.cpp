// Sign-in on a machine where no credential store answers. Run twice: with no session bus at all, and
// (QUIMBELO_TEST_SILENT_BUS=1) with a session bus that accepts the connection and never says a word.
// Either way the password is simply not remembered, nothing is reported, the sign-in goes on, and no
// step waits longer than the store's timeout.
#include "LoginTestSupport.h"
#include "SignInFixture.h"
#include "app/common/AppInfo.h"
#include "app/common/ErrorReport.h"
#include "app/common/Platform.h"
#include "app/uDM.h"
#include "login/CredentialStore.h"
#include "login/uLogin.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLocalServer>
#include <QPushButton>
#include <QSettings>

#include <memory>

using namespace std::chrono_literals;

class TestNoCredentialStore : public QObject
{
    Q_OBJECT

private:
    QStringList m_reports;

    static QString settingsFile() { return openUserSettings()->fileName(); }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsEmpty("DISPLAY"), "the test needs a machine without a display");
        QVERIFY(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
        setErrorReportObserver([this](const QString& text) { m_reports << text; });
    }

    void init()
    {
        m_reports.clear();
        QFile::remove(settingsFile());
    }

    void storeOperationsGiveUpQuietly()
    {
        // A deadline far above the store's own timeout: it only catches a job that never returns.
        QElapsedTimer clock;
        clock.start();
        CredentialStore store(500ms);
        store.remember(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1"));

        const CredentialStore::Remembered remembered = store.read();
        QCOMPARE(remembered.email, QStringLiteral("ana@taruvi.com"));
        QVERIFY(remembered.password.isEmpty());
        QString secret;
        QVERIFY(!store.readSecret(secret));
        QVERIFY(!store.writeSecret(QStringLiteral("x")));
        QVERIFY(!store.deleteSecret());

        store.forget();
        QVERIFY(store.read().email.isEmpty());
        QVERIFY2(clock.elapsed() < 20000, "a credential store job did not give up");

        QSettings settings(settingsFile(), QSettings::NativeFormat);
        QVERIFY(!settings.contains(QStringLiteral("Password")));
        QVERIFY(m_reports.isEmpty());
    }

    void plainPasswordStillLeavesTheSettings()
    {
        {
            const auto settings = openUserSettings();
            settings->setValue(QStringLiteral("Email"), QStringLiteral("ana@taruvi.com"));
            settings->setValue(QStringLiteral("Password"), QStringLiteral("antiga-em-claro"));
        }
        const CredentialStore::Remembered remembered = CredentialStore(500ms).read();
        QCOMPARE(remembered.email, QStringLiteral("ana@taruvi.com"));
        QCOMPARE(remembered.password, QStringLiteral("antiga-em-claro"));
        QSettings settings(settingsFile(), QSettings::NativeFormat);
        QVERIFY(!settings.contains(QStringLiteral("Password")));
        QCOMPARE(settings.value(QStringLiteral("Email")).toString(), QStringLiteral("ana@taruvi.com"));
        // Whether the store still holds an older password is unknown: none is offered until it is
        // confirmed gone.
        QVERIFY(settings.contains(CredentialStore::pendingDelete));
        QVERIFY(CredentialStore(500ms).read().password.isEmpty());
    }

    void signInGoesOnWithoutAStore()
    {
        SignInDatabase data;
        ModalWatcher watcher;
        QWidget mainWindow;
        QVERIFY(signInWithTheBoxChecked(mainWindow));
        QVERIFY(!terminateRequested());
        QCOMPARE(DM->FEmailUser, QStringLiteral("ana@taruvi.com"));
        QCOMPARE(DM->FStatusUser, QStringLiteral("ON"));
        QCOMPARE(data.db.scalar(QStringLiteral("SELECT COUNT(*) FROM WHATS_LOG")).toInt(), 1);
        QVERIFY2(watcher.boxes().isEmpty(), qPrintable(watcher.texts().join(u'|')));
        QVERIFY(m_reports.isEmpty());
        QCOMPARE(openUserSettings()->value(QStringLiteral("Email")).toString(),
                 QStringLiteral("ana@taruvi.com"));
        DM = nullptr;
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        qFatal("no temporary folder");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    // A listening socket that is never read: connecting to the bus succeeds, its greeting never comes.
    QLocalServer silentBus;
    if (qEnvironmentVariableIntValue("QUIMBELO_TEST_SILENT_BUS")) {
        const QString path = home.filePath(QStringLiteral("bus"));
        if (!silentBus.listen(path))
            qFatal("cannot listen on %s", qPrintable(path));
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(path));
    }
    QApplication app(argc, argv);
    TestNoCredentialStore test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_nocredentialstore.moc"
