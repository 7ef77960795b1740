// Sign-in and presence recording over a real SQLite file made from the shipped schema.
#include "app/common/Errors.h"
#include "app/uDM.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cstdio>
#include <memory>

// Each test function, and each data row of one, gets a fresh database and data module from init;
// Ana is created as attendant type "A" with the default status, which the refusal test expects to
// read as "OFF", and Bruno as type "U" already "ON", so a write for one can be told apart from the
// other.
class TestSession : public QObject
{
    Q_OBJECT

private:
    // Test-side handle on the same file, used to seed rows and to read back what the data module
    // wrote without going through the module's own queries.
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TDM> m_dm;
    // Row ids returned by addAttendant; tests pass them as numbers to GravarLog and to the status
    // and row checks.
    qint64 m_ana = 0;
    qint64 m_bruno = 0;

    // Counts rows of every attendant, so a test that expects no write sees any stray row, whoever
    // it belongs to.
    int logRows() const { return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WHATS_LOG")).toInt(); }
    QString statusOf(qint64 id) const { return m_db->statusOf(id); }

private slots:
    // Qt Test calls this before every test function and every data row, so no row, session field
    // or trigger carries over from one case to the next.
    void init()
    {
        m_db = std::make_unique<TestDatabase>();
        m_ana = m_db->addAttendant(QStringLiteral("Ana Souza"), QStringLiteral("ana@taruvi.com"),
                                   QStringLiteral("Segredo1"), QStringLiteral("A"));
        m_bruno = m_db->addAttendant(QStringLiteral("Bruno Lima"), QStringLiteral("bruno@taruvi.com"),
                                     QStringLiteral("outra"), QStringLiteral("U"), QStringLiteral("ON"));
        m_dm = std::make_unique<TDM>(m_db->settings());
        // DataModuleCreate runs before every test; the query-text and cached-update checks depend
        // on what it sets up.
        m_dm->DataModuleCreate();
    }

    // The data module goes first so its connection is closed before the database it points at is
    // destroyed.
    void cleanup()
    {
        m_dm.reset();
        m_db.reset();
    }

    // Texts are compared exactly, with their line breaks and LogUsuario's trailing blank and
    // newline. User holds its edits until ApplyUpdates, which the field-refusal test depends on;
    // LogUsuario does not.
    void queryTextsAreTheProgramsOwn()
    {
        QCOMPARE(m_dm->User->sqlText(), QStringLiteral("Select * \nfrom   WHATS_ATENDENTES\nwhere ID=:ID"));
        QCOMPARE(m_dm->LogUsuario->sqlText(),
                 QStringLiteral("Select * \nfrom   WHATS_LOG\nwhere IDATENDENTE = :IDATENDENTE \n"));
        QVERIFY(m_dm->User->CachedUpdates());
        QVERIFY(!m_dm->LogUsuario->CachedUpdates());
    }

    // A successful sign-in fills the session fields from the stored row, writes one log row and
    // the attendant's status, and leaves Sql and LogUsuario closed.
    void signInWritesOneOnRowAndStatus()
    {
        const QDateTime before = QDateTime::currentDateTime();
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1")));
        const QDateTime after = QDateTime::currentDateTime();

        QCOMPARE(m_dm->FNomeUser, QStringLiteral("Ana Souza"));
        QCOMPARE(m_dm->FEmailUser, QStringLiteral("ana@taruvi.com"));
        QCOMPARE(m_dm->FIDUser, QString::number(m_ana));
        QCOMPARE(m_dm->FTipoUser, QStringLiteral("A"));
        QCOMPARE(m_dm->FStatusUser, QStringLiteral("ON"));
        QCOMPARE(statusOf(m_ana), QStringLiteral("ON"));

        const auto rows = m_db->rows(QStringLiteral("SELECT IDATENDENTE, HORA, STATUS, OBS FROM WHATS_LOG"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toLongLong(), m_ana);
        const QDateTime hora =
            QDateTime::fromString(rows[0][1].toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        QVERIFY2(hora.isValid(), qPrintable(rows[0][1].toString()));
        // The stored time must keep milliseconds; the window is the span of the call, widened by
        // one millisecond on each side.
        QVERIFY(hora >= before.addMSecs(-1) && hora <= after.addMSecs(1)); // to the millisecond
        // "ON" plus eight blanks, ten characters in all.
        QCOMPARE(rows[0][2].toString(), QStringLiteral("ON        "));     // CHAR(10), filled with blanks
        QCOMPARE(rows[0][3].toString(), QString());
        QVERIFY(!m_dm->Sql->Active());
        QVERIFY(!m_dm->LogUsuario->Active());
    }

    // The e-mail matches whatever its case, but the session keeps the address as stored.
    void storedEmailIsKeptNotTheTypedOne()
    {
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("ANA@TARUVI.COM"), QStringLiteral("Segredo1")));
        QCOMPARE(m_dm->FEmailUser, QStringLiteral("ana@taruvi.com"));
    }

    // Every row must be refused. The password is compared exactly: a wrong case or a trailing
    // blank fails. Quotes, comment marks and colons must be taken as plain text, never as part of
    // the statement.
    void refusedSignInChangesNothing_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << "ana@taruvi.com"
                                        << "segredo1";
        QTest::newRow("unknown e-mail") << "ninguem@taruvi.com"
                                        << "Segredo1";
        QTest::newRow("empty fields") << ""
                                      << "";
        QTest::newRow("trailing blank") << "ana@taruvi.com"
                                        << "Segredo1 ";
        QTest::newRow("always-true in e-mail") << "' OR '1'='1"
                                               << "x";
        QTest::newRow("always-true in password") << "ana@taruvi.com"
                                                 << "' OR '1'='1";
        QTest::newRow("comment trick") << "ana@taruvi.com' --"
                                       << "";
        QTest::newRow("drop table") << "'; DROP TABLE WHATS_LOG; --"
                                    << "'; DROP TABLE WHATS_ATENDENTES; --";
        QTest::newRow("quotes") << "\"ana\"@taruvi.com"
                                << "'\"'";
        QTest::newRow("colon parameter") << ":Senha"
                                         << ":Email";
        // A hundred thousand characters in each field, the password all quotes.
        QTest::newRow("very long") << QString(100000, u'a') << QString(100000, u'\'');
        QTest::newRow("non-ASCII") << "ãçé@taruvi.com"
                                   << "senhã 日本 🙂";
        // Characters the single-byte columns cannot hold: they match nobody.
        QTest::newRow("e-mail outside the columns' code page") << "łukasz@taruvi.local"
                                                               << "Segredo1";
        QTest::newRow("password outside the columns' code page") << "ana@taruvi.com"
                                                                 << "Segredo1ł";
    }

