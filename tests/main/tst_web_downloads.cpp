// Downloads of the web view through a real view and a real HTTPS server: where they land and under
// which name, what the list in the web sheet shows and opens (through the system's opener, a stand-in
// that records what it gets), and what a download still running at log-out or at "Atualizar" leaves
// on disk. Runs on Xvfb: the offscreen platform hands nothing to the system.
#include "MainWindowFixture.h"
#include "main/PictureButton.h"
#include "support/WebEngineTestMain.h"
#include "support/WebTestPage.h"
#include "support/WebTestServer.h"
#include "web/WebDownloads.h"
#include "web/WebPane.h"
#include "widgets/ElidedLabel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "app/common/AppInfo.h"

#include <memory>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// The test runs in a mount namespace of its own, where it may mount a small file system.
bool privateMounts = false;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QStringList entries(const QString& folder)
{
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// The downloads folder emptied, so that each case sees only its own files.
void emptyDownloads()
{
    QDir dir(DownloadList::folder());
    if (dir.exists())
        QVERIFY(dir.removeRecursively());
}

QString downloadPath(const QString& route, const QString& disposition, int size, const QString& key = {})
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("cd"), QString::fromLatin1(QUrl::toPercentEncoding(disposition)));
    query.addQueryItem(QStringLiteral("size"), QString::number(size));
    if (!key.isEmpty())
        query.addQueryItem(QStringLiteral("key"), key);
    return route + u'?' + query.toString(QUrl::FullyEncoded);
}

// The pane shown at a working size, opening `address`.
void showAndOpen(WebPane& pane, const QUrl& address)
{
    pane.resize(800, 600);
    pane.show();
    pane.Navigate(address);
}

QList<QWidget*> rowsOf(const WebPane* pane)
{
    return pane->downloads()->findChildren<QWidget*>(QStringLiteral("Download"));
}

QString rowText(QWidget* row, const char* name)
{
    // The file's name and state are cut short where they do not fit; the note wraps.
    if (auto* elided = row->findChild<ElidedLabel*>(QString::fromLatin1(name)))
        return elided->text();
    auto* label = row->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

} // namespace

class WebDownloadsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void plainNames_data();
    void plainNames();
    void freeNames_data();
    void freeNames();
    void programs_data();
    void programs();
    void savedUnderTheServersNameNeverOverwriting_data();
    void savedUnderTheServersNameNeverOverwriting();
    void listOpensTheFileAndTheFolder();
    void listNeverOpensAProgram();
    void runningDownloadHasNoFileUnderItsNameUntilComplete();
    void brokenDownloadLeavesNothing();
    void downloadGoesOnThroughLogOut();
    void atualizarCancelsARunningDownload();
    void fullDiskLeavesNothingAndSaysWhy();
    void listTakesTheHeightOfItsRows();

private:
    void startDownloadSignedIn(Console& console, const QString& fileName, const QString& key);

    std::unique_ptr<SystemOpenerStandIn> m_opener;
    std::unique_ptr<WebTestServer> m_server;
};

void WebDownloadsTest::initTestCase()
{
    m_opener = std::make_unique<SystemOpenerStandIn>();
    m_server = std::make_unique<WebTestServer>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
    // The test's own HOME: Downloads is there.
    QVERIFY(DownloadList::folder().startsWith(QDir::homePath()));
}

void WebDownloadsTest::init()
{
    emptyDownloads();
    m_opener->clear();
}

