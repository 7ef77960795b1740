// The ODBC code path that SQL Server takes (QODBC, named parameters rewritten, values bound),
// driven through the SQLite ODBC driver over a real database file: SQL Server itself cannot run here.
#include "app/Errors.h"
#include "app/uDM.h"
#include "support/TestSupport.h"

#include <QSqlDatabase>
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
    void initTestCase()
    {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
            QFAIL("the QODBC driver is not installed (libqt6sql6-odbc)");
    }

    void init()
    {
        m_db = std::make_unique<TestDatabase>();
        m_id = m_db->addAttendant(QStringLiteral("Dora"), QStringLiteral("dora@taruvi.com"),
                                  QStringLiteral("s3nh@"), QStringLiteral("A"));
        DatabaseSettings s;
        s.kind = DatabaseSettings::Kind::Odbc;
        s.connectionString = QStringLiteral("DRIVER={SQLite3};Database=%1;Timeout=10000").arg(m_db->file());
        m_dm = std::make_unique<TDM>(s);
        ModalWatcher watcher;
        m_dm->DataModuleCreate();
        QVERIFY2(watcher.boxes().isEmpty(), qPrintable(watcher.texts().join(u'\n')));
        QVERIFY(m_dm->Conn->Connected());
    }

    void cleanup()
    {
        m_dm.reset();
        m_db.reset();
    }

    void signInThroughOdbc()
    {
        QVERIFY(!m_dm->LogarUsuario(QStringLiteral("dora@taruvi.com"), QStringLiteral("' OR '1'='1")));
        QVERIFY(!m_dm->LogarUsuario(QStringLiteral("dora@taruvi.com"), QStringLiteral("S3NH@")));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WHATS_LOG")).toInt(), 0);

        QVERIFY(m_dm->LogarUsuario(QStringLiteral("dora@taruvi.com"), QStringLiteral("s3nh@")));
        QCOMPARE(m_dm->FIDUser, QString::number(m_id));
        QCOMPARE(m_dm->FNomeUser, QStringLiteral("Dora"));
        QCOMPARE(m_dm->FTipoUser, QStringLiteral("A"));
        const auto rows = m_db->rows(QStringLiteral("SELECT IDATENDENTE, STATUS, HORA FROM WHATS_LOG"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toLongLong(), m_id);
        QCOMPARE(rows[0][1].toString(), QStringLiteral("ON        "));
        QVERIFY(!rows[0][2].toString().isEmpty());
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT STATUS FROM WHATS_ATENDENTES")).toString(),
                 QStringLiteral("ON"));
    }

    void editBufferThroughOdbc()
    {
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
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT NOME FROM WHATS_ATENDENTES")).toString(),
                 QStringLiteral("Dora"));
    }
};

QTEST_MAIN(TestOdbc)
#include "tst_odbc.moc"
