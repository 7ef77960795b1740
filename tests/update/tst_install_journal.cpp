// The install's journal: an install stopped at any step, by a crash or by an error, leaves a
// folder that the next start turns into the whole old or the whole new release.
#include "UpdateFixtures.h"

#include "update/IniFile.h"
#include "update/ReleaseInstaller.h"
#include "update/uAutoUpdate.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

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

bool runnable(const QString& folder)
{
    const QFileInfo exe(folder + u'/' + updateExecutableName());
    const QByteArray bytes = readFile(exe.filePath());
    return exe.isFile() && exe.isExecutable() && (bytes == kOldProgram || bytes == kNewProgram);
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
    ReleaseInstaller installer(newFolder, updateExecutableName(), updateBackupName(),
                               QStringLiteral("versionLocal.ini"));
    installer.stage(m_archive);
    installer.install(kNewVersion);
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
    ReleaseInstaller::setFaultHook([&points](const QString& point) { points << point; });
    {
        ReleaseInstaller installer(dry.path(), updateExecutableName(), updateBackupName(),
                                   QStringLiteral("versionLocal.ini"));
        installer.stage(m_archive);
        installer.install(kNewVersion);
    }
    ReleaseInstaller::setFaultHook(nullptr);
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
    ReleaseInstaller::setFaultHook([errorAt, crashAt](const QString& at) {
        if (at == crashAt)
            throw Crash();
        if (at == errorAt)
            throw AppError(QStringLiteral("falha simulada"));
    });
    QString error;
    bool crashed = false;
    {
        ReleaseInstaller installer(folder, updateExecutableName(), updateBackupName(),
                                   QStringLiteral("versionLocal.ini"));
        installer.stage(m_archive);
        try {
            installer.install(kNewVersion);
        } catch (const Crash&) {
            crashed = true;
        } catch (const AppError& e) {
            error = e.message();
        }
    }
    ReleaseInstaller::setFaultHook(nullptr);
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
    ReleaseInstaller::setFaultHook([&](const QString& at) {
        seen << at;
        // Once lib/a.txt is replaced, its kept copy is lost and the install fails.
        if (at.startsWith(QLatin1String("placed")) &&
            readFile(folder + QStringLiteral("/lib/a.txt")) == "new a") {
            QVERIFY(QFile::remove(keptCopy));
            throw AppError(QStringLiteral("falha simulada"));
        }
    });
    QString error;
    {
        ReleaseInstaller installer(folder, updateExecutableName(), updateBackupName(),
                                   QStringLiteral("versionLocal.ini"));
        installer.stage(m_archive);
        try {
            installer.install(kNewVersion);
        } catch (const AppError& e) {
            error = e.message();
        }
    }
    ReleaseInstaller::setFaultHook(nullptr);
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
    {
        ReleaseInstaller installer(reference.path(), updateExecutableName(), updateBackupName(),
                                   QStringLiteral("versionLocal.ini"));
        installer.stage(archive);
        installer.install(kNewVersion);
    }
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

QTEST_GUILESS_MAIN(TestInstallJournal)
#include "tst_install_journal.moc"
