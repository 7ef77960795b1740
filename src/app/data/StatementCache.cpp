#include "Connection.h"

#include "app/data/StatementBackends.h"

#include <QSqlDriver>

#include <sqlite3.h>

#include <algorithm>

// The connection's prepared statements: kept per text, lent out for one run and given back
// finished; and the check that no statement starts while another still holds a result.

namespace {

Connection::OpenStatementReport& currentOpenStatementReport()
{
    static Connection::OpenStatementReport report;
    return report;
}

} // namespace

PreparedStatement::PreparedStatement(Connection* owner, const QString& text,
                                     std::unique_ptr<StatementBackend> backend, quint64 generation,
                                     bool writes)
    : m_owner(owner), m_text(text), m_backend(std::move(backend)), m_generation(generation), m_writes(writes)
{
}

PreparedStatement::PreparedStatement(PreparedStatement&& other) noexcept
    : m_owner(other.m_owner), m_text(std::move(other.m_text)), m_backend(std::move(other.m_backend)),
      m_generation(other.m_generation), m_writes(other.m_writes)
{
}

PreparedStatement::~PreparedStatement()
{
    if (m_backend)
        m_owner->giveBack(m_text, std::move(m_backend), m_generation);
}

void PreparedStatement::exec(const QVariantList& values)
{
    // A second run of the same lease starts from a finished statement, never from the last result.
    if (m_backend->active())
        m_backend->finish();
    m_owner->statementStarting(m_text, m_writes);
    m_backend->exec(values);
}

PreparedStatement Connection::prepared(const QString& text)
{
    database();
    return take(text, false);
}

PreparedStatement Connection::preparedForWriting(const QString& text)
{
    databaseForWriting();
    return take(text, true);
}

PreparedStatement Connection::take(const QString& text, bool writes)
{
    std::unique_ptr<StatementBackend> statement;
    if (const auto found = m_statements.find(text); found != m_statements.end()) {
        statement = std::move(found->second);
        m_statements.erase(found);
        // Given back finished; finished again all the same, so a lease never starts on a result
        // someone else left behind.
        statement->finish();
    } else if (isSqlite() && m_directSqlite) {
        const QVariant handle = m_db.driver()->handle();
        statement = prepareSqliteStatement(this, *static_cast<sqlite3* const*>(handle.constData()), text);
    } else {
        statement = prepareDriverStatement(this, m_db, writes, text);
    }
    m_lent.push_back(Lent{statement.get(), text, m_generation});
    return PreparedStatement(this, text, std::move(statement), m_generation, writes);
}

void Connection::giveBack(const QString& text, std::unique_ptr<StatementBackend> statement,
                          quint64 generation)
{
    m_lent.erase(std::remove_if(m_lent.begin(), m_lent.end(),
                                [&](const Lent& lent) { return lent.statement == statement.get(); }),
                 m_lent.end());
    m_sinceLastUse.start();
    // Prepared on a connection since closed (or dropped after a failure): deleting it releases what
    // it holds, while finishing it would reach for a handle the closed connection has freed.
    if (generation != m_generation || !m_db.isOpen())
        return;
    statement->finish();
    constexpr std::size_t kept = 64; // the program runs a handful of texts; anything beyond is churn
    if (m_statements.size() >= kept)
        m_statements.clear();
    m_statements.emplace(text, std::move(statement));
}

void Connection::dropStatements()
{
    m_statements.clear();
    ++m_generation;
}

QStringList Connection::openStatements() const
{
    QStringList open;
    if (isSqlite() && m_directSqlite && m_db.isOpen()) {
        // Every statement on the file's handle, the driver's own included, not only those lent out.
        const QVariant handle = m_db.driver()->handle();
        sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
        for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) {
            if (sqlite3_stmt_busy(s))
                open << QString::fromUtf8(sqlite3_sql(s));
        }
        return open;
    }
    for (const Lent& lent : m_lent) {
        // A result of a connection since closed went with it.
        if (lent.generation == m_generation && lent.statement->active())
            open << lent.text;
    }
    return open;
}

// On the embedded file a read beside another read shares its snapshot and harms nothing; a write
// there stays uncommitted until every statement has finished. A server connection takes one command
// at a time: a second statement fails while a result is still pending.
void Connection::statementStarting(const QString& text, bool writes)
{
    if (!writes && isSqlite())
        return;
    const QStringList open = openStatements();
    if (open.isEmpty())
        return;
    if (const OpenStatementReport& report = currentOpenStatementReport()) {
        report(text, open);
        return;
    }
    const QByteArray message =
        QStringLiteral("%1: a statement starts while another of the connection still holds a result\n"
                       "starting:\n%2\nstill open:\n%3")
            .arg(m_name, text, open.join(QStringLiteral("\n--\n")))
            .toLocal8Bit();
#ifndef QT_NO_DEBUG
    qFatal("%s", message.constData());
#else
    qWarning("%s", message.constData());
#endif
}

Connection::OpenStatementReport Connection::setOpenStatementReport(OpenStatementReport report)
{
    return std::exchange(currentOpenStatementReport(), std::move(report));
}
