// The team's presence timeline over a real database file with crafted histories: the stretches and
// figures of each attendant's day against hand-computed values, the bars where they are drawn, the
// hover text, the sector filter and the days, the re-reading that keeps the scroll position, the CSV
// export byte for byte and its failures, and that nothing here writes to the database.
#include "AdminFixture.h"

#include "admin/TeamCsv.h"
#include "admin/TeamTimelinePage.h"
#include "presence/OnlineTime.h"
#include "presence/TeamPresence.h"
#include "widgets/ElidedLabel.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>

#include <csignal>
#include <sys/resource.h>

namespace {

const QDate Yesterday(2024, 6, 11);
const QDate Today(2024, 6, 12);
// Now is 15:00 on the later day, so an ON that is still open today counts up to 15:00, and
// Yesterday is the past day most rows are checked against.
const QDateTime Now(Today, QTime(15, 0));

// The attendants beside the signed-in administrator (Ana Admin, "Suporte", whose own rows are
// written at the real time, years after Now).
const QList<Crafted>& crafted()
{
    // A function-local static list, built once and shared by every test. Each fixture adds these
    // attendants to its database next to the signed-in administrator, so crafted().size() + 1 is
    // the member count the tests expect.
    static const QList<Crafted> team = {
        TeamHistories::acrossMidnight,
        TeamHistories::openSwitched,
        // A repeated "ON", then a second session.
        {"Diego Repetido",
         "diego@taruvi.test",
         "Suporte",
         {"2024-06-12 08:00 ON", "2024-06-12 10:00 ON|<b>manual</b>", "2024-06-12 12:00 OFF",
          "2024-06-12 13:00 ON", "2024-06-12 13:45 OFF"}},
        TeamHistories::offWithoutOn,
        // Only rows older than the days shown.
        {"Fábio Antigo", "fabio@taruvi.test", "Suporte", {"2024-06-05 08:00 ON", "2024-06-05 17:00 OFF"}},
        // An "ON" from two days before, never ended.
        {"Gil Plantão", "gil@taruvi.test", "Suporte", {"2024-06-10 20:00 ON"}},
        TeamHistories::noRows,
        // Text that a spreadsheet would take for formulas.
        {"=Soma(1;2)", "@ataque.test", "+Fórmula; \"x\"", {}},
    };
    return team;
}

struct TeamFixture : AdminFixture
{
    // The crafted team is added when the fixture is built, so every test that builds one starts
    // from the same histories.
    TeamFixture() { addCrafted(db, crafted()); }

    // Takes a row in the same text form the crafted lists use: a date, a time and a status,
    // optionally followed by '|' and a remark.
    void addRow(qint64 id, const QString& row) const { addHistoryRow(db, id, row); }

    qint64 idOf(const QString& name) const
    {
        return db.scalar(QStringLiteral("select id from WHATS_ATENDENTES where NOME = ?"), {name})
            .toLongLong();
    }

    // Everything both tables hold, to show that nothing was written.
    QList<QVariantList> snapshot() const
    {
        // Both tables are read in key order, so two snapshots compare row for row, and any insert,
        // update or delete between them changes the result.
        QList<QVariantList> all = db.rows(QStringLiteral("select * from WHATS_ATENDENTES order by id"));
        all += db.rows(QStringLiteral("select * from WHATS_LOG order by ID"));
        return all;
    }
};

const MemberHistory* historyOf(const TeamPresence& team, const QString& name)
{
    // A linear search by name. The pointer points into team.members, so it stays valid only while
    // that TeamPresence lives. A null pointer means the attendant was not read at all.
    for (const MemberHistory& h : team.members) {
        if (h.member.name == name)
            return &h;
    }
    return nullptr;
}

// "09:30:00-15:00:00 open": a bar as the tests write it.
QString barText(const TimelineBar& bar, QDate day)
{
    // Times are given on the day's own clock, so a bar that reaches midnight shows 24:00:00 rather
    // than 00:00:00, as the expected rows show.
    QString text = clockText(bar.from, day) + u'-' + clockText(bar.until, day);
    if (bar.open)
        text += QStringLiteral(" open");
    if (bar.goesOn)
        text += QStringLiteral(" goes on");
    // onAt is when the ON row itself was written. When it is earlier than the bar's start, the
    // stretch began on an earlier day and was carried in at midnight.
    if (bar.onAt < bar.from)
        text += QStringLiteral(" carried");
    return text;
}

int rowOf(const TeamTimelineChart* chart, const QString& name)
{
    for (int r = 0; r < chart->rows().size(); ++r) {
        if (chart->rows().at(r).name == name)
            return r;
    }
    // Callers check for -1 with QVERIFY(row >= 0) before they use the row.
    return -1;
}

QStringList rowNames(const TeamTimelineChart* chart)
{
    QStringList names;
    for (const TimelineRow& row : chart->rows())
        names << row.name;
    return names;
}

struct Page
{
    // The fixture parameter is not used. Requiring it keeps a Page from being built before the
    // crafted team is in the database that DM reads.
    explicit Page(TeamFixture& f)
    {
        page.bindConnection(DM->Conn);
        page.setClock([] { return Now; });
        page.resize(1500, 400);
        page.show();
        page.showDay(Today);
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // A time axis 960 pixels wide: 40 pixels an hour, easy to count by hand.
        TeamTimelineChart* chart = page.chart();
        // Widens the page by the gap between 960 and the current axis width. The tests then rely
        // on the axis taking up the whole change, which barsWhereTheTimesAre checks.
        page.resize(page.width() + 960 - chart->axisWidth(), page.height());
        // Lets the layout apply the resize before anything measures the chart.
        QApplication::processEvents();
        Q_UNUSED(f);
    }
    TeamTimelinePage page;
};

} // namespace

