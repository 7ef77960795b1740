#include "app/data/StatementBackends.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

// A statement run through the driver, with the ODBC states and time-out read from its handle.

// A statement waits this long for a silent server (FreeTDS leaves the connection's own time-out to
// the login), then fails with a time-out that closes the connection.
void setQueryTimeout(const QSqlQuery& query, int seconds)
{
    const QSqlResult* result = query.result();
    if (!result || seconds <= 0)
        return;
    const QVariant handle = result->handle();
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "SQLHANDLE") != 0 && qstrcmp(handle.typeName(), "void*") != 0))
        return;
    SQLHANDLE statement = *static_cast<const SQLHANDLE*>(handle.constData());
    if (statement)
        SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(seconds)), 0);
}

namespace {

// The ODBC states of a failed statement, read from its handle before anything else runs on it
// (the driver's error text does not carry them), joined by ';'.
QString odbcSqlStates(const QSqlQuery& query)
{
    const QSqlResult* result = query.result();
    if (!result)
        return {};
    const QVariant handle = result->handle();
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "SQLHANDLE") != 0 && qstrcmp(handle.typeName(), "void*") != 0))
        return {};
    SQLHANDLE statement = *static_cast<const SQLHANDLE*>(handle.constData());
    if (!statement)
        return {};
    QStringList states;
    for (SQLSMALLINT record = 1; record <= 8; ++record) {
        SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        const SQLRETURN r =
            SQLGetDiagRec(SQL_HANDLE_STMT, statement, record, state, &native, nullptr, 0, &length);
        if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO)
            break;
        states << QString::fromLatin1(reinterpret_cast<const char*>(state));
    }
    return states.join(u';');
}

// Through the driver (ODBC).
class DriverStatement : public StatementBackend
{
public:
    DriverStatement(Connection* owner, QSqlDatabase db, bool writes)
        : m_owner(owner), m_query(db), m_writes(writes)
    {
        m_query.setForwardOnly(true);
    }
    void prepare(const QString& text)
    {
        if (!m_query.prepare(text))
            fail(false);
        setQueryTimeout(m_query, m_owner->statementTimeoutSeconds());
    }
    void exec(const QVariantList& values) override
    {
        for (qsizetype i = 0; i < values.size(); ++i)
            m_query.bindValue(int(i), values.at(i));
        m_open = false;
        if (!m_query.exec())
            fail(m_writes && !m_owner->inTransaction());
        m_open = m_query.isSelect();
    }
    QSqlRecord record() override { return m_query.record(); }
    bool next() override
    {
        if (m_query.next())
            return true;
        m_open = false;
        if (m_query.lastError().isValid())
            fail(false);
        // Read to its end: the cursor is closed now, not only when the lease ends.
        m_query.finish();
        return false;
    }
    QVariant value(int column) const override { return m_query.value(column); }
    int numRowsAffected() override { return m_query.numRowsAffected(); }
    void finish() override
    {
        m_query.finish();
        m_open = false;
    }
    bool active() const override { return m_open; }

private:
    [[noreturn]] void fail(bool outcomeUnknown)
    {
        m_owner->statementFailed(m_query.lastError(), odbcSqlStates(m_query), outcomeUnknown);
    }

    Connection* m_owner;
    QSqlQuery m_query;
    bool m_writes;
    bool m_open = false; // a result is pending: run, and neither read to its end nor finished
};

} // namespace

std::unique_ptr<StatementBackend> prepareDriverStatement(Connection* owner, const QSqlDatabase& db,
                                                         bool writes, const QString& text)
{
    auto driver = std::make_unique<DriverStatement>(owner, db, writes);
    driver->prepare(text);
    return driver;
}
