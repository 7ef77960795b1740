// The updater against a real FTP server, real archives and a real program folder.
#include "UpdateFixtures.h"
#include "support/TestSupport.h"

#include "app/AppInfo.h"
#include "app/ErrorReport.h"
#include "app/uDM.h"
#include "update/HWarning.h"
#include "update/IniFile.h"
#include "update/ReleaseInstaller.h"
#include "update/ReleaseSigning.h"
#include "update/UpdateAction.h"
#include "update/uAutoUpdate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QUuid>

#include <memory>

namespace {

const QString kUpdated =
    QStringLiteral("Sistema atualizado com sucesso!\nSistema será fechado para atualização.");
const QString kUpToDate = QStringLiteral("O sistema está na ultima versão!");
const QString kConnectionFailed = QStringLiteral("Falha na conexão com o servidor de atualização: ");
const QString kDownloadFailed = QStringLiteral("Erro ao baixar a atualização: ");
const QByteArray kOldProgram = "old program bytes";
const QByteArray kNewProgram = "new program bytes, version two";

enum class Outcome
{
    Returned,
    SilentAbort,
    Error,
};

struct RunResult
{
    Outcome outcome = Outcome::Returned;
    QString error;
};

} // namespace

class TestAutoUpdate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void installsNewerRelease();
    void installDecision_data();
    void installDecision();
    void renamedExecutableGetsNewOneBeside();
    void missingServerVersionFileEndsWithErrorReport();
    void refusedLoginRecordsOffAndTerminates();
    void requiredTlsRefusesPlainServer();
    void incompleteDownloadIsRefused_data();
    void incompleteDownloadIsRefused();
    void corruptCrcIsRefused();
    void escapingEntriesAreRefused_data();
    void escapingEntriesAreRefused();
    void failedMoveIsPutBack();
    void pinnedKeySignature_data();
    void pinnedKeySignature();

private:
    QString app(const QString& name) const { return m_app->filePath(name); }
    QString srv(const QString& name) const
    {
        return m_server->filePath(QStringLiteral("autoupdate/") + name);
    }
    void publish(const QString& version, const QList<ZipEntry>& entries);
    RunResult run(quint16 port, const QString& password = FtpTestServer::password(),
                  const QString& key = QString(), bool tlsRequired = false);
    void verifyNothingInstalled();

    std::unique_ptr<QTemporaryDir> m_app;
    std::unique_ptr<QTemporaryDir> m_server;
    std::unique_ptr<FtpTestServer> m_ftp;
    std::unique_ptr<ModalWatcher> m_watcher;
};

void TestAutoUpdate::init()
{
    m_app = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<QTemporaryDir>();
    QVERIFY(m_app->isValid() && m_server->isValid());
    QVERIFY(QDir(m_server->path()).mkpath(QStringLiteral("autoupdate")));
    setProgramFolderOverride(m_app->path());
    writeFile(app(updateExecutableName()), kOldProgram);
    writeFile(app(QStringLiteral("versionLocal.ini")), "[version]\r\nnumber=1.0.9\r\n");
    m_ftp = std::make_unique<FtpTestServer>(m_server->path());
    QVERIFY2(m_ftp->isRunning(), qPrintable(m_ftp->errorText()));
    m_watcher = std::make_unique<ModalWatcher>();
}

void TestAutoUpdate::cleanup()
{
    m_watcher.reset();
    m_ftp.reset();
    setProgramFolderOverride(QString());
    m_app.reset();
    m_server.reset();
}

void TestAutoUpdate::publish(const QString& version, const QList<ZipEntry>& entries)
{
    writeFile(srv(QStringLiteral("versionFTP.ini")), "[version]\nnumber=" + version.toUtf8() + "\n");
    writeZip(srv(QStringLiteral("update.zip")), entries);
}

RunResult TestAutoUpdate::run(quint16 port, const QString& password, const QString& key, bool tlsRequired)
{
    TAutoUpdate update(nullptr);
    update.SetUsername(FtpTestServer::userName());
    update.SetPassword(password);
    update.SetHost(QStringLiteral("127.0.0.1"));
    update.SetPort(port);
    update.SetTimeoutSeconds(10);
    update.SetTlsRequired(tlsRequired);
    update.SetReleasePublicKey(key);
    RunResult result;
    try {
        update.Execute();
    } catch (const SilentAbort&) {
        result.outcome = Outcome::SilentAbort;
    } catch (const AppError& error) {
        result.outcome = Outcome::Error;
        result.error = error.message();
    }
    return result;
}

