// A console's connection to SQL Server heals: a server that goes away and comes back, a connection
// left idle, a value the columns cannot hold, a statement the server refuses. SQL Server cannot run
// here; the TDS test server (tests/support/tds_server.py) stands in for it, reached through the
// production path QODBC -> unixODBC -> FreeTDS, with knobs to drop, refuse and stall connections.
#include "app/common/ErrorReport.h"
#include "app/common/Errors.h"
#include "app/data/Connection.h"
#include "app/data/GridQuery.h"
#include "app/uDM.h"
#include "support/ConsoleTexts.h"
#include "support/TdsServer.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QSqlError>
#include <QTest>

#include <memory>

class TestHeal : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TdsServer> m_server;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<ModalWatcher> m_watcher; // answers the error reports' boxes
    qint64 m_ana = 0;
    QStringList m_reports;

    void startConsole(DatabaseSettings settings)
    {
        m_dm = std::make_unique<TDM>(settings);
        DM = m_dm.get();
        m_dm->DataModuleCreate();
    }
    int logRows(const QString& status) const
    {
        return m_db
            ->scalar(
                QStringLiteral("SELECT COUNT(*) FROM WHATS_LOG WHERE IDATENDENTE = ? AND trim(STATUS) = ?"),
                {m_ana, status})
            .toInt();
    }
    int allLogRows() const { return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WHATS_LOG")).toInt(); }
    QString statusOfAna() const { return m_db->statusOf(m_ana); }
    // Statements the server received whose text contains `part`.
    int received(const QString& part) const
    {
        int n = 0;
        for (const QString& text : m_server->statements())
            n += text.contains(part, Qt::CaseInsensitive) ? 1 : 0;
        return n;
    }
    void checkReport(const QString& report) const
    {
        QVERIFY2(report.startsWith(ConnectionLostText), qPrintable(report));
        QVERIFY2(report.count(u'\n') >= 1, qPrintable(report)); // the driver's own text follows
        QVERIFY2(!report.contains(m_server->settings().password), qPrintable(report));
    }

private slots:
    void init()
    {
        m_reports.clear();
        m_watcher = std::make_unique<ModalWatcher>();
        setErrorReportObserver([this](const QString& text) { m_reports << text; });
        m_db = std::make_unique<TestDatabase>();
        m_ana = m_db->addAttendant(QStringLiteral("Ana Souza"), QStringLiteral("ana@taruvi.com"),
                                   QStringLiteral("Segredo1"), QStringLiteral("A"));
        m_server = std::make_unique<TdsServer>();
        QVERIFY(m_server->start(m_db->file()));
    }

    void cleanup()
    {
        m_dm.reset();
        m_server.reset();
        m_db.reset();
        m_watcher.reset();
        setErrorReportObserver({});
    }

    // Signed in, the server goes away and comes back; the log-out writes one "OFF", without a
    // restart, whatever the console tried while the server was gone.
    void lostServerHealsBeforeTheLogOut_data()
    {
        QTest::addColumn<QString>("outage"); // control lines, run in order
        QTest::addColumn<bool>("actWhileGone");
        QTest::addColumn<int>("idleCheckMs");       // negative: never
        QTest::addColumn<bool>("connectionString"); // driver=ODBC with a whole connection string
        QTest::newRow("connections dropped") << "drop" << false << -1 << false;
        QTest::newRow("server gone and back, nothing tried") << "leave|return" << false << -1 << false;
        QTest::newRow("server gone and back, sign-in tried meanwhile")
            << "leave|*|return" << true << -1 << false;
        QTest::newRow("dropped, found by the idle check") << "drop" << false << 0 << false;
        QTest::newRow("ODBC connection string, gone and back") << "leave|*|return" << true << -1 << true;
    }

    void lostServerHealsBeforeTheLogOut()
    {
        QFETCH(QString, outage);
        QFETCH(bool, actWhileGone);
        QFETCH(int, idleCheckMs);
        QFETCH(bool, connectionString);
        DatabaseSettings settings = m_server->settings();
        if (connectionString) {
            settings.connectionString = m_server->odbcConnectionString();
            settings.kind = DatabaseSettings::Kind::Odbc;
        }
        startConsole(settings);
        m_dm->Conn->setIdleCheckInterval(-1);
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1")));
        QCOMPARE(statusOfAna(), QStringLiteral("ON"));
        m_dm->Conn->setIdleCheckInterval(idleCheckMs);

        for (const QString& step : outage.split(u'|')) {
            if (step == QLatin1String("*")) {
                // What the attendant tries while the server is gone fails with a readable report.
                QVERIFY(!guarded(
                    [&] { m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("x")); }));
                QCOMPARE(m_reports.size(), 1);
                checkReport(m_reports.first());
                QVERIFY(!m_dm->Conn->Connected());
                continue;
            }
            QCOMPARE(m_server->command(step), QStringLiteral("ok"));
        }
        if (!actWhileGone)
            QVERIFY(m_reports.isEmpty());
        m_server->clearLog();

        // "Deslogar": the session's "OFF", once.
        m_dm->FStatusUser = QStringLiteral("OFF");
        QVERIFY(guarded([&] { m_dm->GravarLog(QString(), QString()); }));
        QCOMPARE(m_reports.size(), actWhileGone ? 1 : 0);
        QCOMPARE(logRows(QStringLiteral("ON")), 1);
        QCOMPARE(logRows(QStringLiteral("OFF")), 1);
        QCOMPARE(allLogRows(), 2);
        QCOMPARE(statusOfAna(), QStringLiteral("OFF"));
        QCOMPARE(received(QStringLiteral("insert into WHATS_LOG")), 1);
        if (idleCheckMs == 0)
            QVERIFY(received(QStringLiteral("SELECT 1")) >= 1);

        // And the next attendant signs in on the healed connection.
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1")));
        QCOMPARE(allLogRows(), 3);
    }

    // A server that does not come back: every action reports it, and none is written twice.
    void serverThatStaysAwayIsReportedEachTime()
    {
        startConsole(m_server->settings());
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1")));
        QCOMPARE(m_server->command(QStringLiteral("leave")), QStringLiteral("ok"));
        m_dm->FStatusUser = QStringLiteral("OFF");
        for (int attempt = 0; attempt < 2; ++attempt)
            QVERIFY(!guarded([&] { m_dm->GravarLog(QString(), QString()); }));
        QCOMPARE(m_reports.size(), 2);
        for (const QString& report : std::as_const(m_reports))
            checkReport(report);
        QCOMPARE(allLogRows(), 1);
        QCOMPARE(statusOfAna(), QStringLiteral("ON"));

        QCOMPARE(m_server->command(QStringLiteral("return")), QStringLiteral("ok"));
        QVERIFY(guarded([&] { m_dm->GravarLog(QString(), QString()); }));
        QCOMPARE(logRows(QStringLiteral("OFF")), 1);
        QCOMPARE(statusOfAna(), QStringLiteral("OFF"));
    }

    // A write the server never answers: the console cannot know whether it was done, says so, and
    // does not send it again; the next action works once the server answers again.
    void writeWithUnknownOutcomeIsReportedNotRepeated()
    {
        DatabaseSettings settings = m_server->settings();
        settings.loginTimeoutSeconds = 2; // also how long FreeTDS waits for an answer
        startConsole(settings);
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1")));
        Query* user = m_dm->User;
        postAttendantEdit(*user, m_ana, QStringLiteral("SETOR"), QStringLiteral("Vendas"));
        m_server->clearLog();
        QCOMPARE(m_server->command(QStringLiteral("stall on")), QStringLiteral("ok"));
        try {
            user->ApplyUpdates(-1);
            QFAIL("no error raised");
        } catch (const DbConnectionError& error) {
            QVERIFY2(error.message().startsWith(ConnectionLostText), qPrintable(error.message()));
            QVERIFY2(error.message().contains(QStringLiteral("pode ou não ter sido concluída")),
                     qPrintable(error.message()));
        }
        QVERIFY(!m_dm->Conn->Connected());
        QVERIFY(user->UpdatesPending()); // still the attendant's to confirm or drop
        // The stalled server may still run what it had read: the outcome really is unknown.
        QCOMPARE(m_server->command(QStringLiteral("stall off")), QStringLiteral("ok"));

        // Nothing repeats it behind the attendant's back: the next action is a new one.
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1")));
        user->Close();
        m_dm->FStatusUser = QStringLiteral("OFF");
        m_dm->GravarLog(QString(), QString());
        QVERIFY(received(QStringLiteral("UPDATE WHATS_ATENDENTES SET SETOR")) <= 1);
        QCOMPARE(statusOfAna(), QStringLiteral("OFF"));
    }

    // Text the single-byte columns cannot hold never reaches the driver (where it fails the
    // statement and leaves the connection unusable): at sign-in it matches nobody, in the edit buffer
    // it is refused naming the field; the same connection goes on working.
    void refusedTextKeepsTheConnection()
    {
        startConsole(m_server->settings());
        QVERIFY(!m_dm->LogarUsuario(QStringLiteral("łukasz@taruvi.local"), QStringLiteral("Segredo1")));
        QVERIFY(m_reports.isEmpty());
        QCOMPARE(received(QStringLiteral("łukasz")), 0);
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1")));
        QCOMPARE(allLogRows(), 1);

        Query* user = m_dm->User;
        postAttendantEdit(*user, m_ana, QStringLiteral("NOME"), QStringLiteral("Łucja Żak"));
        try {
            user->ApplyUpdates(-1);
            QFAIL("no error raised");
        } catch (const DbError& error) {
            QVERIFY2(error.message().contains(QStringLiteral("NOME")), qPrintable(error.message()));
        }
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT NOME FROM WHATS_ATENDENTES WHERE id = ?"), {m_ana})
                     .toString(),
                 QStringLiteral("Ana Souza"));

        // Western text crosses the code page as typed, there and back.
        const QString western = QStringLiteral("Zoë Ação “Œ” – 5 €");
        user->Edit();
        user->FieldByName(QStringLiteral("NOME")).SetAsString(western);
        user->Post();
        QCOMPARE(user->ApplyUpdates(-1), 1);
        user->CommitUpdates();
        user->Close();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT NOME FROM WHATS_ATENDENTES WHERE id = ?"), {m_ana})
                     .toString(),
                 western);
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1")));
        QCOMPARE(m_dm->FNomeUser, western);
    }

    // A statement the server refuses leaves the connection usable for the next one.
    void refusedStatementLeavesTheConnectionUsable()
    {
        startConsole(m_server->settings());
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1")));
        Query* user = m_dm->User;
        postAttendantEdit(*user, m_ana, QStringLiteral("NOME"), QString(151, u'a')); // longer than the column
        QVERIFY_THROWS_EXCEPTION(DbError, user->ApplyUpdates(-1));
        user->Edit();
        user->FieldByName(QStringLiteral("NOME")).SetAsString(QStringLiteral("Ana S."));
        user->Post();
        QCOMPARE(user->ApplyUpdates(-1), 1);
        user->CommitUpdates();
        user->Close();
        m_dm->FStatusUser = QStringLiteral("OFF");
        m_dm->GravarLog(QString(), QString());
        QCOMPARE(statusOfAna(), QStringLiteral("OFF"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT NOME FROM WHATS_ATENDENTES WHERE id = ?"), {m_ana})
                     .toString(),
                 QStringLiteral("Ana S."));
    }

    // The session record reads the newest log row as one row, not the attendant's whole history.
    void newestLogRowIsReadAsOneRow()
    {
        startConsole(m_server->settings());
        QVERIFY(m_dm->Conn->firstRowStatement(QStringLiteral("ID"), QStringLiteral("from WHATS_LOG"))
                    .startsWith(QStringLiteral("select top 1 ID ")));
        for (int i = 0; i < 3; ++i)
            QVERIFY(m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1")));
        Query newest(m_dm->Conn, QStringLiteral("Newest"));
        newest.SQL() << m_dm->Conn->firstRowStatement(
            QStringLiteral("ID, STATUS"),
            QStringLiteral("from WHATS_LOG where IDATENDENTE = :id\norder by HORA desc, ID desc"));
        newest.ParamByName(QStringLiteral("id")).SetAsInteger(int(m_ana));
        newest.Open();
        QCOMPARE(newest.Fields().size(), std::size_t(2));
        QCOMPARE(newest.FieldByName(QStringLiteral("ID")).AsInteger(),
                 m_db->scalar(QStringLiteral("SELECT MAX(ID) FROM WHATS_LOG")).toInt());
        newest.Close();
    }

    // encrypt=require towards a server without TLS: a clear error, no connection, no password.
    void requiredEncryptionAgainstAServerWithoutIt()
    {
        QCOMPARE(m_server->command(QStringLiteral("encryption not-supported")), QStringLiteral("ok"));
        DatabaseSettings settings = m_server->settings();
        settings.encryption = DatabaseSettings::Encryption::Require;
        startConsole(settings);
        QCOMPARE(m_reports.size(), 1);
        checkReport(m_reports.first());
        QVERIFY2(m_reports.first().contains(QStringLiteral("encrypt=require")),
                 qPrintable(m_reports.first()));
        QVERIFY(!m_dm->Conn->Connected());
        QVERIFY(!guarded(
            [&] { m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1")); }));
        QCOMPARE(allLogRows(), 0);

        // encrypt=request takes the server as it is.
        settings.encryption = DatabaseSettings::Encryption::Request;
        m_dm.reset();
        startConsole(settings);
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1")));
    }

    // Which driver errors close the connection: the ones that leave it unusable, not the ones a
    // statement brings on itself.
    void connectionFailuresAreTold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("states");
        QTest::addColumn<bool>("sqlite");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("lost");
        QTest::newRow("link failure state") << "[FreeTDS][SQL Server]Communication link failure"
                                            << "08S01" << false << "0" << true;
        QTest::newRow("write failed") << "[FreeTDS][SQL Server]Write to the server failed"
                                      << "08S01" << false << "20006" << true;
        QTest::newRow("time-out") << "[FreeTDS][SQL Server]Timeout expired"
                                  << "HYT00" << false << "0" << true;
        QTest::newRow("time-out, ODBC 2 state") << "[FreeTDS][SQL Server]Timeout expired"
                                                << "S1T00" << false << "0" << true;
        QTest::newRow("invalid cursor state") << "[FreeTDS][SQL Server]Invalid cursor state"
                                              << "24000" << false << "0" << true;
        QTest::newRow("no state, driver text")
            << "QODBC: Unable to execute statement Communication link failure"
            << "" << false << "" << true;
        QTest::newRow("constraint") << "[FreeTDS][SQL Server]The INSERT statement conflicted with the CHECK "
                                       "constraint"
                                    << "23000" << false << "547" << false;
        QTest::newRow("syntax") << "[FreeTDS][SQL Server]Incorrect syntax near 'LIMIT'."
                                << "42000" << false << "102" << false;
        QTest::newRow("server error number like an SQLite code") << "[FreeTDS][SQL Server]error 266"
                                                                 << "25000" << false << "266" << false;
        QTest::newRow("SQLite disk I/O") << "disk I/O error"
                                         << "" << true << "10" << true;
        QTest::newRow("SQLite not a database") << "file is not a database"
                                               << "" << true << "26" << true;
        QTest::newRow("SQLite busy") << "database is locked"
                                     << "" << true << "5" << false;
        QTest::newRow("SQLite constraint") << "CHECK constraint failed"
                                           << "" << true << "19" << false;
    }

    void connectionFailuresAreTold()
    {
        QFETCH(QString, text);
        QFETCH(QString, states);
        QFETCH(bool, sqlite);
        QFETCH(QString, code);
        QFETCH(bool, lost);
        const QSqlError error(QStringLiteral("Unable to execute statement"), text, QSqlError::StatementError,
                              code);
        QCOMPARE(Connection::isConnectionFailure(error, states, sqlite), lost);
    }
};

QTEST_MAIN(TestHeal)
#include "tst_heal.moc"
