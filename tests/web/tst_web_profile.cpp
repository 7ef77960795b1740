// The web view's profiles in their own subfolder of the program folder, with a real engine: one per
// attendant, a neutral one before anyone signs in, and the single profile of earlier versions
// (shared by every attendant) removed.
#include "support/WebEngineTestMain.h"
#include "web/WebPane.h"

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

// Parent folders are made first so nested engine paths such as "Local Storage/leveldb/000003.log"
// can be planted; a failed open is recorded as a test failure but only returns from this helper,
// so the caller goes on.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(data);
}

// An unreadable or absent file yields "<missing>", so a content check fails with a visible marker
// instead of comparing against empty data.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Hidden entries are included and "." and ".." are left out; sorting makes the comparison
// independent of the order the file system lists them in.
QStringList entriesOf(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace

// QtTest runs each private slot as one test; attendantFolders takes its rows from
// attendantFolders_data.
class WebProfileTest : public QObject
{
    Q_OBJECT

private slots:
    void engineKeepsToItsSubfolderAndRetiresTheSharedProfile();
    void retirementLeavesStrangersAlone();
    void attendantFolders_data();
    void attendantFolders();
};

// What an earlier version left (loose beside the executable, or at the top of the profile folder)
// is whoever signed in last: it goes. The attendants' own folders stay.
void WebProfileTest::engineKeepsToItsSubfolderAndRetiresTheSharedProfile()
{
    // The start page lives in its own temporary folder so it never shows up among the program
    // folder's entries checked at the end.
    QTemporaryDir program;
    QTemporaryDir site;
    const QDir dir(program.path());
    const QDir web(dir.filePath(WebPane::profileFolderName()));
    // These three files belong to the program itself and must survive the cleanup.
    writeFile(dir.filePath(QStringLiteral("Quimbelo.db")), "database");
    writeFile(dir.filePath(QStringLiteral("Quimbelo.ini")), "[web]\nhost=127.0.0.1\n");
    writeFile(dir.filePath(QStringLiteral("versionLocal.ini")), "[version]\nnumber=1.0.9\n");
    // Loose engine files beside the executable, as the old shared profile left them; none of these
    // should remain.
    writeFile(dir.filePath(QStringLiteral("Cookies")), "old cookies");
    writeFile(dir.filePath(QStringLiteral("Local Storage/leveldb/000003.log")), "old local storage");
    writeFile(dir.filePath(QStringLiteral("GPUCache/index")), "old gpu cache");
    // The shared profile at the top of the profile folder; by the end the profile folder may hold
    // only the attendant's folder "7", so this json goes too.
    writeFile(web.filePath(QStringLiteral("Cookies")), "shared cookies");
    writeFile(web.filePath(QStringLiteral("Session Storage/000003.log")), "shared session");
    writeFile(web.filePath(QStringLiteral("permissoes-dos-sites.json")), "{}");
    // Attendant 7's own folder, which must be kept and then reused when that attendant signs in.
    writeFile(web.filePath(QStringLiteral("7/Cookies")), "ana's cookies");
    writeFile(site.filePath(QStringLiteral("start.html")),
              "<html><head><title>Entrar</title></head><body>Atendimento</body></html>");

    // Held in a unique_ptr so the pane and its engine can be torn down with reset() before the
    // folders are listed.
    auto pane = std::make_unique<WebPane>();
    // The program folder is set before the first navigation so the profile is placed under it.
    pane->setProgramFolder(program.path());
    pane->resize(400, 300);
    pane->show();
    const QUrl start = QUrl::fromLocalFile(site.filePath(QStringLiteral("start.html")));
    pane->Navigate(start);
    QSignalSpy loaded(pane->view(), &QWebEngineView::loadFinished);
    QVERIFY(loaded.wait(20000));
    // The single argument of loadFinished is the success flag.
    QCOMPARE(loaded.first().first().toBool(), true);
    // Nobody signed in yet: nothing is stored.
    QVERIFY(pane->profile()->isOffTheRecord());

    // Signing in as "7" switches to a stored profile and loads again, hence a second wait for
    // loadFinished.
    pane->setAttendant(QStringLiteral("7"));
    QSignalSpy reloaded(pane->view(), &QWebEngineView::loadFinished);
    QVERIFY(reloaded.wait(20000));
    QVERIFY(!pane->profile()->isOffTheRecord());
    const QString anaFolder = web.filePath(QStringLiteral("7"));
    // cleanPath removes differences in separators and trailing slashes; both storage and cache
    // must land in the attendant's folder "7".
    QCOMPARE(QDir::cleanPath(pane->profile()->persistentStoragePath()), QDir::cleanPath(anaFolder));
    QCOMPARE(QDir::cleanPath(pane->profile()->cachePath()), QDir::cleanPath(anaFolder));
    // Destroying the pane releases the engine before the folder contents are checked.
    pane.reset();

    QVERIFY(QFileInfo(web.filePath(QStringLiteral("7"))).isDir());
    // Expected program folder: the three program files plus the profile folder; Cookies, Local
    // Storage and GPUCache are gone.
    QStringList expected{QStringLiteral("Quimbelo.db"), QStringLiteral("Quimbelo.ini"),
                         QStringLiteral("versionLocal.ini"), WebPane::profileFolderName()};
    expected.sort();
    QCOMPARE(entriesOf(program.path()), expected);
    QCOMPARE(entriesOf(web.path()), QStringList{QStringLiteral("7")});
}

void WebProfileTest::retirementLeavesStrangersAlone()
{
    // Calls retireSharedProfile directly, without an engine, to show which names it removes and
    // which it leaves.
    QTemporaryDir program;
    const QDir dir(program.path());
    const QString profileFolder = dir.filePath(WebPane::profileFolderName());
    const QDir profile(profileFolder);
    writeFile(dir.filePath(QStringLiteral("History")), "loose history");
    writeFile(profile.filePath(QStringLiteral("History")), "shared history");
    writeFile(dir.filePath(QStringLiteral("Cache/Cache_Data/index")), "loose cache");
    // Not an engine name, so it stays even though it looks like one.
    writeFile(dir.filePath(QStringLiteral("Cookies.bak")), "the user's copy");
    // "History" inside a folder that is not the profile is left alone; only top-level engine names
    // count.
    writeFile(dir.filePath(QStringLiteral("notes/History")), "not the engine's");
    writeFile(profile.filePath(QStringLiteral("12/History")), "an attendant's");
    writeFile(dir.filePath(QStringLiteral("keep.txt")), "a link's target");
    // A link goes as a link; what it points at stays.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("keep.txt")), dir.filePath(QStringLiteral("Favicons"))));

    // Returns the paths it removed; sorted because the expectation should not depend on removal
    // order.
    QStringList removed = WebPane::retireSharedProfile(program.path(), profileFolder);
    removed.sort();
    // "Cache" is listed as one entry for the whole folder, not its inner file, and the "Favicons"
    // link counts as removed.
    QStringList expected{dir.filePath(QStringLiteral("Cache")), dir.filePath(QStringLiteral("Favicons")),
                         dir.filePath(QStringLiteral("History")),
                         profile.filePath(QStringLiteral("History"))};
    expected.sort();
    QCOMPARE(removed, expected);

    QCOMPARE(readFile(dir.filePath(QStringLiteral("Cookies.bak"))), QByteArray("the user's copy"));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("notes/History"))), QByteArray("not the engine's"));
    QCOMPARE(readFile(profile.filePath(QStringLiteral("12/History"))), QByteArray("an attendant's"));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("keep.txt"))), QByteArray("a link's target"));
    // The link itself is gone while keep.txt, checked above, still has its content.
    QVERIFY(!QFileInfo(dir.filePath(QStringLiteral("Favicons"))).isSymLink());

    // A second start finds nothing more to remove.
    QCOMPARE(WebPane::retireSharedProfile(program.path(), profileFolder), QStringList());
}

