// One console's working day over its production path to SQL Server (QODBC -> unixODBC -> FreeTDS):
// the real main window, login dialog and views, offscreen. SQL Server cannot run here; the TDS test
// server (tests/support/tds_server.py) stands in for it on an SQLite file made from the schema.
#include "MainWindowFixture.h"
#include "support/TdsServer.h"
#include "support/WebEngineTestMain.h"

#include "admin/AttendantsPage.h"
#include "app/data/GridQuery.h"
#include "main/PictureButton.h"

#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

class SqlServerConsoleTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { QTest::qWait(0); }
    void workingDay();
};

void SqlServerConsoleTest::workingDay()
{
    Console console;
    const qint64 ana =
        console.db.addAttendant(QStringLiteral("Ana Souza"), QStringLiteral("ana@taruvi.com.br"),
                                QStringLiteral("s3nha"), QStringLiteral("A"));
    console.db.addAttendant(QStringLiteral("Bruno Lima"), QStringLiteral("bruno@taruvi.com.br"),
                            QStringLiteral("b"), QStringLiteral("U"), QStringLiteral("ON"));
    // A long history, older than today's sign-in: it takes three windows to read.
    console.db.exec(
        QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 600) "
                       "insert into WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) "
                       "select ?, strftime('%Y-%m-%d %H:%M:%f', '2024-01-01', '+' || i || ' minutes'), "
                       "case when i % 2 = 0 then 'ON' else 'OFF' end, 'n' || i from n"),
        {ana});
    TdsServer server;
    QVERIFY2(server.start(console.db.file()), qPrintable(server.errorString()));

    // Signed in through the login dialog: header, one "ON" row, status.
    TFMain* w = console.startSignedIn(QStringLiteral("ana@taruvi.com.br"), QStringLiteral("s3nha"),
                                      server.settings());
    QVERIFY(w);
    QCOMPARE(w->lblUsuario->text(), QStringLiteral(" Usuário : Ana Souza"));
    QCOMPARE(console.statusOf(ana), QStringLiteral("ON"));
    QCOMPARE(console.logOf(ana).size(), 601);

    // The history, window by window as the grid scrolls, newest first: today's row, then n600 ... n1.
    QTest::mouseClick(w->imgLog, Qt::LeftButton);
    QCOMPARE(w->Pagina->currentIndex(), 1);
    QCOMPARE(w->DSLog->rowCount(), GridQuery::WindowRows);
    while (w->DSLog->canFetchMore({}))
        w->DSLog->fetchMore({});
    const QStringList remarks = gridColumn(w->DSLog, 2);
    QCOMPARE(remarks.size(), 601);
    QCOMPARE(remarks.first(), QString());
    for (int i = 1; i <= 600; ++i)
        QCOMPARE(remarks.at(i), QStringLiteral("n%1").arg(601 - i));
    QCOMPARE(gridColumn(w->DSLog, 1).first(), QStringLiteral("ON"));

    // The administrator's list.
    QTest::mouseClick(w->imgUsers, Qt::LeftButton);
    QCOMPARE(w->Pagina->currentIndex(), 2);
    QCOMPARE(w->pageUsers->SqlUsers()->model()->rowCount(), 2);

    // "Deslogar": one "OFF" row, and a new login dialog where the day ends with "Sair".
    console.watcher.answer(QMessageBox::Yes);
    console.plan << Console::leave();
    QTest::mouseClick(w->btnSair, Qt::LeftButton);
    QTRY_COMPARE(console.loginDialogs, 2);
    QCOMPARE(console.logOf(ana).last(), (QStringList{QStringLiteral("OFF"), QString()}));
    QCOMPARE(console.logOf(ana).size(), 602);
    QCOMPARE(console.statusOf(ana), QStringLiteral("OFF"));
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));

    // Every statement reached the server as SQL Server text: no SQLite dialect on the wire.
    for (const QString& text : server.statements()) {
        QVERIFY2(!text.contains(QStringLiteral("LIMIT"), Qt::CaseInsensitive), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("PRAGMA"), Qt::CaseInsensitive), qPrintable(text));
    }
}

int main(int argc, char* argv[])
{
    return webEngineTestMain<SqlServerConsoleTest>(argc, argv);
}

#include "tst_sqlserver_console.moc"
