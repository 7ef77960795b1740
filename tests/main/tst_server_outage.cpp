// The whole console over its production path to SQL Server (QODBC -> unixODBC -> FreeTDS) while the
// server goes away and comes back. SQL Server cannot run here; the TDS test server
// (tests/support/tds_server.py) stands in for it on an SQLite file made from the project's schema.
#include "MainWindowFixture.h"
#include "support/ConsoleTexts.h"
#include "support/TdsServer.h"
#include "support/WebEngineTestMain.h"

#include "app/common/AppInfo.h"
#include "main/PictureButton.h"

#include <QLabel>
#include <QMessageBox>
#include <QTest>

namespace {
const QString Question = QStringLiteral("Deseja realmente Deslogar do Sistema?");
} // namespace

class ServerOutageTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { resetTerminateRequest(); }

    // Signed in, working, the server lost and back: "Deslogar" writes one "OFF" and shows the new
    // login dialog, without a restart; the day leaves one "ON" and one "OFF" and nothing else.
    void logOutAfterTheServerCameBack_data()
    {
        QTest::addColumn<bool>("triedWhileGone");
        QTest::newRow("nothing tried while it was gone") << false;
        QTest::newRow("history opened while it was gone") << true;
    }

    void logOutAfterTheServerCameBack()
    {
        QFETCH(bool, triedWhileGone);
        Console console;
        const qint64 ana =
            console.db.addAttendant(QStringLiteral("Ana Souza"), QStringLiteral("ana@taruvi.com"),
                                    QStringLiteral("s3nha"), QStringLiteral("A"));
        TdsServer server;
        QVERIFY(server.start(console.db.file()));
        TFMain* w = console.startSignedIn(QStringLiteral("ana@taruvi.com"), QStringLiteral("s3nha"),
                                          server.settings());
        QVERIFY(w);
        QCOMPARE(console.statusOf(ana), QStringLiteral("ON"));

        // Working: the history and the attendants list read through the server.
        QTest::mouseClick(w->imgUser, Qt::LeftButton);
        QTest::mouseClick(w->imgLog, Qt::LeftButton);
        QCOMPARE(w->DSLog->rowCount(), 1);
        QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));

        QCOMPARE(server.command(QStringLiteral("leave")), QStringLiteral("ok"));
        if (triedWhileGone) {
            QTest::mouseClick(w->imgLog, Qt::LeftButton);
            QCOMPARE(console.errors.size(), 1);
            QVERIFY2(console.errors.first().startsWith(ConnectionLostText),
                     qPrintable(console.errors.first()));
            QVERIFY2(!console.errors.first().contains(server.settings().password),
                     qPrintable(console.errors.first()));
            console.errors.clear();
        }
        QCOMPARE(server.command(QStringLiteral("return")), QStringLiteral("ok"));

        console.watcher.clear();
        console.watcher.answer(QMessageBox::Yes);
        console.plan << Console::leave();
        QTest::mouseClick(w->btnSair, Qt::LeftButton);
        QCOMPARE(console.watcher.texts(), QStringList{Question});
        QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
        QCOMPARE(console.loginDialogs, 2);
        QVERIFY(terminateRequested());
        QCOMPARE(console.logOf(ana),
                 (QList<QStringList>{{QStringLiteral("ON"), QString()}, {QStringLiteral("OFF"), QString()}}));
        QCOMPARE(console.statusOf(ana), QStringLiteral("OFF"));
    }
};

int main(int argc, char* argv[])
{
    return webEngineTestMain<ServerOutageTest>(argc, argv);
}

#include "tst_server_outage.moc"
