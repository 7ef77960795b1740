// The release path end to end: this build packaged by scripts/release.sh, served by a real FTP
// server, installed by the updater into a program folder set up from the previous release, and the
// program started from that folder.
#include "UpdateFixtures.h"
#include "support/TestSupport.h"
#include "support/WebEngineTestMain.h"

#include "app/common/AppInfo.h"
#include "app/common/ErrorReport.h"
#include "app/common/Errors.h"
#include "app/settings/Settings.h"
#include "update/IniFile.h"
#include "update/ReleaseSigning.h"
#include "update/UpdateAction.h"
#include "update/uAutoUpdate.h"
#include "web/WebPane.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>
#include <zip.h>

#include <memory>

namespace {

// kPrevious is installed, kNext is served as the update and kLater is a further unsigned release.
const QString kPrevious = QStringLiteral("7.1.9");
// As text, "7.1.10" sorts before "7.1.9", so installing it shows that versions are compared part
// by part.
const QString kNext = QStringLiteral("7.1.10"); // newer only when compared part by part
const QString kLater = QStringLiteral("7.2.0");
// The updater joins its lines with '\r'; the checks turn them into '\n' before comparing.
const QString kUpdated =
    QStringLiteral("Sistema atualizado com sucesso!\nSistema será fechado para atualização.");
// The start of the message for a refused or failed download; the reason follows it.
const QString kDownloadFailed = QStringLiteral("Erro ao baixar a atualização: ");

// exitCode stays -1 when the process crashed or did not finish in time.
struct Finished
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// On timeout the process is killed and reaped, out stays empty and err holds only a note with Qt's
// error text.
Finished runTool(const QString& program, const QStringList& args, int timeoutMs = 120000,
                 const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                 const QString& workingFolder = QString())
{
    QProcess process;
    process.setProcessEnvironment(env);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(program, args);
    Finished result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.err = "did not finish: " + process.errorString().toUtf8();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QString buildDir()
{
    return QStringLiteral(QUIMBELO_BUILD_DIR);
}

QString admin()
{
    return buildDir() + QStringLiteral("/tools/quimbelo-admin");
}

// scripts/release.sh BUILD VERSION KEY OUT
Finished release(const QString& build, const QString& version, const QString& key, const QString& out)
{
    // An empty key is passed as an empty argument, never dropped, so VERSION and OUT stay in their
    // places.
    return runTool(QStringLiteral("/bin/bash"),
                   {QStringLiteral(QUIMBELO_RELEASE_SCRIPT), build, version, key, out});
}

// The files a release carries from the build besides the binaries: the spelling dictionary and Qt's
// translation, linked from this build into the build folder `folder` stands in for.
bool linkBuildData(const QString& folder)
{
    // QFile::link makes symbolic links. It fails when the name already exists, and the helper then
    // returns false.
    for (const QString& file : {QStringLiteral("/src/qtwebengine_dictionaries/pt_BR.bdic"),
                                QStringLiteral("/src/translations/qtbase_pt_BR.qm")}) {
        if (!QDir().mkpath(QFileInfo(folder + file).path()) || !QFile::link(buildDir() + file, folder + file))
            return false;
    }
    return true;
}

// A copy of this build whose executable pins `key`: the program carries its key in a slot of 64
// characters behind a marker, which is where a build configured with the key would have it.
QString pinnedBuildCopy(const QString& folder, const QString& key)
{
    // The unpinned slot is the marker followed by 64 '-'. The key replacing it is m_publicKey,
    // checked to be 64 characters, so the executable keeps its size.
    const QByteArray marker = "quimbelo-pinned-release-key:";
    const QByteArray unpinned = marker + QByteArray(64, '-');
    for (const QString& binary : {QStringLiteral("/src/Quimbelo"), QStringLiteral("/tools/quimbelo-admin")}) {
        QByteArray bytes = readFile(buildDir() + binary);
        // Exactly one slot must be present. With none, or with two, nothing would say which one
        // the program reads.
        if (bytes.count(unpinned) != 1)
            return QStringLiteral("no single key slot in ") + binary;
        bytes.replace(unpinned, QByteArray(marker + key.toLatin1()));
        writeFile(folder + binary, bytes);
        // The copy takes the build binary's permissions so it stays executable.
        QFile::setPermissions(folder + binary, QFile::permissions(buildDir() + binary));
    }
    return QString();
}

QString versionIn(const QString& iniFile)
{
    // Reads [version] number and gives an empty string when the file or key is missing.
    return IniFile(iniFile).ReadString(QStringLiteral("version"), QStringLiteral("number"), QString());
}

struct ArchiveEntry
{
    QString name;
    quint32 unixMode = 0;
};

QList<ArchiveEntry> archiveEntries(const QString& path)
{
    QList<ArchiveEntry> entries;
    int error = 0;
    // ZIP_CHECKCONS also checks the archive's consistency on opening. An archive that fails to
    // open gives an empty list, and the name comparison then fails.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive)
        return entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        ArchiveEntry entry;
        entry.name = QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // For entries written on Unix, the top 16 bits of the external attributes hold st_mode.
        // For example, 0100755 is a regular file with rwxr-xr-x. Entries from other systems keep
        // 0.
        if (zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &opsys, &attributes) == 0 &&
            opsys == ZIP_OPSYS_UNIX)
            entry.unixMode = attributes >> 16;
        entries << entry;
    }
    // The archive was opened read-only; zip_discard closes it without writing.
    zip_discard(archive);
    return entries;
}