// The program folder as init() left it: old executable, old version, no backup.
void TestAutoUpdate::verifyNothingInstalled()
{
    QCOMPARE(readFile(app(updateExecutableName())), kOldProgram);
    QVERIFY(!QFileInfo::exists(app(updateBackupName())));
    QCOMPARE(IniFile(app(QStringLiteral("versionLocal.ini")))
                 .ReadString(QStringLiteral("version"), QStringLiteral("number"), QString()),
             QStringLiteral("1.0.9"));
    QVERIFY(!QFileInfo::exists(app(ReleaseInstaller::stagingFolderName())));
}

void TestAutoUpdate::installsNewerRelease()
{
    // Leftovers of an earlier run, and a local file written with other letter case.
    writeFile(app(QStringLiteral("versionLocal.ini")), "; installed\r\n[Version]\r\nNUMBER = 1.0.9\r\n");
    writeFile(app(QStringLiteral("update.zip")), "stale archive");
    writeFile(app(QStringLiteral("versionFTP.ini")), "[version]\nnumber=0.0.1\n");
    writeFile(app(updateBackupName()), "older backup");
    writeFile(app(ReleaseInstaller::stagingFolderName() + QStringLiteral("/new/junk.txt")), "junk");
    writeFile(app(QStringLiteral("lib/a.txt")), "old a");
    writeFile(app(QStringLiteral("keep.txt")), "not in the release");

    publish(QStringLiteral("1.0.10"), {{updateExecutableName(), kNewProgram},
                                       {QStringLiteral("lib/a.txt"), "new a"},
                                       {QStringLiteral("lib\\deep\\b.txt"), QByteArray(200000, 'b')},
                                       {QStringLiteral("docs/"), {}, 0, true},
                                       {QStringLiteral("tools/run.sh"), "#!/bin/sh\n", 0100750}});

    const RunResult result = run(m_ftp->port());
    QCOMPARE(int(result.outcome), int(Outcome::Returned));
    QCOMPARE(m_watcher->texts(), QStringList{kUpdated});

    QCOMPARE(readFile(app(updateExecutableName())), kNewProgram);
    QVERIFY(QFileInfo(app(updateExecutableName())).permissions() & QFileDevice::ExeOwner);
    QCOMPARE(readFile(app(updateBackupName())), kOldProgram);
    QCOMPARE(readFile(app(QStringLiteral("lib/a.txt"))), QByteArray("new a"));
    QCOMPARE(readFile(app(QStringLiteral("lib/deep/b.txt"))), QByteArray(200000, 'b'));
    QVERIFY(QFileInfo(app(QStringLiteral("docs"))).isDir());
    QCOMPARE(QFileInfo(app(QStringLiteral("tools/run.sh"))).permissions() & 0x7777,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                 QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser |
                 QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    QCOMPARE(readFile(app(QStringLiteral("keep.txt"))), QByteArray("not in the release"));
    QCOMPARE(readFile(app(QStringLiteral("update.zip"))), readFile(srv(QStringLiteral("update.zip"))));
    QCOMPARE(readFile(app(QStringLiteral("versionFTP.ini"))),
             readFile(srv(QStringLiteral("versionFTP.ini"))));
    QVERIFY(!QFileInfo::exists(app(ReleaseInstaller::stagingFolderName())));

    // The server's text as published, and the rest of the local file kept.
    const QByteArray local = readFile(app(QStringLiteral("versionLocal.ini")));
    QVERIFY2(local.contains("NUMBER=1.0.10"), local.constData());
    QVERIFY(local.contains("; installed"));
    QCOMPARE(IniFile(app(QStringLiteral("versionLocal.ini")))
                 .ReadString(QStringLiteral("version"), QStringLiteral("number"), QString()),
             QStringLiteral("1.0.10"));
}

void TestAutoUpdate::installDecision_data()
{
    QTest::addColumn<QString>("local"); // "<none>": no local file
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("installs");

    QTest::newRow("no local file") << "<none>"
                                   << "0.0.1" << true;
    QTest::newRow("1.0.10 over 1.0.9") << "1.0.9"
                                       << "1.0.10" << true;
    QTest::newRow("1.1.0 over 1.0.10") << "1.0.10"
                                       << "1.1.0" << true;
    QTest::newRow("40.0.0.0 over 1.0.0") << "1.0.0"
                                         << "40.0.0.0" << true;
    QTest::newRow("equal") << "1.0.12"
                           << "1.0.12" << false;
    QTest::newRow("equal, other spelling") << "1.0"
                                           << "1.0.0" << false;
    QTest::newRow("older 1.0.10 under 1.1.0") << "1.1.0"
                                              << "1.0.10" << false;
    QTest::newRow("older 1.0.9 under 1.0.10") << "1.0.10"
                                              << "1.0.9" << false;
    QTest::newRow("server not numeric") << "0"
                                        << "1.0b" << false;
    QTest::newRow("server empty, no local file") << "<none>"
                                                 << "" << false;
}

void TestAutoUpdate::installDecision()
{
    QFETCH(QString, local);
    QFETCH(QString, server);
    QFETCH(bool, installs);

    if (local == QLatin1String("<none>"))
        QFile::remove(app(QStringLiteral("versionLocal.ini")));
    else
        writeFile(app(QStringLiteral("versionLocal.ini")), "[version]\nnumber=" + local.toUtf8() + "\n");
    const QByteArray localBefore = readFile(app(QStringLiteral("versionLocal.ini")));
    publish(server, {{updateExecutableName(), kNewProgram}});

    const RunResult result = run(m_ftp->port());
    QCOMPARE(int(result.outcome), int(Outcome::Returned));
    QCOMPARE(m_watcher->texts(), QStringList{installs ? kUpdated : kUpToDate});
    QCOMPARE(readFile(app(updateExecutableName())), installs ? kNewProgram : kOldProgram);
    QCOMPARE(readFile(app(QStringLiteral("versionFTP.ini"))),
             readFile(srv(QStringLiteral("versionFTP.ini"))));
    if (installs) {
        QCOMPARE(IniFile(app(QStringLiteral("versionLocal.ini")))
                     .ReadString(QStringLiteral("version"), QStringLiteral("number"), QString()),
                 server);
    } else {
        QCOMPARE(readFile(app(QStringLiteral("versionLocal.ini"))), localBefore);
        QVERIFY(!QFileInfo::exists(app(QStringLiteral("update.zip"))));
        QVERIFY(!QFileInfo::exists(app(updateBackupName())));
    }
}

void TestAutoUpdate::renamedExecutableGetsNewOneBeside()
{
    QVERIFY(QFile::rename(app(updateExecutableName()), app(QStringLiteral("MeuQuimbelo"))));
    publish(QStringLiteral("1.0.10"), {{updateExecutableName(), kNewProgram}});

    QCOMPARE(int(run(m_ftp->port()).outcome), int(Outcome::Returned));
    QCOMPARE(m_watcher->texts(), QStringList{kUpdated});
    QCOMPARE(readFile(app(updateExecutableName())), kNewProgram);
    QCOMPARE(readFile(app(QStringLiteral("MeuQuimbelo"))), kOldProgram);
    QVERIFY(!QFileInfo::exists(app(updateBackupName())));
}

void TestAutoUpdate::missingServerVersionFileEndsWithErrorReport()
{
    // Through the menu action: the error leaves the run, the notice goes away, nothing is recorded
    // and the program stays.
    TestDatabase db;
    TDM dm(db.settings());
    dm.DataModuleCreate();
    DM = &dm;
    db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@taruvi.test"), QStringLiteral("pw"),
                    QStringLiteral("U"), QStringLiteral("OFF"));
    QVERIFY(dm.LogarUsuario(QStringLiteral("ana@taruvi.test"), QStringLiteral("pw")));
    const int rowsBefore = db.scalar(QStringLiteral("SELECT COUNT(*) FROM WHATS_LOG")).toInt();
    QStringList reports;
    setErrorReportObserver([&reports](const QString& text) { reports << text; });
    resetTerminateRequest();

    UpdateSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = m_ftp->port();
    settings.userName = FtpTestServer::userName();
    settings.password = FtpTestServer::password();
    settings.timeoutSeconds = 10;
    QWidget mainWindow;
    const bool finished = guarded([&] { runUpdateFromMenu(&mainWindow, settings); });

    setErrorReportObserver({});
    DM = nullptr;
    QVERIFY(!finished);
    QCOMPARE(reports.size(), 1);
    QVERIFY2(!reports.first().isEmpty(), "the report carries the client's message");
    QVERIFY(!reports.first().contains(FtpTestServer::password()));
    QVERIFY(!terminateRequested());
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM WHATS_LOG")).toInt(), rowsBefore);
    QCOMPARE(db.scalar(QStringLiteral("SELECT STATUS FROM WHATS_ATENDENTES")).toString(),
             QStringLiteral("ON"));
    QVERIFY(HWarningForm && !HWarningForm->isVisible());
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(mainWindow.findChildren<TAutoUpdate*>().isEmpty());
    QVERIFY(!QFileInfo::exists(app(QStringLiteral("versionFTP.ini"))));
    verifyNothingInstalled();
    // Only the standard report: the updater showed no box of its own.
    QVERIFY(m_watcher->texts().size() == 1);
}

