// The query object over a real SQLite file: parameters, current row, edits and cached updates.
#include "app/common/ErrorReport.h"
#include "app/common/Errors.h"
#include "app/common/WaitCursor.h"
#include "app/data/Connection.h"
#include "app/data/GridQuery.h"
#include "app/data/Query.h"
#include "app/data/SqlText.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// init gives every test function a fresh TestDatabase holding one attendant, plus a new Connection
// to it. cleanup drops the connection first and then the database it points at.
class TestDataAccess : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<Connection> m_conn;
    // Id of the attendant inserted by init.
    qint64 m_id = 0;

    // The attendant edit buffer the dialogs use: a few persistent fields, cached updates.
    std::unique_ptr<Query> makeUserQuery()
    {
        auto q = std::make_unique<Query>(m_conn.get(), QStringLiteral("User"));
        q->SQL() << QStringLiteral("Select * ") << QStringLiteral("from   WHATS_ATENDENTES")
                 << QStringLiteral("where ID=:ID");
        // With cached updates, Post keeps changes in the query until ApplyUpdates writes them and
        // CommitUpdates clears them.
        q->setCachedUpdates(true);
        q->setUpdateTable(QStringLiteral("WHATS_ATENDENTES"));
        q->addField({QStringLiteral("EMAIL_ATENDENTE"), FieldKind::String, 150});
        q->addField({QStringLiteral("NOME"), FieldKind::String, 150});
        q->addField({QStringLiteral("STATUS"), FieldKind::String, 50});
        // The extra flags on id make it unwritable even in Edit, as fieldsNeedEditState checks.
        q->addField({QStringLiteral("id"), FieldKind::AutoInc, 0, false, true});
        q->addField({QStringLiteral("senha"), FieldKind::String, 50});
        return q;
    }

    // The edit buffer opened on the test's attendant.
    std::unique_ptr<Query> openUserQuery()
    {
        auto q = makeUserQuery();
        q->ParamByName(QStringLiteral("ID")).SetAsInteger(int(m_id));
        q->Open();
        return q;
    }