// Only an attendant id (a whole number) names a folder; anything else is the neutral profile.
void WebProfileTest::attendantFolders_data()
{
    // Base folder "/p/QuimbeloWeb"; an empty result means no attendant folder, that is, the
    // neutral profile.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("folder");
    QTest::newRow("id") << "7"
                        << "/p/QuimbeloWeb/7";
    QTest::newRow("blanks around") << " 12 "
                                   << "/p/QuimbeloWeb/12";
    // Leading zeros are dropped, so "007" and "7" share one folder; blanks are trimmed likewise.
    QTest::newRow("leading zero") << "007"
                                  << "/p/QuimbeloWeb/7";
    QTest::newRow("empty") << ""
                           << "";
    // Anything with separators or dots is refused rather than normalised, so no id can point
    // outside the base folder.
    QTest::newRow("climbing out") << "../7"
                                  << "";
    QTest::newRow("a path") << "7/../../x"
                            << "";
    QTest::newRow("text") << "ana"
                          << "";
}

void WebProfileTest::attendantFolders()
{
    QFETCH(QString, id);
    QFETCH(QString, folder);
    // A pure path computation: nothing on disk is touched.
    QCOMPARE(WebPane::attendantFolder(QStringLiteral("/p/QuimbeloWeb"), id), folder);
}

int main(int argc, char* argv[])
{
    return webEngineTestMain<WebProfileTest>(argc, argv);
}

#include "tst_web_profile.moc"
