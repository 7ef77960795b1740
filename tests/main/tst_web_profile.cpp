// The web view's profile in its own subfolder of the program folder, with a real engine.
#include "main/WebPane.h"
#include "support/WebEngineTestMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

namespace {

// Creates any missing parent folders first, so nested names such as "Local
// Storage/leveldb/000003.log" can be written; a failed open records the test failure with the path
// as message and returns from this helper only, so the calling test goes on.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(data);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened yields the marker "<missing>" instead of an empty array, so a
    // failed comparison shows a readable value.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList entriesOf(const QString& folder)
{
    // Hidden entries are listed too, without "." and "..", and the names are sorted so the
    // comparison with a sorted expectation ignores directory order.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace

// QTest runs each private slot as one test function; the moc include at the end of the file is
// needed because Q_OBJECT sits in this .cpp.
class WebProfileTest : public QObject
{
    Q_OBJECT

private slots:
    void engineKeepsToItsSubfolderAndAdoptsLooseFiles();
    void adoptionLeavesConflictsAndStrangersAlone();
};

// What an earlier version left loose beside the executable moves in; after the engine has run the
// program folder holds nothing new but the profile's folder.
void WebProfileTest::engineKeepsToItsSubfolderAndAdoptsLooseFiles()
{
    QTemporaryDir program;
    // The page lives in its own temporary folder, so it never appears in the program folder's
    // listing checked at the end.
    QTemporaryDir site;
    const QDir dir(program.path());
    // The first three files must stay beside the executable; Cookies, Local Storage and GPUCache
    // are the loose engine files expected to move.
    writeFile(dir.filePath(QStringLiteral("Quimbelo.db")), "database");
    writeFile(dir.filePath(QStringLiteral("Quimbelo.ini")), "[web]\nhost=127.0.0.1\n");
    writeFile(dir.filePath(QStringLiteral("versionLocal.ini")), "[version]\nnumber=1.0.9\n");
    writeFile(dir.filePath(QStringLiteral("Cookies")), "old cookies");
    writeFile(dir.filePath(QStringLiteral("Local Storage/leveldb/000003.log")), "old local storage");
    writeFile(dir.filePath(QStringLiteral("GPUCache/index")), "old gpu cache");
    writeFile(site.filePath(QStringLiteral("start.html")),
              "<html><head><title>Entrar</title></head><body>Atendimento</body></html>");

    auto pane = std::make_unique<WebPane>();
    pane->setProgramFolder(program.path());
    pane->resize(400, 300);
    pane->show();
    pane->Navigate(QUrl::fromLocalFile(site.filePath(QStringLiteral("start.html"))));
    // The spy is created after Navigate; the test relies on loadFinished arriving only once wait
    // spins the event loop, for at most 20 seconds.
    QSignalSpy loaded(pane->view(), &QWebEngineView::loadFinished);
    QVERIFY(loaded.wait(20000));
    // The signal's first argument is the load's success flag.
    QCOMPARE(loaded.first().first().toBool(), true);

    const QString profileFolder = dir.filePath(WebPane::profileFolderName());
    // cleanPath removes trailing and doubled separators so the two path spellings compare equal.
    QCOMPARE(QDir::cleanPath(pane->profile()->persistentStoragePath()), QDir::cleanPath(profileFolder));
    QCOMPARE(QDir::cleanPath(pane->profile()->cachePath()), QDir::cleanPath(profileFolder));
    // The pane is destroyed before any file is inspected, so the checks see the folders after the
    // view and its profile are gone.
    pane.reset();

    const QDir profile(profileFolder);
    QCOMPARE(readFile(profile.filePath(QStringLiteral("Local Storage/leveldb/000003.log"))),
             QByteArray("old local storage"));
    QCOMPARE(readFile(profile.filePath(QStringLiteral("GPUCache/index"))), QByteArray("old gpu cache"));
    QVERIFY(QFileInfo(profile.filePath(QStringLiteral("Cookies"))).isFile());

    QStringList expected{QStringLiteral("Quimbelo.db"), QStringLiteral("Quimbelo.ini"),
                         QStringLiteral("versionLocal.ini"), WebPane::profileFolderName()};
    expected.sort();
    // Exactly the three kept files plus the profile folder: the moved entries left, and nothing
    // else was created beside them.
    QCOMPARE(entriesOf(program.path()), expected);
}

void WebProfileTest::adoptionLeavesConflictsAndStrangersAlone()
{
    QTemporaryDir program;
    const QDir dir(program.path());
    const QString profileFolder = dir.filePath(WebPane::profileFolderName());
    writeFile(dir.filePath(QStringLiteral("History")), "loose history");
    writeFile(profileFolder + QStringLiteral("/History"), "profile history");
    writeFile(dir.filePath(QStringLiteral("Visited Links")), "loose links");
    writeFile(dir.filePath(QStringLiteral("Cache/Cache_Data/index")), "loose cache");
    writeFile(dir.filePath(QStringLiteral("Cookies.bak")), "the user's copy");
    writeFile(dir.filePath(QStringLiteral("notes/History")), "not the engine's");
    // A symbolic link whose target does not exist; the test expects it to be moved as a link, not
    // followed.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("Favicons"))));

    // The returned names are top-level entries only, sorted here because their order is not fixed.
    QStringList moved = WebPane::adoptLooseProfileFiles(program.path(), profileFolder);
    moved.sort();
    QCOMPARE(moved, (QStringList{QStringLiteral("Cache"), QStringLiteral("Favicons"),
                                 QStringLiteral("Visited Links")}));

    const QDir profile(profileFolder);
    // History exists in both places, so neither copy is touched; Cookies.bak and notes/History are
    // not entries the adoption takes.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("History"))), QByteArray("loose history"));
    QCOMPARE(readFile(profile.filePath(QStringLiteral("History"))), QByteArray("profile history"));
    QCOMPARE(readFile(profile.filePath(QStringLiteral("Visited Links"))), QByteArray("loose links"));
    QCOMPARE(readFile(profile.filePath(QStringLiteral("Cache/Cache_Data/index"))), QByteArray("loose cache"));
    QVERIFY(QFileInfo(profile.filePath(QStringLiteral("Favicons"))).isSymLink());
    QCOMPARE(readFile(dir.filePath(QStringLiteral("Cookies.bak"))), QByteArray("the user's copy"));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("notes/History"))), QByteArray("not the engine's"));

    // A second start finds nothing more to move and changes nothing.
    QCOMPARE(WebPane::adoptLooseProfileFiles(program.path(), profileFolder), QStringList());
    // The conflicting loose History is still not overwritten on a repeated call.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("History"))), QByteArray("loose history"));
}

int main(int argc, char* argv[])
{
    return webEngineTestMain<WebProfileTest>(argc, argv);
}

#include "tst_web_profile.moc"
