// The presence history as attendants and administrators read it: times that read at a glance, the
// online time above the rows, and an administrator opening someone else's history from the list.
// The real main window over a real database file, offscreen.
#include "MainWindowFixture.h"
#include "support/WebEngineTestMain.h"

#include "admin/AttendantsPage.h"
#include "app/GridQuery.h"
#include "main/PresenceLogView.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool headerWritten(const TFMain* window, const QString& email)
{
    return window->lblEmail->text() == QStringLiteral("     Email : ") + email;
}

QStringList shownColumn(const QTableView* grid, int column)
{
    QStringList out;
    const QAbstractItemModel* model = grid->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, column);
        auto* delegate = qobject_cast<QStyledItemDelegate*>(grid->itemDelegateForIndex(index));
        out << (delegate ? delegate->displayText(index.data(), QLocale()) : index.data().toString())
                   .trimmed();
    }
    return out;
}

const QString Insert =
    QStringLiteral("insert into WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) values (?, ?, ?, ?)");

QString daysAgo(int days, const QString& time)
{
    return QDate::currentDate().addDays(-days).toString(QStringLiteral("yyyy-MM-dd ")) + time;
}

} // namespace

class PresenceHistoryTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { QTest::qWait(0); }
    void timesReadAtAGlance_data();
    void timesReadAtAGlance();
    void onlineTimeAboveOwnRows();
    void administratorReadsAnAttendantsHistory();
};

void PresenceHistoryTest::timesReadAtAGlance_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("text with milliseconds")
        << QVariant(QStringLiteral("2023-06-05 09:07:03.456")) << "05/06/2023 09:07:03";
    QTest::newRow("text without milliseconds")
        << QVariant(QStringLiteral("2023-12-31 23:59:59")) << "31/12/2023 23:59:59";
    QTest::newRow("date-time (server driver)")
        << QVariant(QDateTime(QDate(2024, 2, 29), QTime(7, 5, 0, 999))) << "29/02/2024 07:05:00";
    QTest::newRow("null") << QVariant(QMetaType::fromType<QDateTime>()) << "";
}

void PresenceHistoryTest::timesReadAtAGlance()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    QCOMPARE(logTimeText(stored), shown);
}

