// The install's journal: an install stopped at any step, by a crash or by an error, leaves a
// folder that the next start turns into the whole old or the whole new release.
#include "UpdateFixtures.h"

#include "app/session/SessionRecord.h"
#include "update/IniFile.h"
#include "update/ReleaseInstaller.h"
#include "update/uAutoUpdate.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

namespace {

const QByteArray kOldProgram = programBytes("old program");
const QByteArray kNewProgram = programBytes("new program");
const QString kNewVersion = QStringLiteral("1.0.10");

// Thrown by the fault hook to stop the install as a dead process would: nothing below it runs.
struct Crash
{
};

QString versionIn(const QString& folder)
{
    return IniFile(folder + QStringLiteral("/versionLocal.ini"))
        .ReadString(QStringLiteral("version"), QStringLiteral("number"), QString());
}

// What the release consists of; the backup of the replaced executable is no part of it.
QMap<QString, QByteArray> releaseOf(const QString& folder)
{
    return folderSnapshot(folder, {updateBackupName()});
}

void makeOldRelease(const QString& folder, int extraFiles = 0)
{
    writeFile(folder + u'/' + updateExecutableName(), kOldProgram);
    QFile(folder + u'/' + updateExecutableName())
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    writeFile(folder + QStringLiteral("/versionLocal.ini"), "[version]\r\nnumber=1.0.9\r\n");
    writeFile(folder + QStringLiteral("/Quimbelo.ini"), "[web]\r\nhost=127.0.0.1\r\n");
    writeFile(folder + QStringLiteral("/lib/a.txt"), "old a");
    writeFile(folder + QStringLiteral("/lib/keep.txt"), "not in the release");
    for (int i = 0; i < extraFiles; ++i)
        writeFile(folder + QStringLiteral("/data/%1.txt").arg(i), "old " + QByteArray::number(i));
}

QList<ZipEntry> newRelease(int extraFiles = 0, int addedFiles = 0)
{
    QList<ZipEntry> entries{{updateExecutableName(), kNewProgram, 0100755},
                            {QStringLiteral("lib/a.txt"), "new a"},
                            {QStringLiteral("fresh/deep/c.txt"), "c"},
                            {QStringLiteral("docs/"), {}, 0, true},
                            {QStringLiteral("b.txt"), "b"}};
    for (int i = 0; i < extraFiles; ++i)
        entries << ZipEntry{QStringLiteral("data/%1.txt").arg(i), "new " + QByteArray::number(i)};
    for (int i = 0; i < addedFiles; ++i)
        entries << ZipEntry{QStringLiteral("added/%1/%2.txt").arg(i % 50).arg(i), QByteArray::number(i)};
    return entries;
}

// Runs a command, returning its exit code (-1 when it could not start) and its error output.
int runCommand(const QString& program, const QStringList& arguments, QString* errors = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(30000))
        return -1;
    if (errors)
        *errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A small file system of its own (tmpfs), mounted for one test, so that "disk full" is real.
class SmallDisk
{
public:
    explicit SmallDisk(const QString& size)
    {
        if (m_dir.isValid())
            m_mounted = runCommand(QStringLiteral("mount"),
                                   {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                    QStringLiteral("size=") + size, QStringLiteral("tmpfs"), m_dir.path()},
                                   &m_error) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            runCommand(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir.path()});
    }
    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Writes until the file system refuses another byte, then frees `keepFree` bytes.
    void fill(qint64 keepFree = 0)
    {
        QFile filler(path(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered));
        const QByteArray block(64 * 1024, 'f');
        for (qint64 chunk = block.size(); chunk > 0; chunk /= 2) {
            while (filler.write(block.constData(), chunk) == chunk) {
            }
        }
        QVERIFY(filler.write("f", 1) != 1);
        if (keepFree > 0)
            QVERIFY(filler.resize(std::max<qint64>(filler.size() - keepFree, 0)));
    }
    void makeRoom() { QFile::remove(path(QStringLiteral("filler"))); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_error;
};

bool runnable(const QString& folder)
{
    const QFileInfo exe(folder + u'/' + updateExecutableName());
    const QByteArray bytes = readFile(exe.filePath());
    return exe.isFile() && exe.isExecutable() && (bytes == kOldProgram || bytes == kNewProgram);
}

// How an install run by installWatched() ended.
struct InstallRun
{
    qsizetype stagedFiles = 0; // what staging found in the archive
    bool crashed = false;      // the hook threw Crash
    QString error;             // the AppError the install ended with, when it was caught
};

// Stages `archive` and installs it over `folder`, with `hook` told of every step the install passes.
// A Crash from the hook stops the install as a dead process would. An AppError is caught into the
// result only with `catchErrors`; otherwise it leaves the test, which then fails.
InstallRun installWatched(const QString& folder, const QString& archive,
                          ReleaseInstaller::FaultHook hook = nullptr, bool catchErrors = false)
{
    InstallRun run;
    ReleaseInstaller::setFaultHook(std::move(hook));
    {
        ReleaseInstaller installer(folder, updateExecutableName(), updateBackupName(),
                                   QStringLiteral("versionLocal.ini"));
        installer.stage(archive);
        run.stagedFiles = installer.stagedFiles().size();
        try {
            installer.install(kNewVersion);
        } catch (const Crash&) {
            run.crashed = true;
        } catch (const AppError& e) {
            if (!catchErrors)
                throw;
            run.error = e.message();
        }
    }
    ReleaseInstaller::setFaultHook(nullptr);
    return run;
}

} // namespace

