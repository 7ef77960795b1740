#pragma once

#include "app/SqliteSetup.h"

#include <QByteArray>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <algorithm>
#include <vector>

// Small helpers shared by the benchmarks.
namespace bench {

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