void TestAutoUpdate::refusedLoginRecordsOffAndTerminates()
{
    TestDatabase db;
    TDM dm(db.settings());
    dm.DataModuleCreate();
    DM = &dm;
    const qint64 id =
        db.addAttendant(QStringLiteral("Bia"), QStringLiteral("bia@taruvi.test"), QStringLiteral("pw"));
    QVERIFY(dm.LogarUsuario(QStringLiteral("bia@taruvi.test"), QStringLiteral("pw")));
    resetTerminateRequest();

    UpdateSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = m_ftp->port();
    settings.userName = FtpTestServer::userName();
    settings.password = QStringLiteral("Errada;Senha!Aqui");
    settings.timeoutSeconds = 10;
    QWidget mainWindow;
    const bool finished = guarded([&] { runUpdateFromMenu(&mainWindow, settings); });
    DM = nullptr;

    QVERIFY(finished);
    QCOMPARE(m_watcher->texts().size(), 1);
    const QString text = m_watcher->texts().first();
    QVERIFY2(text.startsWith(kConnectionFailed) && text.size() > kConnectionFailed.size(), qPrintable(text));
    QVERIFY(!text.contains(settings.password));
    QVERIFY(terminateRequested());
    resetTerminateRequest();
    QCOMPARE(dm.FStatusUser, QStringLiteral("OFF"));
    const auto log =
        db.rows(QStringLiteral("SELECT TRIM(STATUS) FROM WHATS_LOG WHERE IDATENDENTE = ? ORDER BY ID"), {id});
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.last().first().toString(), QStringLiteral("OFF"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT STATUS FROM WHATS_ATENDENTES WHERE id = ?"), {id}).toString(),
             QStringLiteral("OFF"));
    // Terminating frees the notice along with the other windows.
    QVERIFY(!HWarningForm || !HWarningForm->isVisible());
    QVERIFY(!QGuiApplication::overrideCursor());
    verifyNothingInstalled();
}