// Only plain files are copied, not subfolders, and QFile::copy fails when the target file already
// exists.
void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& file : QDir(from).entryInfoList(QDir::Files))
        QVERIFY(QFile::copy(file.filePath(), QDir(to).filePath(file.fileName())));
}

} // namespace

class ReleaseTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void archiveIsLaidOutForTheUpdater();
    void installedFolderUpdatesToNextRelease();
    void signedRelease_data();
    void signedRelease();
    void scriptRefuses_data();
    void scriptRefuses();
    void scriptChecksTheKey_data();
    void scriptChecksTheKey();
    void pinnedWorkstation_data();
    void pinnedWorkstation();
    void readmeUploadWorksOnAnEmptyAccount();
    void updateWithoutServerEndsTheRun();
    void rootWithSandboxOnWaitsOnReport();
    void adminUsageNamesWhatDemoDatabaseHolds();

private:
    QString work(const QString& name) const { return m_work.filePath(name); }
    QString app(const QString& name) const { return m_app->filePath(name); }
    void installWorkstation(const QString& releaseFolder);
    void serve(const QString& releaseFolder);
    UpdateOutcome runUpdater(const QString& publicKey);
    void startProgramInFolder();

    // m_work holds the releases and keys made once for the whole run. m_app, m_server, m_ftp and
    // m_watcher are made fresh for each test function by init and cleanup.
    QTemporaryDir m_work;
    std::unique_ptr<QTemporaryDir> m_app;
    std::unique_ptr<QTemporaryDir> m_server;
    std::unique_ptr<FtpTestServer> m_ftp;
    std::unique_ptr<ModalWatcher> m_watcher;
    // Set by initTestCase; each signed case is skipped while it is false.
    bool m_signingTakesVersion = false;
    QString m_publicKey;
    QString m_otherPublicKey;
    QByteArray m_signedReleaseOutput;
};

// Builds unsigned releases of the three versions, each into its own folder under m_work.
void ReleaseTest::initTestCase()
{
    QVERIFY(m_work.isValid());
    for (const QString& version : {kPrevious, kNext, kLater}) {
        const Finished made = release(buildDir(), version, QString(), work(version));
        QVERIFY2(made.exitCode == 0, made.err.constData());
    }

    // Keys for the signed release. The signature covers the version, so sign takes it as a third
    // argument; a tool that does not know that form yet answers with its usage text, and the signed
    // cases are skipped.
    const Finished key = runTool(admin(), {QStringLiteral("keygen"), work(QStringLiteral("release.key"))});
    QVERIFY2(key.exitCode == 0, key.err.constData());
    m_publicKey = QString::fromLatin1(key.out).trimmed();
    // The key is printed as 64 characters; pinnedBuildCopy relies on that length to fill the slot.
    QCOMPARE(m_publicKey.size(), 64);
    const Finished other = runTool(admin(), {QStringLiteral("keygen"), work(QStringLiteral("other.key"))});
    QVERIFY2(other.exitCode == 0, other.err.constData());
    m_otherPublicKey = QString::fromLatin1(other.out).trimmed();
    writeFile(work(QStringLiteral("probe.zip")), "probe");
    const Finished probe = runTool(admin(), {QStringLiteral("sign"), work(QStringLiteral("release.key")),
                                             work(QStringLiteral("probe.zip")), kNext});
    // 2 is the usage answer; anything else but success is a real failure to sign.
    QVERIFY2(probe.exitCode == 0 || probe.exitCode == 2, probe.err.constData());
    m_signingTakesVersion = probe.exitCode == 0;
    if (m_signingTakesVersion) {
        // The signed release of kNext is made with release.key. The "foreign" copy holds the same
        // archive, with its signature replaced by one from other.key.
        const Finished signedRelease =
            release(buildDir(), kNext, work(QStringLiteral("release.key")), work(QStringLiteral("signed")));
        QVERIFY2(signedRelease.exitCode == 0, signedRelease.err.constData());
        m_signedReleaseOutput = signedRelease.out;
        // The same archive signed by the key a workstation does not pin.
        copyFolder(work(QStringLiteral("signed")), work(QStringLiteral("foreign")));
        const Finished foreign = runTool(admin(), {QStringLiteral("sign"), work(QStringLiteral("other.key")),
                                                   work(QStringLiteral("foreign/update.zip")), kNext});
        QVERIFY2(foreign.exitCode == 0, foreign.err.constData());
    }
}

void ReleaseTest::init()
{
    m_app = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<QTemporaryDir>();
    QVERIFY(m_app->isValid() && m_server->isValid());
    // Points the program folder at the fresh m_app, so settings and versionLocal.ini are read and
    // written there.
    setProgramFolderOverride(m_app->path());
    m_watcher = std::make_unique<ModalWatcher>();
}

// The watcher and the FTP server go first and the override is cleared before the folders they use
// are deleted.
void ReleaseTest::cleanup()
{
    m_watcher.reset();
    m_ftp.reset();
    setProgramFolderOverride(QString());
    m_app.reset();
    m_server.reset();
}