class TestTeamTimeline : public QObject
{
    Q_OBJECT
private slots:
    void memberDay_data();
    void memberDay();
    void sameRulesAsOwnOnlineTime();
    void readsOneAttendantOnce();
    void namesSortedAndEveryAttendantShown();
    void barsWhereTheTimesAre();
    void hoverShowsStartEndAndRemark_data();
    void hoverShowsStartEndAndRemark();
    void hoverTextIsNotMarkup();
    void sectorFilter();
    void headerFollowsTheScrollBar();
    void daysBackAndForth();
    void refreshKeepsScrollPosition();
    void csvCells_data();
    void csvCells();
    void exportByteForByte();
    void exportThroughTheDialogs_data();
    void exportThroughTheDialogs();
    void exportOfOneSector();
    void exportCancelledWritesNothing();
    void exportFailureIsReported_data();
    void exportFailureIsReported();
    void fullDiskKeepsTheOldFile();
    void nothingIsWritten();
};

void TestTeamTimeline::memberDay_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QStringList>("bars");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("firstOn");
    QTest::addColumn<QString>("lastOff");

    // Columns: the attendant, the day read alone, its bars as barText writes them, the total in
    // minutes, and the first ON and last OFF as clock text. A time is empty when the day has none.
    QTest::newRow("ON across midnight, the day it began")
        << "Bruno Noite"_q << Yesterday << QStringList{"22:00:00-24:00:00 goes on"_q} << 120 << "22:00:00"_q
        << ""_q;
    // Carried from 22:00 the day before. The day has no first ON because that ON belongs to the
    // previous day, while the 02:00 OFF is its last OFF.
    QTest::newRow("ON across midnight, the day it ended")
        << "Bruno Noite"_q << Today << QStringList{"00:00:00-02:00:00 carried"_q} << 120 << ""_q
        << "02:00:00"_q;
    // From 09:30 to Now at 15:00 is 330 minutes. The bar is open because no OFF ends it.
    QTest::newRow("open ON counts until now")
        << "Carla Aberta"_q << Today << QStringList{"09:30:00-15:00:00 open"_q} << 330 << "09:30:00"_q
        << ""_q;
    QTest::newRow("nothing before the first row")
        << "Carla Aberta"_q << Yesterday << QStringList{} << 0 << ""_q
        << ""_q;
    // The second ON at 10:00 continues the stretch begun at 08:00 instead of starting a new one.
    // 08:00-12:00 is 240 minutes and 13:00-13:45 adds 45, 285 in all over two sessions.
    QTest::newRow("repeated ON counted once, then a second session")
        << "Diego Repetido"_q << Today << QStringList{"08:00:00-12:00:00"_q, "13:00:00-13:45:00"_q} << 285
        << "08:00:00"_q
        << "13:45:00"_q;
    // An OFF with no ON before it still counts as the day's last OFF, though it adds no time.
    QTest::newRow("OFF without ON adds nothing") << "Eva Sem On"_q << Today << QStringList{} << 0 << ""_q
                                                 << "11:00:00"_q;
    QTest::newRow("older rows ended OFF") << "Fábio Antigo"_q << Today << QStringList{} << 0 << ""_q
                                          << ""_q;
    // The ON from 2024-06-10 20:00 is never ended, so it fills all of yesterday: 1440 minutes,
    // carried in and going on.
    QTest::newRow("ON from days before, a whole day")
        << "Gil Plantão"_q << Yesterday << QStringList{"00:00:00-24:00:00 goes on carried"_q} << 1440 << ""_q
        << ""_q;
    QTest::newRow("ON from days before, until now")
        << "Gil Plantão"_q << Today << QStringList{"00:00:00-15:00:00 open carried"_q} << 900 << ""_q
        << ""_q;
    // The administrator's own rows carry the real writing time, which is after Now, so at 15:00
    // they add nothing.
    QTest::newRow("the administrator's rows lie after now")
        << "Ana Admin"_q << Today << QStringList{} << 0 << ""_q
        << ""_q;
}

