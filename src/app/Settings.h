#pragma once

#include <QString>
#include <QUrl>

// Deployment configuration, read from "Quimbelo.ini" beside the executable. Nothing secret is
// built into the program; every key is documented in the README.
struct DatabaseSettings
{
    enum class Kind
    {
        EmbeddedSqlite, // no [database] section, or driver=SQLITE
        SqlServer,      // driver=MSSQL, through QODBC and a SQL Server ODBC driver
        Odbc,           // driver=ODBC with a full connection string (any ODBC data source)
    };
    Kind kind = Kind::EmbeddedSqlite;
    QString server;           // "host,37933"
    QString database;         // "db_Taruvi"
    QString userName;         // SQL Server authentication
    QString password;         // never logged, shown or put into an error text
    QString odbcDriver;       // ODBC driver name for SQL Server
    QString connectionString; // driver=ODBC only
    QString sqliteFile;       // absolute path of the embedded database file
    int loginTimeoutSeconds = 15;
};

struct UpdateSettings
{
    QString host;
    int port = 21;
    QString userName;
    QString password; // never logged or shown
    bool tlsRequired = false;
    int timeoutSeconds = 30;
};

struct AppSettings
{
    DatabaseSettings database;
    QUrl webStartPage;
    UpdateSettings update;
    int adminRefreshSeconds = 5; // [admin] refresh_seconds: attendants list re-read; 0 turns it off

    // Reads the given INI file; a missing file gives the defaults (embedded database in folder).
    static AppSettings load(const QString& iniPath, const QString& folder);
    // programFolder() + "Quimbelo.ini"
    static AppSettings loadDefault();
};

QString defaultSqlServerOdbcDriver();