// As the README sets up a workstation: the archive unpacked, its version file kept as the installed
// version, a database and the settings added.
void ReleaseTest::installWorkstation(const QString& releaseFolder)
{
    const Finished unpacked =
        runTool(QStringLiteral("unzip"),
                {QStringLiteral("-q"), QDir(releaseFolder).filePath(QStringLiteral("update.zip")),
                 QStringLiteral("-d"), m_app->path()});
    QVERIFY2(unpacked.exitCode == 0, unpacked.err.constData());
    // The published version file, kept as versionLocal.ini, marks what is installed.
    QVERIFY(QFile::copy(QDir(releaseFolder).filePath(QStringLiteral("versionFTP.ini")),
                        app(QStringLiteral("versionLocal.ini"))));
    // The release's own tool makes the database, as the README does on a workstation.
    const Finished database = runTool(app(QStringLiteral("tools/quimbelo-admin")),
                                      {QStringLiteral("demo-db"), app(QStringLiteral("Quimbelo.db"))});
    QVERIFY2(database.exitCode == 0, database.err.constData());
    // The tool must report who owns the database it made.
    QVERIFY2(database.out.contains("belongs to the OS user"), database.out.constData());
    // A minimal settings file with no [update] section.
    writeFile(app(QStringLiteral("Quimbelo.ini")), "[web]\nhost=127.0.0.1\n");
}

void ReleaseTest::serve(const QString& releaseFolder)
{
    // Releases are served from the autoupdate folder below the server's root.
    copyFolder(releaseFolder, m_server->filePath(QStringLiteral("autoupdate")));
    m_ftp = std::make_unique<FtpTestServer>(m_server->path());
    QVERIFY2(m_ftp->isRunning(), qPrintable(m_ftp->errorText()));
}

UpdateOutcome ReleaseTest::runUpdater(const QString& publicKey)
{
    TAutoUpdate update(nullptr);
    update.SetUsername(FtpTestServer::userName());
    update.SetPassword(FtpTestServer::password());
    update.SetHost(QStringLiteral("127.0.0.1"));
    update.SetPort(m_ftp->port());
    update.SetTimeoutSeconds(10);
    // An empty key pins nothing. In installedFolderUpdatesToNextRelease the unsigned kNext still
    // installs with it.
    update.SetReleasePublicKey(publicKey);
    return update.Execute();
}

// The installed program starts from its folder and reaches its login dialog: the web view's
// profile folder is made right before the dialog opens.
void ReleaseTest::startProgramInFolder()
{
    // The program gets its own configuration, cache and data folders, so it reads nothing of the
    // test user's.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(m_app->path());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(app(updateExecutableName()), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    const QString profile = app(WebPane::profileFolderName());
    // Waits up to 60 s until the web profile folder exists, which only happens as the login dialog
    // opens, or until the program ends. Running must then still be true, or its merged output is
    // shown.
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(profile).isDir() || program.state() == QProcess::NotRunning,
                              "the program neither opened its main window nor ended", 60000);
    QVERIFY2(program.state() == QProcess::Running, program.readAll().constData());
    // terminate asks the program to end; kill follows if it has not ended after 10 s.
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished();
    }
}

void ReleaseTest::archiveIsLaidOutForTheUpdater()
{
    const QList<ArchiveEntry> entries = archiveEntries(work(kNext + QStringLiteral("/update.zip")));
    QStringList names;
    for (const ArchiveEntry& entry : entries)
        names << entry.name;
    // Both the order and the names are fixed. The updater's program comes first, and no settings
    // file or database is part of the archive.
    QCOMPARE(names, (QStringList{updateExecutableName(), QStringLiteral("desktop/quimbelo.desktop"),
                                 QStringLiteral("desktop/quimbelo.png"),
                                 QStringLiteral("desktop/install-desktop-entry.sh"),
                                 QStringLiteral("tools/quimbelo-admin"),
                                 QStringLiteral("qtwebengine_dictionaries/pt_BR.bdic"),
                                 QStringLiteral("translations/qtbase_pt_BR.qm")}));
    // Executables get 0100755 and data files 0100644. The icon's mode is not checked.
    QCOMPARE(entries.at(0).unixMode, 0100755u);
    QCOMPARE(entries.at(1).unixMode, 0100644u);
    QCOMPARE(entries.at(3).unixMode, 0100755u);
    QCOMPARE(entries.at(4).unixMode, 0100755u);
    QCOMPARE(entries.at(5).unixMode, 0100644u);
    QCOMPARE(entries.at(6).unixMode, 0100644u);
    QCOMPARE(readFile(work(kNext + QStringLiteral("/versionFTP.ini"))),
             QByteArray("[version]\nnumber=") + kNext.toUtf8() + '\n');
    // An unsigned release is exactly these two files, with no .sig.
    QCOMPARE(QDir(work(kNext)).entryList(QDir::Files),
             (QStringList{QStringLiteral("update.zip"), QStringLiteral("versionFTP.ini")}));
}