void TestTeamTimeline::memberDay()
{
    QFETCH(QString, name);
    QFETCH(QDate, day);
    QFETCH(QStringList, bars);
    QFETCH(int, minutes);
    QFETCH(QString, firstOn);
    QFETCH(QString, lastOff);
    TeamFixture f;
    // Reads this one day alone. The reading's own nowMs, not Now, is what memberDays receives.
    const TeamPresence team = readTeamPresence(DM->Conn, day, day, Now);
    const MemberHistory* history = historyOf(team, name);
    QVERIFY(history);
    const QList<MemberDay> days = memberDays(*history, day, day, team.nowMs);
    QCOMPARE(days.size(), 1);
    const MemberDay& d = days.first();
    QStringList got;
    for (const TimelineBar& bar : d.bars)
        got << barText(bar, day);
    QCOMPARE(got, bars);
    QCOMPARE(d.totalMs, qint64(minutes) * 60000);
    // Each bar is one session, so the session count must equal the number of expected bars.
    QCOMPARE(d.sessions(), bars.size());
    // A negative firstOn or lastOff means the day has none, and it is written as empty text to
    // match the data row.
    QCOMPARE(d.firstOn < 0 ? QString() : clockText(d.firstOn, day), firstOn);
    QCOMPARE(d.lastOff < 0 ? QString() : clockText(d.lastOff, day), lastOff);

    // The same days read as one range give the same figures.
    const TeamPresence both = readTeamPresence(DM->Conn, Yesterday, Today, Now);
    const QList<MemberDay> range = memberDays(*historyOf(both, name), Yesterday, Today, both.nowMs);
    // In the two-day range, index 0 is Yesterday and index 1 is Today.
    const MemberDay& same = range.at(day == Yesterday ? 0 : 1);
    QCOMPARE(same.totalMs, d.totalMs);
    QCOMPARE(same.bars.size(), d.bars.size());
    QCOMPARE(same.firstOn, d.firstOn);
    QCOMPARE(same.lastOff, d.lastOff);
}

// Each row's total is what the attendant's own "Tempo online hoje" says.
void TestTeamTimeline::sameRulesAsOwnOnlineTime()
{
    TeamFixture f;
    const TeamPresence team = readTeamPresence(DM->Conn, Today, Today, Now);
    QCOMPARE(team.members.size(), crafted().size() + 1);
    for (const MemberHistory& history : team.members) {
        // The attendant's own figure: the rows read from the start of a one-day window, then
        // today's online time. The team row must give the same milliseconds for every member,
        // those without rows included.
        const qint64 own = onlineTime(readRecentPresence(DM->Conn, QString::number(history.member.id),
                                                         onlineWindowStart(Now, 1)),
                                      Now, 1)
                               .todayMs();
        QCOMPARE(memberDays(history, Today, Today, team.nowMs).first().totalMs, own);
    }
}

// Two rows at the same time before the day: the one written last decides.
void TestTeamTimeline::readsOneAttendantOnce()
{
    TeamFixture f;
    const qint64 id = f.db.addAttendant(QStringLiteral("Hugo Empate"), QStringLiteral("hugo@taruvi.test"),
                                        QStringLiteral("x"));
    f.addRow(id, QStringLiteral("2024-06-11 23:00 OFF"));
    f.addRow(id, QStringLiteral("2024-06-11 23:00 ON"));
    const TeamPresence team = readTeamPresence(DM->Conn, Today, Today, Now);
    const MemberHistory* history = historyOf(team, QStringLiteral("Hugo Empate"));
    QVERIFY(history);
    // Both rows of the same second, before the day, are kept in the attendant's history.
    QCOMPARE(history->rows.size(), 2);
    // 15 hours runs from midnight to Now at 15:00. The ON, written after the OFF, is the one that
    // makes the day start online.
    QCOMPARE(memberDays(*history, Today, Today, team.nowMs).first().totalMs, qint64(15) * 3600000);
}

void TestTeamTimeline::namesSortedAndEveryAttendantShown()
{
    TeamFixture f;
    Page p(f);
    // "=" sorts before letters, and "Álvaro" lands before "Ana", so the accented letter sorts as
    // its plain one. Every attendant gets a row, even one with no history rows.
    QCOMPARE(rowNames(p.page.chart()), (QStringList{"=Soma(1;2)"_q, "Álvaro Sem Registro"_q, "Ana Admin"_q,
                                                    "Bruno Noite"_q, "Carla Aberta"_q, "Diego Repetido"_q,
                                                    "Eva Sem On"_q, "Fábio Antigo"_q, "Gil Plantão"_q}));
}