class TestInstallJournal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void stoppedInstall_data();
    void stoppedInstall();
    void undoThatFailsNamesTheFiles();
    void killedProcessIsFinishedOrUndone();
    void journalNamingOutsideIsNotFollowed();
    void fullDisk_data();
    void fullDisk();
    void undoWithNothingToUndoSaysSo();
    void vanishedStagingIsNotCountedAsPlaced_data();
    void vanishedStagingIsNotCountedAsPlaced();
    void journalGrowsWithNamesNotDepth();
    void journalOfEarlierReleaseIsStillRead();

private:
    QTemporaryDir m_work;
    QString m_archive;
    QMap<QString, QByteArray> m_old;
    QMap<QString, QByteArray> m_new;
};

void TestInstallJournal::initTestCase()
{
    QVERIFY(m_work.isValid());
    m_archive = m_work.filePath(QStringLiteral("update.zip"));
    writeZip(m_archive, newRelease());
    const QString oldFolder = m_work.filePath(QStringLiteral("old"));
    const QString newFolder = m_work.filePath(QStringLiteral("new"));
    makeOldRelease(oldFolder);
    makeOldRelease(newFolder);
    m_old = releaseOf(oldFolder);
    installWatched(newFolder, m_archive);
    m_new = releaseOf(newFolder);
    QCOMPARE(readFile(newFolder + u'/' + updateBackupName()), kOldProgram);
    QVERIFY(m_new != m_old);
}

void TestInstallJournal::cleanup()
{
    ReleaseInstaller::setFaultHook(nullptr);
}

void TestInstallJournal::stoppedInstall_data()
{
    QTest::addColumn<QString>("errorAt"); // the install fails here and undoes itself at once
    QTest::addColumn<QString>("crashAt"); // the process dies here: nothing after it runs
    QTest::addColumn<bool>("endsNew");
    QTest::addColumn<bool>("nothingMoved"); // stopped before the first new file took its name

    // Every point the install passes, in its order.
    QStringList points;
    QTemporaryDir dry;
    makeOldRelease(dry.path());
    installWatched(dry.path(), m_archive, [&points](const QString& point) { points << point; });
    QVERIFY(points.size() > 6);
    QCOMPARE(points.first(), QStringLiteral("journal"));
    QCOMPARE(points.last(), QStringLiteral("staging"));

    const qsizetype lastPlaced = points.indexOf(QStringLiteral("version")) - 1;
    const qsizetype firstPlaced = points.indexOf(QStringLiteral("placed 0"));
    const QString none;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QString& p = points.at(i);
        // A crash once every file is in place is finished at the next start; anything earlier is
        // undone. An error is undone at once unless every file was already in place.
        QTest::newRow(qPrintable(QStringLiteral("crash after ") + p))
            << none << p << (i >= lastPlaced) << (i < firstPlaced);
        QTest::newRow(qPrintable(QStringLiteral("error after ") + p))
            << p << none << (i > lastPlaced) << (i < firstPlaced);
    }
    // The undo itself cut short, after every file had been placed: the next start goes on undoing.
    const qsizetype files = points.filter(QStringLiteral("placed")).size();
    for (qsizetype j = 0; j < files; ++j) {
        QTest::newRow(qPrintable(
            QStringLiteral("error after %1, crash while undoing %2").arg(points.at(lastPlaced)).arg(j)))
            << points.at(lastPlaced) << QStringLiteral("undo %1").arg(j) << false << false;
    }
}

