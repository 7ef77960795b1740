// Start-up, the standard error report and the terminate request.
#include "app/AppInfo.h"
#include "app/ErrorReport.h"
#include "app/Errors.h"
#include "app/StartUp.h"
#include "app/uDM.h"
#include "main/uMain.h"
#include "support/TestSupport.h"

#include <QDialog>
#include <QEventLoop>
#include <QTcpServer>
#include <QTest>

#include <memory>

// Tests start-up behaviour: the title derived from the program's file name, how an error report's
// text is punctuated and which nested cause it shows, what `guarded` shows for each kind of
// exception, how the terminate request ends nested modal loops, and how an unreachable SQL Server
// is reported once while start-up continues. The tests share global state: the `FMain` and `DM`
// pointers, the error report observer and the terminate flag. Each test either restores that state
// or checks that the code under test did.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void applicationTitle_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("title");
        // The rows pin the rule: the title is the name before the first full stop, so
        // "Quim.belo.exe" gives "Quim". An all-capitals name comes back as "Quimbelo", while a
        // lower-case first letter is kept.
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

    void reportText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // A full stop is added after a letter, a digit or even a slash ("a/" gives "a/."). None is
        // added after ".", "!", a blank or ")", and an empty message stays empty.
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

    void reportShowsTheInnermostCause()
    {
        try {
            try {
                throw DbError(QStringLiteral("[driver] login failed"));
            } catch (...) {
                // `throw_with_nested` wraps the DbError inside the AppError, so the expected text
                // proves the report digs down to the innermost exception and ignores "outer". It
                // also gets the usual full stop.
                std::throw_with_nested(AppError(QStringLiteral("outer")));
            }
        } catch (const std::exception& e) {
            QCOMPARE(errorReportText(e), QStringLiteral("[driver] login failed."));
        }
    }

    void guardShowsOneStopBoxAndSilentAbortNone()
    {
        ModalWatcher watcher;
        // SilentAbort makes `guarded` report failure without showing any box.
        QVERIFY(!guarded([] { throw SilentAbort(); }));
        QVERIFY(watcher.boxes().isEmpty());
        QVERIFY(!guarded(
            [] { throw ConvertError(QStringLiteral("'' is not a valid integer value for Integer type")); }));
        // The ConvertError gives exactly one critical box, titled with the application's title,
        // carrying the message plus a full stop.
        QCOMPARE(watcher.boxes().size(), 1);
        QCOMPARE(watcher.boxes()[0].text,
                 QStringLiteral("'' is not a valid integer value for Integer type."));
        QCOMPARE(watcher.boxes()[0].icon, QMessageBox::Critical);
        QCOMPARE(watcher.boxes()[0].title, ::applicationTitle());
        // With nothing thrown, `guarded` returns true.
        QVERIFY(guarded([] {}));
    }

    // The terminate request ends a modal dialog's loop first; the handler that showed it runs on,
    // then the outer loop ends.
    void terminateFromInsideAModalDialog()
    {
        QEventLoop outer;
        bool handlerFinished = false;
        int outerResult = -2;
        // The dialog runs inside the outer loop's handler, so `requestTerminate` has two nested
        // loops to end. The dialog's `exec` returns first, the handler sets `handlerFinished`, and
        // only then does `outer.exec` return 0.
        QTimer::singleShot(0, &outer, [&] {
            QDialog dialog;
            QTimer::singleShot(20, &dialog, [] { requestTerminate(); });
            dialog.exec();
            handlerFinished = true;
        });
        outerResult = outer.exec();
        QVERIFY(handlerFinished);
        QCOMPARE(outerResult, 0);
        QVERIFY(terminateRequested());
        // The flag stays set until it is reset. The second dialog below checks that modal loops
        // work normally again after the reset.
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
        // Listening on any free local port and then closing it yields a port where nothing
        // listens, so the FreeTDS connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close(); // nothing listens there now

        DatabaseSettings s;
        s.kind = DatabaseSettings::Kind::SqlServer;
        s.odbcDriver = QStringLiteral("FreeTDS");
        // The host and port are written as "host,port".
        s.server = QStringLiteral("127.0.0.1,%1").arg(port);
        s.database = QStringLiteral("db_Taruvi");
        s.userName = QStringLiteral("console");
        s.password = QStringLiteral("qwertyui");
        s.loginTimeoutSeconds = 5;

        ModalWatcher watcher;
        TDM dm(s);
        dm.DataModuleCreate();
        // The failed connection at `DataModuleCreate` produces exactly one box, and neither it nor
        // the later DbError may contain the SQL password.
        QCOMPARE(watcher.boxes().size(), 1);
        const QString text = watcher.boxes()[0].text;
        QVERIFY2(text.contains(QStringLiteral("FreeTDS")) ||
                     text.contains(QStringLiteral("connect"), Qt::CaseInsensitive),
                 qPrintable(text));
        QVERIFY(!text.contains(s.password));
        QVERIFY(!dm.Conn->Connected());

        // the first database operation connects again by itself, and fails the same way
        try {
            // The sign-in makes the data module try to connect again. It must throw DbError, and
            // an empty `FIDUser` shows no one was signed in.
            dm.LogarUsuario(QStringLiteral("a@b"), QStringLiteral("x"));
            QFAIL("sign-in succeeded without a server");
        } catch (const DbError& error) {
            QVERIFY(!error.message().contains(s.password));
        }
        QVERIFY(dm.FIDUser.isEmpty());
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

        struct Seen
        {
            bool mainWindow = false;
            bool dataModule = false;
            bool mainWindowVisible = true;
        };
        QList<Seen> reports;
        // The observer records whether `FMain` and `DM` existed and whether the main window was
        // visible at the moment of each report. That pins the order: main window, then data
        // module, then the report, then the window shown.
        setErrorReportObserver([&](const QString&) {
            reports << Seen{FMain != nullptr, DM != nullptr, FMain && FMain->isVisible()};
        });
        ModalWatcher watcher;
        {
            // The inner block ends the RunningProgram, which must reset `FMain` and `DM` to null,
            // as checked at the end.
            RunningProgram program = startProgram(settings);
            QCOMPARE(FMain, program.mainWindow.get());
            QCOMPARE(DM, program.dataModule.get());
        }
        // The observer holds a reference to the local `reports`, so it is cleared before the test
        // returns.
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
