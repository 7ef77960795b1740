// The remembered credentials against a real Secret Service (a private gnome-keyring started by
// with-keyring.sh) and real per-user settings in a temporary folder.
#include "LoginTestSupport.h"
#include "SecretServiceTestSupport.h"
#include "app/common/Platform.h"
#include "login/CredentialStore.h"
#include "login/StoreReadiness.h"

#include <QFile>
#include <QSettings>

// Each test starts with no secret and no settings file, because init clears both. Reads go through
// a new CredentialStore rather than the one that wrote, so each result comes back through
// readSecret and the settings file.
class TestCredentialStore : public QObject
{
    Q_OBJECT

private:
    // The file openUserSettings reports. The tests delete it, test whether it exists and read its
    // raw text directly, without going through CredentialStore.
    static QString settingsFile() { return openUserSettings()->fileName(); }

    static QString settingsText()
    {
        QFile file(settingsFile());
        // An unopenable or missing file gives an empty string, so a later contains() check on it
        // finds nothing rather than failing.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Reads the secret alone, bypassing the settings. The found flag tells an absent secret from
    // an empty one: the "empty password" row stores an empty string, which this must still report
    // as found.
    static QString storedSecret(bool* found = nullptr)
    {
        QString secret;
        const bool ok = CredentialStore().readSecret(secret);
        if (found)
            *found = ok;
        return secret;
    }

private slots:
    void initTestCase()
    {
        // Without a session bus the keyring calls below could not reach with-keyring.sh's private
        // keyring, so the test stops here with a hint.
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
                 "run this test through with-keyring.sh");
        // Writing a probe proves the keyring answers at all. The probe is removed again by init
        // before the first test.
        QVERIFY2(CredentialStore().writeSecret(QStringLiteral("probe")), "the test keyring does not answer");
    }

    void init()
    {
        // A failed delete fails the test instead of leaving an earlier test's secret behind to be
        // read.
        QVERIFY(CredentialStore().deleteSecret());
        QFile::remove(settingsFile());
    }

    void readingNothingCreatesNothing()
    {
        // Reading with nothing remembered must give empty values and must not create the settings
        // file as a side effect.
        const CredentialStore::Remembered remembered = CredentialStore().read();
        QVERIFY(remembered.email.isEmpty());
        QVERIFY(remembered.password.isEmpty());
        QVERIFY(!QFile::exists(settingsFile()));
    }

