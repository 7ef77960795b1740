#pragma once

#include <QString>
#include <QStringList>

// A statement's text with its ":name" parameter markers turned into positional "?" markers, so
// that every value is bound, never spliced, whatever the driver's own placeholder support.
struct ParsedSql
{
    QString text;           // with "?" markers
    QStringList paramNames; // in order of appearance, as written (names may repeat)
};

// Markers inside quoted literals and bracketed names are left alone; "::" stands for one colon.
ParsedSql parseSqlParams(const QString& sql);