void ReleaseTest::installedFolderUpdatesToNextRelease()
{
    installWorkstation(work(kPrevious));
    QCOMPARE(versionIn(app(QStringLiteral("versionLocal.ini"))), kPrevious);
    serve(work(kNext));

    const UpdateOutcome outcome = runUpdater(QString());
    QCOMPARE(int(outcome.kind), int(UpdateOutcome::Kind::Installed));
    QCOMPARE(QString(outcome.message).replace(u'\r', u'\n'), kUpdated);
    // The updater itself shows no box; the message comes back only in the outcome.
    QVERIFY(m_watcher->texts().isEmpty());
    QCOMPARE(versionIn(app(QStringLiteral("versionLocal.ini"))), kNext);
    // The install keeps a backup of the replaced program beside the new one.
    QVERIFY(QFileInfo(app(updateBackupName())).isFile());
    QVERIFY(QFileInfo(app(updateExecutableName())).isExecutable());
    QVERIFY(QFileInfo(app(QStringLiteral("desktop/install-desktop-entry.sh"))).isExecutable());
    QVERIFY(QFileInfo(app(QStringLiteral("qtwebengine_dictionaries/pt_BR.bdic"))).size() > 0);
    QVERIFY(QFileInfo(app(QStringLiteral("translations/qtbase_pt_BR.qm"))).size() > 0);

    startProgramInFolder();

    // The menu entry the payload carries points at this folder's program and icon.
    QTemporaryDir data;
    QProcess menu;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The menu script installs into XDG_DATA_HOME, here a temporary folder.
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    menu.setProcessEnvironment(env);
    menu.start(app(QStringLiteral("desktop/install-desktop-entry.sh")), {});
    QVERIFY(menu.waitForFinished(30000));
    QCOMPARE(menu.exitCode(), 0);
    const QByteArray entry = readFile(data.filePath(QStringLiteral("applications/quimbelo.desktop")));
    // The canonical path is compared because the temporary folder may lie behind a symbolic link
    // and the script writes the resolved path.
    const QByteArray folder = QFile::encodeName(QDir(m_app->path()).canonicalPath());
    QVERIFY2(entry.contains(QByteArray("\nExec=\"" + folder + "/Quimbelo\"\n")), entry.constData());
    QVERIFY2(entry.contains(QByteArray("\nIcon=" + folder + "/desktop/quimbelo.png\n")), entry.constData());

    // Only the program's own files; the web view's files stay in their folder.
    QStringList expected{updateExecutableName(),
                         updateBackupName(),
                         QStringLiteral("desktop"),
                         QStringLiteral("Quimbelo.db"),
                         QStringLiteral("Quimbelo.db-shm"),
                         QStringLiteral("Quimbelo.db-wal"),
                         QStringLiteral("Quimbelo.ini"),
                         QStringLiteral("tools"),
                         WebPane::profileFolderName(),
                         QStringLiteral("qtwebengine_dictionaries"),
                         QStringLiteral("translations"),
                         QStringLiteral("update.zip"),
                         QStringLiteral("versionFTP.ini"),
                         QStringLiteral("versionLocal.ini")};
    // Each entry present must be expected; an expected entry may be missing.
    QStringList present =
        QDir(m_app->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : present)
        QVERIFY2(expected.contains(name),
                 qPrintable(QStringLiteral("unexpected in the program folder: ") + name));
}

void ReleaseTest::signedRelease_data()
{
    QTest::addColumn<bool>("resignedByOtherKey");
    QTest::newRow("signed with the pinned key") << false;
    QTest::newRow("same archive re-signed by another key") << true;
}

void ReleaseTest::signedRelease()
{
    QFETCH(bool, resignedByOtherKey);
    if (!m_signingTakesVersion)
        QSKIP("quimbelo-admin sign does not take the version yet");

    QString releaseFolder = work(QStringLiteral("signed"));
    if (resignedByOtherKey) {
        releaseFolder = work(QStringLiteral("resigned"));
        copyFolder(work(QStringLiteral("signed")), releaseFolder);
        const Finished resigned =
            runTool(admin(), {QStringLiteral("sign"), work(QStringLiteral("other.key")),
                              QDir(releaseFolder).filePath(QStringLiteral("update.zip")), kNext});
        QVERIFY2(resigned.exitCode == 0, resigned.err.constData());
        // The re-signed copy's signature must differ, or the refusal would not come from the key.
        QVERIFY(readFile(QDir(releaseFolder).filePath(QStringLiteral("update.zip.sig"))) !=
                readFile(work(QStringLiteral("signed/update.zip.sig"))));
    }
    installWorkstation(work(kPrevious));
    serve(releaseFolder);

    const UpdateOutcome outcome = runUpdater(m_publicKey);
    QCOMPARE(int(outcome.kind),
             int(resignedByOtherKey ? UpdateOutcome::Kind::Refused : UpdateOutcome::Kind::Installed));
    QVERIFY(m_watcher->texts().isEmpty());
    if (resignedByOtherKey) {
        QVERIFY2(outcome.message.startsWith(kDownloadFailed), qPrintable(outcome.message));
        QCOMPARE(versionIn(app(QStringLiteral("versionLocal.ini"))), kPrevious);
        // A refused update leaves the installed version and makes no backup.
        QVERIFY(!QFileInfo::exists(app(updateBackupName())));
    } else {
        QCOMPARE(QString(outcome.message).replace(u'\r', u'\n'), kUpdated);
        QCOMPARE(versionIn(app(QStringLiteral("versionLocal.ini"))), kNext);
        QVERIFY(QFileInfo(app(updateBackupName())).isFile());
    }
}

void ReleaseTest::scriptRefuses_data()
{
    // "this"; "broken": a program that ends at once; "untranslated": this build without Qt's translation
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("outputFolderTaken");
    QTest::addColumn<QString>("reason");

    QTest::newRow("letters") << "this"
                             << "1.0b" << false << "not dotted decimal digits";
    QTest::newRow("empty part") << "this"
                                << "1..2" << false << "not dotted decimal digits";
    QTest::newRow("trailing dot") << "this"
                                  << "1.0." << false << "not dotted decimal digits";
    QTest::newRow("prefix") << "this"
                            << "v1.0" << false << "not dotted decimal digits";
    QTest::newRow("blank") << "this"
                           << "1.0 " << false << "not dotted decimal digits";
    QTest::newRow("empty") << "this"
                           << "" << false << "not dotted decimal digits";
    // The last part has 19 digits, too many to be taken as a version part.
    QTest::newRow("part too long") << "this"
                                   << "1.1234567890123456789" << false << "not dotted decimal digits";
    // A version of all zeros is refused because no workstation would ever install it.
    QTest::newRow("zero") << "this"
                          << "0.0.0" << false << "never be installed";
    QTest::newRow("output folder not empty") << "this"
                                             << "1.0.1" << true << "not an empty folder";
    QTest::newRow("program ends at once") << "broken"
                                          << "1.0.1" << false << "does not start";
    QTest::newRow("build without Qt's translation") << "untranslated"
                                                    << "1.0.1" << false << "no Qt translation";
}

