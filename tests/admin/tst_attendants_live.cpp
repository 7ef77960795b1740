// The attendants list following the floor: it re-reads itself while it is showing, keeps the
// administrator's row and scroll position, waits while a menu or a dialog is open, reports a lost
// database once; and its "Histórico" entry.
#include "AdminFixture.h"

#include "admin/AttendantsPage.h"
#include "admin/ListRefresher.h"
#include "app/data/GridQuery.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

namespace {

// Builds a list of `extra` extra attendants on top of the fixture's file and shows it, so a test
// can read rows by id rather than by position as the list re-sorts and re-reads.
struct LivePage
{
    // The rows are inserted before the page is bound and read, so the first refresh() already sees
    // all of them; ids are zero-padded (0000, 0001, …) and odd ones are "ON", even ones "OFF".
    explicit LivePage(AdminFixture& f, int extra)
    {
        // Enough attendants to scroll through several screens and past the first rows read.
        for (int i = 0; i < extra; ++i)
            f.db.exec(QStringLiteral("insert into WHATS_ATENDENTES (NOME, EMAIL_ATENDENTE, STATUS, SETOR) "
                                     "values (?, ?, ?, 'SAC')"),
                      {QStringLiteral("Atendente %1").arg(i, 4, 10, QLatin1Char('0')),
                       QStringLiteral("a%1@taruvi.test").arg(i),
                       i % 2 ? QStringLiteral("ON") : QStringLiteral("OFF")});
        // Binding to the global DM's connection needs the fixture to have signed in first, which
        // its constructor guarantees or stops the program.
        page.bindConnection(DM->Conn);
        page.resize(700, 300);
        page.show();
        page.refresh();
    }
    QTableView* grid() const { return page.gridUsers(); }
    QAbstractItemModel* model() const { return grid()->model(); }
    // Column 0 is taken as the id; rowOf() and statusOf() both rely on that.
    qint64 idAt(int row) const { return model()->index(row, 0).data().toLongLong(); }
    int rowOf(qint64 id) const
    {
        for (int r = 0; r < model()->rowCount(); ++r) {
            if (idAt(r) == id)
                return r;
        }
        return -1;
    }
    // Column 1 is read as the status; for an id not in the list rowOf() gives -1, the index is
    // invalid and the result is an empty string.
    QString statusOf(qint64 id) const { return model()->index(rowOf(id), 1).data().toString(); }

    AttendantsPage page;
};

} // namespace

class TestAttendantsLive : public QObject
{
    Q_OBJECT
private slots:
    void followsTheFloorKeepingPlace();
    void waitsWhileSomethingIsOpen_data();
    void waitsWhileSomethingIsOpen();
    void lostDatabaseReportedOnce();
    void historyEntry();
    void refreshSetting_data();
    void refreshSetting();
};