void TestAutoUpdate::requiredTlsRefusesPlainServer()
{
    publish(QStringLiteral("1.0.10"), {{updateExecutableName(), kNewProgram}});
    const RunResult result = run(m_ftp->port(), FtpTestServer::password(), QString(), true);
    QCOMPARE(int(result.outcome), int(Outcome::Returned));
    QCOMPARE(m_watcher->texts().size(), 1);
    QVERIFY2(m_watcher->texts().first().startsWith(kConnectionFailed),
             qPrintable(m_watcher->texts().first()));
    verifyNothingInstalled();
}

void TestAutoUpdate::incompleteDownloadIsRefused_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("data connection cut") << "--cut";
    QTest::newRow("SIZE larger than the file") << "--size";
}

void TestAutoUpdate::incompleteDownloadIsRefused()
{
    QFETCH(QString, option);
    QList<ZipEntry> entries{{updateExecutableName(), kNewProgram}};
    for (int i = 0; i < 20; ++i)
        entries << ZipEntry{QStringLiteral("data/%1.bin").arg(i),
                            QUuid::createUuid().toByteArray().repeated(500), 0, false, true};
    publish(QStringLiteral("1.0.10"), entries);
    const qint64 size = QFileInfo(srv(QStringLiteral("update.zip"))).size();
    const QString argument = option == QLatin1String("--cut")
                                 ? QStringLiteral("autoupdate/update.zip=%1").arg(size / 2)
                                 : QStringLiteral("autoupdate/update.zip=%1").arg(size + 100);
    m_ftp = std::make_unique<FtpTestServer>(m_server->path(), QStringList{option, argument});
    QVERIFY2(m_ftp->isRunning(), qPrintable(m_ftp->errorText()));

    const RunResult result = run(m_ftp->port());
    QCOMPARE(int(result.outcome), int(Outcome::SilentAbort));
    QCOMPARE(m_watcher->texts().size(), 1);
    QVERIFY2(m_watcher->texts().first().startsWith(kDownloadFailed), qPrintable(m_watcher->texts().first()));
    verifyNothingInstalled();
    QVERIFY(!QFileInfo::exists(app(QStringLiteral("data"))));
}