void TestTeamTimeline::barsWhereTheTimesAre()
{
    TeamFixture f;
    Page p(f);
    const TeamTimelineChart* chart = p.page.chart();
    // 960 pixels over 24 hours is 40 pixels an hour, so a time of h hours sits h * 40 pixels from
    // the axis' left edge.
    QCOMPARE(chart->axisWidth(), 960);
    const int left = chart->axisLeft();
    // Worked values: 09:30 is 9.5 * 40 = 380 and 15:00 is 600. 13:45 is 13.75 * 40 = 550. The
    // carried bar ends at 02:00, which is 80.
    const struct
    {
        const char* name;
        int bar;
        int from, to; // pixels from the axis' start, 40 an hour
    } expected[] = {
        {"Bruno Noite", 0, 0, 80},       {"Carla Aberta", 0, 380, 600}, {"Diego Repetido", 0, 320, 480},
        {"Diego Repetido", 1, 520, 550}, {"Gil Plantão", 0, 0, 600},
    };
    for (const auto& e : expected) {
        const int row = rowOf(chart, QString::fromUtf8(e.name));
        QVERIFY(row >= 0);
        const QRect bar = chart->barRect(row, e.bar);
        QCOMPARE(bar.left(), left + e.from);
        QCOMPARE(bar.left() + bar.width(), left + e.to);
        // Each bar starts 5 pixels below the top of its row.
        QCOMPARE(bar.top(), chart->rowRect(row).top() + 5);
    }
    QCOMPARE(chart->rows().at(rowOf(chart, QStringLiteral("Eva Sem On"))).day.bars.size(), 0);
    // The current-time line sits at 15:00, 600 pixels in, the same place the open bars end.
    QCOMPARE(chart->nowX(), left + 600);

    // A past day has no current-time line.
    p.page.showDay(Yesterday);
    QCOMPARE(chart->nowX(), -1);
    const QRect night = chart->barRect(rowOf(chart, QStringLiteral("Bruno Noite")), 0);
    // On yesterday's chart the night bar runs from 22:00, at 22 * 40 = 880, to the end of the axis
    // at 960.
    QCOMPARE(night.left(), left + 880);
    QCOMPARE(night.left() + night.width(), left + 960);
    // The grab paints every row without complaint.
    QVERIFY(!p.page.grab().isNull());
}

void TestTeamTimeline::hoverShowsStartEndAndRemark_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("text");
    QTest::newRow("open, with the administrator's remark")
        << Today << "Carla Aberta"_q << 0
        << "Carla Aberta\nInício: 09:30:00\nFim: em aberto (agora, 15:00:00)\nDuração: 5h 30min\n"_q
           "Observação: Alterado por ana@taruvi.test"_q;
    QTest::newRow("carried over midnight")
        << Today << "Bruno Noite"_q << 0
        << "Bruno Noite\nInício: 00:00:00 (ON desde 11/06/2024 22:00:00)\nFim: 02:00:00\nDuração: 2h 00min"_q;
    QTest::newRow("going on into the next day")
        << Yesterday << "Bruno Noite"_q << 0
        << "Bruno Noite\nInício: 22:00:00\nFim: 24:00:00 (continua no dia seguinte)\nDuração: 2h 00min"_q;
    QTest::newRow("second session") << Today << "Diego Repetido"_q << 1
                                    << "Diego Repetido\nInício: 13:00:00\nFim: 13:45:00\nDuração: 0h 45min"_q;
}

void TestTeamTimeline::hoverShowsStartEndAndRemark()
{
    QFETCH(QDate, day);
    QFETCH(QString, name);
    QFETCH(int, bar);
    QFETCH(QString, text);
    TeamFixture f;
    Page p(f);
    p.page.showDay(day);
    const TeamTimelineChart* chart = p.page.chart();
    const QRect r = chart->barRect(rowOf(chart, name), bar);
    // Over a bar the text gives start, end and duration, with the remark line added only when the
    // stretch has a remark.
    QCOMPARE(chart->toolTipAt(r.center()), text);
    // Beside the bars, nothing; over a name, the whole name.
    QCOMPARE(chart->toolTipAt(QPoint(r.right() + 20, r.center().y())), QString());
    // x = 10 falls in the names column, where the hover shows the full name.
    QCOMPARE(chart->toolTipAt(QPoint(10, r.center().y())), name);
}

