// No statement outlives its use, and the report that catches one that does: a write started while a
// read of the same connection is still open is reported where it is written, on the embedded file
// and through the TDS test server (which stands in for SQL Server, where any statement beside a
// pending result fails). The second connection is the test database's own, as another console.
#include "app/common/Errors.h"
#include "app/data/Connection.h"
#include "app/data/Query.h"
#include "app/uDM.h"
#include "support/TdsServer.h"
#include "support/TestSupport.h"

#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

const QString ReadText = QStringLiteral("select ID, STATUS from WHATS_LOG order by ID");

} // namespace

class TestOpenStatements : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TdsServer> m_server;
    std::unique_ptr<TDM> m_dm;
    qint64 m_ana = 0;
    qint64 m_bruno = 0;

    // The data module on the embedded file or through the server, Ana signed in; a few log rows, so
    // that a read can stop before its end.
    void open(bool server)
    {
        m_db = std::make_unique<TestDatabase>();
        m_ana = m_db->addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@t"), QStringLiteral("a"),
                                   QStringLiteral("A"));
        m_bruno = m_db->addAttendant(QStringLiteral("Bruno"), QStringLiteral("bruno@t"), QStringLiteral("b"));
        m_db->exec(
            QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 20) "
                           "insert into WHATS_LOG (IDATENDENTE, HORA, STATUS) "
                           "select ?, '2024-01-01 08:00:00.000', 'ON' from n"),
            {m_bruno});
        DatabaseSettings settings = m_db->settings();
        if (server) {
            m_server = std::make_unique<TdsServer>();
            QVERIFY2(m_server->start(m_db->file()), qPrintable(m_server->errorString()));
            settings = m_server->settings();
        }
        m_dm = std::make_unique<TDM>(settings);
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("ana@t"), QStringLiteral("a")));
    }

    int brunoRows() const
    {
        return m_db->scalar(QStringLiteral("select count(*) from WHATS_LOG where IDATENDENTE = ?"), {m_bruno})
            .toInt();
    }

    static void addBackends()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("embedded file") << false;
        QTest::newRow("TDS server") << true;
    }

