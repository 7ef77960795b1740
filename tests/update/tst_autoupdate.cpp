// The updater against a real FTP server, real archives and a real program folder: the release
// checks' verdicts on their own, and the outcome of whole runs.
#include "ReleaseKeyCommands.h"
#include "UpdateFixtures.h"
#include "support/TestSupport.h"

#include "app/common/AppInfo.h"
#include "app/common/ErrorReport.h"
#include "app/uDM.h"
#include "update/HWarning.h"
#include "update/IniFile.h"
#include "update/ReleaseInstaller.h"
#include "update/ReleaseVerifier.h"
#include "update/UpdateAction.h"
#include "update/uAutoUpdate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QUuid>

#include <algorithm>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The message of a successful install; the \r between its two sentences is part of the text
// compared.
const QString kUpdated =
    QStringLiteral("Sistema atualizado com sucesso!\rSistema será fechado para atualização.");
// The message when the server's version is not newer, and also when it is not a version at all.
const QString kUpToDate = QStringLiteral("O sistema está na ultima versão!");
// The prefix of every connection failure; the cause follows it, and the tests check that the
// password never appears there.
const QString kConnectionFailed = QStringLiteral("Falha na conexão com o servidor de atualização: ");
// The prefix of every refusal of a release once it has been fetched; the reason follows it.
const QString kDownloadFailed = QStringLiteral("Erro ao baixar a atualização: ");
// Program-looking bytes, so that the installer's check that the release's executable is a program
// passes; the tags tell the old and new programs apart.
const QByteArray kOldProgram = programBytes("old program bytes");
const QByteArray kNewProgram = programBytes("new program bytes, version two");

using Kind = UpdateOutcome::Kind;

} // namespace

// Every test starts from init: a fresh program folder holding the old program at version 1.0.9, a
// fresh server folder with an empty autoupdate folder, an FTP server publishing it, and a watcher
// of boxes. cleanup takes all of these down again.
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
    void refusedReleaseLeavesNothingBehind_data();
    void refusedReleaseLeavesNothingBehind();
    void announcedSizeVerdict_data();
    void announcedSizeVerdict();
    void arrivalVerdict_data();
    void arrivalVerdict();
    void signatureVerdict_data();
    void signatureVerdict();
    void refusedArchiveLeavesFolderUntouched_data();
    void refusedArchiveLeavesFolderUntouched();
    void installedModesNeverLetOthersWrite();
    void entryCountIsReadFirst();
    void declaredSizesThatWrapRoundAreRefused();
    void boundedDownloads_data();
    void boundedDownloads();
    void tls_data();
    void tls();
    void pinnedKeySignature_data();
    void pinnedKeySignature();

private:
    QString app(const QString& name) const { return m_app->filePath(name); }
    // Files published by the FTP server live under autoupdate/, where the updater looks for the
    // version file and the archive.
    QString srv(const QString& name) const
    {
        return m_server->filePath(QStringLiteral("autoupdate/") + name);
    }
    void publish(const QString& version, const QList<ZipEntry>& entries);
    // One run of the updater; it shows nothing, whatever its outcome.
    UpdateOutcome run(quint16 port, const QString& password = FtpTestServer::password(),
                      const QString& key = QString(), bool tlsRequired = false,
                      const UpdateSettings& limits = UpdateSettings(), int timeoutSeconds = 10);
    void verifyNothingInstalled();
    void runRefusingDownload();
    // The checks as a run sets them up, from the settings in the program folder's Quimbelo.ini.
    ReleaseVerifier verifier(const UpdateSettings& limits = UpdateSettings()) const;
    // A pair of release keys made with the admin tool's own command: the public one, in hex.
    QString makeKey(const QString& file) const;
    // What the menu's update run is given to reach the test server with `password`.
    AppSettings menuSettings(const QString& password) const;
    // The program folder but for the fresh copy of the server's version file every run leaves.
    QMap<QString, QByteArray> snapshot() const
    {
        return folderSnapshot(m_app->path(), {QStringLiteral("versionFTP.ini")});
    }

    // Temporary folders are deleted with their contents when reset, which is why cleanup orders
    // the resets.
    std::unique_ptr<QTemporaryDir> m_app;
    std::unique_ptr<QTemporaryDir> m_server;
    std::unique_ptr<FtpTestServer> m_ftp;
    // Collects the text of each box shown during a test; texts() proves that a run showed nothing,
    // or exactly one box.
    std::unique_ptr<ModalWatcher> m_watcher;
    QString m_databaseFile; // the embedded database the console's settings name, for run()
};

void TestAutoUpdate::init()
{
    // Fresh folders per test, so no file from an earlier test can decide the outcome of this one.
    m_app = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<QTemporaryDir>();
    QVERIFY(m_app->isValid() && m_server->isValid());
    QVERIFY(QDir(m_server->path()).mkpath(QStringLiteral("autoupdate")));
    // The code under test takes this folder as its program folder until cleanup clears the
    // override.
    setProgramFolderOverride(m_app->path());
    writeFile(app(updateExecutableName()), kOldProgram);
    // Version 1.0.9, written with CRLF lines, is the baseline that verifyNothingInstalled checks
    // for.
    writeFile(app(QStringLiteral("versionLocal.ini")), "[version]\r\nnumber=1.0.9\r\n");
    // Tests that need server options replace m_ftp; the replacement destroys this server, which
    // kills its process.
    m_ftp = std::make_unique<FtpTestServer>(m_server->path());
    QVERIFY2(m_ftp->isRunning(), qPrintable(m_ftp->errorText()));
    m_watcher = std::make_unique<ModalWatcher>();
}

// The server stops before the folder it serves is removed, and the override is cleared before the
// program folder goes, so nothing later reads a deleted path.
void TestAutoUpdate::cleanup()
{
    m_watcher.reset();
    m_ftp.reset();
    m_databaseFile.clear();
    setProgramFolderOverride(QString());
    m_app.reset();
    m_server.reset();
}

void TestAutoUpdate::publish(const QString& version, const QList<ZipEntry>& entries)
{
    // The server's version file uses LF lines only, and the archive goes to update.zip beside it;
    // publishing again replaces both.
    writeFile(srv(QStringLiteral("versionFTP.ini")), "[version]\nnumber=" + version.toUtf8() + "\n");
    writeZip(srv(QStringLiteral("update.zip")), entries);
}

UpdateOutcome TestAutoUpdate::run(quint16 port, const QString& password, const QString& key, bool tlsRequired,
                                  const UpdateSettings& limits, int timeoutSeconds)
{
    // Every setting is given explicitly, so a run depends only on these arguments and on
    // m_databaseFile.
    TAutoUpdate update(nullptr);
    update.SetLimits(limits);
    update.SetUsername(FtpTestServer::userName());
    update.SetPassword(password);
    update.SetHost(QStringLiteral("127.0.0.1"));
    update.SetPort(port);
    update.SetTimeoutSeconds(timeoutSeconds);
    update.SetTlsRequired(tlsRequired);
    update.SetReleasePublicKey(key);
    update.SetDatabaseFile(m_databaseFile);
    return update.Execute();
}

ReleaseVerifier TestAutoUpdate::verifier(const UpdateSettings& limits) const
{
    // The program folder's own settings are loaded as the program loads them, so a database they
    // name becomes a reserved name too.
    const AppSettings settings = AppSettings::load(app(QStringLiteral("Quimbelo.ini")), m_app->path());
    ReleaseVerifier checks(m_app->path());
    // Limits of zero or below are raised to 1 MiB and one entry; for example, maxSizeMiB 2 gives 2
    // * 1024 * 1024 = 2097152 bytes, the ceiling quoted in announcedSizeVerdict.
    checks.setMaxBytes(std::max<qint64>(limits.maxSizeMiB, 1) * 1024 * 1024);
    checks.setMaxEntries(std::max(limits.maxFiles, 1));
    checks.setReservedNames(reservedReleaseNames(m_app->path(), settings.database.sqliteFile));
    return checks;
}

QString TestAutoUpdate::makeKey(const QString& file) const
{
    QString publicKey, diagnostics;
    QTextStream out(&publicKey), err(&diagnostics);
    // A failed keygen is only logged; the test goes on with whatever was printed, trimmed.
    if (releaseKeygenCommand(file, out, err) != 0)
        qWarning("keygen failed: %s", qPrintable(diagnostics));
    out.flush();
    return publicKey.trimmed();
}

