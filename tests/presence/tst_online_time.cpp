// Online time from an attendant's presence rows: the pure computation over a table of cases, and the
// bounded reading of the rows it needs on a real database file.
#include "app/uDM.h"
#include "presence/OnlineTime.h"
#include "support/TestSupport.h"

#include <QTest>

namespace {

// Every case is measured against this fixed "now", a Wednesday at 15:00. The seven-day window
// therefore runs from 2024-06-06 00:00 to now, and today's open time counts until 15:00.
const QString Now = QStringLiteral("2024-06-12 15:00");

QDateTime at(const QString& text)
{
    // Only this exact format parses. A malformed fixture gives an invalid QDateTime rather than an
    // error.
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
}

// "2024-06-12 09:00 ON, 2024-06-12 12:00 OFF": rows in the order they were written.
QList<PresenceMark> marksFrom(const QString& text)
{
    // Empty input, as in the "no rows" cases, leaves the list empty because empty pieces are
    // skipped.
    QList<PresenceMark> marks;
    for (const QString& item : text.split(u',', Qt::SkipEmptyParts)) {
        const QString row = item.trimmed();
        // The first 16 characters are the moment and everything from the 18th on is the status. A
        // row such as "2024-06-12 11:15 " trims to 16 characters, so its status is the empty
        // string.
        marks.append(PresenceMark::of(at(row.left(16)), row.mid(17)));
    }
    return marks;
}

using Minutes = QList<int>; // per day, oldest first, the last is today

} // namespace

class TestOnlineTime : public QObject
{
    Q_OBJECT

private slots:
    // Each row lists seven day totals, with index 0 at 2024-06-06 and index 6 at today.
    void perDay_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<Minutes>("minutes");
        QTest::newRow("no rows") << "" << Minutes{0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("open ON counts until now") << "2024-06-12 09:00 ON" << Minutes{0, 0, 0, 0, 0, 0, 360};
        QTest::newRow("ON then OFF") << "2024-06-12 09:00 ON, 2024-06-12 12:00 OFF"
                                     << Minutes{0, 0, 0, 0, 0, 0, 180};
        QTest::newRow("repeated ON counted once")
            << "2024-06-12 09:00 ON, 2024-06-12 10:00 ON, 2024-06-12 11:00 OFF"
            << Minutes{0, 0, 0, 0, 0, 0, 120};
        QTest::newRow("OFF without ON adds nothing")
            << "2024-06-12 09:00 OFF, 2024-06-12 10:00 OFF, 2024-06-12 10:30 ON, 2024-06-12 11:00 OFF"
            << Minutes{0, 0, 0, 0, 0, 0, 30};
        // Only the exact text "ON" opens time. Lowercase "on" and the empty status each close the
        // open run: 09:00 to 10:00 plus 11:00 to 11:15 makes 75.
        QTest::newRow("any other row ends an ON")
            << "2024-06-12 09:00 ON, 2024-06-12 10:00 on, 2024-06-12 11:00 ON, 2024-06-12 11:15 "
            << Minutes{0, 0, 0, 0, 0, 0, 75};
        // Time is split at midnight, so 22:00 to 02:00 gives 120 minutes to each day.
        QTest::newRow("session across midnight")
            << "2024-06-11 22:00 ON, 2024-06-12 02:00 OFF" << Minutes{0, 0, 0, 0, 0, 120, 120};
        // From 2024-06-10 20:00, the 10th gets 4 hours, the 11th a full 1440 minutes, and today 15
        // hours, up to now.
        QTest::newRow("open ON over several days")
            << "2024-06-10 20:00 ON" << Minutes{0, 0, 0, 0, 240, 1440, 900};
        // An "ON" from before the window counts only from the window's start. Here that is 06-06
        // 00:00 to 10:00, 600 minutes, in the oldest slot.
        QTest::newRow("ON begun before the window, closed inside")
            << "2024-06-01 08:00 ON, 2024-06-06 10:00 OFF" << Minutes{600, 0, 0, 0, 0, 0, 0};
        QTest::newRow("ON begun before the window, still open")
            << "2024-06-01 08:00 ON" << Minutes{1440, 1440, 1440, 1440, 1440, 1440, 900};
        QTest::newRow("OFF before the window")
            << "2024-06-01 08:00 ON, 2024-06-05 23:00 OFF" << Minutes{0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("rows after now (another clock) count nothing")
            << "2024-06-12 14:00 ON, 2024-06-12 16:00 OFF, 2024-06-12 17:00 ON"
            << Minutes{0, 0, 0, 0, 0, 0, 60};
        // Marks are ordered by time before counting, so 12:00 ON to 13:00 OFF still gives 60
        // minutes.
        QTest::newRow("rows given out of time order")
            << "2024-06-12 13:00 OFF, 2024-06-12 12:00 ON" << Minutes{0, 0, 0, 0, 0, 0, 60};
        // At equal moments the written order decides which mark is last. OFF last leaves nothing
        // open, while ON last stays open until now, which is 360 minutes.
        QTest::newRow("same moment keeps the written order: OFF last")
            << "2024-06-12 09:00 ON, 2024-06-12 09:00 OFF" << Minutes{0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("same moment keeps the written order: ON last")
            << "2024-06-12 09:00 OFF, 2024-06-12 09:00 ON" << Minutes{0, 0, 0, 0, 0, 0, 360};
    }

    void perDay()
    {
        QFETCH(QString, rows);
        QFETCH(Minutes, minutes);
        const OnlineTotals totals = onlineTime(marksFrom(rows), at(Now));
        Minutes got;
        for (const qint64 ms : totals.perDayMs)
            got << int(ms / 60000);
        QCOMPARE(got, minutes);
        // Today's figure must match the last slot, and the total must match the sum of all seven.
        QCOMPARE(totals.todayMs(), qint64(minutes.constLast()) * 60000);
        qint64 total = 0;
        for (const int m : minutes)
            total += m;
        QCOMPARE(totals.totalMs(), total * 60000);
    }

    // Where the time still counting began, as the history's figures line names it.
    void openSince_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("since"); // empty: nothing open
        QTest::newRow("no rows") << ""
                                 << "";
        QTest::newRow("closed") << "2024-06-12 09:00 ON, 2024-06-12 12:00 OFF"
                                << "";
        QTest::newRow("open") << "2024-06-12 09:00 ON"
                              << "2024-06-12 09:00";
        // Consecutive "ON" marks form one run, and its start is the first of them, 06-10 20:00,
        // not the later repeat.
        QTest::newRow("repeated ON: the first of the run")
            << "2024-06-10 07:00 ON, 2024-06-10 08:00 OFF, 2024-06-10 20:00 ON, 2024-06-12 09:00 ON"
            << "2024-06-10 20:00";
        // The start of an open run is not limited to the window. It reaches back to the mark
        // however old it is.
        QTest::newRow("forgotten for days, before the window") << "2024-05-30 23:59 ON"
                                                               << "2024-05-30 23:59";
        QTest::newRow("other text ends it") << "2024-06-12 09:00 ON, 2024-06-12 10:00 ausente"
                                            << "";
    }
    void openSince()
    {
        QFETCH(QString, rows);
        QFETCH(QString, since);
        const qint64 ms = openOnSince(marksFrom(rows));
        // A negative result means nothing is open, which the table writes as an empty text.
        QCOMPARE(ms >= 0 ? wallClockTime(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString(), since);
    }

    void durationText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << "0h 00min";
        // Durations are truncated to the minute, never rounded, so 59999 ms shows no minutes.
        QTest::newRow("under a minute") << qint64(59999) << "0h 00min";
        QTest::newRow("hour and minute") << qint64(61 * 60000) << "1h 01min";
        // Long totals stay in hours, 159 here, without turning into days.
        QTest::newRow("days stay hours") << qint64(159LL * 3600000 + 7 * 60000) << "159h 07min";
    }

    void durationText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(onlineDurationText(ms), text);
    }