// Re-reading must keep the current attendant by id and keep the vertical scroll value, even when
// new rows shift it.
void TestAttendantsLive::followsTheFloorKeepingPlace()
{
    AdminFixture f;
    LivePage p(f, 400);
    // Well past the first rows read, the administrator picks a row and leaves the list scrolled.
    p.grid()->scrollToBottom();
    // Scrolling to the bottom makes the model read further rows, so the count is polled until it
    // passes 300 of the 400 added.
    QTRY_VERIFY(p.model()->rowCount() > 300);
    const int row = p.model()->rowCount() - 5;
    const qint64 picked = p.idAt(row);
    p.grid()->setCurrentIndex(p.model()->index(row, 2));
    // Stepping three units up from the bottom means the kept value is not merely the scrollbar's
    // maximum.
    p.grid()->verticalScrollBar()->setValue(p.grid()->verticalScrollBar()->value() - 3);
    const int scroll = p.grid()->verticalScrollBar()->value();

    // Another console switches someone on the first screen, and a new offline attendant sorts before
    // the picked one, which moves down.
    const qint64 first = p.idAt(0);
    QCOMPARE(p.statusOf(first), QStringLiteral("OFF"));
    QCOMPARE(p.statusOf(picked), QStringLiteral("ON"));
    // Both changes go straight to the file, unseen by the page until it reads again.
    f.db.exec(QStringLiteral("update WHATS_ATENDENTES set STATUS = 'ON' where id = ?"), {first});
    f.db.addAttendant(QStringLiteral("Novo"), QStringLiteral("novo@taruvi.test"), QString());

    // Re-reading starts only now, every second; the statusOf(first) poll below waits up to 5000 ms
    // for it.
    p.page.setRefreshSeconds(1);
    QTRY_COMPARE_WITH_TIMEOUT(p.statusOf(first), QStringLiteral("ON"), 5000);
    // The new attendant has shifted the picked row, so the checks that follow prove the current
    // index moved with the id.
    QVERIFY(p.rowOf(picked) != row);
    QCOMPARE(p.idAt(p.grid()->currentIndex().row()), picked);
    QCOMPARE(p.grid()->currentIndex().row(), p.rowOf(picked));
    QCOMPARE(p.grid()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(p.grid()->verticalScrollBar()->value(), scroll);
    QVERIFY(f.reports.isEmpty());
}

void TestAttendantsLive::waitsWhileSomethingIsOpen_data()
{
    QTest::addColumn<QString>("open");
    QTest::newRow("context menu") << "menu";
    QTest::newRow("modal dialog") << "dialog";
    QTest::newRow("list not showing") << "hidden";
}

// With something open, or the page hidden, the refresher must decline to read; once that clears it
// must catch up unprompted.
void TestAttendantsLive::waitsWhileSomethingIsOpen()
{
    QFETCH(QString, open);
    AdminFixture f;
    LivePage p(f, 20);
    QVERIFY(p.page.refresher()->mayRefreshNow());
    const qint64 first = p.idAt(0);
    f.db.exec(QStringLiteral("update WHATS_ATENDENTES set STATUS = 'ON' where id = ?"), {first});

    // Declared outside the branches so it can still be hidden at the end whichever case ran.
    QDialog dialog;
    if (open == QLatin1String("menu")) {
        p.page.PopupMenu1()->popup(p.grid()->viewport()->mapToGlobal(QPoint(20, 20)));
        QTRY_VERIFY(p.page.PopupMenu1()->isVisible());
    } else if (open == QLatin1String("dialog")) {
        dialog.setModal(true);
        dialog.show();
        QTRY_VERIFY(QApplication::activeModalWidget() == &dialog);
    } else {
        p.page.hide();
    }
    QVERIFY(!p.page.refresher()->mayRefreshNow());
    p.page.setRefreshSeconds(1);
    // With a one-second interval, 2500 ms lets two ticks pass; the status must still read "OFF".
    QTest::qWait(2500); // two ticks come and go
    QCOMPARE(p.statusOf(first), QStringLiteral("OFF"));

    // Once it is closed the list catches up by itself.
    p.page.PopupMenu1()->hide();
    dialog.hide();
    p.page.show();
    QTRY_COMPARE_WITH_TIMEOUT(p.statusOf(first), QStringLiteral("ON"), 5000);
    QVERIFY(f.reports.isEmpty());
}

// Renaming the table makes each read fail; the failure must be reported exactly once and stop the
// re-reading.
void TestAttendantsLive::lostDatabaseReportedOnce()
{
    AdminFixture f;
    // Created before the page so the error box the first failed read shows is answered.
    ModalWatcher watcher; // answers the error box
    LivePage p(f, 5);
    p.page.setRefreshSeconds(1);
    f.db.exec(QStringLiteral("alter table WHATS_ATENDENTES rename to WHATS_ATENDENTES_OLD"));
    QTRY_COMPARE_WITH_TIMEOUT(f.reports.size(), 1, 5000);
    // Two more ticks pass to prove no second report follows.
    QTest::qWait(2500);
    QCOMPARE(f.reports.size(), 1);
    QVERIFY(!p.page.refresher()->active());

    // Choosing the list again reads it and resumes the re-reading.
    f.db.exec(QStringLiteral("alter table WHATS_ATENDENTES_OLD rename to WHATS_ATENDENTES"));
    // A manual refresh on the restored table both reads and restarts the refresher.
    p.page.refresh();
    QVERIFY(p.model()->rowCount() > 0);
    QVERIFY(p.page.refresher()->active());
}

void TestAttendantsLive::historyEntry()
{
    AdminFixture f;
    LivePage p(f, 3);
    QSignalSpy requested(&p.page, &AttendantsPage::historyRequested);
    // Picks a row other than the administrator's: row 1 if the administrator is at row 0, else row
    // 0.
    const int row = p.rowOf(f.adminId) == 0 ? 1 : 0;
    p.grid()->setCurrentIndex(p.model()->index(row, 2));
    const int logRows = f.logRows(p.idAt(row));

    p.page.ppHistorico()->trigger();
    QCOMPARE(requested.size(), 1);
    // The signal carries the id as text and the column 2 value of the current row.
    QCOMPARE(requested.at(0).at(0).toString(), QString::number(p.idAt(row)));
    QCOMPARE(requested.at(0).at(1).toString(), p.model()->index(row, 2).data().toString());
    // Reading a history writes nothing and leaves the administrator's session alone.
    QCOMPARE(f.logRows(p.idAt(row)), logRows);
    QCOMPARE(DM->FIDUser, QString::number(f.adminId));
    QVERIFY(DM->FObsUser.isEmpty());
}

// No file gives 5 seconds; refresh_seconds=0 gives 0.
void TestAttendantsLive::refreshSetting_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<int>("seconds");
    QTest::newRow("no file") << QString() << 5;
    QTest::newRow("set") << "[admin]\nrefresh_seconds=12\n" << 12;
    QTest::newRow("off") << "[admin]\nrefresh_seconds=0\n" << 0;
}

void TestAttendantsLive::refreshSetting()
{
    QFETCH(QString, ini);
    QFETCH(int, seconds);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Quimbelo.ini"));
    // An empty ini means no file is written at all, which is the "no file" case.
    if (!ini.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini.toUtf8());
    }
    QCOMPARE(AppSettings::load(path, folder.path()).adminRefreshSeconds, seconds);
}

QTEST_MAIN(TestAttendantsLive)
#include "tst_attendants_live.moc"
