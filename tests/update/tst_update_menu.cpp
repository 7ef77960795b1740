// The update as the attendant starts it: the console running with its settings read from
// Quimbelo.ini, a click on "Atualizar", a real FTP server with a good release.
#include "MainWindowFixture.h"
#include "UpdateFixtures.h"

#include "app/common/AppInfo.h"
#include "main/PictureButton.h"
#include "update/IniFile.h"
#include "update/ReleaseInstaller.h"
#include "update/uAutoUpdate.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestUpdateMenu : public QObject
{
    Q_OBJECT

private slots:
    void atualizarInstallsRecordsOffAndEnds();
    void markupIsShownAsText();
};

void TestUpdateMenu::atualizarInstallsRecordsOffAndEnds()
{
    QTemporaryDir server;
    QVERIFY(QDir(server.path()).mkpath(QStringLiteral("autoupdate")));
    writeFile(server.filePath(QStringLiteral("autoupdate/versionFTP.ini")), "[version]\r\nnumber=1.0.10\r\n");
    writeZip(server.filePath(QStringLiteral("autoupdate/update.zip")),
             {{updateExecutableName(), programBytes("new program"), 0100755},
              {QStringLiteral("lib/a.txt"), "new a"}});
    FtpTestServer ftp(server.path());
    QVERIFY2(ftp.isRunning(), qPrintable(ftp.errorText()));

    Console console;
    const qint64 id = console.db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@taruvi.test"),
                                              QStringLiteral("pw"));
    const QDir program(console.programDir.path());
    writeFile(program.filePath(updateExecutableName()), "old program");
    writeFile(program.filePath(QStringLiteral("versionLocal.ini")), "[version]\r\nnumber=1.0.9\r\n");
    writeFile(program.filePath(QStringLiteral("lib/a.txt")), "old a");
    const QString ini = program.filePath(QStringLiteral("Quimbelo.ini"));
    writeFile(ini,
              QStringLiteral("[database]\r\ndriver=SQLITE\r\nfile=%1\r\n"
                             "[web]\r\nhost=127.0.0.1\r\n"
                             "[update]\r\nhost=127.0.0.1\r\nport=%2\r\nusername=%3\r\npassword=\"%4\"\r\n"
                             "timeout=10\r\nmax_size=64\r\nmin_speed=1\r\ndeadline=120\r\n")
                  .arg(console.db.file())
                  .arg(ftp.port())
                  .arg(FtpTestServer::userName(), FtpTestServer::password())
                  .toUtf8());
    // The password holds ";" and ",", which an INI value only keeps inside double quotes.
    const AppSettings settings = AppSettings::load(ini, program.path());
    QCOMPARE(settings.update.password, FtpTestServer::password());
    QCOMPARE(settings.update.port, int(ftp.port()));
    QCOMPARE(settings.update.maxSizeMiB, qint64(64));

    // Signed in at start; after the update the activation sequence asks again.
    console.plan << Console::signIn(QStringLiteral("ana@taruvi.test"), QStringLiteral("pw"))
                 << Console::signIn(QStringLiteral("ana@taruvi.test"), QStringLiteral("pw"));
    console.start(settings);
    QTRY_COMPARE_WITH_TIMEOUT(console.loginDialogs, 1, 20000);
    QTRY_COMPARE(DM->FStatusUser, QStringLiteral("ON"));
    QVERIFY(!terminateRequested());

    QTest::mouseClick(console.window->imgAtualiza, Qt::LeftButton);

    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
    QCOMPARE(console.watcher.texts(),
             QStringList{
                 QStringLiteral("Sistema atualizado com sucesso!\nSistema será fechado para atualização.")});
    QCOMPARE(readFile(program.filePath(updateExecutableName())), programBytes("new program"));
    QCOMPARE(readFile(program.filePath(QStringLiteral("lib/a.txt"))), QByteArray("new a"));
    QCOMPARE(readFile(program.filePath(updateBackupName())), QByteArray("old program"));
    QCOMPARE(IniFile(program.filePath(QStringLiteral("versionLocal.ini")))
                 .ReadString(QStringLiteral("version"), QStringLiteral("number"), QString()),
             QStringLiteral("1.0.10"));
    QVERIFY(!QFileInfo::exists(program.filePath(ReleaseInstaller::stagingFolderName())));
    QVERIFY(!QFileInfo::exists(program.filePath(ReleaseInstaller::journalFileName())));
    QCOMPARE(readFile(ini).contains("[update]"), true); // the settings were not touched

    // "OFF" for the attendant (whether or not the window's activation asked for a new sign-in on
    // this platform), and the program told to end.
    const QList<QStringList> log = console.logOf(id);
    QVERIFY(log.size() >= 2);
    QCOMPARE(log.last().first(), QStringLiteral("OFF"));
    QCOMPARE(console.statusOf(id).trimmed(), QStringLiteral("OFF"));
    QVERIFY(terminateRequested());
}