// The program folder as init() left it: old executable, old version, no backup.
void TestAutoUpdate::verifyNothingInstalled()
{
    // Each check covers something an install would create or change: the executable, its backup,
    // the local version, the staging folder, the journal and the downloaded archive.
    QCOMPARE(readFile(app(updateExecutableName())), kOldProgram);
    QVERIFY(!QFileInfo::exists(app(updateBackupName())));
    QCOMPARE(IniFile(app(QStringLiteral("versionLocal.ini")))
                 .ReadString(QStringLiteral("version"), QStringLiteral("number"), QString()),
             QStringLiteral("1.0.9"));
    QVERIFY(!QFileInfo::exists(app(ReleaseInstaller::stagingFolderName())));
    QVERIFY(!QFileInfo::exists(app(ReleaseInstaller::journalFileName())));
    QVERIFY(!QFileInfo::exists(app(QStringLiteral("update.zip"))));
}

AppSettings TestAutoUpdate::menuSettings(const QString& password) const
{
    // Starts from the folder's own settings and overrides only how to reach the test server, so
    // the other update settings come from the file.
    AppSettings all = AppSettings::load(app(QStringLiteral("Quimbelo.ini")), m_app->path());
    UpdateSettings& settings = all.update;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = m_ftp->port();
    settings.userName = FtpTestServer::userName();
    settings.password = password;
    // Ten seconds keeps a stuck connection from stalling the test for long.
    settings.timeoutSeconds = 10;
    return all;
}

// Runs the updater on a release it must refuse once it has it: the run ends silently after one
// download error, and the program folder is as it was.
void TestAutoUpdate::runRefusingDownload()
{
    // The snapshot leaves out versionFTP.ini, which every run that reaches the server rewrites, so
    // an equal snapshot means nothing else changed.
    const QMap<QString, QByteArray> before = snapshot();
    const UpdateOutcome outcome = run(m_ftp->port());
    // Kinds are compared as integers, so a failure prints both numbers.
    QCOMPARE(int(outcome.kind), int(Kind::Refused));
    QVERIFY2(outcome.message.startsWith(kDownloadFailed), qPrintable(outcome.message));
    // No box text means the refusal was returned as an outcome, not shown to the user.
    QVERIFY(m_watcher->texts().isEmpty());
    verifyNothingInstalled();
    QCOMPARE(snapshot(), before);
}

void TestAutoUpdate::installsNewerRelease()
{
    // Leftovers of an earlier run, and a local file written with other letter case.
    writeFile(app(QStringLiteral("versionLocal.ini")), "; installed\r\n[Version]\r\nNUMBER = 1.0.9\r\n");
    // A stale archive, version file, backup and staging folder stand for an interrupted run; the
    // new run must replace or remove them rather than stop on them.
    writeFile(app(QStringLiteral("update.zip")), "stale archive");
    writeFile(app(QStringLiteral("versionFTP.ini")), "[version]\nnumber=0.0.1\n");
    writeFile(app(updateBackupName()), "older backup");
    writeFile(app(ReleaseInstaller::stagingFolderName() + QStringLiteral("/new/junk.txt")), "junk");
    // lib/a.txt is overwritten by the release; keep.txt is not in it and must survive untouched.
    writeFile(app(QStringLiteral("lib/a.txt")), "old a");
    writeFile(app(QStringLiteral("keep.txt")), "not in the release");

    // The release covers backslash separators (lib\deep\b.txt must land as lib/deep/b.txt), a
    // 200000-byte entry, an explicit folder entry, and mode 0100750, a regular file with
    // rwxr-x---.
    publish(QStringLiteral("1.0.10"), {{updateExecutableName(), kNewProgram},
                                       {QStringLiteral("lib/a.txt"), "new a"},
                                       {QStringLiteral("lib\\deep\\b.txt"), QByteArray(200000, 'b')},
                                       {QStringLiteral("docs/"), {}, 0, true},
                                       {QStringLiteral("tools/run.sh"), "#!/bin/sh\n", 0100750}});

    const UpdateOutcome outcome = run(m_ftp->port());
    QCOMPARE(int(outcome.kind), int(Kind::Installed));
    QCOMPARE(outcome.message, kUpdated);
    QVERIFY(m_watcher->texts().isEmpty());

    QCOMPARE(readFile(app(updateExecutableName())), kNewProgram);
    // The executable had no mode in the archive, yet it must come out runnable by its owner.
    QVERIFY(QFileInfo(app(updateExecutableName())).permissions() & QFileDevice::ExeOwner);
    // The program that was replaced becomes the backup, taking the place of the older backup
    // written above.
    QCOMPARE(readFile(app(updateBackupName())), kOldProgram);
    QCOMPARE(readFile(app(QStringLiteral("lib/a.txt"))), QByteArray("new a"));
    QCOMPARE(readFile(app(QStringLiteral("lib/deep/b.txt"))), QByteArray(200000, 'b'));
    QVERIFY(QFileInfo(app(QStringLiteral("docs"))).isDir());
    // 0x7777 covers every Qt permission flag, so the mode 0750 from the archive must show owner
    // and current user rwx, group r-x and nothing for others.
    QCOMPARE(QFileInfo(app(QStringLiteral("tools/run.sh"))).permissions() & 0x7777,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                 QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser |
                 QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    QCOMPARE(readFile(app(QStringLiteral("keep.txt"))), QByteArray("not in the release"));
    // The downloaded archive and version file stay in the program folder, byte for byte as they
    // were served.
    QCOMPARE(readFile(app(QStringLiteral("update.zip"))), readFile(srv(QStringLiteral("update.zip"))));
    QCOMPARE(readFile(app(QStringLiteral("versionFTP.ini"))),
             readFile(srv(QStringLiteral("versionFTP.ini"))));
    // After success, neither the staging folder nor the journal remains.
    QVERIFY(!QFileInfo::exists(app(ReleaseInstaller::stagingFolderName())));
    QVERIFY(!QFileInfo::exists(app(ReleaseInstaller::journalFileName())));

    // The server's text as published, and the rest of the local file kept.
    const QByteArray local = readFile(app(QStringLiteral("versionLocal.ini")));
    // The key keeps the local file's upper-case spelling and is written with no blanks around the
    // equals sign.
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

    // Removing the file covers the case with no local version; otherwise the file is written with
    // LF lines.
    if (local == QLatin1String("<none>"))
        QFile::remove(app(QStringLiteral("versionLocal.ini")));
    else
        writeFile(app(QStringLiteral("versionLocal.ini")), "[version]\nnumber=" + local.toUtf8() + "\n");
    // For the removed file this holds "<missing>", so the unchanged-file check still holds when
    // nothing is installed.
    const QByteArray localBefore = readFile(app(QStringLiteral("versionLocal.ini")));
    publish(server, {{updateExecutableName(), kNewProgram}});

    const UpdateOutcome outcome = run(m_ftp->port());
    QCOMPARE(int(outcome.kind), int(installs ? Kind::Installed : Kind::UpToDate));
    QCOMPARE(outcome.message, installs ? kUpdated : kUpToDate);
    QVERIFY(m_watcher->texts().isEmpty());
    QCOMPARE(readFile(app(updateExecutableName())), installs ? kNewProgram : kOldProgram);
    // Every run that reaches the server keeps a copy of its version file, whether it installs or
    // not.
    QCOMPARE(readFile(app(QStringLiteral("versionFTP.ini"))),
             readFile(srv(QStringLiteral("versionFTP.ini"))));
    if (installs) {
        QCOMPARE(IniFile(app(QStringLiteral("versionLocal.ini")))
                     .ReadString(QStringLiteral("version"), QStringLiteral("number"), QString()),
                 server);
    } else {
        QCOMPARE(readFile(app(QStringLiteral("versionLocal.ini"))), localBefore);
        // Without an install there is neither an archive downloaded nor a backup made.
        QVERIFY(!QFileInfo::exists(app(QStringLiteral("update.zip"))));
        QVERIFY(!QFileInfo::exists(app(updateBackupName())));
    }
}

void TestAutoUpdate::renamedExecutableGetsNewOneBeside()
{
    // With no file under the executable's name, the new program is written under that name, and
    // the renamed old program is left as it was.
    QVERIFY(QFile::rename(app(updateExecutableName()), app(QStringLiteral("MeuQuimbelo"))));
    publish(QStringLiteral("1.0.10"), {{updateExecutableName(), kNewProgram}});

    QCOMPARE(int(run(m_ftp->port()).kind), int(Kind::Installed));
    QCOMPARE(readFile(app(updateExecutableName())), kNewProgram);
    QCOMPARE(readFile(app(QStringLiteral("MeuQuimbelo"))), kOldProgram);
    // No backup, because there was no file under the executable's name to back up.
    QVERIFY(!QFileInfo::exists(app(updateBackupName())));
}

void TestAutoUpdate::missingServerVersionFileEndsWithErrorReport()
{
    // Through the menu action: the error leaves the run, the notice goes away, nothing is recorded
    // and the program stays.
    TestDatabase db;
    // The menu run needs a data module with a logged-in attendant; DM points at this one only
    // until the run returns.
    TDM dm(db.settings());
    dm.DataModuleCreate();
    DM = &dm;
    // Logging in must leave the attendant ON; the status check below shows the failed run did not
    // record the attendant as OFF.
    db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@taruvi.test"), QStringLiteral("pw"),
                    QStringLiteral("U"), QStringLiteral("OFF"));
    QVERIFY(dm.LogarUsuario(QStringLiteral("ana@taruvi.test"), QStringLiteral("pw")));
    const int rowsBefore = db.scalar(QStringLiteral("SELECT COUNT(*) FROM WHATS_LOG")).toInt();
    QStringList reports;
    // Captures the text of each error report, so the test can count the reports and check that the
    // password does not leak into them.
    setErrorReportObserver([&reports](const QString& text) { reports << text; });
    // Clears any earlier request, so terminateRequested reflects this run only.
    resetTerminateRequest();

    const AppSettings settings = menuSettings(FtpTestServer::password());
    QWidget mainWindow;
    // finished is false when the error left runUpdateFromMenu instead of ending inside it.
    const bool finished = guarded([&] { runUpdateFromMenu(&mainWindow, settings); });

    // The observer and DM are cleared before any check, because a failed QVERIFY returns from the
    // test at once.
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
    // The notice form must exist but be hidden, and no busy cursor may remain.
    QVERIFY(HWarningForm && !HWarningForm->isVisible());
    QVERIFY(!QGuiApplication::overrideCursor());
    // No updater object may be left behind as a child of the main window.
    QVERIFY(mainWindow.findChildren<TAutoUpdate*>().isEmpty());
    // The server published no version file, so no copy of one may appear in the program folder.
    QVERIFY(!QFileInfo::exists(app(QStringLiteral("versionFTP.ini"))));
    verifyNothingInstalled();
    // Only the standard report: the updater showed no box of its own.
    QVERIFY(m_watcher->texts().size() == 1);
}

