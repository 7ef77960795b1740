// A Secret Service without a default keyring (with-keyring.sh, QUIMBELO_TEST_KEYRING=no-default):
// its first write would open a window asking for a new keyring password, which takes the keyboard.
// The console must sign in without remembering the password and without any such window. A
// stand-in owns the system prompter's name and counts every window the keyring tries to open.
#include "LoginTestSupport.h"
#include "SecretServiceTestSupport.h"
#include "SignInFixture.h"
#include "app/common/AppInfo.h"
#include "app/common/ErrorReport.h"
#include "app/common/Platform.h"
#include "app/uDM.h"
#include "login/CredentialStore.h"
#include "login/StoreReadiness.h"
#include "login/uLogin.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <memory>

using namespace std::chrono_literals;

class TestKeyringPrompts : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<keyring::PrompterStandIn> m_prompter;
    QStringList m_reports;

    static QString settingsFile() { return openUserSettings()->fileName(); }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariable("QUIMBELO_TEST_KEYRING") == QLatin1String("no-default"),
                 "run this test through with-keyring.sh with QUIMBELO_TEST_KEYRING=no-default");
        QCOMPARE(keyring::defaultCollection(), QStringLiteral("/"));
        m_prompter = std::make_unique<keyring::PrompterStandIn>();
        QVERIFY(m_prompter->registered());
        setErrorReportObserver([this](const QString& text) { m_reports << text; });
    }

    void init()
    {
        m_reports.clear();
        QFile::remove(settingsFile());
    }

    void storeNeedsTheUser()
    {
        QCOMPARE(credentialStoreReadiness(CredentialStore::defaultTimeout), StoreReadiness::NeedsUser);
    }

    void rememberKeepsTheEmailOnly()
    {
        CredentialStore store;
        store.remember(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1"));
        const CredentialStore::Remembered remembered = store.read();
        QCOMPARE(remembered.email, QStringLiteral("ana@taruvi.com"));
        QVERIFY(remembered.password.isEmpty());
        QSettings settings(settingsFile(), QSettings::NativeFormat);
        QVERIFY(!settings.contains(QStringLiteral("Password")));
        store.forget();
        QVERIFY(store.read().email.isEmpty());
        QCOMPARE(m_prompter->windows(), 0);
        QCOMPARE(keyring::defaultCollection(), QStringLiteral("/"));
    }

    void signInWithTheBoxCheckedOpensNoWindow()
    {
        SignInDatabase data;
        ModalWatcher watcher;
        QWidget mainWindow;
        QVERIFY(signInWithTheBoxChecked(mainWindow));
        QCOMPARE(DM->FEmailUser, QStringLiteral("ana@taruvi.com"));
        QCOMPARE(data.db.scalar(QStringLiteral("SELECT COUNT(*) FROM WHATS_LOG")).toInt(), 1);
        QVERIFY2(watcher.boxes().isEmpty(), qPrintable(watcher.texts().join(u'|')));
        QVERIFY(m_reports.isEmpty());
        QCOMPARE(m_prompter->windows(), 0);

        // The next dialog offers the e-mail and no password.
        TFLogin next(&mainWindow);
        QCOMPARE(next.edEmail->text(), QStringLiteral("ana@taruvi.com"));
        QVERIFY(next.edSenha->text().isEmpty());
        QCOMPARE(m_prompter->windows(), 0);
        DM = nullptr;
    }

    // The stand-in really sees the window a write would open: the check above means something.
    void aPlainWriteWouldHaveOpenedAWindow()
    {
        QVERIFY(!CredentialStore(5000ms).writeSecret(QStringLiteral("x")));
        QVERIFY(m_prompter->windows() > 0);
    }
};

QUIMBELO_LOGIN_TEST_MAIN(TestKeyringPrompts)
#include "tst_keyringprompts.moc"