// Ana signs in at the console's start (the login dialogs after the first answered as the console's
// plan already says), then a download of `fileName` from "/slow", held by the server under `key`,
// runs in the web sheet.
void WebDownloadsTest::startDownloadSignedIn(Console& console, const QString& fileName, const QString& key)
{
    console.db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@taruvi.com.br"), QStringLiteral("a"));
    console.startPage = m_server->url(QStringLiteral("/login/password"));
    console.plan.prepend(Console::signIn(QStringLiteral("ana@taruvi.com.br"), QStringLiteral("a")));
    console.start();
    QTRY_COMPARE_WITH_TIMEOUT(console.loginDialogs, 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(DM->FStatusUser, QStringLiteral("ON"), 20000);

    WebPane* pane = console.window->Browser;
    pane->view()->setUrl(m_server->url(downloadPath(
        QStringLiteral("/slow"), QStringLiteral("attachment; filename=\"%1\"").arg(fileName), 100000, key)));
    QTRY_COMPARE_WITH_TIMEOUT(pane->downloads()->runningCount(), 1, 20000);
}

void WebDownloadsTest::plainNames_data()
{
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("plain");
    QTest::newRow("plain") << "relatorio.pdf"
                           << "relatorio.pdf";
    QTest::newRow("accents and blanks") << "cotação de março.pdf"
                                        << "cotação de março.pdf";
    QTest::newRow("climbing out") << "../../x"
                                  << "x";
    QTest::newRow("windows path") << "C:\\x"
                                  << "x";
    QTest::newRow("windows climbing") << "..\\..\\Windows\\system32\\x.dll"
                                      << "x.dll";
    QTest::newRow("absolute") << "/etc/passwd"
                              << "passwd";
    QTest::newRow("drive letter alone") << "C:x.txt"
                                        << "Cx.txt";
    QTest::newRow("characters windows refuses") << "a<b>c\"d|e?f*g.txt"
                                                << "abcdefg.txt";
    QTest::newRow("control characters") << QStringLiteral("nome\x01\n.pdf") << "nome.pdf";
    QTest::newRow("hidden file") << ".bashrc"
                                 << "bashrc";
    QTest::newRow("trailing dots and blanks") << " nota.txt. . "
                                              << "nota.txt";
    QTest::newRow("only dots") << ".."
                               << "download";
    QTest::newRow("ends in a slash") << "pasta/"
                                     << "download";
    QTest::newRow("empty") << ""
                           << "download";
    QTest::newRow("device name") << "CON.txt"
                                 << "_CON.txt";
    QTest::newRow("device name, lower case") << "nul"
                                             << "_nul";
}

void WebDownloadsTest::plainNames()
{
    QFETCH(QString, suggested);
    QFETCH(QString, plain);
    QCOMPARE(DownloadNames::plainName(suggested), plain);
}

void WebDownloadsTest::freeNames_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("free");
    QTest::newRow("free") << QStringList{} << "nome.pdf"
                          << "nome.pdf";
    QTest::newRow("taken") << QStringList{QStringLiteral("nome.pdf")} << "nome.pdf"
                           << "nome (1).pdf";
    QTest::newRow("taken twice") << QStringList{QStringLiteral("nome.pdf"), QStringLiteral("nome (1).pdf")}
                                 << "nome.pdf"
                                 << "nome (2).pdf";
    QTest::newRow("gap") << QStringList{QStringLiteral("nome.pdf"), QStringLiteral("nome (2).pdf")}
                         << "nome.pdf"
                         << "nome (1).pdf";
    QTest::newRow("no suffix") << QStringList{QStringLiteral("LEIAME")} << "LEIAME"
                               << "LEIAME (1)";
    QTest::newRow("double suffix") << QStringList{QStringLiteral("dados.tar.gz")} << "dados.tar.gz"
                                   << "dados (1).tar.gz";
    QTest::newRow("taken by a folder") << QStringList{QStringLiteral("nome.pdf/")} << "nome.pdf"
                                       << "nome (1).pdf";
    QTest::newRow("other case is another name") << QStringList{QStringLiteral("NOME.pdf")} << "nome.pdf"
                                                << "nome.pdf";
}

void WebDownloadsTest::freeNames()
{
    QFETCH(QStringList, present);
    QFETCH(QString, name);
    QFETCH(QString, free);
    QTemporaryDir dir;
    for (const QString& entry : present) {
        if (entry.endsWith(u'/'))
            QVERIFY(QDir(dir.path()).mkdir(entry.chopped(1)));
        else
            writeFile(QDir(dir.path()).filePath(entry), "x");
    }
    QCOMPARE(DownloadNames::freeName(QDir(dir.path()), name), free);
}