void TestAutoUpdate::corruptCrcIsRefused()
{
    const QByteArray payload = QByteArray("PAYLOAD-MARKER-") + QByteArray(5000, 'x');
    publish(QStringLiteral("1.0.10"),
            {{updateExecutableName(), kNewProgram}, {QStringLiteral("lib/a.txt"), payload, 0, false, true}});
    QByteArray zip = readFile(srv(QStringLiteral("update.zip")));
    const qsizetype at = zip.indexOf("PAYLOAD-MARKER-");
    QVERIFY(at > 0);
    zip[at + 100] = 'y'; // same size, wrong CRC
    writeFile(srv(QStringLiteral("update.zip")), zip);

    const RunResult result = run(m_ftp->port());
    QCOMPARE(int(result.outcome), int(Outcome::SilentAbort));
    QCOMPARE(m_watcher->texts().size(), 1);
    QVERIFY2(m_watcher->texts().first().startsWith(kDownloadFailed), qPrintable(m_watcher->texts().first()));
    verifyNothingInstalled();
    QVERIFY(!QFileInfo::exists(app(QStringLiteral("lib"))));
}

void TestAutoUpdate::escapingEntriesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint32>("mode");
    const QString evil = QStringLiteral("evil-%1.txt").arg(QUuid::createUuid().toString(QUuid::Id128));
    QTest::newRow("parent") << QStringLiteral("../") + evil << 0u;
    QTest::newRow("parent after a folder") << QStringLiteral("lib/../../") + evil << 0u;
    QTest::newRow("backslashes") << QStringLiteral("lib\\..\\..\\") + evil << 0u;
    QTest::newRow("absolute") << QStringLiteral("/tmp/") + evil << 0u;
    QTest::newRow("drive letter") << QStringLiteral("C:/") + evil << 0u;
    QTest::newRow("drive-relative") << QStringLiteral("C:") + evil << 0u;
    QTest::newRow("symbolic link") << QStringLiteral("link") << 0120777u;
}

void TestAutoUpdate::escapingEntriesAreRefused()
{
    QFETCH(QString, name);
    QFETCH(quint32, mode);
    publish(
        QStringLiteral("1.0.10"),
        {{updateExecutableName(), kNewProgram}, {name, "/etc/passwd", mode}, {QStringLiteral("z.txt"), "z"}});

    const RunResult result = run(m_ftp->port());
    QCOMPARE(int(result.outcome), int(Outcome::SilentAbort));
    QCOMPARE(m_watcher->texts().size(), 1);
    QVERIFY2(m_watcher->texts().first().startsWith(kDownloadFailed), qPrintable(m_watcher->texts().first()));
    verifyNothingInstalled();
    const QString leaf = QFileInfo(QString(name).replace(u'\\', u'/')).fileName();
    QVERIFY(!QFileInfo::exists(QDir(m_app->path()).filePath(QStringLiteral("../") + leaf)));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/") + leaf));
    QVERIFY(!QFileInfo::exists(app(QStringLiteral("z.txt"))));
}

