#pragma once

#include <QString>

// Preparing the embedded database file: the schema shipped with the program, and attendants added
// by the companion command-line tool. The console itself never creates a table.
struct AttendantRecord
{
    QString name;
    QString email;
    QString password;
    QString sector;
    QString type;
    QString status = QStringLiteral("OFF");
};

QString sqliteSchemaText();
// Creates the tables and indexes in the file (creating the file); throws AppError.
void createSqliteSchema(const QString& file);
// Inserts one attendant and returns its id; throws AppError.
qint64 addAttendant(const QString& file, const AttendantRecord& record);
