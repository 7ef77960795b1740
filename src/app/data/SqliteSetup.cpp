/*
 * Sets up an embedded SQLite file outside the query layer: it creates the schema from a script
 * kept in the program's resources and adds one attendant row. Each call opens its own handle and
 * holds it, with its statement, in unique_ptr wrappers, so both are released on every path,
 * including a throw.
 */
#include "SqliteSetup.h"

#include "app/common/Errors.h"

#include <QFile>

#include <sqlite3.h>

#include <memory>

namespace {

struct SqliteCloser
{
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer
{
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

SqliteHandle openFile(const QString& file, int flags)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &raw, flags, nullptr);
    // SQLite can hand back a handle even when opening fails, so the handle is owned before rc is
    // checked. The error message is read from it before it is closed on the throw.
    SqliteHandle db(raw);
    if (rc != SQLITE_OK)
        throw AppError(QStringLiteral("%1: %2").arg(file, QString::fromUtf8(sqlite3_errmsg(raw))));
    // Waits up to 10000 ms for a lock held by another connection before a statement reports busy.
    sqlite3_busy_timeout(raw, 10000);
    return db;
}

void bindText(sqlite3_stmt* st, int index, const QString& value)
{
    // A null text binds SQL null, while an empty, non-null text binds an empty string.
    if (value.isNull()) {
        sqlite3_bind_null(st, index);
        return;
    }
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which live only during this call.
    sqlite3_bind_text(st, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

} // namespace

QString sqliteSchemaText()
{
    QFile file(QStringLiteral(":/db/sqlite/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Esquema do banco de dados ausente do programa"));
    return QString::fromUtf8(file.readAll());
}

void createSqliteSchema(const QString& file)
{
    SqliteHandle db = openFile(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    char* error = nullptr;
    // sqlite3_exec runs each statement of the script in turn. SQLite allocates the error text,
    // which is copied and freed before the throw.
    if (sqlite3_exec(db.get(), sqliteSchemaText().toUtf8().constData(), nullptr, nullptr, &error) !=
        SQLITE_OK) {
        const QString message = QString::fromUtf8(error);
        sqlite3_free(error);
        throw AppError(message);
    }
}

qint64 addAttendant(const QString& file, const AttendantRecord& r)
{
    SqliteHandle db = openFile(file, SQLITE_OPEN_READWRITE);
    sqlite3_stmt* raw = nullptr;
    const char* sql = "INSERT INTO WHATS_ATENDENTES (NOME, EMAIL_ATENDENTE, senha, SETOR, TIPO, STATUS) "
                      "VALUES (?, ?, ?, ?, ?, ?)";
    if (sqlite3_prepare_v2(db.get(), sql, -1, &raw, nullptr) != SQLITE_OK)
        throw AppError(QString::fromUtf8(sqlite3_errmsg(db.get())));
    // Declared after db, so the statement is finalized before the connection is closed.
    StatementHandle st(raw);
    bindText(raw, 1, r.name);
    bindText(raw, 2, r.email);
    bindText(raw, 3, r.password);
    bindText(raw, 4, r.sector);
    bindText(raw, 5, r.type);
    bindText(raw, 6, r.status);
    if (sqlite3_step(raw) != SQLITE_DONE)
        throw AppError(QString::fromUtf8(sqlite3_errmsg(db.get())));
    // The new row's rowid, read on the same handle that inserted it.
    return sqlite3_last_insert_rowid(db.get());
}