void TestAutoUpdate::failedMoveIsPutBack()
{
    // "data" is a folder with content here and a file in the release: it cannot be replaced, and it
    // comes last, after the executable and other files have been moved.
    writeFile(app(QStringLiteral("lib/a.txt")), "old a");
    writeFile(app(QStringLiteral("data/inside.txt")), "inside");
    writeFile(app(updateBackupName()), "older backup");
    publish(QStringLiteral("1.0.10"), {{updateExecutableName(), kNewProgram},
                                       {QStringLiteral("lib/a.txt"), "new a"},
                                       {QStringLiteral("fresh/deep/c.txt"), "c"},
                                       {QStringLiteral("data"), "a file now"}});

    const RunResult result = run(m_ftp->port());
    QCOMPARE(int(result.outcome), int(Outcome::Error));
    QVERIFY2(result.error.contains(QStringLiteral("data")), qPrintable(result.error));
    QVERIFY(m_watcher->texts().isEmpty());

    QCOMPARE(readFile(app(updateExecutableName())), kOldProgram);
    QCOMPARE(readFile(app(QStringLiteral("lib/a.txt"))), QByteArray("old a"));
    QCOMPARE(readFile(app(QStringLiteral("data/inside.txt"))), QByteArray("inside"));
    QVERIFY(!QFileInfo::exists(app(QStringLiteral("fresh"))));
    QVERIFY(!QFileInfo::exists(app(updateBackupName()))); // the older backup was deleted first
    QCOMPARE(IniFile(app(QStringLiteral("versionLocal.ini")))
                 .ReadString(QStringLiteral("version"), QStringLiteral("number"), QString()),
             QStringLiteral("1.0.9"));
    QVERIFY(!QFileInfo::exists(app(ReleaseInstaller::stagingFolderName())));
}

void TestAutoUpdate::pinnedKeySignature_data()
{
    QTest::addColumn<QString>("signature"); // "valid", "other key", "tampered archive", "missing"
    QTest::addColumn<bool>("installs");
    QTest::newRow("valid") << "valid" << true;
    QTest::newRow("signed with another key") << "other key" << false;
    QTest::newRow("archive changed after signing") << "tampered archive" << false;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("garbage") << "garbage" << false;
}

void TestAutoUpdate::pinnedKeySignature()
{
    QFETCH(QString, signature);
    QFETCH(bool, installs);

    QTemporaryDir keys;
    QString publicKey, otherPublicKey, diagnostics;
    {
        QTextStream out(&publicKey), err(&diagnostics);
        QCOMPARE(releaseKeygenCommand(keys.filePath(QStringLiteral("release.key")), out, err), 0);
    }
    {
        QTextStream out(&otherPublicKey), err(&diagnostics);
        QCOMPARE(releaseKeygenCommand(keys.filePath(QStringLiteral("other.key")), out, err), 0);
    }
    publicKey = publicKey.trimmed();
    QCOMPARE(publicKey.size(), 64);
    QVERIFY(
        QFileInfo(keys.filePath(QStringLiteral("release.key"))).permissions() ==
        (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser));

    publish(QStringLiteral("1.0.10"), {{updateExecutableName(), kNewProgram}});
    const QString zip = srv(QStringLiteral("update.zip"));
    QString printed;
    QTextStream out(&printed), err(&diagnostics);
    if (signature == QLatin1String("valid") || signature == QLatin1String("tampered archive"))
        QCOMPARE(releaseSignCommand(keys.filePath(QStringLiteral("release.key")), zip, out, err), 0);
    else if (signature == QLatin1String("other key"))
        QCOMPARE(releaseSignCommand(keys.filePath(QStringLiteral("other.key")), zip, out, err), 0);
    else if (signature == QLatin1String("garbage"))
        writeFile(zip + QStringLiteral(".sig"), "not a signature");
    if (signature == QLatin1String("tampered archive"))
        publish(QStringLiteral("1.0.10"), {{updateExecutableName(), kNewProgram + "!"}});

    const RunResult result = run(m_ftp->port(), FtpTestServer::password(), publicKey);
    QCOMPARE(int(result.outcome), int(installs ? Outcome::Returned : Outcome::SilentAbort));
    QCOMPARE(m_watcher->texts().size(), 1);
    if (installs) {
        QCOMPARE(m_watcher->texts().first(), kUpdated);
        QCOMPARE(readFile(app(updateExecutableName())), kNewProgram);
    } else {
        QVERIFY2(m_watcher->texts().first().startsWith(kDownloadFailed),
                 qPrintable(m_watcher->texts().first()));
        verifyNothingInstalled();
    }
}

QTEST_MAIN(TestAutoUpdate)
#include "tst_autoupdate.moc"
