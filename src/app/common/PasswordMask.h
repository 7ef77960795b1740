#pragma once

#include "app/settings/Settings.h"

#include <QString>

// Hides the database password in a text meant for the user (a driver's error message). The password
// can only get there when the driver echoes the connection string, so two things are masked: the
// value of every PWD= or Password= attribute, and whole occurrences of the password itself (not
// inside a longer word) when it is long enough not to be mistaken for ordinary text. The rest of the
// text stays as it was.
QString maskPassword(const QString& text, const QString& password);

// The same for a connection's settings: the password of a SQL Server connection, or the one inside
// the connection string of a generic ODBC connection.
QString maskDatabasePassword(const QString& text, const DatabaseSettings& settings);

// The value of the PWD= (or Password=) attribute of an ODBC connection string, braces removed.
QString odbcPasswordOf(const QString& connectionString);