void WebDownloadsTest::programs_data()
{
    // content: what the file holds; a null one: no such file, judged by its name alone.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("program");
    QByteArray elf("\x7f"
                   "ELF\x02\x01\x01",
                   7);
    elf.append(9, '\0');
    elf.append("\x02\x00\x3e\x00\x01\x00\x00\x00", 8); // an executable for x86-64
    elf.append(40, '\0');
    const QByteArray pe = QByteArray("MZ\x90\x00\x03", 5) + QByteArray(59, '\0');

    QTest::newRow("document") << "nota.pdf" << QByteArray("%PDF-1.4\n%\xe2\xe3\n") << false;
    QTest::newRow("text") << "leia.txt" << QByteArray("olá, segue o pedido") << false;
    QTest::newRow("picture") << "foto.png" << QByteArray("\x89PNG\r\n\x1a\n", 8) << false;
    QTest::newRow("spreadsheet") << "planilha.xlsx" << QByteArray("PK\x03\x04", 4) << false;
    QTest::newRow("program name inside a document name")
        << "nota.exe.pdf" << QByteArray("%PDF-1.4\n") << false;
    QTest::newRow("document, no file") << "nota.pdf" << QByteArray() << false;
    QTest::newRow("windows program") << "nota.exe" << pe << true;
    QTest::newRow("capitals") << "NOTA.EXE" << pe << true;
    QTest::newRow("document name before the program's") << "nota.pdf.exe" << pe << true;
    QTest::newRow("program name, harmless content") << "nota.exe" << QByteArray("texto") << true;
    QTest::newRow("program, no file") << "nota.exe" << QByteArray() << true;
    QTest::newRow("numbered by the list") << "nota (1).exe" << pe << true;
    QTest::newRow("windows program without extension") << "nota" << pe << true;
    QTest::newRow("linux program under a document name") << "nota.pdf" << elf << true;
    QTest::newRow("linux program without extension") << "nota" << elf << true;
    QTest::newRow("script without extension") << "instalar" << QByteArray("#!/bin/sh\necho oi\n") << true;
    QTest::newRow("script under a text name") << "leia.txt" << QByteArray("#!/bin/sh\necho oi\n") << true;
    QTest::newRow("python script") << "rotina.py" << QByteArray("print('oi')\n") << true;
    QTest::newRow("shared library") << "libnota.so" << QByteArray("x") << true;
    // Every extension the list names, and one in another letter case.
    QStringList extensions = DownloadNames::programExtensions();
    extensions << QStringLiteral("AppImage");
    for (const QString& extension : extensions) {
        QTest::addRow("extension %s", qPrintable(extension))
            << QStringLiteral("arquivo.") + extension << QByteArray("x") << true;
    }
}

void WebDownloadsTest::programs()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, program);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(name);
    if (!content.isNull())
        writeFile(path, content);
    QCOMPARE(DownloadNames::isProgram(path), program);
}

void WebDownloadsTest::savedUnderTheServersNameNeverOverwriting_data()
{
    QTest::addColumn<QString>("disposition");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("saved");
    QTest::newRow("the server's name")
        << "attachment; filename=\"relatorio.pdf\"" << QStringList{} << "relatorio.pdf";
    QTest::newRow("climbing out") << "attachment; filename=\"../../fora.pdf\"" << QStringList{} << "fora.pdf";
    QTest::newRow("windows path") << "attachment; filename*=UTF-8''C%3A%5Cfora.txt" << QStringList{}
                                  << "fora.txt";
    QTest::newRow("absolute") << "attachment; filename*=UTF-8''%2Ftmp%2Ffora.txt" << QStringList{}
                              << "fora.txt";
    QTest::newRow("accents") << "attachment; filename*=UTF-8''cota%C3%A7%C3%A3o.pdf" << QStringList{}
                             << "cotação.pdf";
    QTest::newRow("taken") << "attachment; filename=\"nome.pdf\"" << QStringList{QStringLiteral("nome.pdf")}
                           << "nome (1).pdf";
    QTest::newRow("taken twice") << "attachment; filename=\"nome.pdf\""
                                 << QStringList{QStringLiteral("nome.pdf"), QStringLiteral("nome (1).pdf")}
                                 << "nome (2).pdf";
}