void TestInstallJournal::stoppedInstall()
{
    QFETCH(QString, errorAt);
    QFETCH(QString, crashAt);
    QFETCH(bool, endsNew);
    QFETCH(bool, nothingMoved);

    QTemporaryDir dir;
    const QString folder = dir.path();
    makeOldRelease(folder);
    const auto stop = [errorAt, crashAt](const QString& at) {
        if (at == crashAt)
            throw Crash();
        if (at == errorAt)
            throw AppError(QStringLiteral("falha simulada"));
    };
    const InstallRun run = installWatched(folder, m_archive, stop, true);
    const QString& error = run.error;
    const bool crashed = run.crashed;
    QCOMPARE(crashed, !crashAt.isEmpty());
    // Whatever moment it stopped at, the program's name holds a program.
    QVERIFY(runnable(folder));
    if (!crashed) {
        QVERIFY2(error.contains(QStringLiteral("falha simulada")), qPrintable(error));
        if (!endsNew) {
            // An undo that had nothing to undo says so.
            QVERIFY2(error.contains(nothingMoved ? QStringLiteral("nenhum arquivo foi alterado")
                                                 : QStringLiteral("foram restaurados")),
                     qPrintable(error));
            QCOMPARE(releaseOf(folder), m_old); // undone before the error left
        }
    }

    // The next start.
    QCOMPARE(finishInterruptedInstall(folder), QString());
    QCOMPARE(releaseOf(folder), endsNew ? m_new : m_old);
    QCOMPARE(versionIn(folder), endsNew ? kNewVersion : QStringLiteral("1.0.9"));
    if (endsNew)
        QCOMPARE(readFile(folder + u'/' + updateBackupName()), kOldProgram);
    else
        QVERIFY(!QFileInfo::exists(folder + u'/' + updateBackupName()));
    // And the one after: nothing left to do.
    QCOMPARE(finishInterruptedInstall(folder), QString());
    QCOMPARE(releaseOf(folder), endsNew ? m_new : m_old);
}

void TestInstallJournal::undoThatFailsNamesTheFiles()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    makeOldRelease(folder);
    const QString keptCopy =
        folder + u'/' + ReleaseInstaller::stagingFolderName() + QStringLiteral("/old/lib/a.txt");
    QStringList seen;
    const auto loseKeptCopy = [&](const QString& at) {
        seen << at;
        // Once lib/a.txt is replaced, its kept copy is lost and the install fails.
        if (at.startsWith(QLatin1String("placed")) &&
            readFile(folder + QStringLiteral("/lib/a.txt")) == "new a") {
            QVERIFY(QFile::remove(keptCopy));
            throw AppError(QStringLiteral("falha simulada"));
        }
    };
    const QString error = installWatched(folder, m_archive, loseKeptCopy, true).error;
    QVERIFY2(error.contains(QStringLiteral("lib/a.txt")) &&
                 error.contains(QStringLiteral("não puderam ser restaurados")),
             qPrintable(error));
    QVERIFY2(!error.contains(QStringLiteral("foram restaurados")), qPrintable(error));
    // Everything else is back; the version still says the old release.
    QCOMPARE(readFile(folder + u'/' + updateExecutableName()), kOldProgram);
    QCOMPARE(versionIn(folder), QStringLiteral("1.0.9"));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/fresh")));
    // The journal stays, so the next start says the same instead of pretending.
    QVERIFY(QFileInfo::exists(folder + u'/' + ReleaseInstaller::journalFileName()));
    const QString again = finishInterruptedInstall(folder);
    QVERIFY2(again.contains(QStringLiteral("lib/a.txt")), qPrintable(again));
}