private slots:
    void init()
    {
        m_db = std::make_unique<TestDatabase>();
        m_id = m_db->addAttendant(QStringLiteral("carla"), QStringLiteral("carla@taruvi.com"),
                                  QStringLiteral("pw"), QStringLiteral("U"), QStringLiteral("ON"),
                                  QStringLiteral("vendas"));
        m_conn = std::make_unique<Connection>(m_db->settings(), QStringLiteral("tst-data-access"));
    }

    void cleanup()
    {
        m_conn.reset();
        m_db.reset();
    }

    // Each row gives SQL, the text with :name markers turned into ?, and the names in order.
    // Colons inside quotes or brackets stay as they are. "::" collapses to a single colon and is
    // not a marker. A colon with no name after it stays. A name repeated in another case is listed
    // twice.
    void parameterMarkers_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("plain") << "where a = :A and b=:b"
                               << "where a = ? and b=?"
                               << QStringList{QStringLiteral("A"), QStringLiteral("b")};
        QTest::newRow("no blank") << "SET STATUS =:STATUS WHERE ID = :ID"
                                  << "SET STATUS =? WHERE ID = ?"
                                  << QStringList{QStringLiteral("STATUS"), QStringLiteral("ID")};
        QTest::newRow("in literal") << "where a = ':x' and b = :y"
                                    << "where a = ':x' and b = ?" << QStringList{QStringLiteral("y")};
        QTest::newRow("double colon") << "select a::int, :p"
                                      << "select a:int, ?" << QStringList{QStringLiteral("p")};
        QTest::newRow("bracketed name")
            << "select [a:b] from t where c = :c"
            << "select [a:b] from t where c = ?" << QStringList{QStringLiteral("c")};
        QTest::newRow("repeated") << ":a + :A"
                                  << "? + ?" << QStringList{QStringLiteral("a"), QStringLiteral("A")};
        QTest::newRow("lone colon") << "select ':' || x, : "
                                    << "select ':' || x, : " << QStringList{};
    }

    void parameterMarkers()
    {
        QFETCH(QString, sql);
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        const ParsedSql parsed = parseSqlParams(sql);
        QCOMPARE(parsed.text, text);
        QCOMPARE(parsed.paramNames, names);
    }

    // Field and parameter names match regardless of case: :Id is set as ID, and NOME is read as
    // nome. Unknown names throw DbError.
    void namesMatchRegardlessOfCase()
    {
        Query q(m_conn.get(), QStringLiteral("q"));
        q.SQL() << QStringLiteral("select NOME from WHATS_ATENDENTES where id = :Id");
        q.ParamByName(QStringLiteral("ID")).SetAsInteger(int(m_id));
        q.Open();
        QCOMPARE(q.FieldByName(QStringLiteral("nome")).AsString(), QStringLiteral("carla"));
        QVERIFY_THROWS_EXCEPTION(DbError, q.FieldByName(QStringLiteral("missing")));
        QVERIFY_THROWS_EXCEPTION(DbError, q.ParamByName(QStringLiteral("other")));
    }

    // A parameter never set binds NULL, so id = NULL matches no row, and fields of the empty
    // result read as empty strings.
    void unsetParameterIsNull()
    {
        Query q(m_conn.get(), QStringLiteral("q"));
        q.SQL() << QStringLiteral("select * from WHATS_ATENDENTES where id = :ID");
        q.Open();
        QVERIFY(q.IsEmpty());
        QVERIFY(q.FieldByName(QStringLiteral("NOME")).AsString().isEmpty());
    }

    // Replacing the SQL text keeps a value set earlier, matching it by name, in any case, to :id
    // in the new text.
    void textChangeKeepsValuesByName()
    {
        Query q(m_conn.get(), QStringLiteral("q"));
        q.SQL() << QStringLiteral("select NOME from WHATS_ATENDENTES where id = :ID");
        q.ParamByName(QStringLiteral("ID")).SetAsInteger(int(m_id));
        q.SQL().clear();
        q.SQL() << QStringLiteral("select SETOR from WHATS_ATENDENTES where id = :id");
        q.Open();
        QCOMPARE(q.FieldByName(QStringLiteral("SETOR")).AsString(), QStringLiteral("vendas"));
    }

    // Closing an already closed query does nothing. Edit throws both on a closed query and on an
    // open one with no row, since id 777 does not exist.
    void closeIsIdempotentAndEditNeedsARow()
    {
        auto q = makeUserQuery();
        q->Close();
        q->Close();
        QVERIFY_THROWS_EXCEPTION(DbError, q->Edit());
        q->ParamByName(QStringLiteral("ID")).SetAsInteger(777);
        q->Open();
        QVERIFY_THROWS_EXCEPTION(DbError, q->Edit());
    }

    // Fields cannot be set outside Edit, and id stays unwritable inside it.
    void fieldsNeedEditState()
    {
        auto q = openUserQuery();
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 q->FieldByName(QStringLiteral("NOME")).SetAsString(QStringLiteral("x")));
        q->Edit();
        QVERIFY_THROWS_EXCEPTION(DbError, q->FieldByName(QStringLiteral("id")).SetAsInteger(5));
    }

    // Only fields set during Edit are written, so the STATUS and senha changes made meanwhile by
    // the other update survive. Post only queues the change: the stored name is still lower case
    // until ApplyUpdates(-1) writes the single changed row and returns 1.
    void cachedUpdatesWriteOnlyChangedFields()
    {
        auto q = openUserQuery();
        q->Edit();
        q->FieldByName(QStringLiteral("NOME")).SetAsString(QStringLiteral("CARLA DIAS"));
        q->FieldByName(QStringLiteral("email_atendente")).SetAsString(QStringLiteral("carla@taruvi.com"));
        // another console changes the status meanwhile: an untouched field must not overwrite it
        m_db->exec(QStringLiteral("UPDATE WHATS_ATENDENTES SET STATUS = 'OFF', senha = 'novo'"));
        q->Post();
        QVERIFY(q->UpdatesPending());
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT NOME FROM WHATS_ATENDENTES")).toString(),
                 QStringLiteral("carla"));
        QCOMPARE(q->ApplyUpdates(-1), 1);
        q->CommitUpdates();
        QVERIFY(!q->UpdatesPending());
        const auto row =
            m_db->rows(QStringLiteral("SELECT NOME, EMAIL_ATENDENTE, STATUS, senha FROM WHATS_ATENDENTES"));
        QCOMPARE(row[0][0].toString(), QStringLiteral("CARLA DIAS"));
        QCOMPARE(row[0][1].toString(), QStringLiteral("carla@taruvi.com"));
        QCOMPARE(row[0][2].toString(), QStringLiteral("OFF"));
        QCOMPARE(row[0][3].toString(), QStringLiteral("novo"));
    }

    // When the database refuses the apply, DbError carries the trigger's message. The query keeps
    // the pending update, the new value and the old value read from the row. Once the trigger is
    // dropped, a retry writes the same change.
    void refusedApplyKeepsTheChangeAndTheOldValue()
    {
        m_db->exec(QStringLiteral("CREATE TRIGGER no_pw BEFORE UPDATE OF senha ON WHATS_ATENDENTES "
                                  "BEGIN SELECT RAISE(ABORT, 'senha bloqueada'); END"));
        auto q = openUserQuery();
        q->Edit();
        q->FieldByName(QStringLiteral("senha")).SetAsString(QStringLiteral("nova"));
        q->Post();
        try {
            q->ApplyUpdates(-1);
            QFAIL("a refused change was reported as written");
        } catch (const DbError& error) {
            QVERIFY(error.message().contains(QStringLiteral("senha bloqueada")));
        }
        QVERIFY(q->UpdatesPending());
        QCOMPARE(q->FieldByName(QStringLiteral("senha")).AsString(), QStringLiteral("nova"));
        QCOMPARE(q->FieldByName(QStringLiteral("senha")).OldValue().toString(), QStringLiteral("pw"));
        m_db->exec(QStringLiteral("DROP TRIGGER no_pw"));
        QCOMPARE(q->ApplyUpdates(-1), 1);
        q->CommitUpdates();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT senha FROM WHATS_ATENDENTES")).toString(),
                 QStringLiteral("nova"));
    }

    // Cancel restores the value that was read, and a Close afterwards writes nothing.
    void cancelDropsTheEdit()
    {
        auto q = openUserQuery();
        q->Edit();
        q->FieldByName(QStringLiteral("NOME")).SetAsString(QStringLiteral("X"));
        q->Cancel();
        QCOMPARE(q->FieldByName(QStringLiteral("NOME")).AsString(), QStringLiteral("carla"));
        q->Close();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT NOME FROM WHATS_ATENDENTES")).toString(),
                 QStringLiteral("carla"));
    }

    // Close discards a change that was posted but never applied.
    void closeDropsUnappliedChanges()
    {
        auto q = openUserQuery();
        q->Edit();
        q->FieldByName(QStringLiteral("NOME")).SetAsString(QStringLiteral("X"));
        q->Post();
        q->Close();
        QVERIFY(!q->UpdatesPending());
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT NOME FROM WHATS_ATENDENTES")).toString(),
                 QStringLiteral("carla"));
    }

    // This query is not in cached-updates mode, so Post writes at once. Before writing, Post
    // checks the fields flagged as required; the missing HORA throws and nothing is stored. The
    // datetime is stored as text with milliseconds, for example 14:03:09.120.
    void appendChecksRequiredFieldsBeforeWriting()
    {
        Query q(m_conn.get(), QStringLiteral("LogUsuario"));
        q.SQL() << QStringLiteral("Select * from WHATS_LOG where IDATENDENTE = :IDATENDENTE");
        q.setUpdateTable(QStringLiteral("WHATS_LOG"));
        q.addField({QStringLiteral("ID"), FieldKind::AutoInc, 0, false, true});
        q.addField({QStringLiteral("IDATENDENTE"), FieldKind::Integer, 0, true});
        q.addField({QStringLiteral("HORA"), FieldKind::DateTime, 0, true});
        q.addField({QStringLiteral("STATUS"), FieldKind::FixedString, 10, true});
        q.addField({QStringLiteral("OBS"), FieldKind::String, 200});
        q.Open();
        q.Append();
        q.FieldByName(QStringLiteral("IDATENDENTE")).SetAsInteger(int(m_id));
        q.FieldByName(QStringLiteral("STATUS")).SetAsString(QStringLiteral("ON"));
        QVERIFY_THROWS_EXCEPTION(DbError, q.Post()); // HORA missing
        q.FieldByName(QStringLiteral("HORA"))
            .SetAsDateTime(QDateTime(QDate(2023, 6, 5), QTime(14, 3, 9, 120)));
        q.Post();
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT HORA FROM WHATS_LOG")).toString(),
                 QStringLiteral("2023-06-05 14:03:09.120"));
        q.Close();
    }

    // With 601 rows in the table, the model holds fewer after Open, so rows are fetched as needed.
    // Before Open and after Close the grid is empty and FieldAsString gives an empty string. After
    // Open the current row is the first by id, which is init's attendant.
    void gridQueryFollowsTheCurrentRow()
    {
        for (int i = 0; i < 600; ++i)
            m_db->addAttendant(QStringLiteral("n%1").arg(i), QStringLiteral("e%1").arg(i), QString());
        GridQuery grid(m_conn.get(), QStringLiteral("SqlUsers"));
        grid.SQL() << QStringLiteral("select ID, nome NOME from WHATS_ATENDENTES order by id");
        QVERIFY(grid.IsEmpty());
        QCOMPARE(grid.FieldAsString(QStringLiteral("nome")), QString());
        grid.Open();
        QCOMPARE(grid.FieldAsString(QStringLiteral("Nome")), QStringLiteral("carla"));
        QVERIFY(grid.model()->rowCount() < 601); // fetched as needed, not all at once
        grid.Close();
        QVERIFY(grid.IsEmpty());
    }

    // A window the grid asks for while it is scrolled and that cannot be read is told to whoever
    // shows the grid, after the grid is done asking; the query shows nothing itself and keeps the
    // rows it has.
    void gridQueryReportsAWindowItCannotRead()
    {
        for (int i = 0; i < 600; ++i)
            m_db->addAttendant(QStringLiteral("n%1").arg(i), QStringLiteral("e%1").arg(i), QString());
        QStringList shown;
        setErrorReportObserver([&shown](const QString& text) { shown << text; });
        const auto stopObserving = qScopeGuard([] { setErrorReportObserver({}); });
        GridQuery grid(m_conn.get(), QStringLiteral("SqlUsers"));
        grid.SQL() << QStringLiteral("select ID, nome NOME from WHATS_ATENDENTES order by id");
        grid.Open();
        // Open reads exactly one window of rows, and more can still be fetched.
        QCOMPARE(grid.model()->rowCount(), GridQuery::WindowRows);
        QVERIFY(grid.model()->canFetchMore({}));

        QSignalSpy failed(&grid, &GridQuery::readFailed);
        // Renaming the table makes the next window unreadable.
        m_db->exec(QStringLiteral("alter table WHATS_ATENDENTES rename to GONE"));
        grid.model()->fetchMore({});
        // fetchMore adds no rows, stops offering more, and emits readFailed only later from the
        // event loop, which QTRY_COMPARE waits for. The signal carries the DbError as an
        // exception_ptr, and the error-report observer is never called.
        QCOMPARE(failed.count(), 0); // not while the grid is still asking
        QCOMPARE(grid.model()->rowCount(), GridQuery::WindowRows);
        QVERIFY(!grid.model()->canFetchMore({}));
        QTRY_COMPARE(failed.count(), 1);
        const auto error = failed.at(0).at(0).value<std::exception_ptr>();
        QVERIFY(error);
        QVERIFY_THROWS_EXCEPTION(DbError, std::rethrow_exception(error));
        QVERIFY(shown.isEmpty());
    }

    // While a command runs the pointer is the database-wait pointer; afterwards it is back.
    void waitPointerDuringDatabaseWork()
    {
        auto q = makeUserQuery();
        q->ParamByName(QStringLiteral("ID")).SetAsInteger(int(m_id));
        bool seen = false;
        // dataChanged fires while Open runs. The override cursor is matched to the database-wait
        // cursor by pixmap cache key.
        connect(q.get(), &Query::dataChanged, this, [&] {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            seen =
                seen || (cursor && cursor->pixmap().cacheKey() == databaseWaitCursor().pixmap().cacheKey());
        });
        q->Open();
        QVERIFY(seen);
        // After Open, no override cursor is left.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY(!databaseWaitCursor().pixmap().isNull());
    }

    // A password holding ';' and '}' is wrapped in braces with each '}' doubled, so ab;c}d becomes
    // {ab;c}}d}. The server value is split at the comma into host and port in the FreeTDS section.
    void connectionStringQuotesSpecialValues()
    {
        DatabaseSettings s;
        s.kind = DatabaseSettings::Kind::SqlServer;
        s.odbcDriver = QStringLiteral("FreeTDS");
        s.server = QStringLiteral("db.example,37933");
        s.database = QStringLiteral("db_Taruvi");
        s.userName = QStringLiteral("console");
        s.password = QStringLiteral("ab;c}d");
        const QString text = Connection::sqlServerConnectionString(s);
        QVERIFY2(text.contains(QStringLiteral("PWD={ab;c}}d};")), qPrintable(text));
        // FreeTDS finds host and port in its configuration section, which the string names.
        QVERIFY2(text.contains(QStringLiteral("SERVERNAME=quimbelo;")), qPrintable(text));
        const QString section = Connection::freeTdsConfiguration(s);
        QVERIFY2(section.contains(QStringLiteral("\thost = db.example\n\tport = 37933\n")),
                 qPrintable(section));
    }

    // Opening an absent embedded file throws DbError and does not create the file.
    void missingEmbeddedFileIsAnErrorNotANewDatabase()
    {
        DatabaseSettings s = m_db->settings();
        s.sqliteFile = m_db->folder() + QStringLiteral("/absent.db");
        Connection conn(s, QStringLiteral("tst-absent"));
        QVERIFY_THROWS_EXCEPTION(DbError, conn.Open());
        QVERIFY(!QFile::exists(s.sqliteFile));
    }
};

QTEST_MAIN(TestDataAccess)
#include "tst_data_access.moc"
