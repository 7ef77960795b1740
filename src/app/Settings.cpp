/*
 * Reads the INI file into AppSettings and falls back to a default for each key. The database kind
 * changes from embedded SQLite only when a [database] group exists and its driver is MSSQL or
 * ODBC. The SQLite file name is resolved against folder, the web host becomes an https start URL,
 * and the update and admin keys fill their own fields. loadDefault uses the program folder for
 * both the file and the folder.
 */
#include "Settings.h"

#include "AppInfo.h"

#include <QDir>
#include <QSettings>

// This is the default for odbc_driver when the key is absent.
QString defaultSqlServerOdbcDriver()
{
#ifdef Q_OS_WIN
    return QStringLiteral("ODBC Driver 17 for SQL Server");
#else
    return QStringLiteral("FreeTDS");
#endif
}

AppSettings AppSettings::load(const QString& iniPath, const QString& folder)
{
    AppSettings result;
    QSettings ini(iniPath, QSettings::IniFormat);

    DatabaseSettings& db = result.database;
    // The group name is matched ignoring case.
    const bool hasDatabase = ini.childGroups().contains(QStringLiteral("database"), Qt::CaseInsensitive);
    ini.beginGroup(QStringLiteral("database"));
    // The driver is upper-cased, so "mssql" also matches. Any other value, SQLITE included, leaves
    // the default EmbeddedSqlite kind.
    const QString driver = ini.value(QStringLiteral("driver"), QStringLiteral("SQLITE")).toString().toUpper();
    if (hasDatabase && driver == QLatin1String("MSSQL"))
        db.kind = DatabaseSettings::Kind::SqlServer;
    else if (hasDatabase && driver == QLatin1String("ODBC"))
        db.kind = DatabaseSettings::Kind::Odbc;
    db.server = ini.value(QStringLiteral("server")).toString();
    db.database = ini.value(QStringLiteral("database"), QStringLiteral("db_Taruvi")).toString();
    db.userName = ini.value(QStringLiteral("username")).toString();
    db.password = ini.value(QStringLiteral("password")).toString();
    db.odbcDriver = ini.value(QStringLiteral("odbc_driver"), defaultSqlServerOdbcDriver()).toString();
    db.connectionString = ini.value(QStringLiteral("connection_string")).toString();
    // A value that is not a number converts to 0.
    db.loginTimeoutSeconds = ini.value(QStringLiteral("login_timeout"), 15).toInt();
    const QString file = ini.value(QStringLiteral("file"), QStringLiteral("Quimbelo.db")).toString();
    // A relative name such as the default Quimbelo.db becomes folder/Quimbelo.db, and an absolute
    // path stays as it is.
    db.sqliteFile = QDir(folder).absoluteFilePath(file);
    ini.endGroup();

    ini.beginGroup(QStringLiteral("web"));
    const QString host =
        ini.value(QStringLiteral("host"), QStringLiteral("atendimento.taruvi.com.br")).toString();
    ini.endGroup();
    // Only the host comes from the INI. The scheme is always https and the path is always
    // /login/password.
    QUrl start;
    start.setScheme(QStringLiteral("https"));
    start.setHost(host);
    start.setPath(QStringLiteral("/login/password"));
    result.webStartPage = start;

    UpdateSettings& up = result.update;
    ini.beginGroup(QStringLiteral("update"));
    up.host = ini.value(QStringLiteral("host")).toString();
    up.port = ini.value(QStringLiteral("port"), 21).toInt();
    up.userName = ini.value(QStringLiteral("username")).toString();
    up.password = ini.value(QStringLiteral("password")).toString();
    // TLS is required only when the value equals "required", ignoring case. An absent key or any
    // other value gives false.
    up.tlsRequired =
        ini.value(QStringLiteral("tls")).toString().compare(QLatin1String("required"), Qt::CaseInsensitive) ==
        0;
    up.timeoutSeconds = ini.value(QStringLiteral("timeout"), 30).toInt();
    ini.endGroup();
    // This is read after endGroup, so the slash path reaches [admin] from the top level. A value
    // that is not a number reads as 0.
    result.adminRefreshSeconds = ini.value(QStringLiteral("admin/refresh_seconds"), 5).toInt();
    return result;
}

AppSettings AppSettings::loadDefault()
{
    // The path is built by plain concatenation, so programFolder() must end with a separator.
    return load(programFolder() + QStringLiteral("Quimbelo.ini"), programFolder());
}