void TestInstallJournal::killedProcessIsFinishedOrUndone()
{
    // Large enough that the moves take a while: 4,000 replaced files and 3,000 new ones.
    const int replaced = 4000;
    const int added = 3000;
    const QString archive = m_work.filePath(QStringLiteral("large.zip"));
    writeZip(archive, newRelease(replaced, added));
    QTemporaryDir reference;
    makeOldRelease(reference.path(), replaced);
    const QMap<QString, QByteArray> oldRelease = releaseOf(reference.path());
    installWatched(reference.path(), archive);
    const QMap<QString, QByteArray> newRelease = releaseOf(reference.path());

    int caughtHalfWay = 0;
    for (const int delayMs : {0, 20, 60}) {
        QTemporaryDir dir;
        const QString folder = dir.path();
        makeOldRelease(folder, replaced);
        QProcess child;
        child.start(QStringLiteral(QUIMBELO_INSTALL_CHILD), {archive, folder, kNewVersion});
        QVERIFY(child.waitForStarted());
        const QString journal = folder + u'/' + ReleaseInstaller::journalFileName();
        while (!QFileInfo::exists(journal) && child.state() == QProcess::Running)
            QThread::usleep(200);
        QThread::msleep(delayMs);
        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished(10000));

        QVERIFY(runnable(folder));
        const bool halfWay = QFileInfo::exists(journal);
        if (halfWay)
            ++caughtHalfWay;
        QCOMPARE(finishInterruptedInstall(folder), QString());
        const QMap<QString, QByteArray> now = releaseOf(folder);
        QVERIFY2(now == oldRelease || now == newRelease,
                 qPrintable(QStringLiteral("killed after %1 ms").arg(delayMs)));
        QCOMPARE(versionIn(folder), now == newRelease ? kNewVersion : QStringLiteral("1.0.9"));
        qInfo("killed %d ms after the journal appeared: %s, next start left the %s release", delayMs,
              halfWay ? "install under way" : "install already over", now == newRelease ? "new" : "old");
    }
    // At least one kill landed inside the install, or the test proved nothing.
    QVERIFY(caughtHalfWay > 0);

    // And at chosen moments: the process waits at a step until it is killed there.
    const QList<QPair<QString, bool>> stops{{QStringLiteral("journal"), false},
                                            {QStringLiteral("placed 1"), false},
                                            {QStringLiteral("version"), true},
                                            {QStringLiteral("backup"), true}};
    for (const auto& [point, endsNew] : stops) {
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("program"));
        makeOldRelease(folder);
        QProcess child;
        child.start(QStringLiteral(QUIMBELO_INSTALL_CHILD), {m_archive, folder, kNewVersion, point});
        QVERIFY(child.waitForStarted());
        const QString marker = parent.filePath(QStringLiteral("paused"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker) || child.state() != QProcess::Running, 60000);
        QVERIFY2(QFileInfo::exists(marker), qPrintable(point));
        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished(10000));
        QVERIFY(runnable(folder));
        QCOMPARE(finishInterruptedInstall(folder), QString());
        QCOMPARE(releaseOf(folder), endsNew ? m_new : m_old);
        QCOMPARE(versionIn(folder), endsNew ? kNewVersion : QStringLiteral("1.0.9"));
    }
}

void TestInstallJournal::journalNamingOutsideIsNotFollowed()
{
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("program"));
    makeOldRelease(folder);
    writeFile(parent.filePath(QStringLiteral("outside.txt")), "someone else's");
    writeFile(folder + u'/' + ReleaseInstaller::journalFileName(),
              "quimbelo-install 1\nexecutable\tQuimbelo\nbackup\tDavUzaver\nversionfile\tversionLocal.ini\n"
              "version\t9.9\nfile\t0\t../outside.txt\nend\n");
    const QMap<QString, QByteArray> before = folderSnapshot(parent.path());
    const QString problem = finishInterruptedInstall(folder);
    QVERIFY2(problem.contains(QStringLiteral("danificado")), qPrintable(problem));
    QCOMPARE(folderSnapshot(parent.path()), before);
}

void TestInstallJournal::fullDisk_data()
{
    QTest::addColumn<QString>("filledAt");
    QTest::newRow("journal") << "journal";
    QTest::newRow("staged file") << "staged file";
    QTest::newRow("version file") << "version file";
    QTest::newRow("session record") << "session record";
}

