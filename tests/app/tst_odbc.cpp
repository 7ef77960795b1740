// The ODBC code path that SQL Server takes (QODBC, named parameters rewritten, values bound),
// driven through the SQLite ODBC driver over a real database file: SQL Server itself cannot run here.
#include "app/common/Errors.h"
#include "app/data/GridQuery.h"
#include "app/uDM.h"
#include "support/TestSupport.h"

#include <QTest>

#include <memory>

class TestOdbc : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TDM> m_dm;
    qint64 m_id = 0;

private slots:
    void initTestCase() { verifyOdbcDriver(); }

    void init()
    {
        m_db = std::make_unique<TestDatabase>();
        m_id = m_db->addAttendant(QStringLiteral("Dora"), QStringLiteral("dora@taruvi.com"),
                                  QStringLiteral("s3nh@"), QStringLiteral("A"));
        DatabaseSettings s;
        s.kind = DatabaseSettings::Kind::Odbc;
        s.connectionString = QStringLiteral("DRIVER={SQLite3};Database=%1;Timeout=10000").arg(m_db->file());
        m_dm = std::make_unique<TDM>(s);
        verifyDataModuleStarts(*m_dm);
    }

    // Destroys the data module before the database, so the console's connection is gone before the
    // test database it reads is torn down.
    void cleanup()
    {
        m_dm.reset();
        m_db.reset();
    }

    void signInThroughOdbc()
    {
        // The classic quote trick as a password must match nobody, so the password reaches the
        // driver as a bound value, not as statement text.
        QVERIFY(!m_dm->LogarUsuario(QStringLiteral("dora@taruvi.com"), QStringLiteral("' OR '1'='1")));
        // Differs from the stored password only in letter case, and must still be refused.
        QVERIFY(!m_dm->LogarUsuario(QStringLiteral("dora@taruvi.com"), QStringLiteral("S3NH@")));
        // Refused sign-ins write no log row at all.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WHATS_LOG")).toInt(), 0);

        QVERIFY(m_dm->LogarUsuario(QStringLiteral("dora@taruvi.com"), QStringLiteral("s3nh@")));
        QCOMPARE(m_dm->FIDUser, QString::number(m_id));
        QCOMPARE(m_dm->FNomeUser, QStringLiteral("Dora"));
        QCOMPARE(m_dm->FTipoUser, QStringLiteral("A"));
        const auto rows = m_db->rows(QStringLiteral("SELECT IDATENDENTE, STATUS, HORA FROM WHATS_LOG"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toLongLong(), m_id);
        // The log's STATUS comes back padded with trailing spaces, while the attendant's STATUS
        // further down compares as plain "ON".
        QCOMPARE(rows[0][1].toString(), QStringLiteral("ON        "));
        QVERIFY(!rows[0][2].toString().isEmpty());
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT STATUS FROM WHATS_ATENDENTES")).toString(),
                 QStringLiteral("ON"));
    }

    void editBufferThroughOdbc()
    {
        // The edit buffer is opened by its ID parameter, given as text.
        m_dm->User->ParamByName(QStringLiteral("ID")).SetAsString(QString::number(m_id));
        m_dm->User->Open();
        QCOMPARE(m_dm->UserNOME->AsString(), QStringLiteral("Dora"));
        m_dm->User->Edit();
        m_dm->Usersenha->SetAsString(QStringLiteral("nova"));
        m_dm->User->Post();
        m_dm->User->ApplyUpdates(-1);
        m_dm->User->CommitUpdates();
        m_dm->User->Close();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT senha FROM WHATS_ATENDENTES")).toString(),
                 QStringLiteral("nova"));
        // Only the changed field is written: the name read before the edit is still there
        // afterwards.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT NOME FROM WHATS_ATENDENTES")).toString(),
                 QStringLiteral("Dora"));
    }

    // A driver whose dialect is not known reads each window by running the query and dropping the
    // rows before it; between windows nothing stays pending, so writes go on after another
    // connection's commit.
    void gridWindowsThroughOdbc()
    {
        // Adds 600 generated attendants to Dora's row, 601 rows in all, so the grid needs more
        // than one window.
        m_db->exec(
            QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 600) "
                           "insert into WHATS_ATENDENTES (NOME, EMAIL_ATENDENTE, STATUS) "
                           "select 'n' || i, 'e' || i, 'OFF' from n"));
        GridQuery grid(m_dm->Conn, QStringLiteral("SqlUsers"));
        grid.SQL() << QStringLiteral("select ID, nome NOME from WHATS_ATENDENTES order by id desc");
        grid.Open();
        // Opening reads only the first window, not the whole result.
        QCOMPARE(grid.model()->rowCount(), GridQuery::WindowRows);
        // Another connection's commit, then a log write on the console's own connection, both made
        // while the grid is open between windows.
        m_db->exec(QStringLiteral("update WHATS_ATENDENTES set SETOR = 'x' where id = ?"), {m_id});
        m_dm->GravarLog(QString::number(m_id), QStringLiteral("OFF"));
        while (grid.model()->canFetchMore({})) {
            grid.model()->fetchMore({});
            // One "ON" row per further window, which proves each write still goes through after a
            // fetch.
            m_dm->GravarLog(QString::number(m_id), QStringLiteral("ON"));
        }
        const auto ids = m_db->rows(QStringLiteral("select ID from WHATS_ATENDENTES order by id desc"));
        QCOMPARE(grid.model()->rowCount(), ids.size());
        // Rows and their order must match a direct read of the same table, so no row is lost or
        // repeated at window edges.
        for (int r = 0; r < grid.model()->rowCount(); ++r)
            QCOMPARE(grid.model()->index(r, 0).data().toLongLong(), ids.at(r).at(0).toLongLong());
        // One "OFF" plus one "ON" per fetchMore; three windows need two fetches, so 1 + 2 = 3.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WHATS_LOG")).toInt(),
                 3); // 601 rows: three windows
    }
};

QTEST_MAIN(TestOdbc)
#include "tst_odbc.moc"