void TestTeamTimeline::hoverTextIsNotMarkup()
{
    TeamFixture f;
    Page p(f);
    TeamTimelineChart* chart = p.page.chart();
    const QRect r = chart->barRect(rowOf(chart, QStringLiteral("Diego Repetido")), 0);
    // toolTipAt gives the remark as plain text.
    QVERIFY(chart->toolTipAt(r.center()).contains(QStringLiteral("Observação: <b>manual</b>")));
    QHelpEvent help(QEvent::ToolTip, r.center(), chart->viewport()->mapToGlobal(r.center()));
    QApplication::sendEvent(chart->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    // The tooltip on screen must carry the angle brackets escaped, so the remark reads as written
    // and is not drawn in bold.
    QVERIFY2(QToolTip::text().contains(QStringLiteral("&lt;b&gt;manual&lt;/b&gt;")),
             qPrintable(QToolTip::text()));
    // Hides the tooltip so it does not linger into later tests.
    QToolTip::hideText();
}

void TestTeamTimeline::sectorFilter()
{
    TeamFixture f;
    Page p(f);
    QComboBox* sectors = p.page.sectorBox();
    QStringList items;
    for (int i = 0; i < sectors->count(); ++i)
        items << sectors->itemText(i);
    // The "all sectors" item comes first, then each distinct sector in sorted order. The
    // formula-like sector text is listed exactly as stored.
    QCOMPARE(items, (QStringList{"Todos os setores"_q, "+Fórmula; \"x\""_q, "Suporte"_q, "Vendas"_q}));
    sectors->setCurrentIndex(sectors->findText(QStringLiteral("Vendas")));
    QCOMPARE(rowNames(p.page.chart()),
             (QStringList{"Álvaro Sem Registro"_q, "Carla Aberta"_q, "Eva Sem On"_q}));
    // The filter holds through another day and a re-reading.
    p.page.previousDayButton()->click();
    p.page.reread();
    // The sector choice survives both the day change and the reread.
    QCOMPARE(sectors->currentText(), QStringLiteral("Vendas"));
    QCOMPARE(rowNames(p.page.chart()),
             (QStringList{"Álvaro Sem Registro"_q, "Carla Aberta"_q, "Eva Sem On"_q}));
    // Index 0 brings back every attendant: the crafted ones plus the administrator.
    sectors->setCurrentIndex(0);
    QCOMPARE(p.page.chart()->rows().size(), crafted().size() + 1);
}

// Fewer rows than the view holds and the scroll bar goes; more and it comes back. The hour marks
// above stay as wide as the rows below, and are drawn again at their new width.
void TestTeamTimeline::headerFollowsTheScrollBar()
{
    TeamFixture f;
    Page p(f);
    TeamTimelineChart* chart = p.page.chart();
    // Makes the viewport exactly five rows tall. The whole team then needs to scroll, while the
    // three sales attendants fit and the scroll bar goes away.
    p.page.resize(p.page.width(),
                  p.page.height() - chart->viewport()->height() + 5 * TeamTimelineChart::RowHeight);
    QApplication::processEvents();
    auto* header = chart->findChild<QWidget*>(QStringLiteral("chartEquipeHeader"));
    QVERIFY(header);
    QComboBox* sectors = p.page.sectorBox();
    const QList<std::pair<QString, bool>> steps = {
        {"Todos os setores"_q, true}, {"Vendas"_q, false}, {"Todos os setores"_q, true}};
    for (const auto& [sector, scrolls] : steps) {
        sectors->setCurrentIndex(sectors->findText(sector));
        QApplication::processEvents();
        QCOMPARE(chart->verticalScrollBar()->isVisible(), scrolls);
        // The header must line up with the viewport whether or not the scroll bar takes width from
        // it.
        QCOMPARE(header->geometry().left(), chart->viewport()->geometry().left());
        QCOMPARE(header->width(), chart->viewport()->width());
        // What the window shows above the rows is the header drawn afresh at this width.
        const QPoint at = header->mapTo(&p.page, QPoint(0, 0));
        const QImage shown =
            p.page.screen()
                ->grabWindow(p.page.winId(), at.x(), at.y(), header->width(), header->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        // The screen grab above the rows must equal a fresh render of the header. A header still
        // painted at its old width would differ.
        QCOMPARE(shown, header->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
}

void TestTeamTimeline::daysBackAndForth()
{
    TeamFixture f;
    Page p(f);
    QDateEdit* date = p.page.dateEdit();
    QCOMPARE(date->date(), Today);
    // Today is the latest day, so the date picker stops there and the next-day button is disabled.
    QVERIFY(!p.page.nextDayButton()->isEnabled());
    QCOMPARE(date->maximumDate(), Today);

    p.page.previousDayButton()->click();
    QCOMPARE(date->date(), Yesterday);
    QCOMPARE(p.page.chart()->day(), Yesterday);
    QVERIFY(p.page.nextDayButton()->isEnabled());
    const TeamTimelineChart* chart = p.page.chart();
    // The ON begun on 06-10 at 20:00 fills all 24 hours of yesterday.
    QCOMPARE(chart->rows().at(rowOf(chart, QStringLiteral("Gil Plantão"))).day.totalMs, qint64(24) * 3600000);

    // The date picker reads the day it is given.
    date->setDate(QDate(2024, 6, 10));
    QCOMPARE(chart->day(), QDate(2024, 6, 10));
    QCOMPARE(chart->rows().at(rowOf(chart, QStringLiteral("Eva Sem On"))).day.totalMs, qint64(3600000));
    // On the day it began, that ON counts only from 20:00 to midnight, 4 hours.
    QCOMPARE(chart->rows().at(rowOf(chart, QStringLiteral("Gil Plantão"))).day.totalMs, qint64(4) * 3600000);

    p.page.nextDayButton()->click();
    // Two steps forward from 06-10 reach Today, and the next-day button turns off again.
    p.page.nextDayButton()->click();
    QCOMPARE(chart->day(), Today);
    QVERIFY(!p.page.nextDayButton()->isEnabled());
}

void TestTeamTimeline::refreshKeepsScrollPosition()
{
    TeamFixture f;
    // Sixty extra attendants with zero-padded numbers, so they sort in number order and make the
    // list scroll well past 400.
    for (int i = 0; i < 60; ++i)
        f.db.addAttendant(QStringLiteral("Zé %1").arg(i, 2, 10, QLatin1Char('0')),
                          QStringLiteral("ze%1@taruvi.test").arg(i), QStringLiteral("x"));
    Page p(f);
    TeamTimelineChart* chart = p.page.chart();
    QScrollBar* scroll = chart->verticalScrollBar();
    QVERIFY(scroll->maximum() > 400);
    scroll->setValue(400);

    // Another console writes; the view follows within its refresh period, at the same place.
    const qint64 ze = f.idOf(QStringLiteral("Zé 30"));
    // The row is written after the page has read the team, so it can only show up through a
    // refresh.
    f.addRow(ze, QStringLiteral("2024-06-12 14:00 ON"));
    p.page.setRefreshSeconds(1);
    QVERIFY(p.page.refreshActive());
    // With a one-second period, the refresh gets up to five seconds to bring in the new bar.
    QTRY_COMPARE_WITH_TIMEOUT(chart->rows().at(rowOf(chart, QStringLiteral("Zé 30"))).day.bars.size(), 1,
                              5000);
    QCOMPARE(scroll->value(), 400);
    // From 14:00 to Now at 15:00 is one hour.
    QCOMPARE(chart->rows().at(rowOf(chart, QStringLiteral("Zé 30"))).day.totalMs, qint64(3600000));

    // Hidden, it reads nothing.
    p.page.hide();
    QVERIFY(!p.page.mayRefreshNow());
}

void TestTeamTimeline::csvCells_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell");
    // Rules shown by the rows: text starting with =, +, -, @ or a tab gets a leading apostrophe.
    // Text holding the separator, a quote or a line break is enclosed in quotes, with inner quotes
    // doubled. The apostrophe goes in before the quoting.
    QTest::newRow("plain") << "Ana Souza"_q
                           << "Ana Souza"_q;
    QTest::newRow("accents stay") << "João Conceição"_q
                                  << "João Conceição"_q;
    QTest::newRow("formula =") << "=1+1"_q
                               << "'=1+1"_q;
    QTest::newRow("formula +") << "+55 11"_q
                               << "'+55 11"_q;
    QTest::newRow("formula -") << "-2"_q
                               << "'-2"_q;
    QTest::newRow("formula @") << "@SOMA(A1)"_q
                               << "'@SOMA(A1)"_q;
    QTest::newRow("tab first") << "\tx"_q
                               << "'\tx"_q;
    QTest::newRow("separator quoted") << "a;b"_q
                                      << "\"a;b\""_q;
    QTest::newRow("quotes doubled") << "o \"chefe\""_q
                                    << "\"o \"\"chefe\"\"\""_q;
    QTest::newRow("line break quoted") << "a\nb"_q
                                       << "\"a\nb\""_q;
    QTest::newRow("formula and separator") << "=A1;B1"_q
                                           << "\"'=A1;B1\""_q;
    QTest::newRow("minus inside is fine") << "Ana-Maria"_q
                                          << "Ana-Maria"_q;
    QTest::newRow("empty") << ""_q
                           << ""_q;
}

void TestTeamTimeline::csvCells()
{
    QFETCH(QString, text);
    QFETCH(QString, cell);
    QCOMPARE(csvTextCell(text), cell);
}

namespace {
QByteArray expectedWholeTeam()
{
    // One line per attendant and day, in chart name order and date order: 9 attendants over 2 days
    // make 18 lines after the header. Dates are written day first and hours with a decimal comma.
    // A first ON or last OFF outside the day is left empty.
    const char* lines[] = {
        "\xEF\xBB\xBFNome;E-mail;Setor;Data;Tempo online (h);Primeiro ON;Último OFF;Sessões",
        "\"'=Soma(1;2)\";'@ataque.test;\"'+Fórmula; \"\"x\"\"\";11/06/2024;0,00;;;0",
        "\"'=Soma(1;2)\";'@ataque.test;\"'+Fórmula; \"\"x\"\"\";12/06/2024;0,00;;;0",
        "Álvaro Sem Registro;alvaro@taruvi.test;Vendas;11/06/2024;0,00;;;0",
        "Álvaro Sem Registro;alvaro@taruvi.test;Vendas;12/06/2024;0,00;;;0",
        "Ana Admin;ana@taruvi.test;Suporte;11/06/2024;0,00;;;0",
        "Ana Admin;ana@taruvi.test;Suporte;12/06/2024;0,00;;;0",
        "Bruno Noite;bruno@taruvi.test;Suporte;11/06/2024;2,00;22:00:00;;1",
        "Bruno Noite;bruno@taruvi.test;Suporte;12/06/2024;2,00;;02:00:00;1",
        "Carla Aberta;carla@taruvi.test;Vendas;11/06/2024;0,00;;;0",
        "Carla Aberta;carla@taruvi.test;Vendas;12/06/2024;5,50;09:30:00;;1",
        "Diego Repetido;diego@taruvi.test;Suporte;11/06/2024;0,00;;;0",
        "Diego Repetido;diego@taruvi.test;Suporte;12/06/2024;4,75;08:00:00;13:45:00;2",
        "Eva Sem On;eva@taruvi.test;Vendas;11/06/2024;0,00;;;0",
        "Eva Sem On;eva@taruvi.test;Vendas;12/06/2024;0,00;;11:00:00;0",
        "Fábio Antigo;fabio@taruvi.test;Suporte;11/06/2024;0,00;;;0",
        "Fábio Antigo;fabio@taruvi.test;Suporte;12/06/2024;0,00;;;0",
        "Gil Plantão;gil@taruvi.test;Suporte;11/06/2024;24,00;;;1",
        "Gil Plantão;gil@taruvi.test;Suporte;12/06/2024;15,00;;;1",
    };
    QByteArray out;
    for (const char* line : lines)
        out += QByteArray(line) + "\r\n";
    return out;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as "(missing)", so a comparison fails with visible text.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}
} // namespace

void TestTeamTimeline::exportByteForByte()
{
    TeamFixture f;
    Page p(f);
    const QString path = f.db.folder() + QStringLiteral("/equipe.csv");
    QVERIFY(p.page.exportTo(Yesterday, Today, path));
    QCOMPARE(fileBytes(path), expectedWholeTeam());
    QCOMPARE(p.page.statusLabel()->text(),
             QStringLiteral("18 linhas gravadas em ") + QDir::toNativeSeparators(path));
    QVERIFY(f.reports.isEmpty());

    // An existing file is replaced whole.
    QVERIFY(p.page.exportTo(Today, Today, path));
    const QByteArray today = fileBytes(path);
    QVERIFY(today.startsWith("\xEF\xBB\xBFNome;"));
    // One day gives 9 lines plus the header, 10 line ends in all. A tail left over from the longer
    // file would add more.
    QCOMPARE(today.count("\r\n"), 10);
    QVERIFY(
        today.contains("Diego Repetido;diego@taruvi.test;Suporte;12/06/2024;4,75;08:00:00;13:45:00;2\r\n"));
}

void TestTeamTimeline::exportThroughTheDialogs_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("two days") << Yesterday << Today << QStringList{};
    // A refused range shows its box. The handler then enters the two valid days on the next try.
    QTest::newRow("range the wrong way round, then put right")
        << Today << Yesterday << QStringList{QStringLiteral("A data final vem antes da inicial.")};
    QTest::newRow("more than a year, then put right")
        << Yesterday.addDays(-400) << Today << QStringList{QStringLiteral("Escolha no máximo 366 dias.")};
}

// The button asks for the days, then the ordinary save dialog for the file.
void TestTeamTimeline::exportThroughTheDialogs()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, boxes);
    TeamFixture f;
    Page p(f);
    const QString path = f.db.folder() + QStringLiteral("/pela-janela.csv");
    ModalWatcher watcher;
    QStringList seen;
    watcher.setDialogHandler([&](QWidget* modal) {
        if (modal->objectName() == QLatin1String("FExportarEquipe")) {
            auto* first = modal->findChild<QDateEdit*>(QStringLiteral("edDe"));
            auto* last = modal->findChild<QDateEdit*>(QStringLiteral("edAte"));
            // The first try as the row says; once refused, the two days.
            const bool retry = seen.contains(QStringLiteral("days"));
            first->setDate(retry ? Yesterday : from);
            last->setDate(retry ? Today : to);
            seen << QStringLiteral("days");
            // From the event loop: a refusal opens a box the watcher must be free to answer.
            clickLater(modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
            return true;
        }
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            seen << (files->acceptMode() == QFileDialog::AcceptSave ? QStringLiteral("save")
                                                                    : QStringLiteral("open"));
            files->selectFile(path);
            static_cast<QDialog*>(files)->accept(); // as the dialog's own button does
            return true;
        }
        return false;
    });
    p.page.exportButton()->click();
    QCOMPARE(watcher.texts(), boxes);
    // One days dialog for each refusal, plus the one that is accepted.
    QCOMPARE(seen.count(QStringLiteral("days")), boxes.size() + 1);
    // The file dialog comes last, after the days are accepted, and it is a save dialog.
    QCOMPARE(seen.last(), QStringLiteral("save"));
    QCOMPARE(fileBytes(path), expectedWholeTeam());
}

