#pragma once

#include "app/data/Connection.h"

#include <memory>

struct sqlite3;

// The two kinds of statement the connection keeps, each prepared on `text`; a text that does not
// prepare fails through the connection's statementFailed.
// Through the driver (ODBC).
std::unique_ptr<StatementBackend> prepareDriverStatement(Connection* owner, const QSqlDatabase& db,
                                                         bool writes, const QString& text);
// Straight on the embedded file's SQLite handle.
std::unique_ptr<StatementBackend> prepareSqliteStatement(Connection* owner, sqlite3* db, const QString& text);

// The statement time-out on an ODBC statement's handle; the idle check's probe sets it too.
void setQueryTimeout(const QSqlQuery& query, int seconds);