    void rememberReadBackForget_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << QStringLiteral("ana@taruvi.com") << QStringLiteral("Segredo1");
        // Blanks at either end must come back unchanged, so nothing may trim.
        QTest::newRow("blanks kept") << QStringLiteral(" ana@taruvi.com ") << QStringLiteral(" s e n h a ");
        // Quotes, backslash, '=', ';' and non-Latin letters are characters a settings format
        // escapes or encodes.
        QTest::newRow("accents and symbols")
            << QStringLiteral("joão@taruvi.com.br") << QStringLiteral("Çã#=;\\\"ß€");
        QTest::newRow("empty password") << QStringLiteral("ana@taruvi.com") << QString();
        QTest::newRow("both empty") << QString() << QString();
    }

    void rememberReadBackForget()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        CredentialStore store;

        // Remembering over an earlier pair must replace both values: neither the old e-mail nor
        // the old password may be read back.
        store.remember(QStringLiteral("old@taruvi.com"), QStringLiteral("velha-senha"));
        store.remember(email, password);
        CredentialStore::Remembered remembered = CredentialStore().read();
        QCOMPARE(remembered.email, email);
        QCOMPARE(remembered.password, password);

        // The password is in the credential store and nowhere in the settings.
        QCOMPARE(storedSecret(), password);
        QSettings settings(settingsFile(), QSettings::NativeFormat);
        // Email is the only key the settings keep; the password lives in the store alone.
        QCOMPARE(settings.childKeys(), QStringList{QStringLiteral("Email")});
        // Skipped for blank passwords: an empty or all-space string would be found in any settings
        // text, so the check would prove nothing.
        if (!password.trimmed().isEmpty())
            QVERIFY(!settingsText().contains(password));

        // Forgetting removes the secret (found turns false) but keeps the settings file.
        store.forget();
        remembered = CredentialStore().read();
        QVERIFY(remembered.email.isEmpty());
        QVERIFY(remembered.password.isEmpty());
        bool found = true;
        storedSecret(&found);
        QVERIFY(!found);
        QVERIFY2(QFile::exists(settingsFile()), "forgetting keeps the key itself");
    }

    void forgettingNothingIsNoErrorAndCreatesNothing()
    {
        // Forgetting when nothing is remembered is not an error and must not create the settings
        // file.
        CredentialStore().forget();
        QVERIFY(!QFile::exists(settingsFile()));
        QVERIFY(CredentialStore().read().email.isEmpty());
    }

    // A password is offered only together with a remembered e-mail.
    void eachValueIsReadOnItsOwn()
    {
        {
            // The block ends the settings object's life so its value is written to the file before
            // CredentialStore reads it.
            const auto settings = openUserSettings();
            settings->setValue(QStringLiteral("Email"), QStringLiteral("so-email@taruvi.com"));
        }
        CredentialStore::Remembered remembered = CredentialStore().read();
        QCOMPARE(remembered.email, QStringLiteral("so-email@taruvi.com"));
        QVERIFY(remembered.password.isEmpty());

        // The reverse case: a secret in the store without any e-mail yields nothing, and reading
        // it still creates no settings file.
        QFile::remove(settingsFile());
        QVERIFY(CredentialStore().writeSecret(QStringLiteral("so-senha")));
        remembered = CredentialStore().read();
        QVERIFY(remembered.email.isEmpty());
        QVERIFY(remembered.password.isEmpty());
        QVERIFY(!QFile::exists(settingsFile()));
    }

    void plainPasswordOfAnOlderVersionIsMoved_data()
    {
        QTest::addColumn<QString>("alreadyInStore");
        QTest::newRow("store empty") << QString();
        QTest::newRow("store holds another") << QStringLiteral("outra");
    }

    void plainPasswordOfAnOlderVersionIsMoved()
    {
        QFETCH(QString, alreadyInStore);
        // In the second row the store already holds "outra", which the plain password from the
        // settings must overwrite.
        if (!alreadyInStore.isEmpty())
            QVERIFY(CredentialStore().writeSecret(alreadyInStore));
        {
            const auto settings = openUserSettings();
            settings->setValue(QStringLiteral("Email"), QStringLiteral("ana@taruvi.com"));
            settings->setValue(QStringLiteral("Password"), QStringLiteral("antiga-em-claro"));
        }

        // Reading moves the plain password into the store and drops the Password key, so
        // afterwards only Email remains and the raw text no longer contains it.
        const CredentialStore::Remembered remembered = CredentialStore().read();
        QCOMPARE(remembered.email, QStringLiteral("ana@taruvi.com"));
        QCOMPARE(remembered.password, QStringLiteral("antiga-em-claro"));

        QCOMPARE(storedSecret(), QStringLiteral("antiga-em-claro"));
        QVERIFY(!settingsText().contains(QStringLiteral("antiga-em-claro")));
        QSettings settings(settingsFile(), QSettings::NativeFormat);
        QCOMPARE(settings.childKeys(), QStringList{QStringLiteral("Email")});

        // Read again: now from the store alone.
        QCOMPARE(CredentialStore().read().password, QStringLiteral("antiga-em-claro"));
    }

    void unlockedDefaultKeyringIsReady()
    {
        // With the default keyring unlocked, readiness must come back Ready within the default
        // timeout.
        QCOMPARE(credentialStoreReadiness(CredentialStore::defaultTimeout), StoreReadiness::Ready);
    }

    // The keyring is locked (as after a screen lock or a sign-in without the keyring password):
    // anything done with it would open a window asking for its password.
    void lockedKeyringIsLeftAloneAndTheOldPasswordNeverReturns_data()
    {
        QTest::addColumn<bool>("uncheck"); // forget() instead of remembering another e-mail
        QTest::newRow("box unchecked") << true;
        QTest::newRow("another attendant remembered") << false;
    }

    void lockedKeyringIsLeftAloneAndTheOldPasswordNeverReturns()
    {
        QFETCH(bool, uncheck);
        // Registered before touching the keyring, so any password window the keyring tries to open
        // is counted and refused.
        keyring::PrompterStandIn prompter;
        QVERIFY(prompter.registered());
        const QString login = keyring::defaultCollection();
        // Must be a real collection, not "/" (no default keyring) or empty (no reply).
        QVERIFY2(login.startsWith(QLatin1String("/org/freedesktop/secrets/collection/")), qPrintable(login));

        CredentialStore().remember(QStringLiteral("ana@taruvi.com"), QStringLiteral("senha-da-ana"));
        QCOMPARE(storedSecret(), QStringLiteral("senha-da-ana"));
        QVERIFY(keyring::setLocked(login, true));
        QVERIFY(keyring::isLocked(login));
        // Once locked, forget() or remember() must leave the store alone. The old password is not
        // offered, a pendingDelete mark is left in the settings, no window is opened, and the
        // keyring stays locked.
        QCOMPARE(credentialStoreReadiness(CredentialStore::defaultTimeout), StoreReadiness::NeedsUser);

        if (uncheck)
            CredentialStore().forget();
        else
            CredentialStore().remember(QStringLiteral("bia@taruvi.com"), QStringLiteral("senha-da-bia"));
        CredentialStore::Remembered remembered = CredentialStore().read();
        QCOMPARE(remembered.email, uncheck ? QString() : QStringLiteral("bia@taruvi.com"));
        QVERIFY(remembered.password.isEmpty());
        QVERIFY(QSettings(settingsFile(), QSettings::NativeFormat).contains(CredentialStore::pendingDelete));
        QCOMPARE(prompter.windows(), 0);
        QVERIFY(keyring::isLocked(login));

        // Unlocked again: the next use deletes what was left and clears the mark.
        QVERIFY(keyring::setLocked(login, false));
        QVERIFY(!keyring::isLocked(login));
        // After unlocking, the next read finishes the pending delete: the mark is cleared, the old
        // secret is gone, and still no window opens.
        remembered = CredentialStore().read();
        QCOMPARE(remembered.email, uncheck ? QString() : QStringLiteral("bia@taruvi.com"));
        QVERIFY(remembered.password.isEmpty());
        QVERIFY(!QSettings(settingsFile(), QSettings::NativeFormat).contains(CredentialStore::pendingDelete));
        bool found = true;
        storedSecret(&found);
        QVERIFY2(!found, "the previous attendant's password is still stored");
        QCOMPARE(prompter.windows(), 0);

        // Remembering works again as before.
        CredentialStore().remember(QStringLiteral("bia@taruvi.com"), QStringLiteral("senha-da-bia"));
        QCOMPARE(CredentialStore().read().password, QStringLiteral("senha-da-bia"));
    }

    // The stand-in really sees the window that a write into a locked keyring opens.
    void aPlainWriteIntoALockedKeyringWouldAsk()
    {
        keyring::PrompterStandIn prompter;
        QVERIFY(prompter.registered());
        const QString login = keyring::defaultCollection();
        QVERIFY(keyring::setLocked(login, true));
        QVERIFY(!CredentialStore(std::chrono::milliseconds(5000)).writeSecret(QStringLiteral("x")));
        QVERIFY(prompter.windows() > 0);
        // Unlocks the keyring again so the tests after this one find it unlocked.
        QVERIFY(keyring::setLocked(login, false));
    }
};

// Runs the tests with per-user settings in a temporary folder, via XDG_CONFIG_HOME set before
// QApplication starts.
QUIMBELO_LOGIN_TEST_MAIN(TestCredentialStore)
#include "tst_credentialstore.moc"