    // After a refusal FNomeUser keeps the value put there beforehand, the id and status stay
    // empty, no log row is written, both attendants still exist and Ana is still "OFF".
    void refusedSignInChangesNothing()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        m_dm->FNomeUser = QStringLiteral("before");
        QVERIFY(!m_dm->LogarUsuario(email, password));
        QCOMPARE(m_dm->FNomeUser, QStringLiteral("before"));
        QVERIFY(m_dm->FIDUser.isEmpty());
        QVERIFY(m_dm->FStatusUser.isEmpty());
        QCOMPARE(logRows(), 0);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM WHATS_ATENDENTES")).toInt(), 2);
        QCOMPARE(statusOf(m_ana), QStringLiteral("OFF"));
        // The next sign-in on the same connection works.
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1")));
        // Exactly one row: the refused attempt left nothing behind and did not break the
        // connection.
        QCOMPARE(logRows(), 1);
    }

    // The edit buffer refuses a text its column cannot hold, naming the field, and stores nothing
    // altered; the change can be put right and saved on the same connection.
    void textOutsideTheColumnsIsRefusedNamingTheField_data()
    {
        // The field name doubles as the column name, so the lower-case "senha" must also be a
        // valid column; "characters" is the part of the refused text that the error message must
        // quote.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("characters");
        QTest::newRow("name") << "NOME"
                              << "Łucja Żak"
                              << "ŁŻ";
        QTest::newRow("e-mail") << "EMAIL_ATENDENTE"
                                << "łukasz@taruvi.local"
                                << "ł";
        QTest::newRow("password") << "senha"
                                  << "senha🙂"
                                  << "🙂";
        QTest::newRow("sector") << "SETOR"
                                << "Отдел"
                                << "Отдел";
        // U+0085 sits in the upper half of a single-byte code page yet is refused as well.
        QTest::newRow("control character of the upper half")
            << "NOME" << QStringLiteral("Ana\u0085") << QStringLiteral("\u0085");
    }

    // The column is read through the test database before and after the refused save, so any
    // partial write would show as a changed value.
    void textOutsideTheColumnsIsRefusedNamingTheField()
    {
        QFETCH(QString, field);
        QFETCH(QString, refused);
        QFETCH(QString, characters);
        const QString column = field;
        const QVariant before =
            m_db->scalar(QStringLiteral("SELECT %1 FROM WHATS_ATENDENTES WHERE id = ?").arg(column), {m_ana});
        Query* user = m_dm->User;
        // postAttendantEdit puts the refused text into Ana's row in User's edit buffer; nothing
        // reaches the table until ApplyUpdates.
        postAttendantEdit(*user, m_ana, field, refused);
        try {
            user->ApplyUpdates(-1);
            QFAIL("no error raised");
        } catch (const DbError& error) {
            QVERIFY2(error.message().contains(field), qPrintable(error.message()));
            QVERIFY2(error.message().contains(characters), qPrintable(error.message()));
        }
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT %1 FROM WHATS_ATENDENTES WHERE id = ?").arg(column), {m_ana}),
            before);

        // Put right, the same change is saved: western letters, signs and the euro are kept as typed.
        const QString western = QStringLiteral("Zoë Ação “Œ” – 5 €");
        // The same User query is edited again after the failure, so the refused save must leave it
        // usable for another Edit and Post.
        user->Edit();
        user->FieldByName(field).SetAsString(western);
        user->Post();
        // One record applied: the corrected row alone.
        QCOMPARE(user->ApplyUpdates(-1), 1);
        user->CommitUpdates();
        user->Close();
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT %1 FROM WHATS_ATENDENTES WHERE id = ?").arg(column), {m_ana})
                .toString(),
            western);
    }

    // Each argument left empty is filled from the session on its own: Bruno's row takes the
    // session's "ON", and the row with only "OFF" given goes to Ana. Three rows counting the
    // sign-in's.
    void gravarLogResolvesEachArgumentOnItsOwn()
    {
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1")));
        // an id with the session's status
        m_dm->GravarLog(QString::number(m_bruno), QString());
        // the session's id with a given status
        m_dm->GravarLog(QString(), QStringLiteral("OFF"));
        const auto rows = m_db->rows(QStringLiteral("SELECT IDATENDENTE, STATUS FROM WHATS_LOG ORDER BY ID"));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1][0].toLongLong(), m_bruno);
        QCOMPARE(rows[1][1].toString().trimmed(), QStringLiteral("ON"));
        QCOMPARE(rows[2][0].toLongLong(), m_ana);
        QCOMPARE(rows[2][1].toString().trimmed(), QStringLiteral("OFF"));
        QCOMPARE(statusOf(m_ana), QStringLiteral("OFF"));
        // GravarLog changed Ana's stored status but not FStatusUser.
        QCOMPARE(m_dm->FStatusUser, QStringLiteral("ON")); // the session field is the caller's business
    }

    // FObsUser goes into every row written while it is set, even a row for another attendant, and
    // stops only once cleared. Rows: the sign-in's empty remark, Bruno's, Ana's, then empty again.
    void remarkIsCarriedUntilEmptied()
    {
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1")));
        m_dm->FObsUser = QStringLiteral(" Alterado por ana@taruvi.com");
        m_dm->GravarLog(QString::number(m_bruno), QStringLiteral("OFF"));
        m_dm->GravarLog(QString(), QString());
        m_dm->FObsUser.clear();
        m_dm->GravarLog(QString(), QString());
        const auto obs = m_db->rows(QStringLiteral("SELECT OBS FROM WHATS_LOG ORDER BY ID"));
        QCOMPARE(obs.size(), 4);
        QCOMPARE(obs[0][0].toString(), QString());
        QCOMPARE(obs[1][0].toString(), QStringLiteral(" Alterado por ana@taruvi.com"));
        QCOMPARE(obs[2][0].toString(), QStringLiteral(" Alterado por ana@taruvi.com"));
        QCOMPARE(obs[3][0].toString(), QString());
    }

    // Fourteen characters of prefix plus 150 make 164, stored whole. Setting FIDUser by hand is
    // enough for GravarLog, no sign-in needed.
    void longestRemarkFits()
    {
        m_dm->FIDUser = QString::number(m_ana);
        m_dm->FObsUser = QStringLiteral(" Alterado por ") + QString(150, u'x');
        m_dm->GravarLog(QString(), QStringLiteral("ON"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT length(OBS) FROM WHATS_LOG")).toInt(), 164);
    }

    // The message text is compared in full. "2147483648" is one past the largest 32-bit signed
    // integer; in the last row the empty argument falls back to the session's "x".
    void badIdRaisesConversionErrorAndWritesNothing_data()
    {
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<QString>("argumentId");
        QTest::addColumn<QString>("message");
        QTest::newRow("nobody signed in") << ""
                                          << ""
                                          << "'' is not a valid integer value for Integer type";
        QTest::newRow("letters") << ""
                                 << "12a"
                                 << "'12a' is not a valid integer value for Integer type";
        QTest::newRow("out of range") << ""
                                      << "2147483648"
                                      << "'2147483648' is not a valid integer value for Integer type";
        QTest::newRow("bad session id") << "x"
                                        << ""
                                        << "'x' is not a valid integer value for Integer type";
    }

    // Only ConvertError is caught, so an error of another type fails the test.
    void badIdRaisesConversionErrorAndWritesNothing()
    {
        QFETCH(QString, sessionId);
        QFETCH(QString, argumentId);
        QFETCH(QString, message);
        m_dm->FIDUser = sessionId;
        m_dm->FStatusUser = QStringLiteral("OFF");
        try {
            m_dm->GravarLog(argumentId, QString());
            QFAIL("no error raised");
        } catch (const ConvertError& error) {
            QCOMPARE(error.message(), message);
        }
        // Conversion fails before anything is written.
        QCOMPARE(logRows(), 0);
        // the connection is usable afterwards and holds no open transaction
        m_dm->GravarLog(QString::number(m_ana), QStringLiteral("ON"));
        QCOMPARE(logRows(), 1);
    }

    // A status update that finds no attendant wrote nothing: an error, and the log row goes back too.
    void idWithoutAttendantIsAnError_data()
    {
        QTest::addColumn<bool>("signedInDeleted");
        QTest::newRow("unknown id") << false;
        QTest::newRow("signed-in attendant deleted by another console") << true;
    }

    // Either an id nobody has, or the signed-in attendant deleted through the test database and
    // the session's id used. Both must raise the "Atendente ... não encontrado" error and take
    // back the log row too.
    void idWithoutAttendantIsAnError()
    {
        QFETCH(bool, signedInDeleted);
        QString id = QStringLiteral("9999");
        if (signedInDeleted) {
            QVERIFY(m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1")));
            m_db->exec(QStringLiteral("DELETE FROM WHATS_ATENDENTES WHERE id = ?"), {m_ana});
            // The status written is the session's own.
            m_dm->FStatusUser = QStringLiteral("OFF");
            id = QString(); // the session's own
        } else {
            m_dm->FStatusUser = QStringLiteral("ON");
        }
        const int before = logRows();
        try {
            m_dm->GravarLog(id, QString());
            QFAIL("no error raised");
        } catch (const DbError& error) {
            QVERIFY2(error.message().startsWith(QStringLiteral("Atendente ")) &&
                         error.message().contains(QStringLiteral("não encontrado")),
                     qPrintable(error.message()));
        }
        QCOMPARE(logRows(), before);
        // Bruno, untouched by either case, stays "ON".
        QCOMPARE(statusOf(m_bruno), QStringLiteral("ON"));
        // No transaction is left open: the next change lands.
        m_dm->GravarLog(QString::number(m_bruno), QStringLiteral("OFF"));
        QCOMPARE(logRows(), before + 1);
        QCOMPARE(statusOf(m_bruno), QStringLiteral("OFF"));
    }

    // The embedded file deleted, moved or replaced under a running console: the next operation is
    // an error and nothing is written through the handle that still points at the old file.
    void databaseFileGoneIsAnError_data()
    {
        // Three ways the file can go, each followed by a write (GravarLog for a log-out) and by a
        // read (a sign-in): six rows.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("write"); // the next operation writes (a log-out) or reads (a sign-in)
        for (const char* change : {"deleted", "moved", "replaced"}) {
            QTest::addRow("%s, write", change) << QString::fromLatin1(change) << true;
            QTest::addRow("%s, read", change) << QString::fromLatin1(change) << false;
        }
    }

    // Ana signs in while the file is still in place, so the session has an id and an open handle
    // before the file changes.
    void databaseFileGoneIsAnError()
    {
        QFETCH(QString, change);
        QFETCH(bool, write);
        QVERIFY(m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1")));
        const QString file = m_db->file();
        // The checkpoint empties the write-ahead log, giving a size of zero to compare against
        // after the failed operation.
        m_db->scalar(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        QCOMPARE(QFileInfo(file + QStringLiteral("-wal")).size(), 0);

        // Same schema, empty log; its file is the one copied in for "replaced", and it is checked
        // afterwards for rows it must not have received.
        TestDatabase other; // a database of the same shape, for the replacement
        if (change == QLatin1String("deleted")) {
            QVERIFY(QFile::remove(file));
        } else if (change == QLatin1String("moved")) {
            QVERIFY(QFile::rename(file, file + QStringLiteral(".old")));
        } else {
            // QFile::rename does not overwrite an existing file, so the copy is moved over the
            // original with POSIX rename, which replaces it in one step.
            QVERIFY(QFile::copy(other.file(), file + QStringLiteral(".new")));
            QVERIFY(::rename(QFile::encodeName(file + QStringLiteral(".new")).constData(),
                             QFile::encodeName(file).constData()) == 0);
        }
        // A read learns of the change from the file system's report, which the event loop delivers.
        QTest::qWait(100);

        // "OFF" in the session makes the write in the next step a log-out.
        m_dm->FStatusUser = QStringLiteral("OFF");
        try {
            if (write)
                m_dm->GravarLog(QString(), QString());
            else
                m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1"));
            QFAIL("no error raised");
        } catch (const DbError& error) {
            QVERIFY2(error.message().contains(QStringLiteral("removido, movido ou substituído")),
                     qPrintable(error.message()));
        }
        // Nothing went into the old file's log.
        QCOMPARE(QFileInfo(file + QStringLiteral("-wal")).size(), 0);

        // It stays an error: the file missing, or another file in its place, which the session's
        // ids do not belong to and which is never read or written.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Two tries: the error does not clear itself after being reported once.
            QVERIFY_THROWS_EXCEPTION(
                DbError, m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1")));
        }
        // Nothing reached the replacement file either.
        QCOMPARE(other.scalar(QStringLiteral("SELECT COUNT(*) FROM WHATS_LOG")).toInt(), 0);

        // The file itself put back where it was is the console's database again.
        if (change == QLatin1String("moved")) {
            // Only the moved file can be put back; the deleted one is gone and the replacement is
            // another database.
            QVERIFY(QFile::rename(file + QStringLiteral(".old"), file));
            QVERIFY(m_dm->LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1")));
        }
    }

    // Both calls land as separate rows, even though they fall within the same second.
    void twoChangesInOneSecondWriteTwoRows()
    {
        m_dm->FIDUser = QString::number(m_ana);
        m_dm->GravarLog(QString(), QStringLiteral("ON"));
        m_dm->GravarLog(QString(), QStringLiteral("OFF"));
        QCOMPARE(logRows(), 2);
    }

    // A status update that the database refuses must not leave a log row behind claiming it.
    void refusedStatusUpdateLeavesNoLogRow()
    {
        // The trigger aborts every update of STATUS, so the log insert made in the same GravarLog
        // must be undone with it.
        m_db->exec(QStringLiteral("CREATE TRIGGER refuse_status BEFORE UPDATE OF STATUS ON WHATS_ATENDENTES "
                                  "BEGIN SELECT RAISE(ABORT, 'status update refused'); END"));
        m_dm->FIDUser = QString::number(m_ana);
        m_dm->FStatusUser = QStringLiteral("ON");
        try {
            m_dm->GravarLog(QString(), QString());
            QFAIL("no error raised");
        } catch (const DbError& error) {
            QVERIFY2(error.message().contains(QStringLiteral("status update refused")),
                     qPrintable(error.message()));
        }
        QCOMPARE(logRows(), 0);
        QCOMPARE(statusOf(m_ana), QStringLiteral("OFF"));
        // Once the trigger is gone, the same call with the same session fields writes the row and
        // the status.
        m_db->exec(QStringLiteral("DROP TRIGGER refuse_status"));
        m_dm->GravarLog(QString(), QString());
        QCOMPARE(logRows(), 1);
        QCOMPARE(statusOf(m_ana), QStringLiteral("ON"));
    }

    // "MUITO LONGO DEMAIS" is 17 characters against CHAR(10): the row is refused, and Ana's status
    // must not change either.
    void refusedLogRowChangesNoStatus()
    {
        m_dm->FIDUser = QString::number(m_ana);
        try {
            m_dm->GravarLog(QString(), QStringLiteral("MUITO LONGO DEMAIS")); // longer than CHAR(10)
            QFAIL("no error raised");
        } catch (const DbError&) {
        }
        QCOMPARE(logRows(), 0);
        QCOMPARE(statusOf(m_ana), QStringLiteral("OFF"));
    }

    // Only an exact "ON" flips to "OFF"; every other value, including "on", "ON " and an empty
    // string, gives "ON".
    void trocarStatus_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ON") << "ON"
                            << "OFF";
        QTest::newRow("OFF") << "OFF"
                             << "ON";
        QTest::newRow("empty") << ""
                               << "ON";
        QTest::newRow("lower case") << "on"
                                    << "ON";
        QTest::newRow("trailing blank") << "ON "
                                        << "ON";
        QTest::newRow("other") << "PAUSA"
                               << "ON";
    }

    void trocarStatus()
    {
        QFETCH(QString, status);
        QFETCH(QString, expected);
        QCOMPARE(m_dm->TrocarStatus(status), expected);
    }

    // IDATENDENTE is never set here, and the query still opens empty although Ana has a log row.
    void logQueryOpensEmptyWhateverTheTableHolds()
    {
        m_dm->FIDUser = QString::number(m_ana);
        m_dm->GravarLog(QString(), QStringLiteral("ON"));
        m_dm->LogUsuario->Open();
        QVERIFY(m_dm->LogUsuario->IsEmpty());
        m_dm->LogUsuario->Close();
    }

    // 4242 belongs to nobody; Open gives an empty result rather than an error.
    void userQueryForMissingIdIsEmpty()
    {
        m_dm->User->ParamByName(QStringLiteral("ID")).SetAsInteger(4242);
        m_dm->User->Open();
        QVERIFY(m_dm->User->IsEmpty());
        m_dm->User->Close();
    }
};

// QTEST_MAIN supplies main and runs every private slot in turn, with init and cleanup around each
// one.
QTEST_MAIN(TestSession)
#include "tst_session.moc"