// A login refused by the FTP server ends with one box, a termination request, and the logged-in
// attendant recorded as OFF in both the log and the table.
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

    // A password other than the server's, so the FTP login is refused.
    const AppSettings settings = menuSettings(QStringLiteral("Errada;Senha!Aqui"));
    QWidget mainWindow;
    const bool finished = guarded([&] { runUpdateFromMenu(&mainWindow, settings); });
    DM = nullptr;

    QVERIFY(finished);
    QCOMPARE(m_watcher->texts().size(), 1);
    const QString text = m_watcher->texts().first();
    // The box must name a cause after the prefix, not show the bare prefix.
    QVERIFY2(text.startsWith(kConnectionFailed) && text.size() > kConnectionFailed.size(), qPrintable(text));
    QVERIFY(!text.contains(settings.update.password));
    QVERIFY(terminateRequested());
    // Cleared again, so a later test does not inherit this request.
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
    // The default server offers no TLS, so requiring TLS must end the run at the connection,
    // before anything is downloaded.
    publish(QStringLiteral("1.0.10"), {{updateExecutableName(), kNewProgram}});
    const UpdateOutcome outcome = run(m_ftp->port(), FtpTestServer::password(), QString(), true);
    QCOMPARE(int(outcome.kind), int(Kind::ConnectionFailed));
    QVERIFY2(outcome.message.startsWith(kConnectionFailed), qPrintable(outcome.message));
    verifyNothingInstalled();
}

void TestAutoUpdate::incompleteDownloadIsRefused_data()
{
    QTest::addColumn<QString>("option");
    // --cut ends the data connection part way through; --size makes the server's SIZE reply larger
    // than the file.
    QTest::newRow("data connection cut") << "--cut";
    QTest::newRow("SIZE larger than the file") << "--size";
}

void TestAutoUpdate::incompleteDownloadIsRefused()
{
    QFETCH(QString, option);
    // Twenty stored entries, each 500 copies of a 38-character UUID text (19000 bytes), make an
    // archive large enough to cut in the middle.
    QList<ZipEntry> entries{{updateExecutableName(), kNewProgram}};
    for (int i = 0; i < 20; ++i)
        entries << ZipEntry{QStringLiteral("data/%1.bin").arg(i),
                            QUuid::createUuid().toByteArray().repeated(500), 0, false, true};
    publish(QStringLiteral("1.0.10"), entries);
    const qint64 size = QFileInfo(srv(QStringLiteral("update.zip"))).size();
    // Both options take path=bytes: --cut stops after half the archive, and --size announces 100
    // bytes more than it holds, so either way less arrives than was announced.
    const QString argument = option == QLatin1String("--cut")
                                 ? QStringLiteral("autoupdate/update.zip=%1").arg(size / 2)
                                 : QStringLiteral("autoupdate/update.zip=%1").arg(size + 100);
    // The replacement stops the default server and starts one with the option on the same served
    // folder.
    m_ftp = std::make_unique<FtpTestServer>(m_server->path(), QStringList{option, argument});
    QVERIFY2(m_ftp->isRunning(), qPrintable(m_ftp->errorText()));

    runRefusingDownload();
    // runRefusingDownload reports failures through QVERIFY, which returns only from that helper,
    // so this test has to stop here itself.
    if (QTest::currentTestFailed())
        return;
    // No data folder, because the entries of the partial archive were never unpacked.
    QVERIFY(!QFileInfo::exists(app(QStringLiteral("data"))));
}

void TestAutoUpdate::refusedReleaseLeavesNothingBehind_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("configuredDatabase"); // Quimbelo.ini names dados/base.sqlite
    // The settings file is always reserved; dados/base.sqlite is reserved only once the settings
    // name it as the database.
    QTest::newRow("the settings file") << QStringLiteral("Quimbelo.ini") << false;
    QTest::newRow("the database the settings name") << QStringLiteral("dados/base.sqlite") << true;
}

// A whole run on a release with a name the program keeps for itself: the outcome is the refusal,
// and by then neither the archive nor a staging folder is left in the program folder.
void TestAutoUpdate::refusedReleaseLeavesNothingBehind()
{
    QFETCH(QString, entry);
    QFETCH(bool, configuredDatabase);
    if (configuredDatabase) {
        // The key is upper-case and the value quoted; m_databaseFile takes the path as the
        // settings loader resolves it, and run() hands it to the updater.
        writeFile(app(QStringLiteral("Quimbelo.ini")), "[Database]\nFILE = \"dados/base.sqlite\"\n");
        writeFile(app(QStringLiteral("dados/base.sqlite")), "database");
        m_databaseFile =
            AppSettings::load(app(QStringLiteral("Quimbelo.ini")), m_app->path()).database.sqliteFile;
    }
    publish(QStringLiteral("1.0.10"), {{updateExecutableName(), kNewProgram}, {entry, "payload"}});
    const QMap<QString, QByteArray> before = snapshot();
    const UpdateOutcome outcome = run(m_ftp->port());
    QCOMPARE(int(outcome.kind), int(Kind::Refused));
    // The message must carry both the download-refusal prefix and the reserved-name reason.
    QVERIFY2(outcome.message.startsWith(kDownloadFailed) &&
                 outcome.message.contains(QStringLiteral("nome reservado")),
             qPrintable(outcome.message));
    QVERIFY(m_watcher->texts().isEmpty());
    QVERIFY(!QFileInfo::exists(app(ReleaseInstaller::stagingFolderName())));
    QVERIFY(!QFileInfo::exists(app(QStringLiteral("update.zip"))));
    QCOMPARE(snapshot(), before);
}

void TestAutoUpdate::announcedSizeVerdict_data()
{
    // A size equal to the ceiling passes and one byte more fails; no announced size fails, while
    // an announced zero passes.
    QTest::addColumn<qint64>("announced"); // -2: more than the disk has free
    QTest::addColumn<qint64>("maxSizeMiB");
    QTest::addColumn<QString>("reason"); // "": accepted

    QTest::newRow("no size announced")
        << qint64(-1) << qint64(1024)
        << QStringLiteral("o servidor não informou o tamanho do arquivo de atualização");
    // 2 MiB is 2097152 bytes, so 2097153 is one byte over, and the message quotes both numbers.
    QTest::newRow("over the ceiling")
        << qint64(2 * 1024 * 1024 + 1) << qint64(2)
        << QStringLiteral("o arquivo de atualização tem 2097153 bytes, mais que o limite de 2097152");
    // A ceiling of 2^40 MiB keeps the size limit out of the way, so only free space can refuse.
    QTest::newRow("more than the free space")
        << qint64(-2) << (qint64(1) << 40) << QStringLiteral("não há espaço em disco para ");
    QTest::newRow("at the ceiling") << qint64(2 * 1024 * 1024) << qint64(2) << QString();
    QTest::newRow("nothing at all") << qint64(0) << qint64(1024) << QString();
}

