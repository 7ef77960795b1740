// quimbelo-admin add-attendant refuses what the console cannot use, and adds what it can.
#include "support/TestSupport.h"

#include <QProcess>
#include <QTest>

namespace {

// What one run of the tool left behind: its exit code, or -1 when it did not exit normally, and
// everything it wrote to standard error.
struct Run
{
    int exitCode = -1;
    QString errorOutput;
};

// Runs add-attendant on the database file with a fixed name and e-mail, appends any extra options
// after them, and feeds input as standard input; if the tool does not start or finish in time,
// qFatal ends the whole test program.
Run addAttendant(const QString& file, const QStringList& options, const QByteArray& input)
{
    QProcess tool;
    tool.start(QStringLiteral(QUIMBELO_ADMIN_TOOL),
               QStringList{QStringLiteral("add-attendant"), file, QStringLiteral("--name"),
                           QStringLiteral("Ana"), QStringLiteral("--email"),
                           QStringLiteral("ana@taruvi.com")} +
                   options);
    if (!tool.waitForStarted(10000))
        qFatal("quimbelo-admin did not start");
    // The password line is read from standard input, so the write is followed by closing the
    // channel; the tool then sees end of input rather than waiting until the 30-second limit.
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(30000))
        qFatal("quimbelo-admin did not finish");
    Run run;
    // A crash or kill counts as -1, because QProcess gives exitCode() no meaning unless the exit
    // status is NormalExit.
    run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    run.errorOutput = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

} // namespace

class TestAdminTool : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the options, the standard input and a piece of text the error message must
    // contain. Status words must be exactly ON or OFF: lower case, another word, a leading blank
    // or an empty value all fail. A missing password may come as an empty line or as no input at
    // all.
    void refusesWhatTheConsoleCannotUse_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("named"); // what the message must mention
        const QString status = QStringLiteral("--status");
        QTest::newRow("lower-case status")
            << QStringList{status, QStringLiteral("on")} << QByteArray("s3nha\n") << QStringLiteral("\"on\"");
        QTest::newRow("other status") << QStringList{status, QStringLiteral("ATIVO")} << QByteArray("s3nha\n")
                                      << QStringLiteral("\"ATIVO\"");
        QTest::newRow("status with blank") << QStringList{status, QStringLiteral(" ON")}
                                           << QByteArray("s3nha\n") << QStringLiteral("\" ON\"");
        // An empty --status value has nothing to quote, so the message must name the accepted
        // words instead.
        QTest::newRow("empty status")
            << QStringList{status, QString()} << QByteArray("s3nha\n") << QStringLiteral("ON or OFF");
        QTest::newRow("empty password line")
            << QStringList{} << QByteArray("\n") << QStringLiteral("password");
        QTest::newRow("no input at all") << QStringList{} << QByteArray() << QStringLiteral("password");
    }

    // Every refusal must exit nonzero, mention the offending value, say that nothing was added,
    // and leave the attendant table of a fresh database empty.
    void refusesWhatTheConsoleCannotUse()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, input);
        QFETCH(QString, named);
        TestDatabase db;
        const Run run = addAttendant(db.file(), options, input);
        QVERIFY2(run.exitCode != 0, "the tool reported success");
        QVERIFY2(run.errorOutput.contains(named), qPrintable(run.errorOutput));
        QVERIFY2(run.errorOutput.contains(QStringLiteral("nothing added")), qPrintable(run.errorOutput));
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM WHATS_ATENDENTES")).toInt(), 0);
    }

    // Only ON and OFF pass, and when --status is left out the row is stored as OFF.
    void addsWhatTheConsoleCanUse_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("status");
        QTest::newRow("default status") << QStringList{} << QStringLiteral("OFF");
        QTest::newRow("ON") << QStringList{QStringLiteral("--status"), QStringLiteral("ON")}
                            << QStringLiteral("ON");
        QTest::newRow("OFF") << QStringList{QStringLiteral("--status"), QStringLiteral("OFF")}
                             << QStringLiteral("OFF");
    }

    void addsWhatTheConsoleCanUse()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, status);
        TestDatabase db;
        // A password with a blank and a symbol shows that the line is stored as typed, with only
        // its newline dropped.
        const Run run = addAttendant(db.file(), options, QByteArray("s3 nh@\n"));
        QVERIFY2(run.exitCode == 0, qPrintable(run.errorOutput));
        const auto rows =
            db.rows(QStringLiteral("SELECT EMAIL_ATENDENTE, senha, STATUS FROM WHATS_ATENDENTES"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toString(), QStringLiteral("ana@taruvi.com"));
        QCOMPARE(rows[0][1].toString(), QStringLiteral("s3 nh@"));
        QCOMPARE(rows[0][2].toString(), status);
    }
};

// A GUI-less main is enough here because the tool runs as a separate process.
QTEST_GUILESS_MAIN(TestAdminTool)
#include "tst_admintool.moc"