private slots:
    void init() { verifyOdbcDriver(); }

    void cleanup()
    {
        m_dm.reset();
        m_server.reset();
        m_db.reset();
    }

    void writeBesideAnOpenReadIsReported_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<bool>("transaction");
        QTest::newRow("embedded file, presence change") << false << true;
        QTest::newRow("embedded file, single write") << false << false;
        QTest::newRow("TDS server, presence change") << true << true;
        QTest::newRow("TDS server, single write") << true << false;
    }

    // A read stopped after its first row, kept open, and a write on the same connection: the report
    // names both statements. Once the read is finished, the connection writes and commits again.
    void writeBesideAnOpenReadIsReported()
    {
        QFETCH(bool, server);
        QFETCH(bool, transaction);
        open(server);
        const int before = brunoRows();
        const auto write = [&] {
            if (transaction) {
                m_dm->GravarLog(QString::number(m_bruno), QStringLiteral("OFF"));
                return;
            }
            Query insert(m_dm->Conn, QStringLiteral("SqlTeste"));
            insert.SQL() << QStringLiteral("insert into WHATS_LOG (IDATENDENTE, HORA, STATUS)")
                         << QStringLiteral("values (:id, :hora, 'OFF')");
            insert.ParamByName(QStringLiteral("id")).SetAsInteger(int(m_bruno));
            insert.ParamByName(QStringLiteral("hora")).SetValue(QDateTime::currentDateTime());
            insert.ExecSQL();
        };
        {
            OpenStatementRecorder recorder;
            PreparedStatement read = m_dm->Conn->prepared(ReadText);
            read.exec({});
            QVERIFY(read.next());
            QCOMPARE(m_dm->Conn->openStatements(), QStringList{ReadText});
            try {
                write(); // what then happens to it differs by database; the report is the same
            } catch (const DbError&) {
            }
            QVERIFY(!recorder.reports().isEmpty());
            QStringList starting;
            for (const OpenStatementRecorder::Report& report : recorder.reports()) {
                QCOMPARE(report.stillOpen, QStringList{ReadText});
                starting << report.starting;
            }
            // Through the server the presence change already stops at its first statement, a read.
            const QString expected =
                transaction && !server ? QStringLiteral("BEGIN") : QStringLiteral("insert");
            QVERIFY2(server || starting.join(u'\n').contains(expected), qPrintable(starting.join(u'\n')));
        }
        QVERIFY(m_dm->Conn->openStatements().isEmpty());

        // Finished, the read holds nothing: the next write is committed when it returns.
        m_dm->GravarLog(QString::number(m_bruno), QStringLiteral("ON"));
        QVERIFY(brunoRows() > before);
        QCOMPARE(m_db->statusOf(m_bruno), QStringLiteral("ON"));
    }

    void readBesideAnOpenRead_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<bool>("reported");
        // The embedded file serves both from one snapshot; a server connection takes one command at
        // a time.
        QTest::newRow("embedded file") << false << false;
        QTest::newRow("TDS server") << true << true;
    }

    void readBesideAnOpenRead()
    {
        QFETCH(bool, server);
        QFETCH(bool, reported);
        open(server);
        OpenStatementRecorder recorder;
        PreparedStatement first = m_dm->Conn->prepared(ReadText);
        first.exec({});
        QVERIFY(first.next());
        try {
            Query count(m_dm->Conn, QStringLiteral("SqlConta"));
            count.SQL() << QStringLiteral("select count(*) from WHATS_ATENDENTES");
            count.Open();
        } catch (const DbError&) {
        }
        QCOMPARE(!recorder.reports().isEmpty(), reported);
    }

    void cacheLendsOnlyFinishedStatements_data() { addBackends(); }

    // A read stopped early hands its statement back to the cache; the same text lent again starts
    // from nothing, and the write after it commits at once.
    void cacheLendsOnlyFinishedStatements()
    {
        QFETCH(bool, server);
        open(server);
        for (int round = 0; round < 2; ++round) {
            PreparedStatement read = m_dm->Conn->prepared(ReadText);
            QVERIFY(m_dm->Conn->openStatements().isEmpty());
            read.exec({});
            QVERIFY(read.next());
            QVERIFY(read.next());
        }
        QVERIFY(m_dm->Conn->openStatements().isEmpty());
        // A read to its end is closed at once, before its lease ends.
        {
            PreparedStatement read = m_dm->Conn->prepared(ReadText);
            read.exec({});
            while (read.next()) {
            }
            QVERIFY(m_dm->Conn->openStatements().isEmpty());
        }
        const int before = brunoRows();
        m_db->exec(QStringLiteral("update WHATS_ATENDENTES set SETOR = 'outro console' where id = ?"),
                   {m_ana});
        m_dm->GravarLog(QString::number(m_bruno), QStringLiteral("ON"));
        QCOMPARE(brunoRows(), before + 1);
        QCOMPARE(m_db->statusOf(m_bruno), QStringLiteral("ON"));
    }

    // The report sees every statement on the embedded file's handle, not only those the connection
    // lends out: a query made on the connection by hand and left open counts too.
    void statementMadeByHandIsSeen()
    {
        open(false);
        OpenStatementRecorder recorder;
        {
            QSqlQuery byHand(m_dm->Conn->database());
            byHand.setForwardOnly(true);
            QVERIFY(byHand.exec(ReadText));
            QVERIFY(byHand.next());
            m_dm->GravarLog(QString::number(m_bruno), QStringLiteral("OFF"));
        }
        QVERIFY(!recorder.reports().isEmpty());
        for (const OpenStatementRecorder::Report& report : recorder.reports())
            QCOMPARE(report.stillOpen, QStringList{ReadText});
    }
};

QTEST_MAIN(TestOpenStatements)
#include "tst_open_statements.moc"
