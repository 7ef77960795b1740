// The data module over the console's production path to SQL Server: QODBC -> unixODBC -> FreeTDS
// (TDS 7.4). SQL Server cannot run here; the TDS test server (tests/support/tds_server.py) stands in
// for it, answering as SQL Server does from an SQLite file made from the project's schema, and
// logging every statement it receives.
#include "app/common/Errors.h"
#include "app/data/GridQuery.h"
#include "app/session/SessionRecovery.h"
#include "app/uDM.h"
#include "support/TdsServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The logged calls of one stored procedure, oldest first.
QList<QJsonObject> callsOf(const TdsServer& server, const QString& procedure)
{
    // Collects matches by walking the whole log in order, so the list keeps the server's order of
    // receipt and is empty when the procedure was never called.
    QList<QJsonObject> calls;
    for (const QJsonObject& entry : server.log()) {
        if (entry.value(QStringLiteral("proc")).toString() == procedure)
            calls << entry;
    }
    return calls;
}

// Runs the action and returns the message of a DbError it throws. An empty result means nothing
// was thrown, and the tests below read it as success. Exceptions of other types are not caught and
// reach the test.
QString dbErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const DbError& e) {
        return e.message();
    }
    return QString();
}

} // namespace

// Each test function gets a fresh SQLite file, TDS server and data module from init(), so no test
// sees another's rows or server mode. Teardown in cleanup() runs in the reverse order of creation.
class TestSqlServer : public QObject
{
    Q_OBJECT

private:
    // The SQLite file the TDS server answers from; tests read and write it directly to set up rows
    // and check what reached it.
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TdsServer> m_server;
    // The data module under test, connected through the server's settings.
    std::unique_ptr<TDM> m_dm;
    // Key of the attendant added in init(); zero until init() runs.
    qint64 m_dora = 0;

private slots:
    // Runs once before all test functions, so a missing ODBC driver stops the run before any
    // server is started.
    void initTestCase() { verifyOdbcDriver(); }

    // Runs before every test function and every data row.
    void init()
    {
        m_db = std::make_unique<TestDatabase>();
        // Added with four arguments, the attendant starts with status "OFF", as the failed sign-in
        // rows of signIn() confirm.
        m_dora = m_db->addAttendant(QStringLiteral("Dora Lima"), QStringLiteral("dora@taruvi.com"),
                                    QStringLiteral("s3nh@"), QStringLiteral("A"));
        m_server = std::make_unique<TdsServer>();
        // The attendant row is written before the server starts on the file, so the server serves
        // it from its first statement.
        QVERIFY2(m_server->start(m_db->file()), qPrintable(m_server->errorString()));
        m_dm = std::make_unique<TDM>(m_server->settings());
        verifyDataModuleStarts(*m_dm);
    }

    void cleanup()
    {
        // Destroyed in reverse order of creation: the data module's connection goes before the
        // server it talks to, and the server before the file it serves.
        m_dm.reset();
        m_server.reset();
        m_db.reset();
    }