void WebDownloadsTest::savedUnderTheServersNameNeverOverwriting()
{
    QFETCH(QString, disposition);
    QFETCH(QStringList, present);
    QFETCH(QString, saved);
    const QDir downloads(DownloadList::folder());
    QVERIFY(QDir().mkpath(downloads.path()));
    for (const QString& name : present)
        writeFile(downloads.filePath(name), "already here: " + name.toUtf8());

    WebPane pane;
    showAndOpen(pane, m_server->url(downloadPath(QStringLiteral("/download"), disposition, 70000)));
    QTRY_COMPARE_WITH_TIMEOUT(pane.downloads()->runningCount(), 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(downloads.filePath(saved)), 20000);

    QCOMPARE(readFile(downloads.filePath(saved)), WebTestServer::downloadBody(70000));
    for (const QString& name : present)
        QCOMPARE(readFile(downloads.filePath(name)), "already here: " + name.toUtf8());
    QStringList expected = present;
    expected << saved;
    expected.sort();
    QCOMPARE(entries(downloads.path()), expected);
    // Nothing landed beside the Downloads folder either.
    QVERIFY(!QFileInfo::exists(QDir::home().filePath(QStringLiteral("fora.pdf"))));
    QVERIFY(!QFileInfo::exists(QDir::home().filePath(QStringLiteral("fora.txt"))));

    // The list in the web sheet shows it done.
    QVERIFY(pane.downloads()->isVisible());
    const QList<QWidget*> rows = rowsOf(&pane);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rowText(rows.first(), "DownloadName"), saved);
    QCOMPARE(rowText(rows.first(), "DownloadState"), QStringLiteral("Concluído"));
    auto* progress = rows.first()->findChild<QProgressBar*>(QStringLiteral("DownloadProgress"));
    QCOMPARE(progress->value(), progress->maximum());
}

