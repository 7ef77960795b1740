#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Deployment configuration, read from "Quimbelo.ini" beside the executable. Nothing secret is
// built into the program; every key is documented in the README. A value that cannot be used is
// never replaced by a default: it leaves a message naming the file, key and value, and what it
// belongs to stays unusable.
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
    // TLS towards SQL Server. Require keeps the whole session inside TLS and refuses a server (or
    // anything in between) that does not; Request encrypts the login at least and the rest only
    // when the server insists; Off never asks for it.
    enum class Encryption
    {
        Request,
        Require,
        Off,
    };
    Encryption encryption = Encryption::Require;
    QString caFile; // PEM certificates trusted for the server's TLS; empty: the system's
    // The server's certificate is taken without checking who issued it or for which name (a server
    // with a self-signed certificate); the session is encrypted all the same.
    bool trustServerCertificate = false;
    // A connection left unused this long is checked with one round trip before its next statement
    // (firewalls drop idle sessions without telling either end); 0 never checks.
    int idleCheckSeconds = 60;
    // Set when the [database] section cannot be used: the connection then refuses to open with this
    // message, so no other database is ever reached in its place.
    QString configurationError;
};

struct UpdateSettings
{
    QString host;
    int port = 21;
    QString userName;
    QString password; // never logged or shown
    bool tlsRequired = false;
    int timeoutSeconds = 30;
    qint64 maxSizeMiB = 1024;   // ceiling for the archive and for the unpacked release
    int maxFiles = 100000;      // most entries a release may hold
    int minSpeedKiB = 4;        // a transfer slower than this for `timeoutSeconds` is given up
    int deadlineSeconds = 1800; // the whole run, downloads included
    QString caFile;             // PEM certificates trusted for TLS, relative to the program folder
    // Release keys this workstation pins (64 hex digits each, lower case): with any key here, or
    // one built into the program, a release signed by none of them is refused.
    QStringList releasePublicKeys;
};

// How the signed-in attendant's presence follows the workstation ([presence]).
struct PresenceSettings
{
    // A sleep at least this long ends the online stretch ("OFF" when it began, "ON" at the wake).
    int sleepMinutes = 2;
    // A locked screen records the attendant "OFF" until it is unlocked.
    bool awayOnLock = false;
    // This many minutes without keyboard or mouse input record the attendant "OFF" until the next
    // input; 0 never does.
    int awayAfterMinutes = 0;
};

struct AppSettings
{
    DatabaseSettings database;
    QUrl webStartPage;     // empty when [web] cannot be used
    UpdateSettings update; // host empty when [update] cannot be used
    // What cannot be used in [web] and [update], one line each; empty when all is well. The
    // database's own problems are in database.configurationError.
    QString configurationError;
    int adminRefreshSeconds = 5; // [admin] refresh_seconds: attendants list re-read; 0 turns it off
    PresenceSettings presence;

    // Reads the given INI file; a missing file gives the defaults (embedded database in folder).
    static AppSettings load(const QString& iniPath, const QString& folder);
    // programFolder() + "Quimbelo.ini"
    static AppSettings loadDefault();
};
