// The console's data operations over its production path to SQL Server: QODBC -> unixODBC ->
// FreeTDS (TDS 7.4). SQL Server cannot run here; the TDS test server (tests/support/tds_server.py)
// stands in for it, answering as SQL Server does on an SQLite file made from the project's schema.
#include "app/Errors.h"
#include "app/uDM.h"
#include "support/TdsServer.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QSqlDatabase>
#include <QTest>

#include <memory>

class TestSqlServer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TdsServer> m_server;
    std::unique_ptr<TDM> m_dm;
    qint64 m_id = 0;

private slots:
    void init()
    {
        m_db = std::make_unique<TestDatabase>();
        m_id = m_db->addAttendant(QStringLiteral("Dora"), QStringLiteral("dora@taruvi.com"),
                                  QStringLiteral("s3nh@"), QStringLiteral("A"));
        m_server = std::make_unique<TdsServer>();
        QVERIFY(m_server->start(m_db->file()));
        m_dm = std::make_unique<TDM>(m_server->settings());
        ModalWatcher watcher;
        m_dm->DataModuleCreate();
        QVERIFY2(watcher.boxes().isEmpty(), qPrintable(watcher.texts().join(u'\n')));
        QVERIFY(m_dm->Conn->Connected());
    }

    void cleanup()
    {
        m_dm.reset();
        m_server.reset();
        m_db.reset();
    }

    void signIn()
    {
        QVERIFY(!m_dm->LogarUsuario(QStringLiteral("dora@taruvi.com"), QStringLiteral("S3NH@")));
        bool ok = m_dm->LogarUsuario(QStringLiteral("dora@taruvi.com"), QStringLiteral("s3nh@"));
        for (const auto& s : m_server->log())
            qDebug().noquote() << QJsonDocument(s).toJson(QJsonDocument::Compact);
        QVERIFY(ok);
        QCOMPARE(m_dm->FIDUser, QString::number(m_id));
        for (const QString& s : m_server->statements())
            qDebug() << s;
    }
};

QTEST_MAIN(TestSqlServer)
#include "tst_sqlserver.moc"
