#pragma once

#include "app/data/SqliteSetup.h"
#include "app/settings/Settings.h"
#include "app/uDM.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>

// The benchmarks' database files, filled through the SQLite C API or QtSql, and the data module
// opened over them.
namespace bench {

// Attendants in the presence benchmarks' files.
constexpr int attendants = 10000;

inline void check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

inline sqlite3_stmt* prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db);
    return st;
}

// Runs a statement with the values bound to it, and makes it ready for the next ones.
inline void stepAndReset(sqlite3_stmt* st, sqlite3* db)
{
    check(sqlite3_step(st), db);
    sqlite3_reset(st);
}

// Opens `file` through the C API, runs `work` in one transaction and closes the file.
inline void inTransaction(const QString& file, const std::function<void(sqlite3*)>& work)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(QFile::encodeName(file).constData(), &db), db);
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    work(db);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

// A hundred attendants, ids 1 to 100, for the files of a long presence history.
constexpr const char* hundredAttendantsSql =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
    "INSERT INTO WHATS_ATENDENTES (NOME, EMAIL_ATENDENTE, senha, STATUS, TIPO) "
    "SELECT printf('Atendente %d', i), printf('a%d@taruvi.com.br', i), 'x', 'OFF', 'U' FROM n";

// A file made from the schema, written in one transaction: the attendants by `attendantsSql`, then
// the presence rows `fillLog` writes through the statement `logInsertSql`.
inline void buildLogFile(const QString& file, const char* attendantsSql, const char* logInsertSql,
                         const std::function<void(sqlite3*, sqlite3_stmt*)>& fillLog)
{
    createSqliteSchema(file);
    inTransaction(file, [&](sqlite3* db) {
        check(sqlite3_exec(db, attendantsSql, nullptr, nullptr, nullptr), db);
        sqlite3_stmt* st = prepare(db, logInsertSql);
        fillLog(db, st);
        sqlite3_finalize(st);
    });
}

// Fills a file made from the schema up to `toLogRows` presence rows (from `fromLogRows` already in
// it), spread over `attendants` attendants "user<k>@taruvi.com" with password "pw<k>"; the attendants
// are written with the first call (fromLogRows 0).
inline void fillPresence(const QString& file, qint64 fromLogRows, qint64 toLogRows)
{
    inTransaction(file, [&](sqlite3* db) {
        if (fromLogRows == 0) {
            sqlite3_stmt* st = prepare(
                db, "INSERT INTO WHATS_ATENDENTES (NOME, EMAIL_ATENDENTE, senha, STATUS, SETOR, TIPO) "
                    "VALUES (printf('Atendente %d', ?1), printf('user%d@taruvi.com', ?1), "
                    "printf('pw%d', ?1), 'OFF', 'ATENDIMENTO', 'U')");
            for (int i = 1; i <= attendants; ++i) {
                sqlite3_bind_int(st, 1, i);
                stepAndReset(st, db);
            }
            sqlite3_finalize(st);
        }
        sqlite3_stmt* st =
            prepare(db, "INSERT INTO WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) VALUES "
                        "(?1, strftime('%Y-%m-%d %H:%M:%f', '2020-01-01', printf('+%d seconds', ?2)), "
                        "CASE ?2 % 2 WHEN 0 THEN 'ON        ' ELSE 'OFF       ' END, '')");
        for (qint64 i = fromLogRows; i < toLogRows; ++i) {
            sqlite3_bind_int(st, 1, int(i % attendants) + 1);
            sqlite3_bind_int64(st, 2, i);
            stepAndReset(st, db);
        }
        sqlite3_finalize(st);
    });
}

// A database file made from the schema, holding `count` attendants: every third one "OFF", the first
// one an administrator.
inline void fillAttendants(const QString& file, int count)
{
    createSqliteSchema(file);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(file);
        if (!db.open())
            qFatal("%s", qPrintable(db.lastError().text()));
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("insert into WHATS_ATENDENTES (NOME, EMAIL_ATENDENTE, senha, STATUS, "
                                      "SETOR, TIPO) values (?, ?, ?, ?, ?, ?)"));
        for (int i = 0; i < count; ++i) {
            insert.addBindValue(QStringLiteral("Atendente %1").arg(i));
            insert.addBindValue(QStringLiteral("atendente%1@taruvi.test").arg(i));
            insert.addBindValue(QStringLiteral("senha%1").arg(i));
            insert.addBindValue(i % 3 == 0 ? QStringLiteral("OFF") : QStringLiteral("ON"));
            insert.addBindValue(QStringLiteral("Setor %1").arg(i % 17));
            insert.addBindValue(i == 0 ? QStringLiteral("A") : QStringLiteral("U"));
            if (!insert.exec())
                qFatal("%s", qPrintable(insert.lastError().text()));
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

// Reads the first `columns` columns of up to `limit` rows of an executed query, as a grid or an export
// reads them; returns how many rows it read.
inline int readRows(QSqlQuery& query, int columns, int limit = std::numeric_limits<int>::max())
{
    int rows = 0;
    while (rows < limit && query.next()) {
        for (int c = 0; c < columns; ++c)
            (void)query.value(c);
        ++rows;
    }
    return rows;
}

inline DatabaseSettings embeddedDatabase(const QString& file)
{
    DatabaseSettings settings;
    settings.kind = DatabaseSettings::Kind::EmbeddedSqlite;
    settings.sqliteFile = file;
    return settings;
}

// The data module over an embedded database file, opened, and the global DM while it lives.
struct DataModule
{
    explicit DataModule(const QString& file) : dm(std::make_unique<TDM>(embeddedDatabase(file)))
    {
        DM = dm.get();
        DM->Conn->Open();
    }
    ~DataModule()
    {
        DM = nullptr;
        dm.reset();
    }
    std::unique_ptr<TDM> dm;
};

} // namespace bench
