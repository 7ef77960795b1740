// The team's presence timeline over the console's production path to SQL Server (QODBC -> unixODBC ->
// FreeTDS). SQL Server cannot run here; the TDS test server (tests/support/tds_server.py) stands in
// for it on an SQLite file made from the project's schema. The same file is read directly as well,
// and both readings must give the same figures.
#include "AdminFixture.h"

#include "admin/TeamTimelinePage.h"
#include "app/data/Connection.h"
#include "presence/TeamPresence.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

const QDate First(2024, 6, 10);
const QDate Yesterday(2024, 6, 11);
const QDate Today(2024, 6, 12);
const QDateTime Now(Today, QTime(15, 0));

const QList<Crafted>& crafted()
{
    static const QList<Crafted> team = {
        TeamHistories::acrossMidnight,
        TeamHistories::openSwitched,
        // A repeated "ON" with a remark of its own, then a second session.
        {"Diego Repetido",
         "diego@taruvi.test",
         "Suporte",
         {"2024-06-12 08:00 ON", "2024-06-12 10:00 ON|almoço às 12h", "2024-06-12 12:00 OFF",
          "2024-06-12 13:00 ON", "2024-06-12 13:45 OFF"}},
        TeamHistories::offWithoutOn,
        // An "ON" from before the first day, never ended.
        {"Gil Plantão", "gil@taruvi.test", "Suporte", {"2024-06-09 20:00 ON"}},
        // Two rows of the same second before the days: the one written last decides.
        {"Hugo Empate", "hugo@taruvi.test", "Vendas", {"2024-06-09 23:00 OFF", "2024-06-09 23:00 ON"}},
        TeamHistories::noRows,
    };
    return team;
}

// The crafted team in a database file, the TDS test server on it with the real data module as the
// global DM signed in through it, and a second connection that reads the same file directly.
struct TimelineServerFixture : AdminServerFixture
{
    TimelineServerFixture() : AdminServerFixture({}, [](TestDatabase& db) { addCrafted(db, crafted()); })
    {
        if (started)
            direct = std::make_unique<Connection>(db.settings(), QStringLiteral("direct-sqlite"));
    }

    std::unique_ptr<Connection> direct;
};

// A day's figures as one line each, so that two readings compare in full and a difference shows.
QStringList dayLines(const TeamPresence& team)
{
    QStringList lines;
    for (const MemberHistory& h : team.members) {
        const QString who = h.member.name + u'|' + h.member.email + u'|' + h.member.sector;
        for (const MemberDay& d : memberDays(h, team.first, team.last, team.nowMs)) {
            QString line =
                who + u'|' + d.date.toString(Qt::ISODate) +
                QStringLiteral("|total=%1|first=%2|last=%3").arg(d.totalMs).arg(d.firstOn).arg(d.lastOff);
            for (const TimelineBar& b : d.bars)
                line += QStringLiteral("|[%1-%2 on %3%4%5 \"%6\" \"%7\"]")
                            .arg(b.from)
                            .arg(b.until)
                            .arg(b.onAt)
                            .arg(b.open ? QStringLiteral(" open") : QString())
                            .arg(b.goesOn ? QStringLiteral(" goes on") : QString())
                            .arg(b.remark, b.endRemark);
            lines << line;
        }
    }
    return lines;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// What SQL Server refuses or reads otherwise than the embedded database: placeholders QODBC should
// have replaced, LIMIT, PRAGMA, the || operator, a string in double quotes (a name to SQL Server),
// and functions it does not have.
QString refusedPart(const QString& sql)
{
    static const QList<QRegularExpression> refused = {
        QRegularExpression(QStringLiteral("(?<![\\w:]):[A-Za-z_]\\w*")),
        QRegularExpression(
            QStringLiteral(
                "\\b(limit|pragma|glob|ifnull|strftime|julianday|substr|group_concat|printf|random)\\b|"
                "\\b(datetime|date)\\s*\\(|\\bnulls\\s+(first|last)\\b"),
            QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral("\\|\\|")),
        QRegularExpression(QStringLiteral("\"[^\"]*\"")),
    };
    for (const QRegularExpression& re : refused) {
        const QRegularExpressionMatch m = re.match(sql);
        if (m.hasMatch())
            return m.captured();
    }
    return {};
}

} // namespace

class TestSqlServerTimeline : public QObject
{
    Q_OBJECT
private slots:
    void readingGivesTheSameFigures_data();
    void readingGivesTheSameFigures();
    void pageShowsTheDay();
    void exportIsTheSameFile();
};

void TestSqlServerTimeline::readingGivesTheSameFigures_data()
{
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::newRow("today") << Today << Today;
    QTest::newRow("yesterday") << Yesterday << Yesterday;
    QTest::newRow("three days") << First << Today;
}

