// The admin tool's release key commands: a key pair only its owner can read, and signatures that
// the program's own check accepts for the version they were made for.
#include "ReleaseKeyCommands.h"

#include "update/ReleaseSigning.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

namespace {

// What a command returned, and the text it printed on each of its two streams.
struct Printed
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the keygen command in this process with string-backed streams. Both are flushed because
// QTextStream buffers, and without flushing the strings could miss the end of the output.
Printed keygen(const QString& file)
{
    Printed p;
    QTextStream out(&p.out), err(&p.err);
    p.exitCode = releaseKeygenCommand(file, out, err);
    out.flush();
    err.flush();
    return p;
}

} // namespace

class TestReleaseKeys : public QObject
{
    Q_OBJECT

private slots:
    // The key file sits in a keys folder that does not exist yet, so the command must create the
    // folder. The file must end with owner-only read and write, and the public key must be printed
    // on standard output and echoed after public_key= on the error stream.
    void keygenWritesAnOwnerOnlyKey()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("keys/release.key"));
        const Printed made = keygen(file);
        QCOMPARE(made.exitCode, 0);
        const QString publicKey = made.out.trimmed();
        // 64 characters is a 32-byte key written in hex.
        QCOMPARE(publicKey.size(), 64);
        // Qt sets the User flags for the current user, who owns this file, so owner-only read and
        // write shows as these four flags and none for group or others.
        QCOMPARE(QFileInfo(file).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadUser | QFileDevice::WriteUser);
        QVERIFY2(made.err.contains(QStringLiteral("public_key=") + publicKey), qPrintable(made.err));

        // The public key read back from the file is the one printed; the file is never overwritten.
        QString printed, diagnostics;
        QTextStream out(&printed), err(&diagnostics);
        QCOMPARE(releasePublicKeyCommand(file, out, err), 0);
        out.flush();
        QCOMPARE(printed.trimmed(), publicKey);
        // Captures the secret exactly as written; a second keygen on the same path must fail and
        // leave these bytes untouched.
        const QByteArray secret = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(keygen(file).exitCode != 0);
        QFile again(file);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), secret);
    }

    // The signature binds the version text: blanks around the published version do not matter, but
    // a different version does.
    void signatureHoldsForItsVersionOnly_data()
    {
        QTest::addColumn<QString>("signedAs");
        QTest::addColumn<QString>("published");
        QTest::addColumn<bool>("holds");
        QTest::newRow("same version") << "1.0.10"
                                      << "1.0.10" << true;
        QTest::newRow("same version, written with blanks") << "1.0.10"
                                                           << " 1.0.10 " << true;
        QTest::newRow("other version") << "1.0.0"
                                       << "1.0.10" << false;
    }

    void signatureHoldsForItsVersionOnly()
    {
        QFETCH(QString, signedAs);
        QFETCH(QString, published);
        QFETCH(bool, holds);
        QTemporaryDir folder;
        const QString key = folder.filePath(QStringLiteral("release.key"));
        const Printed made = keygen(key);
        QCOMPARE(made.exitCode, 0);
        const QString archive = folder.filePath(QStringLiteral("update.zip"));
        {
            QFile f(archive);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("any bytes stand for the archive");
        }
        QString printed, diagnostics;
        QTextStream out(&printed), err(&diagnostics);
        // The sign command writes the signature to the archive's path plus .sig, which is the path
        // the check reads next.
        QCOMPARE(releaseSignCommand(key, archive, signedAs, out, err), 0);
        // An empty problem text means the signature was accepted against the single trusted key,
        // the one keygen printed.
        const QString problem = releaseSignatureProblem(archive, archive + QStringLiteral(".sig"), published,
                                                        {made.out.trimmed()});
        QVERIFY2(problem.isEmpty() == holds, qPrintable(problem));
    }

    // The archive named here was never created, yet the error must still be about the version, and
    // no .sig file may appear.
    void signRefusesWhatIsNoVersion()
    {
        QTemporaryDir folder;
        const QString key = folder.filePath(QStringLiteral("release.key"));
        QCOMPARE(keygen(key).exitCode, 0);
        QString printed, diagnostics;
        QTextStream out(&printed), err(&diagnostics);
        QVERIFY(releaseSignCommand(key, folder.filePath(QStringLiteral("update.zip")), QStringLiteral("1.0b"),
                                   out, err) != 0);
        err.flush();
        QVERIFY2(diagnostics.contains(QStringLiteral("no version number")), qPrintable(diagnostics));
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("update.zip.sig"))));
    }
};

QTEST_GUILESS_MAIN(TestReleaseKeys)
#include "tst_release_keys.moc"
