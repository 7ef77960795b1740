#pragma once

#include "app/data/SqliteSetup.h"

#include <QByteArray>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Small helpers shared by the benchmarks.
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

// Fills a file made from the schema up to `toLogRows` presence rows (from `fromLogRows` already in
// it), spread over `attendants` attendants "user<k>@taruvi.com" with password "pw<k>"; the attendants
// are written with the first call (fromLogRows 0).
inline void fillPresence(const QString& file, qint64 fromLogRows, qint64 toLogRows)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(QFile::encodeName(file).constData(), &db), db);
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    if (fromLogRows == 0) {
        sqlite3_stmt* st = nullptr;
        check(sqlite3_prepare_v2(
                  db,
                  "INSERT INTO WHATS_ATENDENTES (NOME, EMAIL_ATENDENTE, senha, STATUS, SETOR, TIPO) "
                  "VALUES (printf('Atendente %d', ?1), printf('user%d@taruvi.com', ?1), "
                  "printf('pw%d', ?1), 'OFF', 'ATENDIMENTO', 'U')",
                  -1, &st, nullptr),
              db);
        for (int i = 1; i <= attendants; ++i) {
            sqlite3_bind_int(st, 1, i);
            check(sqlite3_step(st), db);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO WHATS_LOG (IDATENDENTE, HORA, STATUS, OBS) VALUES "
                             "(?1, strftime('%Y-%m-%d %H:%M:%f', '2020-01-01', printf('+%d seconds', ?2)), "
                             "CASE ?2 % 2 WHEN 0 THEN 'ON        ' ELSE 'OFF       ' END, '')",
                             -1, &st, nullptr),
          db);
    for (qint64 i = fromLogRows; i < toLogRows; ++i) {
        sqlite3_bind_int(st, 1, int(i % attendants) + 1);
        sqlite3_bind_int64(st, 2, i);
        check(sqlite3_step(st), db);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 where there is none.
inline long statusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Starts a new peak: VmHWM falls back to the current resident size.
inline void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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

} // namespace bench