void TestTeamTimeline::exportOfOneSector()
{
    TeamFixture f;
    const QString path = f.db.folder() + QStringLiteral("/vendas.csv");
    const TeamExportResult result =
        exportTeamCsv(DM->Conn, Today, Today, QStringLiteral("Vendas"), path, Now);
    QVERIFY(result.error.isEmpty());
    // Only the three sales attendants, one day each.
    QCOMPARE(result.lines, 3);
    QCOMPARE(fileBytes(path),
             QByteArray("\xEF\xBB\xBFNome;E-mail;Setor;Data;Tempo online (h);Primeiro ON;Último "
                        "OFF;Sessões\r\n"
                        "Álvaro Sem Registro;alvaro@taruvi.test;Vendas;12/06/2024;0,00;;;0\r\n"
                        "Carla Aberta;carla@taruvi.test;Vendas;12/06/2024;5,50;09:30:00;;1\r\n"
                        "Eva Sem On;eva@taruvi.test;Vendas;12/06/2024;0,00;;11:00:00;0\r\n"));
    // Hours are rounded to hundredths with halves rounding up. 17999 ms is just under 0.005 h and
    // gives 0,00, while 18000 ms is exactly 0.005 h and gives 0,01. 100 h 45 min gives 100,75.
    QCOMPARE(csvHours(0), QStringLiteral("0,00"));
    QCOMPARE(csvHours(17999), QStringLiteral("0,00"));
    QCOMPARE(csvHours(18000), QStringLiteral("0,01"));
    QCOMPARE(csvHours(qint64(100) * 3600000 + 45 * 60000), QStringLiteral("100,75"));
}

