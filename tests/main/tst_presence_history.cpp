// The presence history as attendants and administrators read it: times that read at a glance, the
// online time above the rows, and an administrator opening someone else's history from the list.
// The real main window over a real database file, offscreen.
#include "MainWindowFixture.h"
#include "support/WebEngineTestMain.h"

#include "admin/AttendantsPage.h"
#include "app/data/GridQuery.h"
#include "main/PresenceLogView.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

namespace {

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

// Signs in and brings the window back to its design size (the sign-in maximises it).
TFMain* signedInAtDesignSize(Console& console, const QString& email, const QString& password)
{
    TFMain* w = console.startSignedIn(email, password);
    if (!w)
        return nullptr;
    w->showNormal();
    w->resize(884, 579);
    if (!QTest::qWaitFor([&] { return !w->isMaximized() && w->width() == 884; }))
        return nullptr;
    return w;
}

// An administrator's "Histórico" on the list row of attendant `id`.
void openHistoryOf(TFMain* w, qint64 id)
{
    w->imgUsersClick();
    AttendantsPage* page = w->pageUsers;
    const QAbstractItemModel* list = page->gridUsers()->model();
    for (int r = 0; r < list->rowCount(); ++r) {
        if (list->index(r, 0).data().toLongLong() == id)
            page->gridUsers()->setCurrentIndex(list->index(r, 2));
    }
    page->ppHistorico()->trigger();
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
    void columnsFollowTheScreenNotTheRows();
    void figuresKeepTime();
    void longNameKeepsTheWindowSize();
    void markupNameReadsAsTextInItsTooltip();
    void historySaysWhatItIs();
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
    TFMain* w = console.startSignedIn(QStringLiteral("ana@x"), QStringLiteral("a"));
    QVERIFY(w);

    w->imgLogClick();
    QCOMPARE(w->Pagina->currentIndex(), int(TFMain::SheetLog));
    // This sign-in's "ON" is still open: the figures say since when.
    QVERIFY2(w->pnTempoOnline->text().startsWith(QStringLiteral(
                 "Tempo online hoje: 0h 00min     Últimos 7 dias: 2h 30min     em aberto desde ")),
             qPrintable(w->pnTempoOnline->text()));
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
    TFMain* w = console.startSignedIn(QStringLiteral("ana@x"), QStringLiteral("a"));
    QVERIFY(w);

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
    QCOMPARE(w->findChild<QWidget*>(QStringLiteral("lblHistorico"))->property("text").toString(),
             QStringLiteral("Histórico de Bruno (somente leitura)"));
    QCOMPARE(w->pnTempoOnline->text(),
             QStringLiteral("Tempo online hoje: 0h 00min     Últimos 7 dias: 1h 15min"));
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

void PresenceHistoryTest::columnsFollowTheScreenNotTheRows()
{
    Console console;
    const qint64 ana = console.db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"),
                                               QStringLiteral("a"), QStringLiteral("A"));
    const qint64 bruno =
        console.db.addAttendant(QStringLiteral("Bruno"), QStringLiteral("bruno@x"), QStringLiteral("b"));
    // Ana: 300 rows; far below the first screen, one whose status and remark are wider than any other.
    const QString oddStatus = QStringLiteral("MMMMMMMMMM"); // as long as the column takes
    for (int i = 0; i < 300; ++i) {
        const QString time = QTime(0, 0).addSecs(i * 60).toString(QStringLiteral("HH:mm:ss.zzz"));
        const QString status = i == 100 ? oddStatus : QString::fromLatin1(i % 2 ? "OFF" : "ON");
        console.db.exec(Insert,
                        {ana, daysAgo(30, time), status, i == 100 ? oddStatus.repeated(4) : QString()});
    }
    // Bruno: one row, no scroll bar.
    console.db.exec(Insert,
                    {bruno, daysAgo(30, QStringLiteral("10:00:00.000")), QStringLiteral("ON"), QString()});
    TFMain* w = signedInAtDesignSize(console, QStringLiteral("ana@x"), QStringLiteral("a"));
    QVERIFY(w);
    QHeaderView* header = w->DBGrid1->horizontalHeader();
    const QFontMetrics metrics(w->DBGrid1->font());

    for (int opening = 1; opening <= 6; ++opening) {
        switch (opening % 3) {
        case 1:
            w->imgLogClick();
            QCOMPARE(w->DSLog->rowCount(), 256); // the first window, the odd row among them
            break;
        case 2:
            openHistoryOf(w, bruno);
            QCOMPARE(w->DSLog->rowCount(), 1);
            break;
        default:
            w->imgUserClick(); // the side menu toggles: the grid's width changes while it is hidden
            w->imgLogClick();
            break;
        }
        // The columns are as wide as what they hold by form, not as the widest row read.
        QVERIFY2(w->DBGrid1->columnWidth(1) < metrics.horizontalAdvance(oddStatus),
                 qPrintable(QString::number(w->DBGrid1->columnWidth(1))));
        QVERIFY(w->DBGrid1->columnWidth(0) >
                metrics.horizontalAdvance(QStringLiteral("28/08/2028 08:08:08")));
        // Yet what they show is whole: statuses without the blanks the column pads them with.
        for (int row = 0; row < 30 && row < w->DSLog->rowCount(); ++row) {
            const QModelIndex index = w->DSLog->index(row, 1);
            auto* delegate = qobject_cast<QStyledItemDelegate*>(w->DBGrid1->itemDelegateForIndex(index));
            QVERIFY(delegate);
            const QString shown = delegate->displayText(index.data(), QLocale());
            QVERIFY2(shown == QLatin1String("ON") || shown == QLatin1String("OFF"), qPrintable(shown));
            QVERIFY(metrics.horizontalAdvance(shown) + 6 <= w->DBGrid1->columnWidth(1));
        }
        // OBSERVAÇÃO takes the rest of the grid's width, at every opening, whatever went before.
        QTRY_COMPARE(header->length(), w->DBGrid1->viewport()->width());
    }
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

void PresenceHistoryTest::figuresKeepTime()
{
    Console console;
    const qint64 ana =
        console.db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"), QStringLiteral("a"));
    TFMain* w = console.startSignedIn(QStringLiteral("ana@x"), QStringLiteral("a")); // an "ON" open from now
    QVERIFY(w);

    // The figures' clock, thirty minutes after the sign-in.
    const QDateTime signedIn = QDateTime::currentDateTime();
    QDateTime now = signedIn.addSecs(30 * 60);
    w->pnTempoOnline->setClock([&now] { return now; });
    w->imgLogClick();
    QVERIFY2(w->pnTempoOnline->text().contains(QStringLiteral("Últimos 7 dias: 0h 30min")),
             qPrintable(w->pnTempoOnline->text()));
    const bool sameDay = now.date() == signedIn.date();
    if (sameDay)
        QVERIFY(w->pnTempoOnline->text().startsWith(QStringLiteral("Tempo online hoje: 0h 30min")));

    // The rows are gone from the database: figures that re-read it would fall to nothing.
    console.db.exec(QStringLiteral("delete from WHATS_LOG where IDATENDENTE = ?"), {ana});
    now = now.addSecs(65);
    QTRY_VERIFY2(w->pnTempoOnline->text().contains(QStringLiteral("Últimos 7 dias: 0h 31min")),
                 qPrintable(w->pnTempoOnline->text()));
    if (sameDay && now.date() == signedIn.date())
        QVERIFY(w->pnTempoOnline->text().startsWith(QStringLiteral("Tempo online hoje: 0h 31min")));
    now = now.addSecs(60 * 60);
    QTRY_VERIFY2(w->pnTempoOnline->text().contains(QStringLiteral("Últimos 7 dias: 1h 31min")),
                 qPrintable(w->pnTempoOnline->text()));

    // Without an open "ON" the figures stand: the next reading ends in an "OFF".
    console.db.exec(Insert, {ana, signedIn.addSecs(-3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                             QStringLiteral("ON"), QString()});
    console.db.exec(Insert, {ana, signedIn.addSecs(-600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                             QStringLiteral("OFF"), QString()});
    w->imgLogClick();
    const QString closed = w->pnTempoOnline->text();
    QVERIFY2(closed.contains(QStringLiteral("Últimos 7 dias: 0h 50min")), qPrintable(closed));
    now = now.addSecs(5 * 60);
    QTest::qWait(1500); // two ticks of the figures' clock
    QCOMPARE(w->pnTempoOnline->text(), closed);
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

void PresenceHistoryTest::longNameKeepsTheWindowSize()
{
    Console console;
    console.db.addAttendant(QStringLiteral("Ana Admin"), QStringLiteral("ana@x"), QStringLiteral("a"),
                            QStringLiteral("A"));
    const QString longName =
        QString(QStringLiteral("Maria ") + QStringLiteral("Aparecida dos Santos ").repeated(7)).left(149);
    const qint64 maria = console.db.addAttendant(longName, QStringLiteral("maria@x"), QStringLiteral("m"));
    TFMain* w = signedInAtDesignSize(console, QStringLiteral("ana@x"), QStringLiteral("a"));
    QVERIFY(w);

    openHistoryOf(w, maria);
    QCOMPARE(w->Pagina->currentIndex(), int(TFMain::SheetLog));
    // Nothing in the view asks for more than the window has.
    QVERIFY2(w->minimumSizeHint().width() <= 884, qPrintable(QString::number(w->minimumSizeHint().width())));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(w->width(), 884);
    // The name is cut short on screen and whole in the tooltip.
    auto* title = w->findChild<QWidget*>(QStringLiteral("lblHistorico"));
    QVERIFY(title);
    QVERIFY(title->isVisible());
    QVERIFY(title->geometry().right() < w->Panel2->width());
    QVERIFY2(title->toolTip().contains(longName), qPrintable(title->toolTip()));
    const QString shown = title->property("shownText").toString();
    QVERIFY2(shown.endsWith(QStringLiteral("…")) && shown.size() < longName.size(), qPrintable(shown));
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

void PresenceHistoryTest::markupNameReadsAsTextInItsTooltip()
{
    Console console;
    console.db.addAttendant(QStringLiteral("Ana Admin"), QStringLiteral("ana@x"), QStringLiteral("a"),
                            QStringLiteral("A"));
    const QString name = QStringLiteral("<img src=/dev/zero><h1>Bia</h1>");
    const qint64 bia = console.db.addAttendant(name, QStringLiteral("bia@x"), QStringLiteral("b"));
    TFMain* w = signedInAtDesignSize(console, QStringLiteral("ana@x"), QStringLiteral("a"));
    QVERIFY(w);

    openHistoryOf(w, bia);
    auto* title = w->findChild<QWidget*>(QStringLiteral("lblHistorico"));
    QVERIFY(title);
    // The tooltip is drawn as rich text; whatever the name holds, it must read back as the name.
    QTextDocument shown;
    shown.setHtml(title->toolTip());
    QVERIFY2(shown.toPlainText().contains(name), qPrintable(title->toolTip()));
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

void PresenceHistoryTest::historySaysWhatItIs()
{
    Console console;
    console.db.addAttendant(QStringLiteral("Ana Admin"), QStringLiteral("ana@x"), QStringLiteral("a"),
                            QStringLiteral("A"));
    const qint64 bruno =
        console.db.addAttendant(QStringLiteral("Bruno"), QStringLiteral("bruno@x"), QStringLiteral("b"));
    // A forgotten "ON": three days ago, never closed.
    console.db.exec(Insert,
                    {bruno, daysAgo(3, QStringLiteral("08:15:30.000")), QStringLiteral("ON"), QString()});
    TFMain* w = signedInAtDesignSize(console, QStringLiteral("ana@x"), QStringLiteral("a"));
    QVERIFY(w);

    openHistoryOf(w, bruno);
    QCOMPARE(w->Pagina->currentIndex(), int(TFMain::SheetLog));
    auto* title = w->findChild<QWidget*>(QStringLiteral("lblHistorico"));
    QVERIFY(title);
    QVERIFY(title->isVisible());
    QCOMPARE(title->property("text").toString(), QStringLiteral("Histórico de Bruno (somente leitura)"));
    // Where "today" comes from: the "ON" still open since three days ago.
    const QString since = QStringLiteral("em aberto desde ") +
                          QDate::currentDate().addDays(-3).toString(QStringLiteral("dd/MM/yyyy")) +
                          QStringLiteral(" 08:15");
    QVERIFY2(w->pnTempoOnline->text().contains(since), qPrintable(w->pnTempoOnline->text()));

    // The way back to the list.
    auto* back = w->findChild<QAbstractButton*>(QStringLiteral("btnVoltarLista"));
    QVERIFY(back);
    QVERIFY(back->isVisible());
    QCOMPARE(back->text(), QStringLiteral("Voltar à lista"));
    back->click();
    QCOMPARE(w->Pagina->currentIndex(), int(TFMain::SheetUsers));
    QVERIFY(w->pageUsers->gridUsers()->model()->rowCount() == 2);

    // One's own history needs neither: no title, no way back; the open "ON" of this sign-in shows.
    w->imgLogClick();
    QVERIFY(!title->isVisible());
    QVERIFY(!back->isVisible());
    QVERIFY2(w->pnTempoOnline->text().contains(QStringLiteral("em aberto desde ") +
                                               QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))) ||
                 QTime::currentTime() < QTime(0, 1),
             qPrintable(w->pnTempoOnline->text()));
    QVERIFY2(console.errors.isEmpty(), qPrintable(console.errors.join(u'\n')));
}

int main(int argc, char* argv[])
{
    return webEngineTestMain<PresenceHistoryTest>(argc, argv);
}

#include "tst_presence_history.moc"