void TestAutoUpdate::announcedSizeVerdict()
{
    QFETCH(qint64, announced);
    QFETCH(qint64, maxSizeMiB);
    QFETCH(QString, reason);
    // Twice the free space plus one stays above what the disk has, even if free space shifts a
    // little before the check runs.
    if (announced == -2)
        announced = QStorageInfo(m_app->path()).bytesAvailable() * 2 + 1;
    UpdateSettings limits;
    limits.maxSizeMiB = maxSizeMiB;
    const ReleaseVerdict verdict = verifier(limits).checkAnnouncedSize(announced);
    QCOMPARE(verdict.accepted(), reason.isEmpty());
    // startsWith with an empty reason is always true, so accepted rows are checked by accepted()
    // alone.
    QVERIFY2(verdict.refusal.startsWith(reason), qPrintable(verdict.refusal));
}

void TestAutoUpdate::arrivalVerdict_data()
{
    // The size that arrived must equal the announced one exactly: shorter and longer both count as
    // incomplete, a missing file counts as 0 bytes, and an interruption text follows after a
    // colon.
    QTest::addColumn<int>("received"); // bytes written; -1: no file at all
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<QString>("interruption");
    QTest::addColumn<QString>("reason"); // "": accepted

    QTest::newRow("whole") << 1000 << qint64(1000) << QString() << QString();
    QTest::newRow("short") << 500 << qint64(1000) << QString()
                           << QStringLiteral(
                                  "o arquivo de atualização chegou incompleto (500 de 1000 bytes)");
    QTest::newRow("longer than announced")
        << 1500 << qint64(1000) << QString()
        << QStringLiteral("o arquivo de atualização chegou incompleto (1500 de 1000 bytes)");
    QTest::newRow("nothing arrived") << -1 << qint64(1000) << QString()
                                     << QStringLiteral(
                                            "o arquivo de atualização chegou incompleto (0 de 1000 bytes)");
    QTest::newRow("cut short, with the reason")
        << 500 << qint64(1000) << QStringLiteral("conexão encerrada")
        << QStringLiteral(
               "o arquivo de atualização chegou incompleto (500 de 1000 bytes): conexão encerrada");
}

void TestAutoUpdate::arrivalVerdict()
{
    QFETCH(int, received);
    QFETCH(qint64, announced);
    QFETCH(QString, interruption);
    QFETCH(QString, reason);
    const QString archive = srv(QStringLiteral("update.zip"));
    // With -1 nothing is written; nothing has been published in the fresh server folder, so the
    // check meets a missing archive.
    if (received >= 0)
        writeFile(archive, QByteArray(received, 'a'));
    const ReleaseVerdict verdict = verifier().checkArrival(archive, announced, interruption);
    QCOMPARE(verdict.accepted(), reason.isEmpty());
    QCOMPARE(verdict.refusal, reason);
}

void TestAutoUpdate::signatureVerdict_data()
{
    QTest::addColumn<QString>("signature"); // how the signature file was made
    QTest::addColumn<QString>("version");   // the version text the server published
    // release trusts only the signing key. both lists another key first, so the right one must be
    // found second. unreadable cuts the key to 60 of its 64 hex characters. none trusts nothing,
    // and then even garbage passes.
    QTest::addColumn<QString>("keys");      // "release", "both" (another, then it), "unreadable", "none"
    QTest::addColumn<QString>("reason");    // "": accepted

    const QString mismatch =
        QStringLiteral("a assinatura da atualização não confere com a chave pública configurada");
    QTest::newRow("valid") << "valid"
                           << "1.0.10"
                           << "release" << QString();
    QTest::newRow("valid, version written with blanks") << "valid"
                                                        << " 1.0.10 "
                                                        << "release" << QString();
    QTest::newRow("valid, one of two keys") << "valid"
                                            << "1.0.10"
                                            << "both" << QString();
    QTest::newRow("signed for an older version, served under a newer one") << "older version"
                                                                           << "1.0.10"
                                                                           << "release" << mismatch;
    QTest::newRow("signed with another key") << "other key"
                                             << "1.0.10"
                                             << "release" << mismatch;
    // With several keys and no match, the message counts the keys.
    QTest::newRow("signed with neither of two keys")
        << "third key"
        << "1.0.10"
        << "both"
        << QStringLiteral(
               "a assinatura da atualização não confere com nenhuma das 2 chaves públicas configuradas");
    QTest::newRow("archive changed after signing") << "tampered archive"
                                                   << "1.0.10"
                                                   << "release" << mismatch;
    QTest::newRow("missing") << "missing"
                             << "1.0.10"
                             << "release" << QStringLiteral("a assinatura da atualização não foi encontrada");
    QTest::newRow("garbage") << "garbage"
                             << "1.0.10"
                             << "release"
                             << QStringLiteral("a assinatura da atualização está em formato inválido");
    QTest::newRow("a pinned key that cannot be read")
        << "valid"
        << "1.0.10"
        << "unreadable" << QStringLiteral("a chave pública de atualização configurada é inválida");
    QTest::newRow("no key: no signature needed") << "garbage"
                                                 << "1.0.10"
                                                 << "none" << QString();
}

void TestAutoUpdate::signatureVerdict()
{
    QFETCH(QString, signature);
    QFETCH(QString, version);
    QFETCH(QString, keys);
    QFETCH(QString, reason);

    // Both key pairs are made fresh in a folder that is removed when the test ends.
    QTemporaryDir keyFolder;
    const QString releaseKey = keyFolder.filePath(QStringLiteral("release.key"));
    const QString otherKey = keyFolder.filePath(QStringLiteral("other.key"));
    const QString releasePublic = makeKey(releaseKey);
    const QString otherPublic = makeKey(otherKey);
    const QString archive = srv(QStringLiteral("update.zip"));
    writeZip(archive, {{updateExecutableName(), kNewProgram}});
    QString printed, diagnostics;
    QTextStream out(&printed), err(&diagnostics);
    // Each case either writes archive.sig by signing, writes junk there, or, for missing, writes
    // nothing at all.
    if (signature == QLatin1String("valid") || signature == QLatin1String("tampered archive"))
        QCOMPARE(releaseSignCommand(releaseKey, archive, QStringLiteral("1.0.10"), out, err), 0);
    else if (signature == QLatin1String("older version"))
        QCOMPARE(releaseSignCommand(releaseKey, archive, QStringLiteral("1.0.0"), out, err), 0);
    else if (signature == QLatin1String("other key"))
        QCOMPARE(releaseSignCommand(otherKey, archive, QStringLiteral("1.0.10"), out, err), 0);
    else if (signature == QLatin1String("third key")) {
        const QString thirdKey = keyFolder.filePath(QStringLiteral("third.key"));
        makeKey(thirdKey);
        QCOMPARE(releaseSignCommand(thirdKey, archive, QStringLiteral("1.0.10"), out, err), 0);
    } else if (signature == QLatin1String("garbage"))
        writeFile(archive + QStringLiteral(".sig"), "not a signature");
    // Rewriting the archive after signing leaves the old signature beside bytes that differ by
    // one.
    if (signature == QLatin1String("tampered archive"))
        writeZip(archive, {{updateExecutableName(), kNewProgram + "!"}});

    ReleaseVerifier checks = verifier();
    if (keys == QLatin1String("release"))
        checks.setReleaseKeys({releasePublic});
    else if (keys == QLatin1String("both"))
        checks.setReleaseKeys({otherPublic, releasePublic});
    else if (keys == QLatin1String("unreadable"))
        checks.setReleaseKeys({releasePublic.left(60)});
    else
        checks.setReleaseKeys({});
    // The version passed is the server's published text, which the signature must be bound to.
    const ReleaseVerdict verdict = checks.checkSignature(archive, archive + QStringLiteral(".sig"), version);
    QCOMPARE(verdict.accepted(), reason.isEmpty());
    QCOMPARE(verdict.refusal, reason);
}