void TestTeamTimeline::exportCancelledWritesNothing()
{
    TeamFixture f;
    const QString path = f.db.folder() + QStringLiteral("/cancelada.csv");
    int asked = 0;
    const TeamExportResult result =
        exportTeamCsv(DM->Conn, Yesterday, Today, QString(), path, Now, [&](int done, int total) {
            ++asked;
            // The callback returns false, which cancels, once at least two of a known total are
            // done. The export must then leave no file at all, not a partial one.
            return !(total > 0 && done >= 2);
        });
    QVERIFY(result.cancelled);
    QVERIFY(asked > 0);
    QVERIFY(!QFile::exists(path));
}

void TestTeamTimeline::exportFailureIsReported_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("missing folder") << "nao-existe/equipe.csv"_q;
    // The folder made below has this name, so the path names a directory and cannot be written as
    // a file.
    QTest::newRow("a folder in the way") << "pasta"_q;
}

void TestTeamTimeline::exportFailureIsReported()
{
    QFETCH(QString, relative);
    TeamFixture f;
    QDir(f.db.folder()).mkdir(QStringLiteral("pasta"));
    Page p(f);
    const QString path = f.db.folder() + u'/' + relative;
    ModalWatcher watcher;
    QVERIFY(!p.page.exportTo(Yesterday, Today, path));
    QCOMPARE(watcher.boxes().size(), 1);
    QVERIFY2(watcher.boxes().first().text.startsWith(QStringLiteral("Não foi possível gravar o arquivo \"") +
                                                     path + QStringLiteral("\": ")),
             qPrintable(watcher.boxes().first().text));
    QCOMPARE(watcher.boxes().first().icon, QMessageBox::Critical);
    // A failed export leaves the status label empty instead of reporting lines written.
    QVERIFY(p.page.statusLabel()->text().isEmpty());
}

