#include "Connection.h"

#include "app/data/StatementBackends.h"

#include <QSqlDriver>

// The connection's prepared statements: kept per text, lent out for one run and given back.

PreparedStatement::PreparedStatement(Connection* owner, const QString& text,
                                     std::unique_ptr<StatementBackend> backend, quint64 generation)
    : m_owner(owner), m_text(text), m_backend(std::move(backend)), m_generation(generation)
{
}

PreparedStatement::PreparedStatement(PreparedStatement&& other) noexcept
    : m_owner(other.m_owner), m_text(std::move(other.m_text)), m_backend(std::move(other.m_backend)),
      m_generation(other.m_generation)
{
}

PreparedStatement::~PreparedStatement()
{
    if (!m_backend)
        return;
    m_backend->finish();
    m_owner->giveBack(m_text, std::move(m_backend), m_generation);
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
    } else if (isSqlite() && m_directSqlite) {
        const QVariant handle = m_db.driver()->handle();
        statement = prepareSqliteStatement(this, *static_cast<sqlite3* const*>(handle.constData()), text);
    } else {
        statement = prepareDriverStatement(this, m_db, writes, text);
    }
    return PreparedStatement(this, text, std::move(statement), m_generation);
}

void Connection::giveBack(const QString& text, std::unique_ptr<StatementBackend> statement,
                          quint64 generation)
{
    m_sinceLastUse.start();
    if (generation != m_generation || !m_db.isOpen())
        return;                      // prepared on a connection since closed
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