void TestAutoUpdate::refusedArchiveLeavesFolderUntouched_data()
{
    QTest::addColumn<QString>("entry"); // an extra entry beside the executable; "" for none
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("reason"); // a piece of the message
    QTest::addColumn<quint32>("mode");   // the extra entry's Unix mode; 0: none given

    // Names that leave the program folder, and a link that could point anywhere.
    const QString evil = QStringLiteral("evil-%1.txt").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QString escapes = QStringLiteral("sai da pasta");
    // For escaping rows the reason is a fragment of the message telling how the name leaves the
    // folder.
    QTest::newRow("parent") << QStringLiteral("../") + evil << "escaping" << escapes << 0u;
    QTest::newRow("parent after a folder")
        << QStringLiteral("lib/../../") + evil << "escaping" << escapes << 0u;
    QTest::newRow("backslashes") << QStringLiteral("lib\\..\\..\\") + evil << "escaping" << escapes << 0u;
    QTest::newRow("absolute") << QStringLiteral("/tmp/") + evil << "escaping"
                              << QStringLiteral("caminho absoluto") << 0u;
    const QString drive = QStringLiteral("unidade de disco");
    QTest::newRow("drive letter") << QStringLiteral("C:/") + evil << "escaping" << drive << 0u;
    QTest::newRow("drive-relative") << QStringLiteral("C:") + evil << "escaping" << drive << 0u;
    // 0120777 is the Unix mode of a symbolic link with all permissions; the entry's data,
    // /etc/passwd, is what the link would point to.
    QTest::newRow("symbolic link") << QStringLiteral("link") << "escaping" << QStringLiteral("link simbólico")
                                   << 0120777u;
    // The CRC scenario stores a marked entry so that one of its data bytes can be changed in
    // place.
    QTest::newRow("corrupt CRC") << QStringLiteral("lib/b.txt") << "corrupt crc"
                                 << QStringLiteral("danificada") << 0u;

    const QString reserved = QStringLiteral("nome reservado");
    // The release may not touch what the updater, the settings, the data and the web view keep.
    for (const QString& name :
         {updateBackupName(), QStringLiteral("versionLocal.ini"), QStringLiteral("versionFTP.ini"),
          QStringLiteral("update.zip"), QStringLiteral("update.zip.sig"),
          QStringLiteral("update.staging/x.txt"), QStringLiteral("update.journal"),
          QStringLiteral("Quimbelo.ini"), QStringLiteral("quimbelo.INI"), QStringLiteral("Quimbelo.db"),
          QStringLiteral("Quimbelo.db-wal"), QStringLiteral("Quimbelo.db-shm"),
          QStringLiteral("Quimbelo.db-journal"), QStringLiteral("QuimbeloWeb/Default/Cookies"),
          QStringLiteral("QuimbeloWeb/")})
        QTest::newRow(qPrintable(QStringLiteral("reserved ") + name)) << name << QString() << reserved << 0u;
    // These rows keep the settings that name dados/base.sqlite, so the database, its WAL (even
    // when written with backslashes), and a plain file named like its folder are all reserved.
    QTest::newRow("configured database file")
        << QStringLiteral("dados/base.sqlite") << "configured db" << reserved << 0u;
    QTest::newRow("configured database's WAL")
        << QStringLiteral("dados\\base.sqlite-wal") << "configured db" << reserved << 0u;
    QTest::newRow("file where the configured database's folder is")
        << QStringLiteral("dados") << "configured db" << reserved << 0u;

    // The program must be a file at the top level: absent, only inside bin/, or present only as a
    // folder, the archive is refused.
    QTest::newRow("no executable") << QString() << "no executable" << QStringLiteral("não contém") << 0u;
    QTest::newRow("executable only in a folder") << QStringLiteral("bin/") + updateExecutableName()
                                                 << "no executable" << QStringLiteral("não contém") << 0u;
    QTest::newRow("executable as a folder") << updateExecutableName() + QStringLiteral("/") << "no executable"
                                            << QStringLiteral("não contém") << 0u;
    // A 3 MiB entry whose declared size is patched down to 1024 bytes, so its lie shows only while
    // it is inflated.
    QTest::newRow("entry inflates past its declared size")
        << QStringLiteral("lib/big.bin") << "size lie" << QStringLiteral("maior do que declara") << 0u;
    // 2 MiB of zeros compress to very little, so the archive itself is small, but the unpacked
    // total exceeds a 1 MiB limit.
    QTest::newRow("unpacked total beyond the ceiling")
        << QStringLiteral("lib/zeros.bin") << "ceiling" << QStringLiteral("limite") << 0u;
    // Five extra files plus the program and lib/a.txt make seven entries against a cap of five.
    QTest::newRow("more entries than the cap")
        << QString() << "many entries" << QStringLiteral("entradas") << 0u;
    // Entries whose declared sizes add up to more than the disk has free.
    QTest::newRow("more than the disk's free space")
        << QString() << "free space" << QStringLiteral("espaço em disco") << 0u;
    // data already exists as a folder in the program folder, so a file of that name cannot take
    // its place.
    QTest::newRow("folder where the release brings a file")
        << QStringLiteral("data") << "folder in the way" << QStringLiteral("existe uma pasta") << 0u;

    // Names are text in the box: an image tag there would read the device without end, and a
    // heading would pass for the success message.
    QTest::newRow("markup that reads a device") << QStringLiteral("../<img src=/dev/zero>") << QString()
                                                << QStringLiteral("<img src=/dev/zero>") << 0u;
    QTest::newRow("markup that fakes success")
        << QStringLiteral("<h1>Sistema atualizado com sucesso!</h1>") << QString()
        << QStringLiteral("<h1>Sistema atualizado com sucesso!</h1>") << 0u;

    // The program must be one.
    QTest::newRow("empty program") << QString() << "empty program" << QStringLiteral("está vazio") << 0u;
    QTest::newRow("program that is a script")
        << QString() << "script program" << QStringLiteral("não é um programa") << 0u;

    // Names no file system holds, or that would take the folder's depth: refused before unpacking.
    const QString tooLong = QStringLiteral("nome longo demais");
    // 300 letters after lib/ make a single component of 300 bytes.
    QTest::newRow("component of 300 bytes")
        << QStringLiteral("lib/") + QString(300, u'n') << QString() << tooLong << 0u;
    // ç takes two bytes in UTF-8, so 128 of them make a 256-byte component of only 128 characters.
    QTest::newRow("component of 256 bytes in two-byte letters")
        << QString(128, QChar(0x00E7)) << QString() << tooLong << 0u;
    // Six components of 200 letters, each with its slash, make 1206 bytes, and x.txt brings the
    // path to 1211.
    QTest::newRow("path over 1,024 bytes")
        << QString(QString(200, u'p') + u'/').repeated(6) + QStringLiteral("x.txt") << QString() << tooLong
        << 0u;
    // The path is 10005 bytes, so it is refused for its length whatever its depth.
    QTest::newRow("5,000 nested folders")
        << QStringLiteral("d/").repeated(5000) + QStringLiteral("x.txt") << QString() << tooLong << 0u;
    // 65 levels take only 135 bytes, well within the length limit, so depth alone refuses them.
    QTest::newRow("65 nested folders") << QStringLiteral("d/").repeated(65) + QStringLiteral("x.txt")
                                       << QString() << QStringLiteral("aninhadas demais") << 0u;

    // Names that some system refuses, or reads as another name: the release installs the same
    // everywhere. "Quimbelo.ini." is the settings file on Windows.
    const QString notPortable = QStringLiteral("não vale em todos os sistemas");
    // Trailing dots or blanks; device names bare, with an extension, inside a folder or with a
    // superscript digit; characters Windows forbids; and control characters.
    for (const QString& name :
         {QStringLiteral("Quimbelo.ini."), QStringLiteral("lib/a.txt "), QStringLiteral("lib./b.txt"),
          QStringLiteral("CON"), QStringLiteral("nul.txt"), QStringLiteral("lib/Com1.dll"),
          QStringLiteral("LPT9.tar.gz"), QStringLiteral("aux/x.txt"), QStringLiteral("prn .txt"),
          QStringLiteral("COM\u00B9"), QStringLiteral("a|b.txt"), QStringLiteral("a?.txt"),
          QStringLiteral("a*.txt"), QStringLiteral("a\"b.txt"), QStringLiteral("tab\tname.txt"),
          QStringLiteral("line\nbreak.txt"), QStringLiteral("del\x7f.txt")})
        QTest::newRow(qPrintable(QStringLiteral("not portable: ") +
                                 QString(name).replace(u'\t', u' ').replace(u'\n', u' ')))
            << name << QString() << notPortable << 0u;
}