    void signIn_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("right") << "dora@taruvi.com"
                               << "s3nh@" << true;
        // The server's case-insensitive collation compares the e-mail; the password keeps its case.
        QTest::newRow("e-mail in other letter case") << "DORA@Taruvi.com"
                                                     << "s3nh@" << true;
        // The case of the e-mail is ignored, but the password's is not. This row fails only
        // because of the password's case.
        QTest::newRow("password in other letter case") << "dora@taruvi.com"
                                                       << "S3NH@" << false;
        QTest::newRow("unknown e-mail") << "ana@taruvi.com"
                                        << "s3nh@" << false;
        // Empty texts are still sent as bound values and match nobody.
        QTest::newRow("empty") << ""
                               << "" << false;
        QTest::newRow("text that would change the statement") << "dora@taruvi.com"
                                                              << "' OR '1'='1" << false;
        // Fails because the accented text is not the stored e-mail or password, not because of a
        // conversion error.
        QTest::newRow("accented Latin-1 text") << "dóra@taruvi.com"
                                               << "sênha" << false;
    }

    void signIn()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, signedIn);
        // The sign-in's result must match the row's expectation. The later checks then show what a
        // success or a failure left behind.
        QCOMPARE(m_dm->LogarUsuario(email, password), signedIn);
        if (signedIn) {
            // On success the session fields come from the stored row. The key is stored as text,
            // so it is compared with the number turned into a string.
            QCOMPARE(m_dm->FIDUser, QString::number(m_dora));
            QCOMPARE(m_dm->FNomeUser, QStringLiteral("Dora Lima"));
            QCOMPARE(m_dm->FEmailUser, QStringLiteral("dora@taruvi.com")); // as stored, not as typed
            QCOMPARE(m_dm->FTipoUser, QStringLiteral("A"));
            QCOMPARE(m_dm->FStatusUser, QStringLiteral("ON"));
            // The log's STATUS is CHAR(10): filled up with blanks.
            QCOMPARE(m_db->logOf(m_dora), (QList<QStringList>{{QStringLiteral("ON        "), QString()}}));
            // A sign-in turns the row's status ON as well as writing the log row.
            QCOMPARE(m_db->statusOf(m_dora), QStringLiteral("ON"));
        } else {
            // A failed sign-in must leave no session, no log row and the status unchanged at
            // "OFF".
            QVERIFY(m_dm->FIDUser.isEmpty());
            QVERIFY(m_db->logOf(m_dora).isEmpty());
            QCOMPARE(m_db->statusOf(m_dora), QStringLiteral("OFF"));
        }
        // The statement reached the server with the typed texts as bound values, never in its text.
        const QList<QJsonObject> calls = callsOf(*m_server, QStringLiteral("sp_prepexec"));
        // The first sp_prepexec is the sign-in's select, since init() issued none through this
        // server that this test checks for.
        QVERIFY(!calls.isEmpty());
        const QJsonObject query = calls.first();
        QCOMPARE(query.value(QStringLiteral("sql")).toString(),
                 QStringLiteral(" Select *  from   WHATS_ATENDENTES  \n where EMAIL_ATENDENTE= @P1   \n"
                                " and Senha =@P2 "));
        // sp_prepexec's arguments are handle, parameter definitions and statement text, then the
        // values. Index 3 is therefore @P1, the e-mail, and index 4 is @P2, the password.
        const QJsonArray params = query.value(QStringLiteral("params")).toArray();
        QCOMPARE(params.at(3).toString(), email);
        QCOMPARE(params.at(4).toString(), password);
        // The e-mail is bound as varchar, not nvarchar.
        QCOMPARE(query.value(QStringLiteral("types")).toArray().at(3).toString(), QStringLiteral("varchar"));
    }

    // Sign-in, log-out and sign-in again: one "ON", one "OFF", one "ON", the status following.
    void signInAndOut()
    {
        // The first sign-in writes the first "ON" row.
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("dora@taruvi.com"), QStringLiteral("s3nh@")));
        // GravarLog with empty arguments writes FStatusUser for the signed-in attendant. Setting
        // it to "OFF" first turns the call into the log-out.
        m_dm->FStatusUser = QStringLiteral("OFF");
        m_dm->GravarLog(QString(), QString());
        QCOMPARE(m_db->statusOf(m_dora), QStringLiteral("OFF"));
        // Signing in again must write a new "ON" row rather than reuse the first one.
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("dora@taruvi.com"), QStringLiteral("s3nh@")));
        QCOMPARE(m_db->logOf(m_dora), (QList<QStringList>{{QStringLiteral("ON        "), QString()},
                                                          {QStringLiteral("OFF       "), QString()},
                                                          {QStringLiteral("ON        "), QString()}}));
        QCOMPARE(m_db->statusOf(m_dora), QStringLiteral("ON"));
        // The time written is the workstation's, to the millisecond.
        const QDateTime written =
            QDateTime::fromString(m_db->scalar(QStringLiteral("select max(HORA) from WHATS_LOG")).toString(),
                                  QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        // The format demands three millisecond digits, so a time stored without them fails to
        // parse and fails here.
        QVERIFY(written.isValid());
        // A 120-second margin lets a slow run pass and still catches a time taken from a different
        // clock or zone.
        QVERIFY(qAbs(written.secsTo(QDateTime::currentDateTime())) < 120);
    }

    // An administrator's switch of another attendant ("Trocar Status" in the data module's terms).
    void switchOfAnotherAttendant()
    {
        // This attendant is added with status "ON", so the switch must turn it "OFF".
        const qint64 eva = m_db->addAttendant(QStringLiteral("Eva"), QStringLiteral("eva@taruvi.com"),
                                              QStringLiteral("x"), QStringLiteral("U"), QStringLiteral("ON"));
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("dora@taruvi.com"), QStringLiteral("s3nh@")));
        // The remark is set only around the one call and cleared right after. Otherwise the next
        // log row written by this module would carry it too.
        m_dm->FObsUser = QStringLiteral(" Alterado por ") + m_dm->FEmailUser;
        // Passed "ON", TrocarStatus returns the opposite status, "OFF". GravarLog writes it for
        // the other attendant's key instead of the signed-in one's.
        m_dm->GravarLog(QString::number(eva), m_dm->TrocarStatus(QStringLiteral("ON")));
        m_dm->FObsUser.clear();
        QCOMPARE(m_db->logOf(eva), (QList<QStringList>{{QStringLiteral("OFF       "),
                                                        QStringLiteral(" Alterado por dora@taruvi.com")}}));
        QCOMPARE(m_db->statusOf(eva), QStringLiteral("OFF"));
        // The switch must not touch the administrator's own session field or status row.
        QCOMPARE(m_dm->FStatusUser, QStringLiteral("ON"));
        QCOMPARE(m_db->statusOf(m_dora), QStringLiteral("ON"));
    }

    // The edit buffer `User` reads the row with SQL Server's column types and writes one change back.
    void editBuffer()
    {
        // The row is set directly in the file, with a millisecond time and a sector, so the read
        // can be checked against known values.
        m_db->exec(QStringLiteral("update WHATS_ATENDENTES set HORA_INICIAL = '2024-03-01 08:30:15.250', "
                                  "SETOR = 'Suporte' where id = ?"),
                   {m_dora});
        // The key parameter is set before Open, which reads the single row with that id.
        m_dm->User->ParamByName(QStringLiteral("ID")).SetAsInteger(int(m_dora));
        m_dm->User->Open();
        QCOMPARE(m_dm->UserNOME->AsString(), QStringLiteral("Dora Lima"));
        QCOMPARE(m_dm->Userid->AsString(), QString::number(m_dora));
        QCOMPARE(m_dm->UserSETOR->AsString(), QStringLiteral("Suporte"));
        // The time must come back to the millisecond: 250 ms here.
        QCOMPARE(m_dm->UserHORA_INICIAL->AsDateTime(), QDateTime(QDate(2024, 3, 1), QTime(8, 30, 15, 250)));
        // HORA_FINAL was never set, so it must read as null rather than as an empty or zero time.
        QVERIFY(m_dm->UserHORA_FINAL->IsNull());
        m_dm->User->Edit();
        m_dm->UserNOME->SetAsString(QStringLiteral("DORA LIMA SOUZA"));
        m_dm->Usersenha->SetAsString(QStringLiteral("Nova"));
        m_dm->User->Post();
        // Post only updates the buffer. ApplyUpdates sends the change to the server and
        // CommitUpdates clears the pending change. The row is read back only after both.
        m_dm->User->ApplyUpdates(-1);
        m_dm->User->CommitUpdates();
        m_dm->User->Close();
        const auto row = m_db->rows(
            QStringLiteral("select NOME, senha, SETOR, HORA_INICIAL from WHATS_ATENDENTES where id = ?"),
            {m_dora});
        QCOMPARE(row.at(0).at(0).toString(), QStringLiteral("DORA LIMA SOUZA"));
        QCOMPARE(row.at(0).at(1).toString(), QStringLiteral("Nova"));
        // SETOR was not edited and must keep the value set above.
        QCOMPARE(row.at(0).at(2).toString(), QStringLiteral("Suporte"));
        QCOMPARE(row.at(0).at(3).toString(), QStringLiteral("2024-03-01 08:30:15.250"));
        // Only the changed columns are written, the row found by its key.
        bool written = false;
        // The statement text must name only NOME and senha, the two edited columns, and find the
        // row by id. Any statement sent during the test may match.
        for (const QString& text : m_server->statements())
            written = written ||
                      text.startsWith(QStringLiteral("UPDATE WHATS_ATENDENTES SET NOME = @P1, senha = @P2 "
                                                     "WHERE id = @P3"));
        QVERIFY2(written, qPrintable(m_server->statements().join(u'\n')));
    }

    // A window of the history reads as SQL Server reads it (OFFSET ... FETCH), every row once.
    void historyWindows()
    {
        // Writes 700 rows for the attendant, one minute apart from 2024-01-01, with OBS "n1" to
        // "n700". Even i gives "ON", odd i gives "OFF".
        m_db->exec(
            QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 700) "
                           "insert into WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) "
                           "select ?, strftime('%Y-%m-%d %H:%M:%f', '2024-01-01', '+' || i || ' minutes'), "
                           "case when i % 2 = 0 then 'ON' else 'OFF' end, 'n' || i from n"),
            {m_dora});
        // A grid query reads its result in windows of GridQuery::WindowRows rows, not all at once.
        GridQuery log(m_dm->Conn, QStringLiteral("SqlLog"));
        log.SQL() << QStringLiteral("Select ") << QStringLiteral("hora DATA,")
                  << QStringLiteral("status STATUS,") << QStringLiteral("OBS OBSERVAÇÃO")
                  << QStringLiteral("from WHATS_log") << QStringLiteral("where idatendente = :id")
                  << QStringLiteral("order by hora desc");
        log.ParamByName(QStringLiteral("ID")).SetAsString(QString::number(m_dora));
        // Open reads only the first window, so the model holds exactly WindowRows rows before
        // fetchMore is called.
        log.Open();
        QCOMPARE(log.model()->rowCount(), GridQuery::WindowRows);
        while (log.model()->canFetchMore({}))
            log.model()->fetchMore({});
        // After every window is fetched, each of the 700 rows is present exactly once, with none
        // repeated or skipped at window edges.
        QCOMPARE(log.model()->rowCount(), 700);
        // The accented alias must reach the header unchanged.
        QCOMPARE(log.model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("OBSERVAÇÃO"));
        for (int r = 0; r < 700; ++r) {
            // Newest first: row 0 holds "n700", row 1 "n699" and row 699 "n1". A window read twice
            // or skipped would break the sequence.
            QCOMPARE(log.model()->index(r, 2).data().toString(), QStringLiteral("n%1").arg(700 - r));
            QCOMPARE(log.model()->index(r, 1).data().toString().size(), 10); // CHAR(10), blank-filled
        }
        int windows = 0;
        for (const QString& text : m_server->statements())
            windows +=
                text.endsWith(QStringLiteral("order by hora desc\nOFFSET @P2 ROWS FETCH NEXT @P3 ROWS ONLY"));
        // The count depends on GridQuery::WindowRows and the 700 rows. Changing that constant
        // changes how many window statements are expected.
        QCOMPARE(windows, 3);
    }

    // SQL Server's own forms of a statement read what they read there.
    void sqlServerForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QStringList>("expected");
        // Orders the three rows written by the test function newest first. The two 10:00 rows are
        // ordered by ID descending, which gives c, b, a.
        const QString newest =
            QStringLiteral("from WHATS_LOG where IDATENDENTE = :id order by HORA desc, ID desc");
        QTest::newRow("TOP 1") << QStringLiteral("select top 1 OBS ") + newest << QVariantList{}
                               << QStringList{QStringLiteral("c")};
        // The row count is a bound parameter, 2 here, so the first two rows c and b come back.
        QTest::newRow("TOP (parameter)") << QStringLiteral("select top (:n) OBS ") + newest << QVariantList{2}
                                         << QStringList{QStringLiteral("c"), QStringLiteral("b")};
        QTest::newRow("OFFSET ... FETCH") << QStringLiteral("select OBS ") + newest +
                                                 QStringLiteral(" offset 1 rows fetch next 1 rows only")
                                          << QVariantList{} << QStringList{QStringLiteral("b")};
        // The key is (10:00, ID 2). With b holding ID 2, rows older than 10:00 (a) qualify, and
        // rows at 10:00 with a lower ID qualify (none). Only "a" is expected.
        QTest::newRow("keyset: rows after a key")
            << QStringLiteral(
                   "select OBS from WHATS_LOG where IDATENDENTE = :id and (HORA < :hora or (HORA = :hora2 "
                   "and ID < :lastid)) order by HORA desc, ID desc")
            << QVariantList{QStringLiteral("2024-01-01 10:00:00.000"),
                            QStringLiteral("2024-01-01 10:00:00.000"), 2}
            << QStringList{QStringLiteral("a")};
        // Checks that an N'...' literal and the dbo. prefix are accepted; the literal matches the
        // row "b".
        QTest::newRow("unicode literal and dbo schema")
            << QStringLiteral("select OBS from dbo.WHATS_LOG where IDATENDENTE = :id and OBS = N'b'")
            << QVariantList{} << QStringList{QStringLiteral("b")};
    }

    void sqlServerForms()
    {
        QFETCH(QString, text);
        QFETCH(QVariantList, values);
        QFETCH(QStringList, expected);
        const QString insert =
            QStringLiteral("insert into WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) values (?, ?, 'ON', ?)");
        // Rows a, b and c are inserted in that order. b and c share 10:00, so ID alone decides
        // their order.
        m_db->exec(insert, {m_dora, QStringLiteral("2024-01-01 09:00:00.000"), QStringLiteral("a")});
        m_db->exec(insert, {m_dora, QStringLiteral("2024-01-01 10:00:00.000"), QStringLiteral("b")});
        m_db->exec(insert, {m_dora, QStringLiteral("2024-01-01 10:00:00.000"), QStringLiteral("c")});
        Query q(m_dm->Conn, QStringLiteral("Sql"));
        q.SQL() << text;
        // Every form uses :id, so it is always bound before the row's own values.
        q.ParamByName(QStringLiteral("id")).SetAsInteger(int(m_dora));
        const QStringList names{QStringLiteral("n"), QStringLiteral("hora"), QStringLiteral("hora2"),
                                QStringLiteral("lastid")};
        int next = 0;
        // Each value is bound to the next name in the list that the text uses. Names the text
        // lacks are skipped. In the keyset row, "n" is skipped and the values go to hora, hora2
        // and lastid.
        for (const QVariant& value : values) {
            while (!text.contains(u':' + names.at(next)))
                ++next;
            q.ParamByName(names.at(next++)).SetValue(value);
        }
        // Every row of the result, through the connection's own statements.
        PreparedStatement statement = m_dm->Conn->prepared(q.positionalText());
        statement.exec(q.boundValues());
        QStringList read;
        while (statement.next())
            read << statement.value(0).toString();
        QCOMPARE(read, expected);
    }

    // What SQL Server refuses is refused, with its message; the connection goes on working.
    void refusedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("LIMIT") << "select id from WHATS_ATENDENTES limit 1"
                               << "Incorrect syntax near 'limit'";
        QTest::newRow("PRAGMA") << "PRAGMA journal_mode=WAL"
                                << "Incorrect syntax near 'PRAGMA'";
        QTest::newRow("|| operator") << "select NOME || 'x' from WHATS_ATENDENTES"
                                     << "Incorrect syntax near '|'";
        QTest::newRow("double-quoted text is a name")
            << "select id from WHATS_ATENDENTES where NOME = \"Dora Lima\""
            << "Invalid column name 'Dora Lima'";
        QTest::newRow("unknown table") << "select * from WHATS_NADA"
                                       << "Invalid object name 'WHATS_NADA'";
    }

    void refusedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        Query q(m_dm->Conn, QStringLiteral("Sql"));
        q.SQL() << text;
        // A statement the server accepts returns an empty error, which contains no non-empty
        // message and so fails the check.
        const QString error = dbErrorOf([&] { q.Open(); });
        QVERIFY2(error.contains(message), qPrintable(error));
        // After the refusal the same connection must still sign in.
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("dora@taruvi.com"), QStringLiteral("s3nh@")));
    }

    // A value the server refuses (longer than its column) fails that statement with SQL Server's
    // error; nothing is written and the next action works.
    void refusedValue()
    {
        m_dm->User->ParamByName(QStringLiteral("ID")).SetAsInteger(int(m_dora));
        m_dm->User->Open();
        // The edit buffer is left open in Edit during the failing update. The check after Cancel
        // shows the failure did not disturb it.
        m_dm->User->Edit();
        // The field limits what is typed into the dialogs; the server refuses what gets past it.
        Query update(m_dm->Conn, QStringLiteral("Sql"));
        update.SQL() << QStringLiteral("update WHATS_ATENDENTES set SETOR = :SETOR where ID = :ID");
        update.ParamByName(QStringLiteral("SETOR")).SetAsString(QString(51, u'x'));
        update.ParamByName(QStringLiteral("ID")).SetAsInteger(int(m_dora));
        // The statement must fail with the server's truncation error rather than store a cut
        // value.
        const QString error = dbErrorOf([&] { update.ExecSQL(); });
        QVERIFY2(error.contains(QStringLiteral("String or binary data would be truncated")),
                 qPrintable(error));
        m_dm->User->Cancel();
        m_dm->User->Close();
        // No where clause is needed because the file holds only the one attendant from init(); its
        // SETOR is still null.
        QVERIFY(m_db->scalar(QStringLiteral("select SETOR from WHATS_ATENDENTES")).isNull());
        // The connection must still serve a sign-in after the refused statement.
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("dora@taruvi.com"), QStringLiteral("s3nh@")));
    }

    // The SQL login is checked: a wrong one gets SQL Server's message, never the password.
    void wrongSqlLogin_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << "quimbelo"
                                        << "errada12"
                                        << "db_Taruvi"
                                        << "Login failed for user 'quimbelo'";
        QTest::newRow("unknown login") << "outro"
                                       << "segredo1"
                                       << "db_Taruvi"
                                       << "Login failed for user 'outro'";
        // The login is right here, but the database name is not.
        QTest::newRow("unknown database") << "quimbelo"
                                          << "segredo1"
                                          << "db_Outro"
                                          << "Cannot open database \"db_Outro\"";
    }

    void wrongSqlLogin()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, database);
        QFETCH(QString, message);
        DatabaseSettings s = m_server->settings();
        s.userName = user;
        s.password = password;
        s.database = database;
        // A second data module built from changed settings. Its failure leaves the test's own
        // module untouched.
        TDM other(s);
        const QString error = dbErrorOf([&] { other.Conn->Open(); });
        QVERIFY2(error.contains(message), qPrintable(error));
        // The error text must not echo the password that was tried.
        QVERIFY(!error.contains(password));
        QVERIFY(!other.Conn->Connected());
    }

    // A server without a certificate offers no TLS: a client that requires encryption fails at once
    // with a clear message instead of sending anything in clear.
    void encryptionRequiredIsRefused()
    {
        // Puts the server in a mode where it offers no encryption. It answers "ok" when it accepts
        // the command.
        QCOMPARE(m_server->command(QStringLiteral("encryption not-supported")), QStringLiteral("ok"));
        DatabaseSettings s;
        s.kind = DatabaseSettings::Kind::Odbc;
        s.connectionString = m_server->odbcConnectionString();
        // The timeout bounds how long Open may wait if the client does not refuse at once.
        s.loginTimeoutSeconds = 5;
        Connection connection(s, QStringLiteral("tls"));
        const QString error = dbErrorOf([&] { connection.Open(); });
        QVERIFY2(!error.isEmpty(), "a connection that requires encryption was opened without it");
        QVERIFY(!connection.Connected());
        // Takes the text between "PWD=" and the next ';' in the connection string. It checks that
        // this password does not appear in the error.
        QVERIFY(!error.contains(s.connectionString.section(QStringLiteral("PWD="), 1).section(u';', 0, 0)));
        bool loggedIn = false;
        // No login may be logged on a connection past the given number, so nothing was sent after
        // the refusal.
        for (const QJsonObject& entry : m_server->log())
            loggedIn = loggedIn || (entry.value(QStringLiteral("kind")) == QStringLiteral("login") &&
                                    entry.value(QStringLiteral("conn")).toInt() > 51);
        QVERIFY(!loggedIn);
    }

    // A result left unread: the driver cancels it (ATTENTION) and the connection goes on.
    void unreadResultIsCancelled()
    {
        // Writes 5000 rows so the result is far larger than the one row that is read.
        m_db->exec(
            QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                           "insert into WHATS_LOG (IDATENDENTE, HORA, STATUS) "
                           "select ?, '2024-01-01 08:00:00.000', 'ON' from n"),
            {m_dora});
        {
            QSqlQuery query(m_dm->Conn->database());
            // Forward-only, so rows are read as they arrive rather than all loaded at once.
            query.setForwardOnly(true);
            QVERIFY(query.exec(QStringLiteral("select ID, OBS from WHATS_LOG")));
            QVERIFY(query.next());
            // Abandons the unread rest of the result. The inner scope also destroys the query
            // before the connection is used again.
            query.finish();
        }
        // The sign-in only succeeds if the abandoned result no longer blocks the connection.
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("dora@taruvi.com"), QStringLiteral("s3nh@")));
        int attentions = 0;
        for (const QJsonObject& entry : m_server->log())
            attentions += entry.value(QStringLiteral("kind")).toString() == QLatin1String("attention");
        // At least one cancel request must have reached the server.
        QVERIFY(attentions >= 1);
    }

    // A server that accepts the connection and never answers: opening gives up after the login
    // timeout with an error instead of hanging.
    void stalledServer()
    {
        // From here the server accepts connections and never answers them.
        QCOMPARE(m_server->command(QStringLiteral("stall on")), QStringLiteral("ok"));
        DatabaseSettings s = m_server->settings();
        // A short timeout bounds how long Open waits, so the test ends in seconds.
        s.loginTimeoutSeconds = 2;
        Connection connection(s, QStringLiteral("stalled"));
        const QString error = dbErrorOf([&] { connection.Open(); });
        QVERIFY(!error.isEmpty());
        QVERIFY(!connection.Connected());
        // Stalling is switched off before the test's own module is used. The sign-in then shows
        // the server answers again.
        QCOMPARE(m_server->command(QStringLiteral("stall off")), QStringLiteral("ok"));
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("dora@taruvi.com"), QStringLiteral("s3nh@")));
    }

    // The server goes away while the attendant is signed in and comes back: the log-out then writes
    // its one "OFF" row.
    void serverLeavesAndReturns_data()
    {
        QTest::addColumn<QString>("leave");
        // "drop" closes the open connections while the server stays up. "leave" takes the server
        // away until "return".
        QTest::newRow("connections dropped") << "drop";
        QTest::newRow("server gone and back") << "leave";
    }

    void serverLeavesAndReturns()
    {
        QFETCH(QString, leave);
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("dora@taruvi.com"), QStringLiteral("s3nh@")));
        QCOMPARE(m_server->command(leave), QStringLiteral("ok"));
        if (leave == QLatin1String("leave")) {
            // While it is away, an action fails with an error.
            const QString away = dbErrorOf([&] { m_dm->GravarLog(QString(), QStringLiteral("ON")); });
            QVERIFY(!away.isEmpty());
            QCOMPARE(m_server->command(QStringLiteral("return")), QStringLiteral("ok"));
        }
        m_dm->FStatusUser = QStringLiteral("OFF");
        // After the server returns, the log-out must succeed on the same module without an error,
        // so the module connects again by itself.
        const QString error = dbErrorOf([&] { m_dm->GravarLog(QString(), QString()); });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Exactly one "ON" and one "OFF". The failed write while away left no row.
        QCOMPARE(m_db->logOf(m_dora), (QList<QStringList>{{QStringLiteral("ON        "), QString()},
                                                          {QStringLiteral("OFF       "), QString()}}));
        QCOMPARE(m_db->statusOf(m_dora), QStringLiteral("OFF"));
    }

    // Text the column's code page cannot hold never reaches FreeTDS, which would fail to convert it
    // and leave the connection unusable: such an e-mail matches nobody.
    void textOutsideTheCodePage()
    {
        // The sign-in must return false without throwing. A conversion failure reported as a
        // DbError would show up as a non-empty error.
        const QString error = dbErrorOf([&] {
            QVERIFY(!m_dm->LogarUsuario(QStringLiteral("łukasz@taruvi.local"), QStringLiteral("x")));
        });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // A normal sign-in afterwards shows the connection still works.
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("dora@taruvi.com"), QStringLiteral("s3nh@")));
    }

    // Session recovery after a kill: the console's next start writes the "OFF" row that the killed
    // one could not, through the server.
    void recoveryAfterKill()
    {
        QTemporaryDir program;
        // The console reads its connection from this ini file, written from the server's section.
        const QString ini = program.filePath(QStringLiteral("Quimbelo.ini"));
        {
            QFile file(ini);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(m_server->iniSection().toUtf8());
        }
        QTemporaryDir dataHome;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both runs share the same temporary data directory. The second one sees what the first
        // left there, and neither uses the user's own.
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
        const QString console = QCoreApplication::applicationDirPath() + QStringLiteral("/presence_console");
        QProcess first;
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The first run signs in with the e-mail and password given on the command line.
        first.start(console, {ini, QStringLiteral("dora@taruvi.com"), QStringLiteral("s3nh@")});
        QByteArray seen;
        // Output is gathered until the console prints "ready". A 60-second wait per read keeps a
        // console that never gets there from hanging the test.
        while (!seen.contains("ready")) {
            QVERIFY2(first.waitForReadyRead(60000), seen.constData());
            seen += first.readAllStandardOutput();
        }
        // The sign-in reached the server before the kill.
        QCOMPARE(m_db->statusOf(m_dora), QStringLiteral("ON"));
        // A kill gives the console no chance to write its "OFF" row.
        first.kill();
        QVERIFY(first.waitForFinished(10000));

        QProcess next;
        next.setProcessEnvironment(env);
        next.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Started with only the ini, the console does no sign-in. It must finish on its own with
        // exit code 0.
        next.start(console, {ini});
        QVERIFY(next.waitForFinished(60000));
        QCOMPARE(next.exitCode(), 0);
        // The recovery wrote the missing "OFF" row with the recovery remark, and turned the status
        // "OFF".
        QCOMPARE(m_db->logOf(m_dora), (QList<QStringList>{{QStringLiteral("ON        "), QString()},
                                                          {QStringLiteral("OFF       "), recoveryRemark()}}));
        QCOMPARE(m_db->statusOf(m_dora), QStringLiteral("OFF"));
    }
};

// Creates the application object and runs every private slot as a test.
QTEST_MAIN(TestSqlServer)
#include "tst_sqlserver.moc"