void ReleaseTest::scriptRefuses()
{
    QFETCH(QString, build);
    QFETCH(QString, version);
    QFETCH(bool, outputFolderTaken);
    QFETCH(QString, reason);

    QTemporaryDir scratch;
    QString buildFolder = buildDir();
    // The broken build's program is a shell script that prints "missing library" and exits 127. It
    // carries an unpinned key slot, so the script's check that the program starts is the one that
    // fails.
    if (build == QLatin1String("broken")) {
        buildFolder = scratch.filePath(QStringLiteral("build"));
        // Like every build, it carries the slot of the release key it pins (none).
        writeFile(buildFolder + QStringLiteral("/src/Quimbelo"),
                  "#!/bin/sh\n# quimbelo-pinned-release-key:" + QByteArray(64, '-') +
                      "\necho 'missing library' >&2\nexit 127\n");
        QFile::setPermissions(buildFolder + QStringLiteral("/src/Quimbelo"),
                              QFile::permissions(buildFolder + QStringLiteral("/src/Quimbelo")) |
                                  QFileDevice::ExeOwner);
        QVERIFY(QDir().mkpath(buildFolder + QStringLiteral("/tools")));
        QVERIFY(QFile::link(admin(), buildFolder + QStringLiteral("/tools/quimbelo-admin")));
        QVERIFY(linkBuildData(buildFolder));
    } else if (build == QLatin1String("untranslated")) {
        // Here the build data is linked and then the translation's link is removed; QFile::remove
        // deletes the link, not the build's file.
        buildFolder = scratch.filePath(QStringLiteral("build"));
        QVERIFY(linkBuildData(buildFolder));
        QVERIFY(QFile::remove(buildFolder + QStringLiteral("/src/translations/qtbase_pt_BR.qm")));
        QVERIFY(QDir().mkpath(buildFolder + QStringLiteral("/tools")));
        QVERIFY(QFile::link(buildDir() + QStringLiteral("/src/Quimbelo"),
                            buildFolder + QStringLiteral("/src/Quimbelo")));
        QVERIFY(QFile::link(admin(), buildFolder + QStringLiteral("/tools/quimbelo-admin")));
    }
    const QString out = scratch.filePath(QStringLiteral("out"));
    if (outputFolderTaken)
        writeFile(out + QStringLiteral("/versionFTP.ini"), "[version]\nnumber=1.0.0\n");

    const Finished made = release(buildFolder, version, QString(), out);
    // On any refusal the output folder is left as found. A folder that already held something
    // still holds only its versionFTP.ini with 1.0.0, and a new folder is never made.
    QVERIFY(made.exitCode != 0);
    QVERIFY2(made.err.contains(reason.toUtf8()), made.err.constData());
    if (outputFolderTaken) {
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{QStringLiteral("versionFTP.ini")});
        QCOMPARE(versionIn(out + QStringLiteral("/versionFTP.ini")), QStringLiteral("1.0.0"));
    } else {
        QVERIFY(!QFileInfo::exists(out));
    }
    if (build == QLatin1String("broken"))
        QVERIFY2(made.err.contains("missing library"), made.err.constData());
}

void ReleaseTest::scriptChecksTheKey_data()
{
    QTest::addColumn<bool>("pinnedBuild"); // the executable pins release.key's public key
    // "default" leaves out both the key and the output argument. The script then reads
    // XDG_CONFIG_HOME/quimbelo/release.key and writes build/release-VERSION.
    QTest::addColumn<QString>("key");      // "release", "other", "" (none) or "default" (argument left out)
    QTest::addColumn<bool>("made");
    QTest::addColumn<QString>("said"); // in the script's output (or error when refused)

    QTest::newRow("pinned build, its own key") << true << "release" << true << "Signed with";
    QTest::newRow("pinned build, another key") << true << "other" << false << "is not the pair";
    QTest::newRow("pinned build, no key file") << true << "" << false << "give its key file";
    QTest::newRow("unpinned build, key file in its default place")
        << false << "default" << true << "consoles accept only what their settings pin";
}