// A release that fails a check of its archive: the verdict says why, in a name short enough for a
// box, and the program folder (settings, data, web profile, older backup) is as it was, with no
// staging folder left.
void TestAutoUpdate::refusedArchiveLeavesFolderUntouched()
{
    QFETCH(QString, entry);
    QFETCH(QString, scenario);
    QFETCH(QString, reason);
    QFETCH(quint32, mode);
    // A lived-in program folder: settings, data, web profile, an older backup.
    // Written as an administrator may write it; the updater must read it as the console does.
    writeFile(app(QStringLiteral("Quimbelo.ini")), "[Database]\nFILE = \"dados/base.sqlite\"\n");
    writeFile(app(QStringLiteral("dados/base.sqlite")), "database");
    writeFile(app(QStringLiteral("Quimbelo.db")), "default database");
    writeFile(app(QStringLiteral("QuimbeloWeb/Default/Cookies")), "cookies");
    writeFile(app(updateBackupName()), "older backup");
    writeFile(app(QStringLiteral("lib/a.txt")), "old a");
    writeFile(app(QStringLiteral("data/inside.txt")), "inside");
    // Except for configured db, the settings are replaced with a web section only, so
    // dados/base.sqlite becomes ordinary data.
    if (scenario != QLatin1String("configured db"))
        writeFile(app(QStringLiteral("Quimbelo.ini")), "[web]\nhost=127.0.0.1\n");

    UpdateSettings limits;
    QList<ZipEntry> entries;
    int hugeEntries = 0;
    if (scenario == QLatin1String("empty program"))
        entries << ZipEntry{updateExecutableName(), QByteArray(), 0100755};
    else if (scenario == QLatin1String("script program"))
        entries << ZipEntry{updateExecutableName(), "#!/bin/sh\necho new\n", 0100755};
    else if (scenario != QLatin1String("no executable"))
        entries << ZipEntry{updateExecutableName(), kNewProgram};
    entries << ZipEntry{QStringLiteral("lib/a.txt"), "new a"};
    if (scenario == QLatin1String("size lie")) {
        entries << ZipEntry{entry, QByteArray(3 * 1024 * 1024, 'z')};
    } else if (scenario == QLatin1String("ceiling")) {
        limits.maxSizeMiB = 1; // the archive itself stays tiny
        entries << ZipEntry{entry, QByteArray(2 * 1024 * 1024, '\0')};
    } else if (scenario == QLatin1String("many entries")) {
        limits.maxFiles = 5;
        for (int i = 0; i < 5; ++i)
            entries << ZipEntry{QStringLiteral("f%1.txt").arg(i), "x"};
    } else if (scenario == QLatin1String("free space")) {
        // The free-space scenario lifts the size ceiling so that only the disk's free space can
        // refuse.
        limits.maxSizeMiB = qint64(1) << 40; // the ceiling is no obstacle here, the disk is
        // Each entry claims almost 4 GiB: enough of them to claim more than the disk has.
        hugeEntries = int(QStorageInfo(m_app->path()).bytesAvailable() / 0xFFFFFFF0LL) + 2;
        for (int i = 0; i < hugeEntries; ++i)
            entries << ZipEntry{QStringLiteral("lib/huge%1.bin").arg(i), QByteArray(1000, 'h'), 0, false,
                                true};
    } else if (scenario == QLatin1String("corrupt crc")) {
        // Stored, so the marker appears in the archive as written and the byte 100 after it lies
        // inside the entry's data.
        entries << ZipEntry{entry, QByteArray("PAYLOAD-MARKER-") + QByteArray(5000, 'x'), 0, false, true};
    } else if (scenario == QLatin1String("escaping")) {
        // z.txt follows the bad entry; the snapshot comparison then shows that it was not unpacked
        // either.
        entries << ZipEntry{entry, "/etc/passwd", mode} << ZipEntry{QStringLiteral("z.txt"), "z"};
    } else if (!entry.isEmpty()) {
        // A name ending in / becomes a folder entry.
        entries << ZipEntry{entry, "payload", 0, entry.endsWith(u'/')};
    }
    publish(QStringLiteral("1.0.10"), entries);
    if (scenario == QLatin1String("corrupt crc")) {
        QByteArray zip = readFile(srv(QStringLiteral("update.zip")));
        const qsizetype at = zip.indexOf("PAYLOAD-MARKER-");
        QVERIFY(at > 0);
        // One data byte changes, so every size still matches and only the CRC shows the damage.
        zip[at + 100] = 'y'; // same size, wrong CRC
        writeFile(srv(QStringLiteral("update.zip")), zip);
    }
    if (scenario == QLatin1String("size lie") || scenario == QLatin1String("free space")) {
        QByteArray zip = readFile(srv(QStringLiteral("update.zip")));
        // Declared sizes are patched only after libzip has written a consistent archive.
        if (scenario == QLatin1String("size lie"))
            patchDeclaredSize(zip, entry.toUtf8(), 1024u);
        for (int i = 0; i < hugeEntries; ++i)
            patchDeclaredSize(zip, QStringLiteral("lib/huge%1.bin").arg(i).toUtf8(), 0xFFFFFFF0u);
        writeFile(srv(QStringLiteral("update.zip")), zip);
    }

    const QMap<QString, QByteArray> before = snapshot();
    // The verifier is built after the settings file is written, so its reserved names follow this
    // folder's settings.
    const ReleaseVerifier checks = verifier(limits);
    ReleaseVerdict verdict;
    {
        ReleaseInstaller installer(m_app->path(), updateExecutableName(), updateBackupName(),
                                   QStringLiteral("versionLocal.ini"));
        verdict = checks.checkArchive(installer, srv(QStringLiteral("update.zip")));
        // Nothing of the refused release waits on disk while its message is read.
        QVERIFY(!QFileInfo::exists(app(ReleaseInstaller::stagingFolderName())));
    }
    QVERIFY(!verdict.accepted());
    // left(2000) bounds what a failing check prints.
    QVERIFY2(verdict.refusal.contains(reason), qPrintable(verdict.refusal.left(2000)));
    QVERIFY2(verdict.refusal.size() < 1000,
             qPrintable(QString::number(verdict.refusal.size()))); // a name, not a wall of names
    QCOMPARE(snapshot(), before);
    // Escaping names are also looked for where they would have landed: beside the program folder
    // and in /tmp.
    if (scenario == QLatin1String("escaping")) {
        // Backslashes become slashes first, so fileName() finds the leaf of a name like
        // lib\..\..\evil-....txt.
        const QString leaf = QFileInfo(QString(entry).replace(u'\\', u'/')).fileName();
        QVERIFY(!QFileInfo::exists(QDir(m_app->path()).filePath(QStringLiteral("../") + leaf)));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/") + leaf));
    }
}