// Names from the database and from a release are text: markup in them is shown, never drawn. A
// refusal naming `<h1>Sistema atualizado com sucesso!</h1>` must not look like a success, and an
// image tag must not make the console read a file.
void TestUpdateMenu::markupIsShownAsText()
{
    const QString fakeSuccess = QStringLiteral("<h1>Sistema atualizado com sucesso!</h1>");
    QTemporaryDir server;
    QVERIFY(QDir(server.path()).mkpath(QStringLiteral("autoupdate")));
    writeFile(server.filePath(QStringLiteral("autoupdate/versionFTP.ini")), "[version]\r\nnumber=1.0.10\r\n");
    writeZip(server.filePath(QStringLiteral("autoupdate/update.zip")),
             {{updateExecutableName(), programBytes("new program"), 0100755}, {fakeSuccess, "x"}});
    FtpTestServer ftp(server.path());
    QVERIFY2(ftp.isRunning(), qPrintable(ftp.errorText()));

    Console console;
    const QString name = QStringLiteral("<h1>Ana</h1> <i>Souza</i>");
    console.db.addAttendant(name, QStringLiteral("ana@taruvi.test"), QStringLiteral("pw"));
    const QDir program(console.programDir.path());
    writeFile(program.filePath(updateExecutableName()), "old program");
    writeFile(program.filePath(QStringLiteral("versionLocal.ini")), "[version]\r\nnumber=1.0.9\r\n");
    const QString ini = program.filePath(QStringLiteral("Quimbelo.ini"));
    writeFile(ini,
              QStringLiteral("[database]\r\ndriver=SQLITE\r\nfile=%1\r\n[web]\r\nhost=127.0.0.1\r\n"
                             "[update]\r\nhost=127.0.0.1\r\nport=%2\r\nusername=%3\r\npassword=\"%4\"\r\n")
                  .arg(console.db.file())
                  .arg(ftp.port())
                  .arg(FtpTestServer::userName(), FtpTestServer::password())
                  .toUtf8());
    console.plan << Console::signIn(QStringLiteral("ana@taruvi.test"), QStringLiteral("pw"))
                 << Console::signIn(QStringLiteral("ana@taruvi.test"), QStringLiteral("pw"));
    console.start(AppSettings::load(ini, program.path()));
    QTRY_COMPARE_WITH_TIMEOUT(console.loginDialogs, 1, 20000);
    QTRY_COMPARE(DM->FStatusUser, QStringLiteral("ON"));

    // The header names the attendant as written.
    QTRY_VERIFY(console.window->lblUsuario->text().endsWith(name));
    // Drawn as written, tags included, and named in the tooltip as text, never as markup.
    QCOMPARE(console.window->lblUsuario->shownText(), QStringLiteral(" Usuário : ") + name);
    QVERIFY2(console.window->lblUsuario->toolTip().contains(name.toHtmlEscaped()),
             qPrintable(console.window->lblUsuario->toolTip()));

    QTest::mouseClick(console.window->imgAtualiza, Qt::LeftButton);
    QTRY_COMPARE(console.watcher.boxes().size(), 1);
    const ModalWatcher::Box box = console.watcher.boxes().first();
    QVERIFY2(box.text.startsWith(QStringLiteral("Erro ao baixar a atualização: ")) &&
                 box.text.contains(fakeSuccess),
             qPrintable(box.text));
    QCOMPARE(box.format, Qt::PlainText);
    QCOMPARE(readFile(program.filePath(updateExecutableName())), QByteArray("old program"));
    QVERIFY(!QFileInfo::exists(program.filePath(QStringLiteral("update.zip"))));
    // A refused release ends the run at its box: the attendant stays signed in, the program runs on.
    QVERIFY(console.errors.isEmpty());
    QCOMPARE(DM->FStatusUser, QStringLiteral("ON"));
    QVERIFY(!terminateRequested());
}

QTEST_MAIN(TestUpdateMenu)
#include "tst_update_menu.moc"
