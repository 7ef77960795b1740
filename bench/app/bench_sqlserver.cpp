// Cost of a sign-in and of a presence change through the data module over the SQL Server path
// (QODBC -> unixODBC -> FreeTDS), beside the same statements sent by a bare unixODBC program to the
// same server, at 10,000 and at 1,000,000 presence rows. The server is the TDS test server on an
// SQLite file (SQL Server cannot run here): its own time is in both columns, so the ratio shows what
// the console adds on its side of the wire.
#include "BenchDatabase.h"
#include "PresenceRounds.h"
#include "app/data/Connection.h"
#include "support/TdsServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// The same statements as the data module, through the plain ODBC C API: the sign-in query with its
// columns read, then the presence write as the module makes it (the empty log query it appends to,
// the row and the status committed together).
class BareOdbc
{
public:
    explicit BareOdbc(const QString& connectionString)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
        const QByteArray text = connectionString.toUtf8();
        check(SQLDriverConnect(m_dbc, nullptr, (SQLCHAR*)text.constData(), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, m_dbc);
        m_login =
            prepare(" Select *  from   WHATS_ATENDENTES  \n where EMAIL_ATENDENTE= ?   \n and Senha =? ");
        m_emptyLog = prepare("Select * \nfrom   WHATS_LOG\nwhere IDATENDENTE = ? \n");
        m_insert = prepare("INSERT INTO WHATS_LOG (IDATENDENTE, HORA, OBS, STATUS) VALUES (?, ?, ?, ?)");
        m_update = prepare(" UPDATE WHATS_ATENDENTES SET STATUS =? WHERE ID = ?");
    }
    ~BareOdbc()
    {
        for (SQLHSTMT st : {m_login, m_emptyLog, m_insert, m_update})
            SQLFreeHandle(SQL_HANDLE_STMT, st);
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }

    int signIn(int k)
    {
        const QByteArray email = QStringLiteral("user%1@taruvi.com").arg(k).toUtf8();
        const QByteArray password = QStringLiteral("pw%1").arg(k).toUtf8();
        bindText(m_login, 1, email);
        bindText(m_login, 2, password);
        check(SQLExecute(m_login), SQL_HANDLE_STMT, m_login);
        int id = 0;
        if (SQL_SUCCEEDED(SQLFetch(m_login))) {
            SQLSMALLINT columns = 0;
            SQLNumResultCols(m_login, &columns);
            for (SQLUSMALLINT c = 1; c <= columns; ++c) { // every column copied, as the module does
                char buffer[512];
                SQLLEN length = 0;
                SQLGetData(m_login, c, SQL_C_CHAR, buffer, sizeof buffer, &length);
                if (c == 1)
                    id = length > 0 ? std::atoi(buffer) : 0;
            }
        }
        SQLCloseCursor(m_login);
        log(id, "ON");
        return id;
    }

    void log(int id, const char* status)
    {
        SQLLEN null = SQL_NULL_DATA;
        SQLINTEGER nothing = 0;
        SQLBindParameter(m_emptyLog, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &nothing, 0, &null);
        check(SQLExecute(m_emptyLog), SQL_HANDLE_STMT, m_emptyLog);
        while (SQL_SUCCEEDED(SQLFetch(m_emptyLog))) {
        }
        SQLCloseCursor(m_emptyLog);

        check(SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                0),
              SQL_HANDLE_DBC, m_dbc);
        SQLINTEGER attendant = id;
        SQLLEN intLength = 0;
        const QByteArray now =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
        SQLBindParameter(m_insert, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &attendant, 0,
                         &intLength);
        bindText(m_insert, 2, now);
        bindText(m_insert, 3, QByteArray(""));
        bindText(m_insert, 4, QByteArray(status));
        check(SQLExecute(m_insert), SQL_HANDLE_STMT, m_insert);
        SQLFreeStmt(m_insert, SQL_CLOSE);
        bindText(m_update, 1, QByteArray(status));
        SQLBindParameter(m_update, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &attendant, 0,
                         &intLength);
        check(SQLExecute(m_update), SQL_HANDLE_STMT, m_update);
        SQLFreeStmt(m_update, SQL_CLOSE);
        check(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_COMMIT), SQL_HANDLE_DBC, m_dbc);
        check(
            SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
            SQL_HANDLE_DBC, m_dbc);
    }