// Installed modes drop write access for group and others: 0777 becomes 0755, 0666 becomes 0644,
// 0700 stays, a file with no mode becomes 0644 and folders become 0755.
void TestAutoUpdate::installedModesNeverLetOthersWrite()
{
    // An archive packed with umask 000, unpacked by a process that has it too.
    const mode_t oldMask = ::umask(0);
    publish(QStringLiteral("1.0.10"), {{updateExecutableName(), kNewProgram, 0100777},
                                       {QStringLiteral("bin/tool"), "#!/bin/sh\n", 0100777},
                                       {QStringLiteral("bin/tool-owner"), "#!/bin/sh\n", 0100700},
                                       {QStringLiteral("share/open.txt"), "open", 0100666},
                                       {QStringLiteral("share/plain.txt"), "no mode given"},
                                       {QStringLiteral("docs/"), {}, 040777, true}});
    const UpdateOutcome outcome = run(m_ftp->port());
    ::umask(oldMask);
    QCOMPARE(int(outcome.kind), int(Kind::Installed));

    auto modeOf = [this](const QString& name) {
        // 07777 keeps the permission, setuid, setgid and sticky bits of the raw mode; -1 marks a
        // file that is missing.
        struct stat st;
        return ::stat(QFile::encodeName(app(name)).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    QCOMPARE(modeOf(updateExecutableName()), 0755);
    QCOMPARE(modeOf(QStringLiteral("bin/tool")), 0755);
    QCOMPARE(modeOf(QStringLiteral("bin/tool-owner")), 0700);
    QCOMPARE(modeOf(QStringLiteral("share/open.txt")), 0644);
    QCOMPARE(modeOf(QStringLiteral("share/plain.txt")), 0644);
    for (const QString& folder : {QStringLiteral("bin"), QStringLiteral("share"), QStringLiteral("docs")})
        QCOMPARE(modeOf(folder), 0755);
}

// 1,000,001 empty entries with a ceiling of 1,000: the count in the archive's end record refuses
// it before the central directory (about 50 MB here) is parsed into memory.
void TestAutoUpdate::entryCountIsReadFirst()
{
    const QString archive = app(QStringLiteral("update.zip"));
    {
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Entry names are the index in base 36, so all are distinct and none is longer than four
        // characters.
        const quint64 count = 1000001;
        // Appends v in little-endian order over the given number of bytes, so le(b, 0, 6) writes
        // three zero two-byte fields at once.
        auto le = [](QByteArray& b, quint64 v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                b.append(i < 8 ? char((v >> (8 * i)) & 0xff) : '\0');
        };
        auto nameOf = [](quint64 i) { return QByteArray::number(i, 36); };
        QByteArray chunk;
        // Each local header's offset, needed by the central directory; 32 bits suffice because the
        // local headers total only about 34 MB.
        std::vector<quint32> offsets;
        offsets.reserve(count);
        quint64 at = 0;
        for (quint64 i = 0; i < count; ++i) {
            const QByteArray name = nameOf(i);
            offsets.push_back(quint32(at));
            chunk += QByteArray("PK\x03\x04", 4);
            // Version needed 20, then flags, method (stored) and time at zero, the date, CRC and
            // sizes at zero, the name length and no extra field: an empty entry.
            le(chunk, 20, 2);
            le(chunk, 0, 2 + 2 + 2);
            le(chunk, 0x21, 2); // a valid date
            le(chunk, 0, 4 + 4 + 4);
            le(chunk, quint64(name.size()), 2);
            le(chunk, 0, 2);
            chunk += name;
            at += 30 + quint64(name.size());
            // Written in chunks of about 1 MiB, so building the file does not itself hold the
            // whole archive in memory.
            if (chunk.size() > (1 << 20)) {
                QCOMPARE(file.write(chunk), chunk.size());
                chunk.clear();
            }
        }
        const quint64 directoryAt = at;
        for (quint64 i = 0; i < count; ++i) {
            const QByteArray name = nameOf(i);
            chunk += QByteArray("PK\x01\x02", 4);
            // 0x0314 is made by Unix (3) with version 20, followed by version needed 20.
            le(chunk, 0x0314, 2);
            le(chunk, 20, 2);
            le(chunk, 0, 2 + 2 + 2);
            le(chunk, 0x21, 2);
            le(chunk, 0, 4 + 4 + 4);
            le(chunk, quint64(name.size()), 2);
            // Extra, comment, disk and internal attributes (two bytes each) and external
            // attributes (four) are all zero, followed by the local header's offset.
            le(chunk, 0, 2 + 2 + 2 + 2 + 4);
            le(chunk, offsets[i], 4);
            chunk += name;
            at += 46 + quint64(name.size());
            if (chunk.size() > (1 << 20)) {
                QCOMPARE(file.write(chunk), chunk.size());
                chunk.clear();
            }
        }
        const quint64 directorySize = at - directoryAt;
        chunk += QByteArray("PK\x06\x06", 4); // ZIP64 end record: the count needs more than 16 bits
        // The record's size after its first 12 bytes is 44; version 45 both made and needed, disk
        // numbers zero, then the count twice, the directory's size and its offset.
        le(chunk, 44, 8);
        le(chunk, 45, 2);
        le(chunk, 45, 2);
        le(chunk, 0, 4 + 4);
        le(chunk, count, 8);
        le(chunk, count, 8);
        le(chunk, directorySize, 8);
        le(chunk, directoryAt, 8);
        // The locator points at the ZIP64 record, which starts at at, just after the directory, on
        // one disk in all.
        chunk += QByteArray("PK\x06\x07", 4);
        le(chunk, 0, 4);
        le(chunk, at, 8);
        le(chunk, 1, 4);
        // The classic end record sets its 16-bit counts to 0xFFFF, so readers must take the count
        // from the ZIP64 record.
        chunk += QByteArray("PK\x05\x06", 4);
        le(chunk, 0, 2 + 2);
        le(chunk, 0xFFFF, 2); // entries on this disk and in all: see the ZIP64 record
        le(chunk, 0xFFFF, 2);
        le(chunk, directorySize, 4);
        le(chunk, directoryAt, 4);
        le(chunk, 0, 2);
        QCOMPARE(file.write(chunk), chunk.size());
    }
    // ru_maxrss is the peak resident size so far, so only its growth during the check is charged
    // to the check.
    struct rusage before;
    ::getrusage(RUSAGE_SELF, &before);
    ReleaseInstaller installer(m_app->path(), updateExecutableName(), updateBackupName(),
                               QStringLiteral("versionLocal.ini"));
    ReleaseVerifier checks(m_app->path());
    // A cap of 1000 against 1000001 entries; the refusal must quote the count taken from the end
    // record.
    checks.setMaxEntries(1000);
    const QString refusal = checks.checkArchive(installer, archive).refusal;
    struct rusage after;
    ::getrusage(RUSAGE_SELF, &after);
    QVERIFY2(refusal.contains(QStringLiteral("1000001 entradas")), qPrintable(refusal));
    // Not a timing: the memory the refusal took (the peak in KiB), which parsing every entry makes
    // hundreds of MiB.
    QVERIFY2(after.ru_maxrss - before.ru_maxrss < 32 * 1024,
             qPrintable(QStringLiteral("%1 KiB").arg(after.ru_maxrss - before.ru_maxrss)));
    QVERIFY(!QFileInfo::exists(app(ReleaseInstaller::stagingFolderName())));
}

// A 1 MiB entry, then a ZIP64 entry declaring 2^64 - 512 KiB (4 MiB of zeros inside): added up, the
// two wrap round to about half a MiB, and the second would be inflated before its lie shows. The ceiling
// refuses the archive before a byte is unpacked. The archive is a finding of the fuzzer's corpus.
void TestAutoUpdate::declaredSizesThatWrapRoundAreRefused()
{
    const QString archive =
        QStringLiteral(QUIMBELO_SOURCE_DIR "/fuzz/corpus/release_archive/wrapping-sizes.zip");
    QVERIFY(QFileInfo::exists(archive));
    ReleaseInstaller installer(m_app->path(), updateExecutableName(), updateBackupName(),
                               QStringLiteral("versionLocal.ini"));
    // Default limits: the refusal must say that the total would pass the limit.
    const QString refusal = ReleaseVerifier(m_app->path()).checkArchive(installer, archive).refusal;
    QVERIFY2(refusal.contains(QStringLiteral("passaria do limite")), qPrintable(refusal));
    QVERIFY(!QFileInfo::exists(app(ReleaseInstaller::stagingFolderName())));
}

void TestAutoUpdate::boundedDownloads_data()
{
    QTest::addColumn<QStringList>("serverOptions"); // %1: the archive's size
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("reason");

    // Only the oversized version file ends as Failed, before any download; every other row ends as
    // a refused download.
    QTest::newRow("version file far larger than any version")
        << QStringList() << "large version file" << int(Kind::Failed) << QStringLiteral("limite");
    // 107374182400 bytes is 100 GiB.
    QTest::newRow("SIZE announces 100 GiB")
        << QStringList{QStringLiteral("--size"), QStringLiteral("autoupdate/update.zip=107374182400")} << ""
        << int(Kind::Refused) << QStringLiteral("limite");
    // 5000 bytes announced for an archive of more than 40 * 19000 bytes, so the transfer runs past
    // what was announced.
    QTest::newRow("transfer runs past the announced size")
        << QStringList{QStringLiteral("--size"), QStringLiteral("autoupdate/update.zip=5000")} << ""
        << int(Kind::Refused) << QString(); // cut at 5000 bytes: incomplete or no archive
    QTest::newRow("server trickles a few bytes a second")
        << QStringList{QStringLiteral("--throttle"), QStringLiteral("40")} << "trickle" << int(Kind::Refused)
        << QString();
    QTest::newRow("overall deadline passes")
        << QStringList{QStringLiteral("--throttle"), QStringLiteral("20000")} << "deadline"
        << int(Kind::Refused) << QStringLiteral("tempo total");
}

void TestAutoUpdate::boundedDownloads()
{
    QFETCH(QStringList, serverOptions);
    QFETCH(QString, scenario);
    QFETCH(int, outcome);
    QFETCH(QString, reason);

    QList<ZipEntry> entries{{updateExecutableName(), kNewProgram}};
    for (int i = 0; i < 40; ++i)
        entries << ZipEntry{QStringLiteral("data/%1.bin").arg(i),
                            QUuid::createUuid().toByteArray().repeated(500), 0, false, true};
    publish(QStringLiteral("1.0.10"), entries);
    // 9.9.9 would be newer than 1.0.9, so only a bounded read of this file keeps the run from
    // installing.
    if (scenario == QLatin1String("large version file")) {
        // 8 MB of comment lines before the number.
        writeFile(srv(QStringLiteral("versionFTP.ini")),
                  QByteArray("; padding padding padding padding padding\n").repeated(200000) +
                      "[version]\nnumber=9.9.9\n");
    }
    m_ftp = std::make_unique<FtpTestServer>(m_server->path(), serverOptions);
    QVERIFY2(m_ftp->isRunning(), qPrintable(m_ftp->errorText()));

    UpdateSettings limits;
    int timeout = 10;
    if (scenario == QLatin1String("trickle")) {
        timeout = 2; // 40 bytes a second stays under the floor of 4 KiB/s from the start
    } else if (scenario == QLatin1String("deadline")) {
        limits.minSpeedKiB = 0; // fast enough for the floor, too slow for the whole run
        // Three seconds in all, which the slow transfer cannot meet.
        limits.deadlineSeconds = 3;
    }
    const QMap<QString, QByteArray> before = snapshot();
    QElapsedTimer clock;
    clock.start();
    // The tls flag is false and no key is given, so only the limits and the timeout differ from a
    // plain run.
    const UpdateOutcome result =
        run(m_ftp->port(), FtpTestServer::password(), QString(), false, limits, timeout);
    // Not a timing measure: a stuck run would take minutes (or for ever), a bounded one seconds.
    QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));

    QCOMPARE(int(result.kind), outcome);
    QVERIFY(m_watcher->texts().isEmpty());
    if (outcome == int(Kind::Failed)) {
        QVERIFY2(result.message.contains(reason), qPrintable(result.message));
        // A Failed run stops before a copy of the server's version file is kept.
        QVERIFY(!QFileInfo::exists(app(QStringLiteral("versionFTP.ini"))));
    } else {
        QVERIFY2(result.message.startsWith(kDownloadFailed) && result.message.contains(reason),
                 qPrintable(result.message));
    }
    QCOMPARE(snapshot(), before);
    verifyNothingInstalled();
}

