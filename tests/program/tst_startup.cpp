// Start-up, the standard error report and the terminate request.
#include "app/common/AppInfo.h"
#include "app/common/ErrorReport.h"
#include "app/common/Errors.h"
#include "app/uDM.h"
#include "main/uMain.h"
#include "program/StartUp.h"
#include "support/TestSupport.h"

#include "app/data/SqliteSetup.h"

#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// An OS user with no account here, for files that belong to somebody else.
constexpr uid_t kOtherUser = 47913;

// Gives both owner and group to the same number, then sets the mode. It is true only when both
// calls succeed; chmod is not tried if chown fails.
bool giveTo(const QString& path, uid_t uid, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), uid, uid) == 0 && ::chmod(name.constData(), mode) == 0;
}

// Returns the exit code, or -1 when the program fails to start, runs past 30 s or crashes. Its
// output is discarded.
int runQuietly(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(30000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    // The title is the file name up to its first full stop. "QUIMBELO.EXE" becomes "Quimbelo" and
    // "Quim.belo.exe" becomes "Quim", but a lower-case first letter stays lower case.
    void applicationTitle_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("title");
        QTest::newRow("windows") << "Quimbelo.exe"
                                 << "Quimbelo";
        QTest::newRow("upper case") << "QUIMBELO.EXE"
                                    << "Quimbelo";
        QTest::newRow("no extension") << "Quimbelo"
                                      << "Quimbelo";
        QTest::newRow("first letter kept") << "quimbelo.exe"
                                           << "quimbelo";
        QTest::newRow("first full stop") << "Quim.belo.exe"
                                         << "Quim";
    }

    void applicationTitle()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, title);
        QCOMPARE(applicationTitleFor(fileName), title);
    }

    // A full stop is added after a letter, a digit or a slash. None is added after a full stop,
    // '!', a blank or ')', and an empty message stays empty.
    void reportText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Conexão recusada"
                                << "Conexão recusada.";
        QTest::newRow("digit") << "erro 42"
                               << "erro 42.";
        QTest::newRow("full stop") << "Tente novamente."
                                   << "Tente novamente.";
        QTest::newRow("exclamation") << "Falhou!"
                                     << "Falhou!";
        QTest::newRow("blank") << "Falhou "
                               << "Falhou ";
        QTest::newRow("closing parenthesis") << "(erro)"
                                             << "(erro)";
        QTest::newRow("slash") << "a/"
                               << "a/.";
        QTest::newRow("empty") << ""
                               << "";
    }

    void reportText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(errorReportText(AppError(message)), shown);
    }

    // The report uses the innermost nested exception, so "outer" never appears and only the
    // driver's text, with its full stop, is shown.
    void reportShowsTheInnermostCause()
    {
        try {
            try {
                throw DbError(QStringLiteral("[driver] login failed"));
            } catch (...) {
                std::throw_with_nested(AppError(QStringLiteral("outer")));
            }
        } catch (const std::exception& e) {
            QCOMPARE(errorReportText(e), QStringLiteral("[driver] login failed."));
        }
    }

    // guarded returns false on any throw. SilentAbort shows nothing, while another error shows
    // exactly one critical box titled with applicationTitle() and holding the report text. A body
    // that does not throw returns true.
    void guardShowsOneStopBoxAndSilentAbortNone()
    {
        ModalWatcher watcher;
        QVERIFY(!guarded([] { throw SilentAbort(); }));
        QVERIFY(watcher.boxes().isEmpty());
        QVERIFY(!guarded(
            [] { throw ConvertError(QStringLiteral("'' is not a valid integer value for Integer type")); }));
        QCOMPARE(watcher.boxes().size(), 1);
        QCOMPARE(watcher.boxes()[0].text,
                 QStringLiteral("'' is not a valid integer value for Integer type."));
        QCOMPARE(watcher.boxes()[0].icon, QMessageBox::Critical);
        QCOMPARE(watcher.boxes()[0].title, ::applicationTitle());
        QVERIFY(guarded([] {}));
    }

    // The terminate request ends a modal dialog's loop first; the handler that showed it runs on,
    // then the outer loop ends.
    void terminateFromInsideAModalDialog()
    {
        QEventLoop outer;
        bool handlerFinished = false;
        int outerResult = -2;
        // The zero-delay timer runs the handler inside outer.exec(), so the dialog's loop is
        // nested in the outer one, as a handler's modal dialog would be.
        QTimer::singleShot(0, &outer, [&] {
            QDialog dialog;
            // The request arrives 20 ms later, while dialog.exec() is running. It ends that loop
            // first; handlerFinished proves the handler went on, and outer.exec() then returns 0.
            QTimer::singleShot(20, &dialog, [] { requestTerminate(); });
            dialog.exec();
            handlerFinished = true;
        });
        outerResult = outer.exec();
        QVERIFY(handlerFinished);
        QCOMPARE(outerResult, 0);
        QVERIFY(terminateRequested());
        // The flag stays set until it is reset. The second dialog shows that, once it is reset, a
        // modal loop runs until accepted and is not ended at once.
        resetTerminateRequest();
        QVERIFY(!terminateRequested());
        // modal loops run again afterwards
        bool ran = false;
        QDialog dialog;
        QTimer::singleShot(20, &dialog, [&] {
            ran = true;
            dialog.accept();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(ran);
    }

    // SQL Server cannot run here: the real FreeTDS driver against a port that refuses connections
    // stands for an unreachable server.
    void unreachableServerGivesOneReportAndStartUpGoesOn()
    {
        // Listening on an OS-chosen port and closing it at once yields a local port that refuses
        // connections, so the failure comes quickly rather than after the login timeout.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close(); // nothing listens there now

        DatabaseSettings s;
        s.kind = DatabaseSettings::Kind::SqlServer;
        s.odbcDriver = QStringLiteral("FreeTDS");
        // Host and port go in one "host,port" string for the driver.
        s.server = QStringLiteral("127.0.0.1,%1").arg(port);
        s.database = QStringLiteral("db_Taruvi");
        s.userName = QStringLiteral("console");
        s.password = QStringLiteral("qwertyui");
        s.loginTimeoutSeconds = 5;

        ModalWatcher watcher;
        TDM dm(s);
        dm.DataModuleCreate();
        // Creating the data module reports the failure in exactly one box and does not throw. The
        // box names the driver or the connection and never the password.
        QCOMPARE(watcher.boxes().size(), 1);
        const QString text = watcher.boxes()[0].text;
        QVERIFY2(text.contains(QStringLiteral("FreeTDS")) ||
                     text.contains(QStringLiteral("connect"), Qt::CaseInsensitive),
                 qPrintable(text));
        QVERIFY(!text.contains(s.password));
        QVERIFY(!dm.Conn->Connected());

        // the first database operation connects again by itself, and fails the same way
        try {
            // With no connection, sign-in connects again and must throw DbError. Its message must
            // not carry the password either, and no user id is kept.
            dm.LogarUsuario(QStringLiteral("a@b"), QStringLiteral("x"));
            QFAIL("sign-in succeeded without a server");
        } catch (const DbError& error) {
            QVERIFY(!error.message().contains(s.password));
        }
        QVERIFY(dm.FIDUser.isEmpty());
    }

    void databaseTheUserCannotWriteIsNamed_data()
    {
        QTest::addColumn<bool>("fileIsTheUsers");
        QTest::addColumn<bool>("folderIsTheUsers");
        // The stray -wal belongs to root with mode 0644, so the start-up user can read it but not
        // write it.
        QTest::addColumn<bool>("strayWal");     // a Quimbelo.db-wal of root's beside the file
        QTest::addColumn<QStringList>("named"); // in the one box; empty: no box

        // Each row lists the parts that must appear in the single box, which names the owner and,
        // for the database file, its permission string. An empty list means no box may appear.
        QTest::newRow("file of another user")
            << false << true << false
            << QStringList{QStringLiteral("O banco de dados "), QStringLiteral("/program/Quimbelo.db "),
                           QStringLiteral("pertence ao usuário root"), QStringLiteral("rw-r--r--")};
        QTest::newRow("folder of another user")
            << true << false << false
            << QStringList{QStringLiteral("A pasta "), QStringLiteral("/program "),
                           QStringLiteral("-wal e -shm"), QStringLiteral("pertence ao usuário root")};
        QTest::newRow("companion file of another user")
            << true << true << true << QStringList{QStringLiteral("/program/Quimbelo.db-wal")};
        QTest::newRow("all the user's") << true << true << false << QStringList();
    }

    // Run by an OS user who owns none of these files: root (the tests' user) may write anything,
    // so the start-up runs in a child process under a throw-away uid (setpriv).
    void databaseTheUserCannotWriteIsNamed()
    {
        QFETCH(bool, fileIsTheUsers);
        QFETCH(bool, folderIsTheUsers);
        QFETCH(bool, strayWal);
        QFETCH(QStringList, named);
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (::geteuid() != 0 || setpriv.isEmpty())
            QSKIP("needs root and setpriv to run the start-up as another user");

        // The temporary root is given to uid 0 with mode 0755 so that the other user can pass
        // through it to home and program.
        QTemporaryDir root;
        QVERIFY(giveTo(root.path(), 0, 0755));
        const QString home = root.filePath(QStringLiteral("home"));
        const QString program = root.filePath(QStringLiteral("program"));
        const QString database = program + QStringLiteral("/Quimbelo.db");
        QVERIFY(QDir().mkpath(home + QStringLiteral("/runtime")) && QDir().mkpath(program));
        createSqliteSchema(database);
        // createSqliteSchema leaves no -wal behind, so only the strayWal row has one.
        QVERIFY(!QFileInfo::exists(database + QStringLiteral("-wal")));
        if (strayWal)
            QVERIFY(QFile(database + QStringLiteral("-wal")).open(QIODevice::WriteOnly));
        for (const QString& path : QStringList{home, home + QStringLiteral("/runtime")})
            QVERIFY(giveTo(path, kOtherUser, 0700));
        // Owner 0 with mode 0755 or 0644 leaves the folder or the file read-only for the other
        // user; owner kOtherUser makes it theirs.
        QVERIFY(giveTo(program, folderIsTheUsers ? kOtherUser : 0, 0755));
        QVERIFY(giveTo(database, fileIsTheUsers ? kOtherUser : 0, 0644));
        if (strayWal)
            QVERIFY(giveTo(database + QStringLiteral("-wal"), 0, 0644));
        // The child is copied where the other user can reach it, wherever the build lies.
        const QString child = root.filePath(QStringLiteral("startup_as_user"));
        // The child is copied into the temporary root and given to root with mode 0755, so the
        // other user can run it wherever the build lies.
        QVERIFY(QFile::copy(QStringLiteral(QUIMBELO_STARTUP_AS_USER), child));
        QVERIFY(giveTo(child, 0, 0755));

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        // With these removed, configuration, data and cache paths follow HOME into the temporary
        // home.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.remove(QString::fromLatin1(name));
        process.setProcessEnvironment(env);
        // setpriv sets the real and effective uid and gid to kOtherUser and drops the
        // supplementary groups, then runs the child with the database path.
        process.start(setpriv, {QStringLiteral("--reuid=%1").arg(kOtherUser),
                                QStringLiteral("--regid=%1").arg(kOtherUser),
                                QStringLiteral("--clear-groups"), QStringLiteral("--"), child, database});
        QVERIFY(process.waitForFinished(60000));
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        const QString diagnostics = QString::fromUtf8(process.readAllStandardError());
        // The child must exit with 0 and print "started" last, so start-up goes on even after a
        // box has been shown.
        QVERIFY2(process.exitCode() == 0 && output.endsWith(QStringLiteral("started\n")),
                 qPrintable(output + diagnostics));
        // The child prints each box it would have shown on a line starting with "BOX ".
        const QStringList boxes = output.split(u'\n').filter(QRegularExpression(QStringLiteral("^BOX ")));
        if (named.isEmpty()) {
            QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(u'\n')));
            return;
        }
        QCOMPARE(boxes.size(), 1);
        const QString text = boxes.first();
        for (const QString& part : named)
            QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" not in: ") + text));
        // The box must also name the start-up user by uid.
        QVERIFY2(text.contains(QStringLiteral("uid %1").arg(kOtherUser)), qPrintable(text));
        // Not SQLite's words at sign-in, but ours at start-up.
        QVERIFY(!text.contains(QStringLiteral("readonly")));
    }

    // Even root cannot write an immutable file (chattr +i), so this runs in the test itself: the
    // connection refuses to open with the message, at start-up and again at every sign-in.
    void immutableDatabaseIsNamedAtEverySignIn()
    {
        TestDatabase db;
        if (runQuietly(QStringLiteral("chattr"), {QStringLiteral("+i"), db.file()}) != 0)
            QSKIP("chattr +i does not work on this file system");
        // Whatever happens below, the file becomes deletable again.
        struct Mutable
        {
            QString file;
            ~Mutable() { runQuietly(QStringLiteral("chattr"), {QStringLiteral("-i"), file}); }
        } unlock{db.file()};
        ModalWatcher watcher;
        {
            TDM dm(db.settings());
            dm.DataModuleCreate();
            // QTRY_COMPARE keeps the event loop running until the box appears or time runs out.
            QTRY_COMPARE(watcher.boxes().size(), 1);
            QString signIn;
            try {
                dm.LogarUsuario(QStringLiteral("a@b"), QStringLiteral("x"));
            } catch (const DbError& error) {
                signIn = error.message();
            }
            // Sign-in fails with the very text the start-up box showed.
            QCOMPARE(signIn, watcher.boxes()[0].text);
        }
        // The box is read after the data module's scope has ended; the watcher outlives it.
        const QString text = watcher.boxes()[0].text;
        QVERIFY2(text.contains(db.file()) && text.contains(QStringLiteral("imutável")), qPrintable(text));
    }

    // The main window exists before the data module; the connection failure is reported once,
    // before the main window is shown, and start-up goes on.
    void startUpOrder()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();

        AppSettings settings;
        settings.database.kind = DatabaseSettings::Kind::SqlServer;
        settings.database.odbcDriver = QStringLiteral("FreeTDS");
        settings.database.server = QStringLiteral("127.0.0.1,%1").arg(port);
        settings.database.password = QStringLiteral("zxcvbnmq");
        settings.database.loginTimeoutSeconds = 5;

        // One snapshot per report. mainWindowVisible starts true, so only an observed hidden
        // window makes it false.
        struct Seen
        {
            bool mainWindow = false;
            bool dataModule = false;
            bool mainWindowVisible = true;
        };
        QList<Seen> reports;
        // The observer records whether the globals FMain and DM were set, and whether the window
        // was visible, at the moment of each report.
        setErrorReportObserver([&](const QString&) {
            reports << Seen{FMain != nullptr, DM != nullptr, FMain && FMain->isVisible()};
        });
        ModalWatcher watcher;
        {
            // The inner scope ends the RunningProgram, and its end must reset FMain and DM to
            // nullptr.
            RunningProgram program = startProgram(settings);
            QCOMPARE(FMain, program.mainWindow.get());
            QCOMPARE(DM, program.dataModule.get());
        }
        // The observer is removed while the list it captures still exists.
        setErrorReportObserver({});
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports[0].mainWindow);
        QVERIFY(reports[0].dataModule);
        QVERIFY(!reports[0].mainWindowVisible);
        QCOMPARE(FMain, nullptr);
        QCOMPARE(DM, nullptr);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
