#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// A statement's text with its ":name" parameter markers turned into positional "?" markers, so
// that every value is bound, never spliced, whatever the driver's own placeholder support.
struct ParsedSql
{
    QString text;           // with "?" markers
    QStringList paramNames; // in order of appearance, as written (names may repeat)
};

// Markers inside quoted literals and bracketed names are left alone; "::" stands for one colon.
ParsedSql parseSqlParams(const QString& sql);

// The attendant tables keep text in single-byte columns of the western Latin code page (1252):
// a character outside it cannot be stored as typed, and a driver that converts it on the way
// either alters it or fails the statement. Returns the characters of `text` outside that code
// page, each once, in order of appearance; empty when the whole text fits.
QString charactersOutsideTextColumns(const QString& text);

// The error text for a value refused by the check above, naming the field (or parameter).
QString refusedCharactersMessage(const QString& field, const QString& characters);

// Throws DbError with that message when `value` is a text the columns cannot hold.
void requireStorableText(const QString& name, const QVariant& value);