// A certificate the workstation does not trust ends the run whether TLS was required or only
// offered; a plain server is accepted only when TLS is not required.
void TestAutoUpdate::tls_data()
{
    QTest::addColumn<bool>("serverOffersTls");
    QTest::addColumn<bool>("tlsRequired");
    QTest::addColumn<bool>("trustTestCa"); // [update] ca_file names the server's certificate
    QTest::addColumn<bool>("installs");

    QTest::newRow("required, trusted certificate") << true << true << true << true;
    QTest::newRow("offered, trusted certificate") << true << false << true << true;
    QTest::newRow("required, certificate not trusted") << true << true << false << false;
    QTest::newRow("offered, certificate not trusted") << true << false << false << false;
    QTest::newRow("not offered, not required") << false << false << false << true;
}

void TestAutoUpdate::tls()
{
    QFETCH(bool, serverOffersTls);
    QFETCH(bool, tlsRequired);
    QFETCH(bool, trustTestCa);
    QFETCH(bool, installs);

    QTemporaryDir tlsDir;
    const QString wire = tlsDir.filePath(QStringLiteral("wire.log"));
    // --relay-log records in wire.log what the client sends on the control connection.
    QStringList options{QStringLiteral("--relay-log"), wire};
    if (serverOffersTls)
        options << QStringLiteral("--tls") << tlsDir.path();
    m_ftp = std::make_unique<FtpTestServer>(m_server->path(), options);
    QVERIFY2(m_ftp->isRunning(), qPrintable(m_ftp->errorText()));
    publish(QStringLiteral("1.0.10"), {{updateExecutableName(), kNewProgram}});

    UpdateSettings settings;
    if (trustTestCa) {
        writeFile(app(QStringLiteral("certs/ca.crt")), readFile(tlsDir.filePath(QStringLiteral("ca.crt"))));
        settings.caFile = QStringLiteral("certs/ca.crt"); // relative to the program folder
    }
    const QMap<QString, QByteArray> before = snapshot();
    const UpdateOutcome result =
        run(m_ftp->port(), FtpTestServer::password(), QString(), tlsRequired, settings);
    QVERIFY(m_watcher->texts().isEmpty());
    if (installs) {
        QCOMPARE(int(result.kind), int(Kind::Installed));
        QCOMPARE(readFile(app(updateExecutableName())), kNewProgram);
    } else {
        QCOMPARE(int(result.kind), int(Kind::ConnectionFailed));
        QVERIFY2(result.message.startsWith(kConnectionFailed), qPrintable(result.message));
        QCOMPARE(snapshot(), before);
        verifyNothingInstalled();
    }

    // What the workstation sent on the control connection, as anyone on the wire saw it.
    const QByteArray sent = readFile(wire);
    QVERIFY(!sent.isEmpty() && sent != "<missing>");
    if (serverOffersTls) {
        // AUTH comes first, so the connection was upgraded before anything else was sent, and
        // neither the password nor a PASS command travels in clear.
        QVERIFY(sent.startsWith("AUTH "));
        QVERIFY2(!sent.contains(FtpTestServer::password().toUtf8()), "the password crossed in clear");
        QVERIFY(!sent.contains("PASS"));
    } else {
        // The relay does see clear text when the server offers nothing better.
        QVERIFY(sent.contains(QByteArray("PASS " + FtpTestServer::password().toUtf8())));
    }
}

void TestAutoUpdate::pinnedKeySignature_data()
{
    QTest::addColumn<QString>("signature"); // "valid", "other key", "tampered archive", "missing"
    QTest::addColumn<bool>("installs");
    QTest::newRow("valid") << "valid" << true;
    // The server's version file is rewritten with CRLF lines, another section case and blanks
    // around the value; the signature made for 1.0.10 must still hold.
    QTest::newRow("valid, version written otherwise in the file") << "valid, spaced" << true;
    QTest::newRow("signed for an older version, served under a newer one") << "other version" << false;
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
    const QString publicKey = makeKey(keys.filePath(QStringLiteral("release.key")));
    makeKey(keys.filePath(QStringLiteral("other.key")));
    // 64 hex characters, as keygen prints them.
    QCOMPARE(publicKey.size(), 64);
    QString diagnostics;

    publish(QStringLiteral("1.0.10"), {{updateExecutableName(), kNewProgram}});
    const QString zip = srv(QStringLiteral("update.zip"));
    const QString key = keys.filePath(QStringLiteral("release.key"));
    QString printed;
    QTextStream out(&printed), err(&diagnostics);
    if (signature == QLatin1String("valid") || signature == QLatin1String("tampered archive"))
        QCOMPARE(releaseSignCommand(key, zip, QStringLiteral("1.0.10"), out, err), 0);
    else if (signature == QLatin1String("valid, spaced")) {
        QCOMPARE(releaseSignCommand(key, zip, QStringLiteral("1.0.10"), out, err), 0);
        writeFile(srv(QStringLiteral("versionFTP.ini")), "; release\r\n[Version]\r\nnumber = 1.0.10 \r\n");
    } else if (signature == QLatin1String("other version")) {
        // A genuine release of 1.0.0, replayed as 1.0.10 to block every later one.
        QCOMPARE(releaseSignCommand(key, zip, QStringLiteral("1.0.0"), out, err), 0);
    } else if (signature == QLatin1String("other key"))
        QCOMPARE(releaseSignCommand(keys.filePath(QStringLiteral("other.key")), zip, QStringLiteral("1.0.10"),
                                    out, err),
                 0);
    else if (signature == QLatin1String("garbage"))
        writeFile(zip + QStringLiteral(".sig"), "not a signature");
    // Publishing again replaces the archive and version file but leaves update.zip.sig, which was
    // signed over other bytes.
    if (signature == QLatin1String("tampered archive"))
        publish(QStringLiteral("1.0.10"), {{updateExecutableName(), kNewProgram + "!"}});

    const QMap<QString, QByteArray> before = snapshot();
    // With a public key given, the run installs only when the signature holds.
    const UpdateOutcome result = run(m_ftp->port(), FtpTestServer::password(), publicKey);
    QCOMPARE(int(result.kind), int(installs ? Kind::Installed : Kind::Refused));
    QVERIFY(m_watcher->texts().isEmpty());
    if (installs) {
        QCOMPARE(readFile(app(updateExecutableName())), kNewProgram);
    } else {
        QVERIFY2(result.message.startsWith(kDownloadFailed), qPrintable(result.message));
        verifyNothingInstalled();
        QCOMPARE(snapshot(), before);
    }
}

// A full application is needed here: the menu tests check windows, the busy cursor and boxes.
QTEST_MAIN(TestAutoUpdate)
#include "tst_autoupdate.moc"