void ReleaseTest::scriptChecksTheKey()
{
    QFETCH(bool, pinnedBuild);
    QFETCH(QString, key);
    QFETCH(bool, made);
    QFETCH(QString, said);

    QTemporaryDir scratch;
    const QString build = scratch.filePath(QStringLiteral("build"));
    if (pinnedBuild) {
        // The pinned copy has both binaries carrying release.key's public key. Its own admin tool
        // must print that key back through public-key.
        const QString problem = pinnedBuildCopy(build, m_publicKey);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The copy's own tool reads the same slot and reports the pin.
        const Finished pin =
            runTool(build + QStringLiteral("/tools/quimbelo-admin"), {QStringLiteral("public-key")});
        QCOMPARE(QString::fromLatin1(pin.out).trimmed(), m_publicKey);
    } else {
        QVERIFY(QDir().mkpath(build + QStringLiteral("/src")) &&
                QDir().mkpath(build + QStringLiteral("/tools")));
        QVERIFY(QFile::link(buildDir() + QStringLiteral("/src/Quimbelo"),
                            build + QStringLiteral("/src/Quimbelo")));
        QVERIFY(QFile::link(admin(), build + QStringLiteral("/tools/quimbelo-admin")));
    }
    // The dictionary and the translation the release carries come from the build as they are.
    QVERIFY(linkBuildData(build));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString config = scratch.filePath(QStringLiteral("config"));
    // XDG_CONFIG_HOME is set for every row, so a key file of the tester's own is never found.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    QStringList args{QStringLiteral(QUIMBELO_RELEASE_SCRIPT), build, kNext};
    if (key == QLatin1String("default")) {
        QVERIFY(QDir().mkpath(config + QStringLiteral("/quimbelo")));
        QVERIFY(QFile::copy(work(QStringLiteral("release.key")),
                            config + QStringLiteral("/quimbelo/release.key")));
    } else {
        // The "" row passes an empty key argument, which must make the script ask for its key
        // file.
        args << (key.isEmpty() ? QString() : work(key + QStringLiteral(".key")));
        args << scratch.filePath(QStringLiteral("out"));
    }
    const QString out = key == QLatin1String("default") ? build + QStringLiteral("/release-") + kNext
                                                        : scratch.filePath(QStringLiteral("out"));

    const Finished result = runTool(QStringLiteral("/bin/bash"), args, 120000, env);
    QCOMPARE(result.exitCode == 0, made);
    // Success is looked for on stdout and a refusal on stderr; both are printed on failure.
    const QByteArray told = made ? result.out : result.err;
    QVERIFY2(told.contains(said.toUtf8()), QByteArray(result.out + result.err).constData());
    if (!made) {
        QVERIFY(!QFileInfo::exists(out));
        return;
    }
    QCOMPARE(QDir(out).entryList(QDir::Files),
             (QStringList{QStringLiteral("update.zip"), QStringLiteral("update.zip.sig"),
                          QStringLiteral("versionFTP.ini")}));
    // The line a workstation needs is printed exactly when the build itself pins nothing.
    const QByteArray line = "public_key=" + m_publicKey.toLatin1();
    QCOMPARE(result.out.contains(line), !pinnedBuild);
    // The signature made by the script must verify for this archive, version kNext and
    // release.key's public key.
    const QString problem =
        releaseSignatureProblem(QDir(out).filePath(QStringLiteral("update.zip")),
                                QDir(out).filePath(QStringLiteral("update.zip.sig")), kNext, {m_publicKey});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void ReleaseTest::pinnedWorkstation_data()
{
    QTest::addColumn<QString>("published"); // release folder served first
    QTest::addColumn<QString>("then");      // served after an install of the first; "" for none
    // Keys are separated by commas and may have blanks around them.
    QTest::addColumn<QString>("pins");      // [update] public_key; "release"/"other" stand for the keys
    QTest::addColumn<bool>("installs");     // of the last release served
    QTest::addColumn<QString>("reason");    // part of the refusal

    QTest::newRow("signed by the pinned key") << "signed"
                                              << ""
                                              << "release" << true << "";
    // Under a pin, an unsigned release is refused because its signature file is missing on the
    // server.
    QTest::newRow("unsigned") << kNext << ""
                              << "release" << false << "não existe no servidor";
    QTest::newRow("signed by a key the workstation does not pin") << "foreign"
                                                                  << ""
                                                                  << "release" << false << "não confere";
    QTest::newRow("signed by the second of two pinned keys") << "signed"
                                                             << ""
                                                             << "other , release" << true << "";
    // The signed kNext installs first; the later unsigned release must then still be refused.
    QTest::newRow("unsigned after a signed release installed")
        << "signed" << kLater << "release" << false << "não existe no servidor";
    // "0123" is not a key, so the whole setting is rejected, no update server counts as configured
    // and nothing reaches the server.
    QTest::newRow("malformed pin") << "signed"
                                   << ""
                                   << "release,0123" << false << "nenhum servidor de atualização configurado";
}

// The releases come from this build, which pins no key; the workstation's Quimbelo.ini does. The run
// goes the way "Atualizar" goes: settings read from the program folder, then the menu's update run.
void ReleaseTest::pinnedWorkstation()
{
    QFETCH(QString, published);
    QFETCH(QString, then);
    QFETCH(QString, pins);
    QFETCH(bool, installs);
    QFETCH(QString, reason);
    if (!m_signingTakesVersion)
        QSKIP("quimbelo-admin sign does not take the version yet");
    // With a built-in key, the pin under test would not be the only one.
    QVERIFY2(builtInReleasePublicKey().isEmpty(), "this build pins a key: the case needs one that does not");

    installWorkstation(work(kPrevious));
    QString pin = pins;
    // The row's words "release" and "other" become the two public keys made in initTestCase.
    pin.replace(QStringLiteral("release"), m_publicKey).replace(QStringLiteral("other"), m_otherPublicKey);
    QTemporaryDir wire;
    const QString wireLog = wire.filePath(QStringLiteral("wire.log"));
    copyFolder(work(published), m_server->filePath(QStringLiteral("autoupdate")));
    // Behind a relay that notes whether anything reached the server at all.
    m_ftp = std::make_unique<FtpTestServer>(m_server->path(),
                                            QStringList{QStringLiteral("--relay-log"), wireLog});
    QVERIFY2(m_ftp->isRunning(), qPrintable(m_ftp->errorText()));
    const QByteArray ini =
        "[web]\nhost=127.0.0.1\n\n[update]\nhost=127.0.0.1\nport=" + QByteArray::number(m_ftp->port()) +
        "\nusername=" + FtpTestServer::userName().toUtf8() +
        "\npassword=" + FtpTestServer::password().toUtf8() + "\ntimeout=10\npublic_key=" + pin.toUtf8() +
        '\n';
    writeFile(app(QStringLiteral("Quimbelo.ini")), ini);

    // Settings are read from the overridden program folder, as the menu would read them. The
    // terminate request is reset before and after, because the update run may request the
    // program's end and that must not reach later runs.
    auto runFromMenu = [this](bool* finished) {
        const AppSettings settings = AppSettings::loadDefault();
        QWidget mainWindow;
        resetTerminateRequest();
        *finished = guarded([&] { runUpdateFromMenu(&mainWindow, settings); });
        resetTerminateRequest();
        return settings;
    };
    bool finished = false;
    // With a second release, the first run installs the signed kNext. The served folder is then
    // replaced by the second release, and only the run after that is checked.
    if (!then.isEmpty()) {
        runFromMenu(&finished);
        QVERIFY(finished);
        QCOMPARE(m_watcher->texts(), QStringList{kUpdated});
        QCOMPARE(versionIn(app(QStringLiteral("versionLocal.ini"))), kNext);
        m_watcher->clear();
        QDir(m_server->filePath(QStringLiteral("autoupdate"))).removeRecursively();
        copyFolder(work(then), m_server->filePath(QStringLiteral("autoupdate")));
    }
    const QString installed = versionIn(app(QStringLiteral("versionLocal.ini")));
    // What a run leaves or clears of its own downloads aside, the folder stays as it was.
    const QStringList downloads{QStringLiteral("versionFTP.ini"), QStringLiteral("update.zip"),
                                QStringLiteral("update.zip.sig")};
    // A snapshot taken without the update's downloads, so a refusal can be shown to change nothing
    // else.
    const QMap<QString, QByteArray> before = folderSnapshot(m_app->path(), downloads);
    const AppSettings settings = runFromMenu(&finished);

    // Each run ends in exactly one message.
    QCOMPARE(m_watcher->texts().size(), 1);
    const QString text = m_watcher->texts().first();
    // The pin survives every install: no release may carry Quimbelo.ini.
    QCOMPARE(readFile(app(QStringLiteral("Quimbelo.ini"))), ini);
    if (installs) {
        QVERIFY(finished);
        QCOMPARE(text, kUpdated);
        QCOMPARE(versionIn(app(QStringLiteral("versionLocal.ini"))), kNext);
        return;
    }
    QVERIFY2(text.contains(reason), qPrintable(text));
    QCOMPARE(versionIn(app(QStringLiteral("versionLocal.ini"))), installed);
    QCOMPARE(folderSnapshot(m_app->path(), downloads), before);
    // A malformed pin is a settings error that names the file, the key and the bad value, and it
    // comes before any connection.
    if (pins.contains(QStringLiteral("0123"))) {
        // A settings mistake: named with file, key and value, and no server is contacted.
        for (const QString& part :
             {QStringLiteral("Quimbelo.ini"), QStringLiteral("[update] public_key="), QStringLiteral("0123")})
            QVERIFY2(settings.configurationError.contains(part), qPrintable(settings.configurationError));
        QVERIFY2(!QFileInfo::exists(wireLog), readFile(wireLog).constData());
    } else {
        // A refused download returns false from guarded, so the console stays open.
        QVERIFY(!finished); // refused downloads leave the console open; nothing is recorded
        QVERIFY2(text.startsWith(kDownloadFailed), qPrintable(text));
    }
}

// The README's upload commands, run as written (placeholders filled in) on an FTP account that
// holds nothing yet: first a signed release, then an unsigned one that removes the stale signature.
void ReleaseTest::readmeUploadWorksOnAnEmptyAccount()
{
    if (!m_signingTakesVersion)
        QSKIP("quimbelo-admin sign does not take the version yet");
    QFile readme(QStringLiteral(QUIMBELO_SOURCE_DIR "/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    // Each indented block that starts in a release folder.
    QList<QStringList> blocks;
    bool inBlock = false;
    for (const QString& line : QString::fromUtf8(readme.readAll()).split(u'\n')) {
        // A block starts at an indented "cd build/release-" line and takes every following line
        // indented by four spaces. The first line that is not indented, a blank line included,
        // ends it.
        if (line.startsWith(QLatin1String("    cd build/release-"))) {
            blocks << QStringList();
            inBlock = true;
        } else if (!line.startsWith(QLatin1String("    "))) {
            inBlock = false;
        }
        if (inBlock)
            blocks.last() << line.trimmed();
    }
    QCOMPARE(blocks.size(), 2);

    // The server folder made by init is replaced by a new empty one, and the server is writable so
    // the commands can upload.
    m_server = std::make_unique<QTemporaryDir>(); // the account's folder, empty
    m_ftp = std::make_unique<FtpTestServer>(m_server->path(), QStringList{QStringLiteral("--writable")});
    QVERIFY2(m_ftp->isRunning(), qPrintable(m_ftp->errorText()));
    // The first block uploads the signed release and the second the unsigned kLater.
    const QStringList folders{work(QStringLiteral("signed")), work(kLater)};
    for (int i = 0; i < blocks.size(); ++i) {
        QString script = blocks[i].join(u'\n');
        // Without a multi-line option, ^ matches only at the start of the script, so only the
        // leading cd is pointed at the release folder.
        script.replace(QRegularExpression(QStringLiteral("^cd build/release-\\S+")),
                       QStringLiteral("cd '%1'").arg(folders[i]));
        script.replace(QStringLiteral("ACCOUNT"),
                       QStringLiteral("'%1:%2'").arg(FtpTestServer::userName(), FtpTestServer::password()));
        script.replace(QStringLiteral("HOST"), QStringLiteral("127.0.0.1:%1").arg(m_ftp->port()));
        // -e, -u and pipefail make any failing command, unset variable or failing pipe fail the
        // block.
        const Finished ran =
            runTool(QStringLiteral("/bin/bash"),
                    {QStringLiteral("-euo"), QStringLiteral("pipefail"), QStringLiteral("-c"), script});
        QVERIFY2(ran.exitCode == 0, qPrintable(script + u'\n' + QString::fromUtf8(ran.err)));
        const QString published = m_server->filePath(QStringLiteral("autoupdate"));
        // After each block the served files equal the release folder's, name for name and byte for
        // byte. After the unsigned upload, no stale .sig may remain.
        QCOMPARE(QDir(published).entryList(QDir::Files), QDir(folders[i]).entryList(QDir::Files));
        for (const QString& name : QDir(folders[i]).entryList(QDir::Files))
            QVERIFY2(readFile(QDir(published).filePath(name)) == readFile(QDir(folders[i]).filePath(name)),
                     qPrintable(name));
    }
}

// A folder set up by hand has no [update] section: "Atualizar" finds no server, says so and the run
// ends normally (the menu then records the attendant "OFF" and ends the program).
void ReleaseTest::updateWithoutServerEndsTheRun()
{
    // No host is set, so the run stops with ConnectionFailed and its message.
    TAutoUpdate update(nullptr);
    update.SetPort(21);
    update.SetTimeoutSeconds(5);
    update.SetReleasePublicKey(QString());
    const UpdateOutcome outcome = update.Execute();
    QCOMPARE(int(outcome.kind), int(UpdateOutcome::Kind::ConnectionFailed));
    QVERIFY2(outcome.message.startsWith(QStringLiteral("Falha na conexão com o servidor de atualização: ")),
             qPrintable(outcome.message));
}

// As root with the web engine's sandbox on, the engine would end the program with one line on
// stderr once the main window opens the web view. The program stops before that, on its error report:
// it neither ends nor opens its main window.
void ReleaseTest::rootWithSandboxOnWaitsOnReport()
{
    if (geteuid() != 0)
        QSKIP("needs to run as root");
    // The build's program is copied under the updater's program name, beside a demo database and
    // minimal settings.
    QVERIFY(QFile::copy(buildDir() + QStringLiteral("/src/Quimbelo"), app(updateExecutableName())));
    const Finished database =
        runTool(admin(), {QStringLiteral("demo-db"), app(QStringLiteral("Quimbelo.db"))});
    QVERIFY2(database.exitCode == 0, database.err.constData());
    writeFile(app(QStringLiteral("Quimbelo.ini")), "[web]\nhost=127.0.0.1\n");

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both ways of turning the sandbox off are removed, so it stays on for this root process.
    env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(app(updateExecutableName()), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    // Long enough for the engine to have ended a program that went on to its main window.
    program.waitForFinished(5000);
    const QByteArray output = program.readAll();
    QVERIFY2(program.state() == QProcess::Running, output.constData());
    // Still running, with no web profile folder and no engine line, means the program is waiting
    // on its report and never made its web view.
    QVERIFY(!QFileInfo::exists(app(WebPane::profileFolderName())));
    QVERIFY2(!output.contains("without --no-sandbox"), output.constData());
    program.kill();
    program.waitForFinished();
}

// The tool's usage text describes the demo database as the command really makes it.
void ReleaseTest::adminUsageNamesWhatDemoDatabaseHolds()
{
    // Run without arguments, the tool prints its usage on stderr and exits with 2.
    const Finished usage = runTool(admin(), {});
    QCOMPARE(usage.exitCode, 2);
    const QString text = QString::fromUtf8(usage.err);
    QVERIFY2(text.contains(QStringLiteral("sign SECRET_KEY_FILE ARCHIVE VERSION")), qPrintable(text));

    const QString file = app(QStringLiteral("demo.db"));
    const Finished made = runTool(admin(), {QStringLiteral("demo-db"), file});
    QVERIFY2(made.exitCode == 0, made.err.constData());
    QList<QStringList> attendants;
    {
        // The connection is named "demo" and kept in its own scope, so no QSqlDatabase using it
        // remains when removeDatabase runs.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery query(
            QStringLiteral("select EMAIL_ATENDENTE, TIPO, STATUS from WHATS_ATENDENTES order by id"), db);
        while (query.next())
            attendants << QStringList{query.value(0).toString(), query.value(1).toString(),
                                      query.value(2).toString()};
    }
    QSqlDatabase::removeDatabase(QStringLiteral("demo"));
    // The demo database holds exactly two attendants, both OFF. Each one's e-mail must be printed
    // by demo-db and described in the usage text as "e-mail (type TIPO)"; simplified() joins the
    // text's wrapped lines.
    QCOMPARE(attendants.size(), 2);
    for (const QStringList& attendant : attendants) {
        QCOMPARE(attendant.at(2), QStringLiteral("OFF"));
        QVERIFY2(made.out.contains(attendant.at(0).toUtf8()), made.out.constData());
        const QString described = attendant.at(0) + QStringLiteral(" (type ") + attendant.at(1) + u')';
        QVERIFY2(text.simplified().contains(described), qPrintable(described));
    }
    QVERIFY(text.contains(QStringLiteral("both OFF")));

    // A second demo-db on the same file must fail with 1.
    const Finished again = runTool(admin(), {QStringLiteral("demo-db"), file});
    QCOMPARE(again.exitCode, 1);
}

int main(int argc, char* argv[])
{
    // The tests run through webEngineTestMain, with ReleaseTest as the test class.
    return webEngineTestMain<ReleaseTest>(argc, argv);
}

#include "tst_release.moc"