void WebDownloadsTest::listOpensTheFileAndTheFolder()
{
    WebPane pane;
    showAndOpen(pane,
                m_server->url(downloadPath(QStringLiteral("/download"),
                                           QStringLiteral("attachment; filename=\"pedido 7.pdf\""), 1234)));
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(&pane).size(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(pane.downloads()->runningCount(), 0, 20000);
    const QList<QWidget*> rows = rowsOf(&pane);
    auto* open = rows.first()->findChild<QPushButton*>(QStringLiteral("DownloadOpen"));
    auto* openFolder = rows.first()->findChild<QPushButton*>(QStringLiteral("DownloadOpenFolder"));
    QCOMPARE(open->text(), QStringLiteral("Abrir"));
    QCOMPARE(openFolder->text(), QStringLiteral("Abrir pasta"));
    QTRY_VERIFY(open->isEnabled());

    QTest::mouseClick(open, Qt::LeftButton);
    QVERIFY(m_opener->waitForOpened(1));
    QTest::mouseClick(openFolder, Qt::LeftButton);
    QVERIFY(m_opener->waitForOpened(2));
    const QString file = QDir(DownloadList::folder()).filePath(QStringLiteral("pedido 7.pdf"));
    QCOMPARE(m_opener->opened(),
             (QStringList{QString::fromLatin1(QUrl::fromLocalFile(file).toEncoded()),
                          QString::fromLatin1(QUrl::fromLocalFile(DownloadList::folder()).toEncoded())}));
}

// A downloaded program is listed but never run from the list: "Abrir" stays off and says why, the
// system's opener is not called for it; its folder still opens, and a document beside it still opens.
void WebDownloadsTest::listNeverOpensAProgram()
{
    WebPane pane;
    showAndOpen(pane, m_server->url(downloadPath(QStringLiteral("/download"),
                                                 QStringLiteral("attachment; filename=\"nota.exe\""), 1234)));
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(&pane).size(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(pane.downloads()->runningCount(), 0, 20000);
    pane.view()->setUrl(m_server->url(downloadPath(
        QStringLiteral("/download"), QStringLiteral("attachment; filename=\"nota.pdf\""), 1234)));
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(&pane).size(), 2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(pane.downloads()->runningCount(), 0, 20000);

    QWidget* program = nullptr;
    QWidget* document = nullptr;
    for (QWidget* row : rowsOf(&pane))
        (rowText(row, "DownloadName") == QLatin1String("nota.exe") ? program : document) = row;
    QVERIFY(program && document);
    QCOMPARE(rowText(document, "DownloadName"), QStringLiteral("nota.pdf"));
    QCOMPARE(rowText(program, "DownloadState"), QStringLiteral("Concluído"));
    auto* openProgram = program->findChild<QPushButton*>(QStringLiteral("DownloadOpen"));
    auto* openDocument = document->findChild<QPushButton*>(QStringLiteral("DownloadOpen"));
    QTRY_VERIFY(openDocument->isEnabled());
    QVERIFY(!openProgram->isEnabled());
    QVERIFY(program->findChild<QLabel*>(QStringLiteral("DownloadNote"))->isVisible());
    QCOMPARE(rowText(program, "DownloadNote"), DownloadNames::programRefusal());
    QVERIFY(rowText(program, "DownloadNote").contains(QStringLiteral("\"Abrir pasta\"")));
    QVERIFY(!document->findChild<QLabel*>(QStringLiteral("DownloadNote"))->isVisible());

    QTest::mouseClick(openProgram, Qt::LeftButton);
    openProgram->click();
    QTest::mouseClick(openDocument, Qt::LeftButton);
    QVERIFY(m_opener->waitForOpened(1));
    QTest::mouseClick(program->findChild<QPushButton*>(QStringLiteral("DownloadOpenFolder")), Qt::LeftButton);
    QVERIFY(m_opener->waitForOpened(2));
    QTest::qWait(300);
    const QDir downloads(DownloadList::folder());
    QCOMPARE(
        m_opener->opened(),
        (QStringList{QString::fromLatin1(
                         QUrl::fromLocalFile(downloads.filePath(QStringLiteral("nota.pdf"))).toEncoded()),
                     QString::fromLatin1(QUrl::fromLocalFile(DownloadList::folder()).toEncoded())}));
    // Saved all the same, whole.
    QCOMPARE(readFile(downloads.filePath(QStringLiteral("nota.exe"))), WebTestServer::downloadBody(1234));
}

// While the server holds the rest of the body the file is not under its name; once complete it is,
// whole, and nothing else is left.
void WebDownloadsTest::runningDownloadHasNoFileUnderItsNameUntilComplete()
{
    const QDir downloads(DownloadList::folder());
    WebPane pane;
    showAndOpen(pane, m_server->url(downloadPath(QStringLiteral("/slow"),
                                                 QStringLiteral("attachment; filename=\"grande.zip\""),
                                                 200000, QStringLiteral("a"))));
    QTRY_COMPARE_WITH_TIMEOUT(pane.downloads()->runningCount(), 1, 20000);
    const QList<QWidget*> rows = rowsOf(&pane);
    QCOMPARE(rows.size(), 1);
    // Some bytes have arrived and are shown.
    QTRY_VERIFY_WITH_TIMEOUT(
        rows.first()->findChild<QProgressBar*>(QStringLiteral("DownloadProgress"))->value() > 0, 20000);
    QVERIFY2(!QFileInfo::exists(downloads.filePath(QStringLiteral("grande.zip"))),
             qPrintable(entries(downloads.path()).join(u' ')));
    QVERIFY(!rows.first()->findChild<QPushButton*>(QStringLiteral("DownloadOpen"))->isEnabled());

    m_server->release(QStringLiteral("a"));
    QTRY_COMPARE_WITH_TIMEOUT(pane.downloads()->runningCount(), 0, 20000);
    QCOMPARE(entries(downloads.path()), QStringList{QStringLiteral("grande.zip")});
    QCOMPARE(readFile(downloads.filePath(QStringLiteral("grande.zip"))), WebTestServer::downloadBody(200000));
}

// The server goes away in the middle: the list says so and nothing is left in the folder.
void WebDownloadsTest::brokenDownloadLeavesNothing()
{
    const QDir downloads(DownloadList::folder());
    auto server = std::make_unique<WebTestServer>();
    QVERIFY2(server->isRunning(), qPrintable(server->errorText()));
    WebPane pane;
    showAndOpen(pane, server->url(downloadPath(QStringLiteral("/slow"),
                                               QStringLiteral("attachment; filename=\"partido.zip\""), 200000,
                                               QStringLiteral("never"))));
    QTRY_COMPARE_WITH_TIMEOUT(pane.downloads()->runningCount(), 1, 20000);
    server.reset();
    QTRY_COMPARE_WITH_TIMEOUT(pane.downloads()->runningCount(), 0, 30000);
    QCOMPARE(rowsOf(&pane).size(), 1);
    QVERIFY2(rowText(rowsOf(&pane).first(), "DownloadState").startsWith(QStringLiteral("Falhou")),
             qPrintable(rowText(rowsOf(&pane).first(), "DownloadState")));
    QTRY_COMPARE_WITH_TIMEOUT(entries(downloads.path()), QStringList{}, 10000);
}

// Log-out leaves the console running: the download goes on behind the login dialog and completes.
void WebDownloadsTest::downloadGoesOnThroughLogOut()
{
    Console console;
    startDownloadSignedIn(console, QStringLiteral("conversa.txt"), QStringLiteral("b"));
    if (QTest::currentTestFailed())
        return;
    const QDir downloads(DownloadList::folder());
    WebPane* pane = console.window->Browser;

    bool runningBehindTheDialog = false;
    bool completeBehindTheDialog = false;
    console.watcher.answer(QMessageBox::Yes);
    console.plan << [&](QDialog* dialog) {
        runningBehindTheDialog = pane->downloads()->runningCount() == 1 &&
                                 !QFileInfo::exists(downloads.filePath(QStringLiteral("conversa.txt")));
        m_server->release(QStringLiteral("b"));
        completeBehindTheDialog =
            QTest::qWaitFor([&] { return pane->downloads()->runningCount() == 0; }, 20000);
        Console::signIn(QStringLiteral("ana@taruvi.com.br"), QStringLiteral("a"))(dialog);
    };
    QTest::mouseClick(console.window->btnSair, Qt::LeftButton);
    QCOMPARE(console.loginDialogs, 2);
    QVERIFY(runningBehindTheDialog);
    QVERIFY(completeBehindTheDialog);
    QCOMPARE(entries(downloads.path()), QStringList{QStringLiteral("conversa.txt")});
    QCOMPARE(readFile(downloads.filePath(QStringLiteral("conversa.txt"))),
             WebTestServer::downloadBody(100000));
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

// Every update run ends the program: a running download is cancelled first and leaves nothing.
void WebDownloadsTest::atualizarCancelsARunningDownload()
{
    Console console;
    // Signed in at start; the update's end asks again, and the attendant leaves.
    console.plan << Console::leave();
    startDownloadSignedIn(console, QStringLiteral("arquivo.bin"), QStringLiteral("c"));
    if (QTest::currentTestFailed())
        return;
    const QDir downloads(DownloadList::folder());
    WebPane* pane = console.window->Browser;
    QTRY_VERIFY_WITH_TIMEOUT(!entries(downloads.path()).isEmpty(), 20000);

    QTest::mouseClick(console.window->imgAtualiza, Qt::LeftButton);
    QVERIFY(terminateRequested());
    QCOMPARE(pane->downloads()->runningCount(), 0);
    QCOMPARE(rowText(rowsOf(pane).first(), "DownloadState"), QStringLiteral("Cancelado"));
    QCOMPARE(entries(downloads.path()), QStringList{});
    // Nothing turns up later either, when the server would have sent the rest.
    m_server->release(QStringLiteral("c"));
    QTest::qWait(500);
    QCOMPARE(entries(downloads.path()), QStringList{});
    resetTerminateRequest();
}

// The Downloads folder on a 2 MB file system: a 5 MB download fails for want of space. Nothing is left
// under any name (the console's "….part" or whatever the engine made of it), the row says why in
// Portuguese and how much had arrived. Needs a private mount namespace (root), made at the start.
void WebDownloadsTest::fullDiskLeavesNothingAndSaysWhy()
{
    if (!privateMounts)
        QSKIP("needs root for a private mount namespace and a small tmpfs");
    const QString folder = DownloadList::folder();
    QVERIFY(QDir().mkpath(folder));
    QVERIFY2(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=2m") == 0,
             strerror(errno));
    const auto unmount =
        qScopeGuard([&folder] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });

    WebPane pane;
    showAndOpen(pane,
                m_server->url(downloadPath(QStringLiteral("/download"),
                                           QStringLiteral("attachment; filename=\"nome.pdf\""), 5000000)));
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(&pane).size(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(pane.downloads()->runningCount(), 0, 30000);
    const QString state = rowText(rowsOf(&pane).first(), "DownloadState");
    QVERIFY2(state.startsWith(QStringLiteral("Falhou: Espaço insuficiente no disco (")), qPrintable(state));
    QVERIFY2(state.endsWith(QStringLiteral(" recebidos)")), qPrintable(state));
    // Some of the 2 MB had arrived; the row says so instead of nothing.
    QVERIFY2(!state.contains(QStringLiteral("(0 bytes")), qPrintable(state));
    QVERIFY(rowsOf(&pane).first()->findChild<QProgressBar*>(QStringLiteral("DownloadProgress"))->value() > 0);
    // The engine lets go of its file a moment later.
    QTRY_COMPARE_WITH_TIMEOUT(entries(folder), QStringList{}, 10000);
    QTest::qWait(1500);
    QCOMPARE(entries(folder), QStringList{});
}

// One row takes one row's height; many scroll, the page keeps most of the sheet.
void WebDownloadsTest::listTakesTheHeightOfItsRows()
{
    WebPane pane;
    showAndOpen(pane, m_server->url(QStringLiteral("/whoami")));
    QVERIFY(waitForLoad(pane.view()->page()));
    const auto download = [&](int n) {
        pane.view()->setUrl(m_server->url(downloadPath(
            QStringLiteral("/download"), QStringLiteral("attachment; filename=\"f%1.txt\"").arg(n), 100)));
        return QTest::qWaitFor(
            [&] { return rowsOf(&pane).size() == n && pane.downloads()->runningCount() == 0; }, 20000);
    };
    QVERIFY(download(1));
    QWidget* row = rowsOf(&pane).first();
    QTRY_VERIFY(pane.downloads()->isVisible());
    QTRY_VERIFY2(
        pane.downloads()->height() < 3 * row->height() + 40,
        qPrintable(QStringLiteral("list %1, row %2").arg(pane.downloads()->height()).arg(row->height())));
    QVERIFY(pane.view()->height() > pane.height() - 3 * row->height() - 40);

    for (int n = 2; n <= 8; ++n)
        QVERIFY(download(n));
    auto* rows = pane.downloads()->findChild<QScrollArea*>(QStringLiteral("DownloadRows"));
    QVERIFY(rows);
    QTRY_VERIFY(rows->verticalScrollBar()->maximum() > 0);
    QVERIFY2(
        pane.downloads()->height() < (DownloadList::visibleRows + 1) * (row->height() + 4) + 40,
        qPrintable(QStringLiteral("list %1, row %2").arg(pane.downloads()->height()).arg(row->height())));
    QVERIFY(pane.view()->height() > pane.height() / 2);
}

int main(int argc, char* argv[])
{
    // Before any thread starts: mounts made by the test stay inside this process.
    privateMounts = geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return webEngineTestMain<WebDownloadsTest>(argc, argv);
}

#include "tst_web_downloads.moc"
