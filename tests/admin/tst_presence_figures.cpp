// A day with a sleep and a locked screen, as the console writes it (the presence follower on the
// test's clocks), read by every figure that adds up online time: "Tempo online hoje" and "Últimos 7
// dias", the history's rows, the team timeline and its CSV export. None of them has a rule of its
// own for these rows: they end and begin stretches like any "OFF" and "ON".
#include "admin/TeamCsv.h"
#include "app/data/GridQuery.h"
#include "app/session/PresenceFollower.h"
#include "app/session/SessionRecord.h"
#include "app/uDM.h"
#include "main/PresenceLogView.h"
#include "presence/OwnPresence.h"
#include "presence/TeamPresence.h"
#include "support/FakeWorkstation.h"
#include "support/TestSupport.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr qint64 Minute = 60 * 1000;
const QDate Day(2024, 6, 12);

qint64 at(int hour, int minute)
{
    return QDateTime(Day, QTime(hour, minute)).toMSecsSinceEpoch();
}

QString text(int hour, int minute)
{
    return QDateTime(Day, QTime(hour, minute)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

class TestPresenceFigures : public QObject
{
    Q_OBJECT

private slots:
    void dayWithASleepAndALock();
};

void TestPresenceFigures::dayWithASleepAndALock()
{
    TestDatabase db;
    const qint64 ana =
        db.addAttendant(QStringLiteral("Ana Souza"), QStringLiteral("ana@x"), QStringLiteral("a"),
                        QStringLiteral("U"), QStringLiteral("ON"), QStringLiteral("SAC"));
    const QString insert =
        QStringLiteral("insert into WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) values (?, ?, ?, '')");
    db.exec(insert, {ana, text(8, 0), QStringLiteral("ON")});

    // The console from the sign-in at 08:00 on: asleep from 12:00 to 13:30, locked from 15:00 to 15:20.
    {
        QTemporaryDir records;
        TDM dm(db.settings());
        SessionKeeper keeper(&dm, databaseIdentity(db.settings()), records.path());
        auto clock = std::make_unique<FakeClock>(at(8, 0));
        FakeClock* c = clock.get();
        PresenceSettings presence;
        presence.awayOnLock = true;
        PresenceFollower follower(&dm, &keeper, presence, std::make_unique<FakeWorkstation>(),
                                  std::move(clock));
        follower.stopTicking();
        dm.FIDUser = QString::number(ana);
        dm.FStatusUser = QStringLiteral("ON");
        emit dm.sessionPresenceWritten(QStringLiteral("ON"));

        c->run(4 * 60 * Minute);
        follower.tick(); // 12:00, the last tick before the sleep
        c->advance(90 * Minute, 0, 90 * Minute);
        follower.tick(); // 13:30
        c->run(90 * Minute);
        emit follower.workstation()->screenLocked(); // 15:00
        c->run(20 * Minute);
        emit follower.workstation()->screenUnlocked(); // 15:20
        QVERIFY(keeper.pending().isEmpty());
    }
    db.exec(insert, {ana, text(17, 0), QStringLiteral("OFF")});
    db.exec(QStringLiteral("update WHATS_ATENDENTES set STATUS = 'OFF' where ID = ?"), {ana});

    // 08:00-12:00, 13:30-15:00 and 15:20-17:00: 7 h 10 min.
    const qint64 online = (4 * 60 + 90 + 100) * Minute;
    const QDateTime evening(Day, QTime(18, 0));
    TDM reader(db.settings());

    // The attendant's own figures above the history.
    OnlineTimePanel panel;
    panel.setClock([&evening] { return evening; });
    panel.showFor(reader.Conn, QString::number(ana), QString());
    QVERIFY2(panel.text().startsWith(QStringLiteral("Tempo online hoje: 7h 10min")),
             qPrintable(panel.text()));
    QVERIFY2(panel.text().contains(QStringLiteral("Últimos 7 dias: 7h 10min")), qPrintable(panel.text()));

    // The history lists every row with its remark, newest first (the log view's statement).
    GridQuery history(reader.Conn, QStringLiteral("SqlLog"));
    history.SQL() = presenceHistorySql();
    history.ParamByName(QStringLiteral("ID")).SetAsString(QString::number(ana));
    history.Open();
    QAbstractItemModel* rows = history.model();
    QStringList remarks;
    for (int r = 0; r < rows->rowCount(); ++r)
        remarks << rows->index(r, 1).data().toString().trimmed() + u' ' + rows->index(r, 2).data().toString();
    QCOMPARE(remarks,
             (QStringList{QStringLiteral("OFF "), QStringLiteral("ON Tela desbloqueada"),
                          QStringLiteral("OFF Tela bloqueada"), QStringLiteral("ON Retorno da suspensão"),
                          QStringLiteral("OFF Computador suspenso"), QStringLiteral("ON ")}));

    // The team timeline: three bars, the day's total, first "ON" and last "OFF".
    const TeamPresence team = readTeamPresence(reader.Conn, Day, Day, evening);
    QCOMPARE(team.members.size(), 1);
    const QList<MemberDay> days = memberDays(team.members.constFirst(), Day, Day, team.nowMs);
    QCOMPARE(days.size(), 1);
    const MemberDay& day = days.constFirst();
    QCOMPARE(day.totalMs, online);
    QCOMPARE(day.sessions(), 3);
    QCOMPARE(clockText(day.bars.at(0).until, Day), QStringLiteral("12:00:00"));
    QCOMPARE(day.bars.at(0).endRemark, QStringLiteral("Computador suspenso"));
    QCOMPARE(clockText(day.bars.at(1).from, Day), QStringLiteral("13:30:00"));
    QCOMPARE(clockText(day.bars.at(1).until, Day), QStringLiteral("15:00:00"));
    QCOMPARE(clockText(day.bars.at(2).from, Day), QStringLiteral("15:20:00"));
    QCOMPARE(clockText(day.firstOn, Day), QStringLiteral("08:00:00"));
    QCOMPARE(clockText(day.lastOff, Day), QStringLiteral("17:00:00"));

    // The CSV: 7,17 hours in three sessions.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("equipe.csv"));
    const TeamExportResult exported = exportTeamCsv(reader.Conn, Day, Day, QString(), path, evening);
    QVERIFY2(exported.error.isEmpty(), qPrintable(exported.error));
    QCOMPARE(exported.lines, 1);
    QFile csv(path);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n")).at(1);
    QVERIFY2(line.contains(QStringLiteral(";12/06/2024;7,17;")), qPrintable(line));
    QVERIFY2(line.endsWith(QStringLiteral(";3")), qPrintable(line));
}

QTEST_MAIN(TestPresenceFigures)
#include "tst_presence_figures.moc"
