#include "Connection.h"

#include "app/common/Errors.h"
#include "app/common/WaitCursor.h"
#include "app/data/StatementBackends.h"

#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

// How the connection notices it is gone and is opened anew: the idle check, and what a failed
// statement means for the connection.

// One cheap round trip on a connection unused for a while, or whose last statement failed: a
// dead one is replaced before the statement that follows is sent.
void Connection::checkStillAlive()
{
    if (isSqlite() || m_inTransaction || !m_db.isOpen())
        return;
    const bool idle =
        m_idleCheckMs >= 0 && m_sinceLastUse.isValid() && m_sinceLastUse.elapsed() >= m_idleCheckMs;
    if (!idle && !m_checkBeforeNext)
        return;
    m_checkBeforeNext = false;
    bool alive = false;
    {
        DatabaseWaitCursor wait;
        QSqlQuery probe(m_db);
        probe.setForwardOnly(true);
        if (probe.prepare(QStringLiteral("SELECT 1"))) {
            setQueryTimeout(probe, statementTimeoutSeconds());
            alive = probe.exec() && probe.next();
        }
    }
    if (!alive) {
        Close();
        Open();
    }
    m_sinceLastUse.start();
}

void Connection::statementFailed(const QSqlError& error, const QString& sqlStates, bool outcomeUnknown)
{
    const QString text = errorText(error);
    if (isConnectionFailure(error, sqlStates, isSqlite()))
        connectionLost(text, outcomeUnknown);
    // The failed statement is not kept for reuse, and on a server the connection is checked before
    // the next statement: a driver may leave it in a state no statement can use.
    dropStatements();
    if (!isSqlite())
        m_checkBeforeNext = true;
    throw DbError(text);
}

void Connection::connectionLost(const QString& driverText, bool outcomeUnknown)
{
    Close();
    QString first;
    if (isSqlite())
        first = QStringLiteral("Falha no acesso ao arquivo do banco de dados; ele será aberto de novo na "
                               "próxima operação.");
    else if (outcomeUnknown)
        first = QStringLiteral("Falha na comunicação com o banco de dados durante uma gravação, que pode ou "
                               "não ter sido concluída: confira antes de repeti-la. A conexão será aberta de "
                               "novo na próxima operação.");
    else
        first = QStringLiteral("Falha na comunicação com o banco de dados; a conexão será aberta de novo na "
                               "próxima operação.");
    throw DbConnectionError(first + u'\n' + driverText);
}

bool Connection::isConnectionFailure(const QSqlError& error, const QString& sqlStates, bool sqlite)
{
    const QStringList states = sqlStates.split(u';', Qt::SkipEmptyParts);
    for (const QString& state : states) {
        // S1T00 is the time-out's name in the states of ODBC 2, which FreeTDS may give.
        if (state.startsWith(QLatin1String("08")) || state == QLatin1String("HYT00") ||
            state == QLatin1String("HYT01") || state == QLatin1String("S1T00") ||
            state == QLatin1String("24000"))
            return true;
    }
    // SQLite: the file cannot be read or written any more (I/O error, corrupt, cannot open, not a
    // database). Its numbers are the primary result codes, extended ones included.
    bool isNumber = false;
    const int code = error.nativeErrorCode().toInt(&isNumber);
    if (sqlite) {
        if (!isNumber)
            return false;
        switch (code & 0xff) {
        case SQLITE_IOERR:
        case SQLITE_CORRUPT:
        case SQLITE_CANTOPEN:
        case SQLITE_NOTADB:
            return true;
        default:
            return false;
        }
    }
    if (!states.isEmpty())
        return false;
    static const char* const lostTexts[] = {
        "communication link failure",
        "write to the server failed",
        "read from the server failed",
        "server closed the connection",
        "unexpected eof",
        "login timeout expired",
        "timeout expired",
        "connection timed out",
        "connection reset",
        "invalid cursor state",
        "connection is not open",
        "connection does not exist",
        "broken pipe",
    };
    const QString text = error.text().toLower();
    for (const char* lost : lostTexts) {
        if (text.contains(QLatin1String(lost)))
            return true;
    }
    return false;
}