// A full disk is never a success: every file that must be whole is either whole or reported, and
// the folder stays the old release or becomes the new one.
void TestInstallJournal::fullDisk()
{
    QFETCH(QString, filledAt);
    SmallDisk disk(QStringLiteral("2m"));
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("a small file system cannot be mounted here (this needs root): ") +
                         disk.error()));
    const QString folder = disk.path(QStringLiteral("program"));
    makeOldRelease(folder);

    if (filledAt == QLatin1String("session record")) {
        const QString path = disk.path(QStringLiteral("session.json"));
        SessionRecord record;
        record.attendantId = QStringLiteral("7");
        record.database = QStringLiteral("SQLITE:/dados/base.sqlite");
        record.logRowId = 42;
        record.signedIn = record.lastAlive = QDateTime::currentDateTime();
        QVERIFY(writeSessionRecord(path, record));
        const QByteArray whole = readFile(path);
        disk.fill();
        record.lastAlive = record.lastAlive.addSecs(60);
        QVERIFY(!writeSessionRecord(path, record));
        QCOMPARE(readFile(path), whole); // the last good record stays
        return;
    }

    const QList<ZipEntry> release = newRelease(30);
    const QString archive = m_work.filePath(QStringLiteral("full-disk.zip"));
    writeZip(archive, release);
    QString error;
    {
        ReleaseInstaller installer(folder, updateExecutableName(), updateBackupName(),
                                   QStringLiteral("versionLocal.ini"));
        if (filledAt == QLatin1String("staged file")) {
            // Room for what the archive declares, not for the pages its files take.
            disk.fill(8192);
            try {
                installer.stage(archive);
            } catch (const ReleaseRefused& refused) {
                error = refused.message();
            }
            QVERIFY2(error.contains(QStringLiteral("não há espaço em disco")), qPrintable(error));
            QVERIFY(!QFileInfo::exists(folder + u'/' + ReleaseInstaller::stagingFolderName()));
        } else {
            installer.stage(archive);
            const QString lastPlaced = QStringLiteral("placed %1").arg(installer.stagedFiles().size() - 1);
            if (filledAt == QLatin1String("journal"))
                disk.fill();
            else
                ReleaseInstaller::setFaultHook([&](const QString& at) {
                    if (at == lastPlaced)
                        disk.fill();
                });
            try {
                installer.install(kNewVersion);
            } catch (const AppError& e) {
                error = e.message();
            }
            ReleaseInstaller::setFaultHook(nullptr);
        }
    }
    QVERIFY(runnable(folder));
    if (filledAt == QLatin1String("journal")) {
        QVERIFY2(error.contains(QStringLiteral("nenhum arquivo foi alterado")) &&
                     error.contains(QStringLiteral("não há espaço em disco")),
                 qPrintable(error));
        QVERIFY(!QFileInfo::exists(folder + u'/' + ReleaseInstaller::journalFileName()));
    }
    if (filledAt == QLatin1String("version file")) {
        // Every file is in place, but the version is not recorded: the old number stays whole and
        // the journal lets the next start finish.
        QVERIFY2(error.contains(QStringLiteral("não pôde ser concluída")) &&
                     error.contains(QStringLiteral("não há espaço em disco")),
                 qPrintable(error));
        QCOMPARE(versionIn(folder), QStringLiteral("1.0.9"));
        QVERIFY(QFileInfo(folder + u'/' + ReleaseInstaller::journalFileName()).size() > 0);
        // Still full at the next start: said again, nothing recorded.
        QVERIFY(!finishInterruptedInstall(folder).isEmpty());
        QCOMPARE(versionIn(folder), QStringLiteral("1.0.9"));
    } else {
        QCOMPARE(versionIn(folder), QStringLiteral("1.0.9"));
        QCOMPARE(readFile(folder + u'/' + updateExecutableName()), kOldProgram);
    }

    disk.makeRoom();
    QCOMPARE(finishInterruptedInstall(folder), QString());
    if (filledAt == QLatin1String("version file")) {
        QCOMPARE(versionIn(folder), kNewVersion);
        QCOMPARE(readFile(folder + u'/' + updateExecutableName()), kNewProgram);
        return;
    }
    // And with room again, the next update goes through.
    installWatched(folder, archive);
    QCOMPARE(versionIn(folder), kNewVersion);
    QCOMPARE(readFile(folder + u'/' + updateExecutableName()), kNewProgram);
}

