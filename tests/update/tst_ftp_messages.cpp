// The updater's own failures, as the attendant reads them: in Portuguese, with the server's words
// after them where they help, against a real FTP server (or a port where nothing, or nobody useful,
// listens).
#include "UpdateFixtures.h"
#include "support/TestSupport.h"

#include "app/common/AppInfo.h"
#include "app/common/Errors.h"
#include "update/FtpClient.h"
#include "update/uAutoUpdate.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Runs the updater once per data row against a failure scenario, then checks the outcome kind and
// that the message starts with the expected prefix and holds each expected piece.
class TestFtpMessages : public QObject
{
    Q_OBJECT

private slots:
    // Each row gets fresh folders: the app folder holds the local version 1.0.9 and the server
    // folder offers 1.0.10, so the run goes on past the version check unless a scenario stops it
    // earlier.
    void init()
    {
        m_app = std::make_unique<QTemporaryDir>();
        m_server = std::make_unique<QTemporaryDir>();
        QVERIFY(m_app->isValid() && m_server->isValid());
        // Points the updater's program folder at the temporary app folder; cleanup() clears it
        // again so later rows don't inherit it.
        setProgramFolderOverride(m_app->path());
        writeFile(m_app->filePath(QStringLiteral("versionLocal.ini")), "[version]\nnumber=1.0.9\n");
        writeFile(m_server->filePath(QStringLiteral("autoupdate/versionFTP.ini")),
                  "[version]\nnumber=1.0.10\n");
        // Created after the files exist and before any run, so every modal box a run might show is
        // captured for the check after Execute().
        m_watcher = std::make_unique<ModalWatcher>();
    }

    void cleanup()
    {
        // The watcher goes first, before the folder override is cleared.
        m_watcher.reset();
        setProgramFolderOverride(QString());
    }

    void failuresReadInPortuguese_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("shown");   // the start of the box, or of the error report
        QTest::addColumn<QStringList>("has"); // pieces the text must hold

        const QString connection = QStringLiteral("Falha na conexão com o servidor de atualização: ");
        const QString download = QStringLiteral("Erro ao baixar a atualização: ");
        QTest::newRow("refused login")
            << "wrong password" << connection
            << QStringList{QStringLiteral("recusou o usuário ou a senha"), QStringLiteral("(530 ")};
        QTest::newRow("nothing listens")
            << "closed port" << connection << QStringList{QStringLiteral("não aceitou a conexão")};
        QTest::newRow("server never answers")
            << "silent" << connection << QStringList{QStringLiteral("não respondeu em 2 segundos")};
        // An empty prefix matches any message through startsWith(), and it also selects
        // Kind::Failed when the expected kind is chosen below.
        QTest::newRow("version file missing on the server")
            << "no version file" << QString()
            << QStringList{QStringLiteral("o arquivo autoupdate/versionFTP.ini não existe no servidor"),
                           QStringLiteral("(550 ")};
        QTest::newRow("archive missing on the server")
            << "no archive" << download
            << QStringList{QStringLiteral("não informou o tamanho do arquivo de atualização")};
        QTest::newRow("signature missing on the server")
            << "no signature" << download
            << QStringList{
                   QStringLiteral("a atualização publicada não está assinada, e este console só "
                                  "aceita atualizações assinadas (o arquivo autoupdate/update.zip.sig "
                                  "não existe no servidor (550 ")};
    }

    void failuresReadInPortuguese()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, shown);
        QFETCH(QStringList, has);

        // Every scenario except "no archive" publishes an archive, so each failure has one cause;
        // "no version file" then deletes the version file that init() wrote.
        if (scenario != QLatin1String("no archive"))
            writeZip(m_server->filePath(QStringLiteral("autoupdate/update.zip")),
                     {{updateExecutableName(), "new program"}});
        if (scenario == QLatin1String("no version file"))
            QFile::remove(m_server->filePath(QStringLiteral("autoupdate/versionFTP.ini")));

        std::unique_ptr<FtpTestServer> ftp;
        QTcpServer silent; // accepts connections and never says a word
        quint16 port = 0;
        // Listening once is only a way to get a free local port; closing it right away leaves
        // nothing listening there, so the connection is refused.
        if (scenario == QLatin1String("closed port")) {
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            port = silent.serverPort();
            silent.close();
        } else if (scenario == QLatin1String("silent")) {
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            port = silent.serverPort();
        } else {
            // Every other scenario talks to a real FTP server serving the server folder; if it
            // fails to start, the row stops with the server's own error text.
            ftp = std::make_unique<FtpTestServer>(m_server->path());
            QVERIFY2(ftp->isRunning(), qPrintable(ftp->errorText()));
            port = ftp->port();
        }

        TAutoUpdate update(nullptr);
        update.SetUsername(FtpTestServer::userName());
        // The wrong password has characters of its own, so a leak of either password can be
        // checked at the end.
        update.SetPassword(scenario == QLatin1String("wrong password") ? QStringLiteral("Outra;Senha!")
                                                                       : FtpTestServer::password());
        update.SetHost(QStringLiteral("127.0.0.1"));
        update.SetPort(port);
        // This value must match the "2 segundos" expected in the "silent" row.
        update.SetTimeoutSeconds(2);
        // A key of any kind makes the signature necessary; this one never verifies anything.
        update.SetReleasePublicKey(scenario == QLatin1String("no signature") ? QString(64, u'a') : QString());
        const UpdateOutcome outcome = update.Execute();
        // Failures come back in the outcome rather than as modal boxes, so no box text may have
        // been captured.
        QVERIFY(m_watcher->texts().isEmpty());
        // A box for the connection and the download; the standard error report for the rest.
        const UpdateOutcome::Kind kind =
            shown.isEmpty() ? UpdateOutcome::Kind::Failed
            : scenario == QLatin1String("no archive") || scenario == QLatin1String("no signature")
                ? UpdateOutcome::Kind::Refused
                : UpdateOutcome::Kind::ConnectionFailed;
        // The enum values are compared as ints, so QCOMPARE needs no printer for the enum class.
        QCOMPARE(int(outcome.kind), int(kind));
        const QString text = outcome.message;
        QVERIFY2(text.startsWith(shown), qPrintable(text));
        for (const QString& piece : has)
            QVERIFY2(text.contains(piece), qPrintable(piece + QStringLiteral(" not in: ") + text));
        // Neither the wrong password nor the real one may appear in the message shown to the
        // attendant.
        QVERIFY(!text.contains(QStringLiteral("Outra;Senha!")));
        QVERIFY(!text.contains(FtpTestServer::password()));
    }

private:
    std::unique_ptr<QTemporaryDir> m_app;
    std::unique_ptr<QTemporaryDir> m_server;
    std::unique_ptr<ModalWatcher> m_watcher;
};

QTEST_MAIN(TestFtpMessages)
#include "tst_ftp_messages.moc"