void PresenceHistoryTest::onlineTimeAboveOwnRows()
{
    Console console;
    const qint64 ana =
        console.db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"), QStringLiteral("a"));
    // Three days ago: 2h30 online; the sign-in below adds an "ON" still open (minutes at most).
    console.db.exec(Insert,
                    {ana, daysAgo(3, QStringLiteral("08:00:00.125")), QStringLiteral("ON"), QString()});
    console.db.exec(Insert,
                    {ana, daysAgo(3, QStringLiteral("10:30:00.125")), QStringLiteral("OFF"), QString()});
    // Long ago: outside the seven days.
    console.db.exec(Insert,
                    {ana, QStringLiteral("2020-01-01 08:00:00.000"), QStringLiteral("ON"), QString()});
    console.db.exec(Insert,
                    {ana, QStringLiteral("2020-01-01 18:00:00.000"), QStringLiteral("OFF"), QString()});
    console.plan << Console::signIn(QStringLiteral("ana@x"), QStringLiteral("a"));
    console.start();
    TFMain* w = console.window.get();
    QTRY_VERIFY(headerWritten(w, QStringLiteral("ana@x")));

    w->imgLogClick();
    QCOMPARE(w->Pagina->currentIndex(), int(TFMain::SheetLog));
    QCOMPARE(w->pnTempoOnline->text(),
             QStringLiteral("Tempo online hoje: 0h 00min     Últimos 7 dias: 2h 30min"));
    QVERIFY(w->pnTempoOnline->isVisibleTo(w->Panel2));

    // Times read as day/month/year with seconds, on one line, in a column wide enough for them.
    const QStringList times = shownColumn(w->DBGrid1, 0);
    QCOMPARE(times.at(1), QDate::currentDate().addDays(-3).toString(QStringLiteral("dd/MM/yyyy")) +
                              QStringLiteral(" 10:30:00"));
    QCOMPARE(times.at(4), QStringLiteral("01/01/2020 08:00:00"));
    QVERIFY(!w->DBGrid1->wordWrap());
    const QFontMetrics metrics(w->DBGrid1->font());
    QVERIFY2(w->DBGrid1->columnWidth(0) > metrics.horizontalAdvance(times.at(4)),
             qPrintable(QString::number(w->DBGrid1->columnWidth(0))));
    QVERIFY(w->DBGrid1->columnWidth(1) >= metrics.horizontalAdvance(QStringLiteral("OFF")));
    // The rows themselves are as stored: the query is untouched.
    QCOMPARE(w->DSLog->index(1, 0).data().toString(), daysAgo(3, QStringLiteral("10:30:00.125")));
    QCOMPARE(w->DBGrid1->editTriggers(), QAbstractItemView::NoEditTriggers); // a history only reads
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

void PresenceHistoryTest::administratorReadsAnAttendantsHistory()
{
    Console console;
    const qint64 admin = console.db.addAttendant(QStringLiteral("Ana Admin"), QStringLiteral("ana@x"),
                                                 QStringLiteral("a"), QStringLiteral("A"));
    const qint64 bruno =
        console.db.addAttendant(QStringLiteral("Bruno"), QStringLiteral("bruno@x"), QStringLiteral("b"));
    console.db.exec(Insert,
                    {bruno, daysAgo(1, QStringLiteral("09:00:00.000")), QStringLiteral("ON"), QString()});
    console.db.exec(Insert, {bruno, daysAgo(1, QStringLiteral("10:15:00.000")), QStringLiteral("OFF"),
                             QStringLiteral(" Alterado por ana@x")});
    console.plan << Console::signIn(QStringLiteral("ana@x"), QStringLiteral("a"));
    console.start();
    TFMain* w = console.window.get();
    QTRY_VERIFY(headerWritten(w, QStringLiteral("ana@x")));

    w->imgUsersClick();
    AttendantsPage* page = w->pageUsers;
    const QAbstractItemModel* list = page->gridUsers()->model();
    int brunoRow = -1;
    for (int r = 0; r < list->rowCount(); ++r) {
        if (list->index(r, 0).data().toLongLong() == bruno)
            brunoRow = r;
    }
    QVERIFY(brunoRow >= 0);
    page->gridUsers()->setCurrentIndex(list->index(brunoRow, 2));
    page->ppHistorico()->trigger();

    // The log view, with Bruno's rows and figures; the administrator's session is as it was.
    QCOMPARE(w->Pagina->currentIndex(), int(TFMain::SheetLog));
    QCOMPARE(w->DSLog->rowCount(), 2);
    QCOMPARE(w->DSLog->index(0, 2).data().toString(), QStringLiteral(" Alterado por ana@x"));
    QCOMPARE(
        w->pnTempoOnline->text(),
        QStringLiteral("Histórico de Bruno     Tempo online hoje: 0h 00min     Últimos 7 dias: 1h 15min"));
    QCOMPARE(console.dm->FIDUser, QString::number(admin));
    QCOMPARE(console.dm->FStatusUser, QStringLiteral("ON"));
    QCOMPARE(console.logOf(admin).size(), 1);
    QCOMPARE(console.logOf(bruno).size(), 2);

    // "LOG" shows the administrator's own history again.
    w->imgLogClick();
    QCOMPARE(w->DSLog->rowCount(), 1);
    QVERIFY(w->pnTempoOnline->text().startsWith(QStringLiteral("Tempo online hoje: ")));
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

int main(int argc, char* argv[])
{
    return webEngineTestMain<PresenceHistoryTest>(argc, argv);
}

#include "tst_presence_history.moc"