// The executable cannot be set aside or replaced (immutable): nothing was moved, so nothing is
// reported as lost, the journal and staging go, and the next update is not refused for them.
void TestInstallJournal::undoWithNothingToUndoSaysSo()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    makeOldRelease(folder);
    const QString exe = folder + u'/' + updateExecutableName();
    QString why;
    bool immutable = runCommand(QStringLiteral("chattr"), {QStringLiteral("+i"), exe}, &why) == 0;
    bool bound = false;
    if (!immutable) {
        // A file system without the immutable flag: a file mounted over itself cannot be renamed
        // or replaced either.
        bound = runCommand(QStringLiteral("mount"), {QStringLiteral("--bind"), exe, exe}, &why) == 0;
        if (!bound)
            QSKIP(qPrintable(QStringLiteral("no way to make a file unmovable here (chattr +i and a bind "
                                            "mount both need root and support): ") +
                             why));
    }
    auto release = [&] {
        if (immutable)
            runCommand(QStringLiteral("chattr"), {QStringLiteral("-i"), exe});
        if (bound)
            runCommand(QStringLiteral("umount"), {exe});
        immutable = bound = false;
    };
    struct Release
    {
        std::function<void()> run;
        ~Release() { run(); }
    } releaseAtEnd{release};

    for (int attempt = 0; attempt < 2; ++attempt) {
        // Staging is not refused for a journal or staging left behind.
        const QString error = installWatched(folder, m_archive, nullptr, true).error;
        QVERIFY2(error.contains(QStringLiteral("nenhum arquivo foi alterado")), qPrintable(error));
        QVERIFY2(!error.contains(QStringLiteral("não puderam ser restaurados")), qPrintable(error));
        // The same old release (an immutable file reads as not writable, so its mode is left out).
        QMap<QString, QByteArray> expected = m_old;
        expected.remove(updateExecutableName());
        QCOMPARE(folderSnapshot(folder, {updateBackupName(), updateExecutableName()}), expected);
        QCOMPARE(readFile(exe), kOldProgram);
        QVERIFY(!QFileInfo::exists(folder + u'/' + ReleaseInstaller::journalFileName()));
        QVERIFY(!QFileInfo::exists(folder + u'/' + ReleaseInstaller::stagingFolderName()));
        QCOMPARE(finishInterruptedInstall(folder), QString()); // no box at the next start
    }

    release();
    installWatched(folder, m_archive);
    QCOMPARE(releaseOf(folder), m_new);
}

void TestInstallJournal::vanishedStagingIsNotCountedAsPlaced_data()
{
    QTest::addColumn<QString>("crashAt");
    QTest::addColumn<QString>("removed"); // under the staging folder
    QTest::addColumn<QString>("ends");    // "old", "new" or "repair"

    QTest::newRow("whole staging gone half-way") << "placed 1"
                                                 << ""
                                                 << "repair";
    QTest::newRow("new files gone half-way") << "placed 1"
                                             << "new"
                                             << "old";
    QTest::newRow("one waiting file gone") << "placed 0"
                                           << "new/lib/a.txt"
                                           << "old";
    QTest::newRow("whole staging gone once all were placed") << "placed 3"
                                                             << ""
                                                             << "new";
}

// Recovery never records a version over a mixed folder: a staged file that is missing is not
// taken for placed; only a name proven to hold the new bytes is.
void TestInstallJournal::vanishedStagingIsNotCountedAsPlaced()
{
    QFETCH(QString, crashAt);
    QFETCH(QString, removed);
    QFETCH(QString, ends);

    QTemporaryDir dir;
    const QString folder = dir.path();
    makeOldRelease(folder);
    const InstallRun run = installWatched(folder, m_archive, [crashAt](const QString& at) {
        if (at == crashAt)
            throw Crash();
    });
    QCOMPARE(run.stagedFiles, 4);
    const QString staging = folder + u'/' + ReleaseInstaller::stagingFolderName();
    QVERIFY(QFileInfo::exists(staging));
    if (removed.isEmpty())
        QVERIFY(QDir(staging).removeRecursively());
    else if (QFileInfo(staging + u'/' + removed).isDir())
        QVERIFY(QDir(staging + u'/' + removed).removeRecursively());
    else
        QVERIFY(QFile::remove(staging + u'/' + removed));

    const QString problem = finishInterruptedInstall(folder);
    QVERIFY(runnable(folder));
    if (ends == QLatin1String("repair")) {
        // The two new files placed have no old copy left: said plainly, the old number kept.
        QVERIFY2(problem.contains(updateExecutableName()) && problem.contains(QStringLiteral("lib/a.txt")) &&
                     problem.contains(QStringLiteral("versão anterior")) &&
                     problem.contains(QStringLiteral("reinstale")),
                 qPrintable(problem));
        QVERIFY2(!problem.contains(QStringLiteral("c.txt")), qPrintable(problem));
        QCOMPARE(versionIn(folder), QStringLiteral("1.0.9"));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/fresh/deep/c.txt")));
        QCOMPARE(readFile(folder + QStringLiteral("/lib/keep.txt")), QByteArray("not in the release"));
        // The next start says the same rather than pretending.
        QCOMPARE(finishInterruptedInstall(folder), problem);
        return;
    }
    QCOMPARE(problem, QString());
    QCOMPARE(releaseOf(folder), ends == QLatin1String("new") ? m_new : m_old);
    QCOMPARE(versionIn(folder), ends == QLatin1String("new") ? kNewVersion : QStringLiteral("1.0.9"));
    QVERIFY(!QFileInfo::exists(folder + u'/' + ReleaseInstaller::journalFileName()));
}