// Each attendant's days read through the server are those read from the file itself, and the
// statements that reached the server are ones SQL Server takes: one for the attendants and one per
// day, whatever the team.
void TestSqlServerTimeline::readingGivesTheSameFigures()
{
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    TimelineServerFixture f;
    VERIFY_SIGNED_IN_THROUGH_SERVER(f);
    f.server.clearLog();

    const TeamPresence served = readTeamPresence(DM->Conn, first, last, Now);
    const TeamPresence local = readTeamPresence(f.direct.get(), first, last, Now);
    QCOMPARE(served.members.size(), crafted().size() + 1);
    QCOMPARE(dayLines(served), dayLines(local));
    QVERIFY2(f.reports.isEmpty(), qPrintable(f.reports.join(u'\n')));

    const QStringList statements = f.server.statements();
    QCOMPARE(statements.size(), 1 + int(first.daysTo(last)) + 1);
    for (const QString& sql : statements)
        QVERIFY2(refusedPart(sql).isEmpty(), qPrintable(refusedPart(sql) + QStringLiteral(" in: ") + sql));
    // The two bounds of the days travel as dates and times, not as text to be converted.
    for (const QJsonObject& entry : f.server.log()) {
        if (!entry.value(QStringLiteral("sql")).toString().contains(QStringLiteral("WHATS_LOG")))
            continue;
        const QString declared = entry.value(QStringLiteral("params")).toArray().at(1).toString();
        QVERIFY2(!declared.contains(QStringLiteral("char"), Qt::CaseInsensitive), qPrintable(declared));
        QVERIFY2(declared.contains(QStringLiteral("datetime"), Qt::CaseInsensitive), qPrintable(declared));
    }
}

// The day with an "ON" across midnight and an open "ON", drawn from the server's rows, with the
// figures worked out by hand.
void TestSqlServerTimeline::pageShowsTheDay()
{
    TimelineServerFixture f;
    VERIFY_SIGNED_IN_THROUGH_SERVER(f);
    TeamTimelinePage page;
    page.bindConnection(DM->Conn);
    page.setClock([] { return Now; });
    page.resize(1500, 400);
    page.show();
    page.showDay(Today);
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY2(f.reports.isEmpty(), qPrintable(f.reports.join(u'\n')));

    struct Expected
    {
        QString name;
        qint64 minutes;
        QStringList bars;
    };
    const QList<Expected> expected = {
        {"Bruno Noite"_q, 120, {"00:00:00-02:00:00"_q}},
        {"Carla Aberta"_q, 330, {"09:30:00-15:00:00"_q}},
        {"Diego Repetido"_q, 285, {"08:00:00-12:00:00"_q, "13:00:00-13:45:00"_q}},
        {"Eva Sem On"_q, 0, {}},
        {"Gil Plantão"_q, 900, {"00:00:00-15:00:00"_q}},
        {"Hugo Empate"_q, 900, {"00:00:00-15:00:00"_q}},
        {"Álvaro Sem Registro"_q, 0, {}},
    };
    const QList<TimelineRow>& rows = page.chart()->rows();
    for (const Expected& e : expected) {
        const auto row =
            std::find_if(rows.begin(), rows.end(), [&](const TimelineRow& r) { return r.name == e.name; });
        QVERIFY2(row != rows.end(), qPrintable(e.name));
        QCOMPARE(row->day.totalMs, e.minutes * 60000);
        QStringList bars;
        for (const TimelineBar& b : row->day.bars)
            bars << clockText(b.from, Today) + u'-' + clockText(b.until, Today);
        QCOMPARE(bars, e.bars);
    }
    const auto carla = std::find_if(rows.begin(), rows.end(),
                                    [](const TimelineRow& r) { return r.name == "Carla Aberta"_q; });
    QVERIFY(carla->day.bars.first().open);
    QCOMPARE(carla->day.bars.first().remark, QStringLiteral("Alterado por ana@taruvi.test"));

    // The same day read from the file itself.
    const TeamPresence local = readTeamPresence(f.direct.get(), Today, Today, Now);
    QStringList localNames, shownNames;
    for (const MemberHistory& h : local.members)
        localNames << h.member.name;
    for (const TimelineRow& r : rows)
        shownNames << r.name;
    QCOMPARE(shownNames, localNames);
}

// Three days exported through the server: the very file the direct reading writes.
void TestSqlServerTimeline::exportIsTheSameFile()
{
    TimelineServerFixture f;
    VERIFY_SIGNED_IN_THROUGH_SERVER(f);
    const QString servedPath = f.db.folder() + QStringLiteral("/servidor.csv");
    const QString localPath = f.db.folder() + QStringLiteral("/local.csv");
    {
        TeamTimelinePage page;
        page.bindConnection(DM->Conn);
        page.setClock([] { return Now; });
        QVERIFY(page.exportTo(First, Today, servedPath));
    }
    {
        TeamTimelinePage page;
        page.bindConnection(f.direct.get());
        page.setClock([] { return Now; });
        QVERIFY(page.exportTo(First, Today, localPath));
    }
    QVERIFY2(f.reports.isEmpty(), qPrintable(f.reports.join(u'\n')));
    const QByteArray served = fileBytes(servedPath);
    QCOMPARE(served, fileBytes(localPath));
    QCOMPARE(served.count("\r\n"), 1 + 3 * (qsizetype(crafted().size()) + 1));
    QVERIFY(served.contains("Bruno Noite;bruno@taruvi.test;Suporte;11/06/2024;2,00;22:00:00;;1\r\n"));
    QVERIFY(served.contains("Bruno Noite;bruno@taruvi.test;Suporte;12/06/2024;2,00;;02:00:00;1\r\n"));
    QVERIFY(served.contains("Carla Aberta;carla@taruvi.test;Vendas;12/06/2024;5,50;09:30:00;;1\r\n"));
    QVERIFY(served.contains("Gil Plant\xC3\xA3o;gil@taruvi.test;Suporte;10/06/2024;24,00;;;1\r\n"));
    for (const QString& sql : f.server.statements())
        QVERIFY2(refusedPart(sql).isEmpty(), qPrintable(refusedPart(sql) + QStringLiteral(" in: ") + sql));
}

QTEST_MAIN(TestSqlServerTimeline)
#include "tst_sqlserver_timeline.moc"