private:
    SQLHSTMT prepare(const char* text)
    {
        SQLHSTMT st = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &st);
        check(SQLPrepare(st, (SQLCHAR*)text, SQL_NTS), SQL_HANDLE_STMT, st);
        return st;
    }

    // The values live in m_texts until the statement has run: ODBC reads bound buffers at execution.
    void bindText(SQLHSTMT st, SQLUSMALLINT index, const QByteArray& value)
    {
        QByteArray& kept = m_texts[{st, index}];
        kept = value;
        m_lengths[{st, index}] = SQLLEN(kept.size());
        SQLBindParameter(st, index, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                         SQLULEN(std::max<qsizetype>(kept.size(), 1)), 0, kept.data(), SQLLEN(kept.size()),
                         &m_lengths[{st, index}]);
    }

    static void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle)
    {
        if (SQL_SUCCEEDED(rc))
            return;
        SQLCHAR state[6] = {};
        SQLCHAR message[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
        std::fprintf(stderr, "odbc: %s %s\n", state, message);
        std::exit(1);
    }

    SQLHENV m_env = nullptr;
    SQLHDBC m_dbc = nullptr;
    SQLHSTMT m_login = nullptr;
    SQLHSTMT m_emptyLog = nullptr;
    SQLHSTMT m_insert = nullptr;
    SQLHSTMT m_update = nullptr;
    std::map<std::pair<SQLHSTMT, SQLUSMALLINT>, QByteArray> m_texts;
    std::map<std::pair<SQLHSTMT, SQLUSMALLINT>, SQLLEN> m_lengths;
};

} // namespace

// Usage: bench_sqlserver [RUNS] [FOLDER]; the database file goes into FOLDER (default: the system's
// temporary folder).
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
    QTemporaryDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/bench_sqlserver-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/bench_sqlserver-XXXXXX"));
    const QString file = dir.filePath(QStringLiteral("bench.db"));
    createSqliteSchema(file);
    QTextStream out(stdout);
    out << "log rows   operation     data module (us)  bare ODBC (us)  ratio\n";
    qint64 filled = 0;
    for (const qint64 logRows : {qint64(10000), qint64(1000000)}) {
        bench::fillPresence(file, filled, logRows);
        filled = logRows;
        {
            // The fill's pages go from the write-ahead log into the file, so that the server's reads
            // do not wade through a log of a million rows.
            sqlite3* db = nullptr;
            bench::check(sqlite3_open(QFile::encodeName(file).constData(), &db), db);
            bench::check(sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr),
                         db);
            sqlite3_close(db);
        }
        TdsServer server;
        if (!server.start(file)) {
            std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
            return 1;
        }
        TDM dm(server.settings());
        dm.Conn->Open();
        // The same encryption on both sides: the whole session inside TLS.
        BareOdbc bare(server.odbcConnectionString());
        using bench::pickAttendant;
        bench::PresenceCalls module, plain;
        module.signIn = [&](int i) {
            const int k = pickAttendant(i);
            if (!dm.LogarUsuario(QStringLiteral("user%1@taruvi.com").arg(k), QStringLiteral("pw%1").arg(k)))
                qFatal("attendant %d could not sign in", k);
        };
        module.log = [&](int i) { dm.GravarLog(QString::number(pickAttendant(i)), QStringLiteral("OFF")); };
        plain.signIn = [&](int i) {
            if (bare.signIn(pickAttendant(i)) == 0)
                qFatal("attendant %d could not sign in", pickAttendant(i));
        };
        plain.log = [&](int i) { bare.log(pickAttendant(i), "OFF"); };
        bench::printPresenceRows(out, logRows, bench::interleavedBest(runs, module, plain), 14);
    }
    out << "(median of RUNS calls, best of four rounds, each side first in two of them, through the TDS "
           "test\n"
           " server on 127.0.0.1, both sides with the whole session inside TLS; goal: ratio at most 1.3, and "
           "the\n same cost at both sizes)\n";
    return 0;
}