// Twenty files sixty folders deep: the journal holds each name once, not every folder of it.
void TestInstallJournal::journalGrowsWithNamesNotDepth()
{
    QList<ZipEntry> entries{{updateExecutableName(), kNewProgram, 0100755}};
    qint64 nameBytes = 0;
    for (int i = 0; i < 20; ++i) {
        const QString name =
            QStringLiteral("t%1/").arg(i) + QStringLiteral("d/").repeated(58) + QStringLiteral("f.txt");
        nameBytes += name.size();
        entries << ZipEntry{name, QByteArray::number(i)};
    }
    const QString archive = m_work.filePath(QStringLiteral("deep.zip"));
    writeZip(archive, entries);

    QTemporaryDir dir;
    const QString folder = dir.path();
    makeOldRelease(folder);
    const QMap<QString, QByteArray> before = releaseOf(folder);
    qint64 journalBytes = -1;
    installWatched(folder, archive, [&](const QString& at) {
        if (at == QLatin1String("journal"))
            journalBytes = QFileInfo(folder + u'/' + ReleaseInstaller::journalFileName()).size();
        if (at == QLatin1String("placed 10"))
            throw Crash();
    });
    QVERIFY2(
        journalBytes > 0 && journalBytes < 3 * nameBytes + 1024,
        qPrintable(
            QStringLiteral("%1 bytes of journal for %2 bytes of names").arg(journalBytes).arg(nameBytes)));
    // Undone from that journal: every folder the install made is gone again.
    QCOMPARE(finishInterruptedInstall(folder), QString());
    QCOMPARE(releaseOf(folder), before);
}

// A journal written by the release before this one (which may be the program that was running when
// the install began) is finished or undone the same way.
void TestInstallJournal::journalOfEarlierReleaseIsStillRead()
{
    for (const auto& [crashAt, endsNew] :
         {qMakePair(QStringLiteral("placed 1"), false), qMakePair(QStringLiteral("version"), true)}) {
        QTemporaryDir dir;
        const QString folder = dir.path();
        makeOldRelease(folder);
        installWatched(folder, m_archive, [crashAt = crashAt](const QString& at) {
            if (at == crashAt)
                throw Crash();
        });
        // Rewritten as the earlier release wrote it: one line per folder, no sizes or checksums.
        const QString path = folder + u'/' + ReleaseInstaller::journalFileName();
        QStringList lines = QString::fromUtf8(readFile(path)).split(u'\n');
        QStringList old;
        for (const QString& line : std::as_const(lines)) {
            const QStringList f = line.split(u'\t');
            if (f.first() == QLatin1String("quimbelo-install 2")) {
                old << QStringLiteral("quimbelo-install 1");
            } else if (f.first() == QLatin1String("folders")) {
                QStringList parts = f.at(2).split(u'/');
                const int count = f.at(1).toInt();
                for (int k = count - 1; k >= 0; --k)
                    old << QStringLiteral("folder\t") + parts.mid(0, parts.size() - k).join(u'/');
            } else if (f.first() == QLatin1String("file")) {
                old << QStringLiteral("file\t%1\t%2").arg(f.at(1), f.at(4));
            } else {
                old << line;
            }
        }
        writeFile(path, old.join(u'\n').toUtf8());
        QCOMPARE(finishInterruptedInstall(folder), QString());
        QCOMPARE(releaseOf(folder), endsNew ? m_new : m_old);
        QCOMPARE(versionIn(folder), endsNew ? kNewVersion : QStringLiteral("1.0.9"));
    }
}

QTEST_GUILESS_MAIN(TestInstallJournal)
#include "tst_install_journal.moc"
