// The remembered credentials against a real Secret Service (a private gnome-keyring started by
// with-keyring.sh) and real per-user settings in a temporary folder.
#include "LoginTestSupport.h"
#include "login/CredentialStore.h"

#include <QFile>
#include <QSettings>

class TestCredentialStore : public QObject
{
    Q_OBJECT

private:
    static QString settingsFile() { return CredentialStore::openUserSettings()->fileName(); }

    static QString settingsText()
    {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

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
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
                 "run this test through with-keyring.sh");
        QVERIFY2(CredentialStore().writeSecret(QStringLiteral("probe")), "the test keyring does not answer");
    }

    void init()
    {
        QVERIFY(CredentialStore().deleteSecret());
        QFile::remove(settingsFile());
    }

    void readingNothingCreatesNothing()
    {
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
        QTest::newRow("blanks kept") << QStringLiteral(" ana@taruvi.com ") << QStringLiteral(" s e n h a ");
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

        store.remember(QStringLiteral("old@taruvi.com"), QStringLiteral("velha-senha"));
        store.remember(email, password);
        CredentialStore::Remembered remembered = CredentialStore().read();
        QCOMPARE(remembered.email, email);
        QCOMPARE(remembered.password, password);

        // The password is in the credential store and nowhere in the settings.
        QCOMPARE(storedSecret(), password);
        QSettings settings(settingsFile(), QSettings::NativeFormat);
        QCOMPARE(settings.childKeys(), QStringList{QStringLiteral("Email")});
        if (!password.trimmed().isEmpty())
            QVERIFY(!settingsText().contains(password));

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
        CredentialStore().forget();
        QVERIFY(!QFile::exists(settingsFile()));
        QVERIFY(CredentialStore().read().email.isEmpty());
    }

    void eachValueIsReadOnItsOwn()
    {
        {
            const auto settings = CredentialStore::openUserSettings();
            settings->setValue(QStringLiteral("Email"), QStringLiteral("so-email@taruvi.com"));
        }
        CredentialStore::Remembered remembered = CredentialStore().read();
        QCOMPARE(remembered.email, QStringLiteral("so-email@taruvi.com"));
        QVERIFY(remembered.password.isEmpty());

        QFile::remove(settingsFile());
        QVERIFY(CredentialStore().writeSecret(QStringLiteral("so-senha")));
        remembered = CredentialStore().read();
        QVERIFY(remembered.email.isEmpty());
        QCOMPARE(remembered.password, QStringLiteral("so-senha"));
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
        if (!alreadyInStore.isEmpty())
            QVERIFY(CredentialStore().writeSecret(alreadyInStore));
        {
            const auto settings = CredentialStore::openUserSettings();
            settings->setValue(QStringLiteral("Email"), QStringLiteral("ana@taruvi.com"));
            settings->setValue(QStringLiteral("Password"), QStringLiteral("antiga-em-claro"));
        }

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
};

QUIMBELO_LOGIN_TEST_MAIN(TestCredentialStore)
#include "tst_credentialstore.moc"