    // The reading takes the rows from the window's start on and the last one before it, of this
    // attendant only, in written order.
    void readsRecentRowsAndTheLastBefore()
    {
        TestDatabase db;
        const qint64 ana =
            db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@x"), QStringLiteral("a"));
        const qint64 bruno =
            db.addAttendant(QStringLiteral("Bruno"), QStringLiteral("bruno@x"), QStringLiteral("b"));
        const QString insert =
            QStringLiteral("insert into WHATS_LOG (IDATENDENTE, HORA, STATUS) values (?, ?, ?)");
        // This older "OFF" is not the last row before the window, so it must be left out.
        db.exec(insert, {ana, QStringLiteral("2024-05-01 08:00:00.000"), QStringLiteral("OFF")});
        // This is the last row before the window start, 06-06 00:00. It is kept so the "ON" still
        // running into the window is known.
        db.exec(insert, {ana, QStringLiteral("2024-06-01 08:00:00.000"), QStringLiteral("ON")});
        // This row belongs to another attendant inside the window and must not appear.
        db.exec(insert, {bruno, QStringLiteral("2024-06-05 08:00:00.000"), QStringLiteral("OFF")});
        // Without milliseconds this is the same moment as the later "ON". It must still sort
        // before it, in written order.
        db.exec(insert,
                {ana, QStringLiteral("2024-06-12 10:00:00"), QStringLiteral("OFF")}); // no milliseconds
        // This row sits exactly on the window's start and is included.
        db.exec(insert, {ana, QStringLiteral("2024-06-06 00:00:00.000"), QStringLiteral("ON")});
        db.exec(insert, {ana, QStringLiteral("2024-06-12 10:00:00.000"), QStringLiteral("ON")});

        TDM dm(db.settings());
        const QList<PresenceMark> marks =
            readRecentPresence(dm.Conn, QString::number(ana), onlineWindowStart(at(Now)));
        QList<qint64> times;
        QList<bool> on;
        for (const PresenceMark& m : marks) {
            times << m.at;
            on << m.on;
        }
        QCOMPARE(times, (QList<qint64>{wallClockMs(at(QStringLiteral("2024-06-01 08:00"))),
                                       wallClockMs(at(QStringLiteral("2024-06-06 00:00"))),
                                       wallClockMs(at(QStringLiteral("2024-06-12 10:00"))),
                                       wallClockMs(at(QStringLiteral("2024-06-12 10:00")))}));
        QCOMPARE(on, (QList<bool>{true, true, false, true}));
        // 6 days and 10 hours from the window's start, then 5 hours of an open "ON".
        QCOMPARE(onlineTime(marks, at(Now)).totalMs(), (6LL * 24 + 10 + 5) * 3600000);

        // Nothing at all for an attendant without rows.
        QVERIFY(readRecentPresence(dm.Conn, QStringLiteral("999"), onlineWindowStart(at(Now))).isEmpty());
    }
};

QTEST_MAIN(TestOnlineTime)
#include "tst_online_time.moc"