// A file size limit makes the disk "full" for this process: the failure shows only when the last
// bytes are flushed, and the file that was there stays as it was.
void TestTeamTimeline::fullDiskKeepsTheOldFile()
{
    TeamFixture f;
    const QString path = f.db.folder() + QStringLiteral("/equipe.csv");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("anterior\n");
    }
    rlimit saved{};
    // The current limit is saved so it can be restored right after the write, before any check can
    // fail and leave it in place for later tests.
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // A write past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 200 bytes is far less than the whole team's file, so the write cannot complete.
    small.rlim_cur = 200;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    const QString error = writeFileChecked(path, expectedWholeTeam());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    QVERIFY2(error.startsWith(QStringLiteral("Não foi possível gravar o arquivo")), qPrintable(error));
    // The old content remains, and no second file starting with that name is left in the folder.
    QCOMPARE(fileBytes(path), QByteArray("anterior\n"));
    QCOMPARE(QDir(f.db.folder()).entryList({QStringLiteral("equipe.csv*")}, QDir::Files),
             QStringList{QStringLiteral("equipe.csv")});
}

void TestTeamTimeline::nothingIsWritten()
{
    TeamFixture f;
    const QList<QVariantList> before = f.snapshot();
    {
        Page p(f);
        p.page.previousDayButton()->click();
        // Index 2 is the third item: after "all sectors" and the formula-like sector, that is
        // "Suporte".
        p.page.sectorBox()->setCurrentIndex(2);
        p.page.reread();
        QVERIFY(p.page.exportTo(Yesterday, Today, f.db.folder() + QStringLiteral("/x.csv")));
    }
    // Paging, filtering, rereading and exporting must leave both tables exactly as they were.
    QCOMPARE(f.snapshot(), before);
}

QTEST_MAIN(TestTeamTimeline)
#include "tst_team_timeline.moc"
