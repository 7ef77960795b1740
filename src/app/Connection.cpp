#include "Connection.h"

#include "AppInfo.h"
#include "Errors.h"
#include "PasswordMask.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// ODBC connection-string values that hold ; { } = or blanks at either end must be braced, with
// every closing brace doubled, or they would change what the string says.
QString odbcValue(const QString& value)
{
    static const QString special = QStringLiteral(";{}=");
    bool needsBraces = value.trimmed() != value;
    for (QChar c : value)
        needsBraces = needsBraces || special.contains(c);
    if (!needsBraces)
        return value;
    return u'{' + QString(value).replace(QStringLiteral("}"), QStringLiteral("}}")) + u'}';
}

} // namespace

Connection::Connection(const DatabaseSettings& settings, const QString& connectionName, QObject* parent)
    : QObject(parent), m_settings(settings), m_name(connectionName)
{
    setObjectName(QStringLiteral("Conn"));
    const bool sqlite = m_settings.kind == DatabaseSettings::Kind::EmbeddedSqlite;
    QSqlDatabase db =
        QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QODBC"), m_name);
    const int timeout = qMax(1, m_settings.loginTimeoutSeconds);
    switch (m_settings.kind) {
    case DatabaseSettings::Kind::EmbeddedSqlite:
        db.setDatabaseName(m_settings.sqliteFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(timeout * 1000));
        break;
    case DatabaseSettings::Kind::SqlServer:
        db.setDatabaseName(sqlServerConnectionString(m_settings));
        db.setConnectOptions(
            QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1").arg(timeout));
        break;
    case DatabaseSettings::Kind::Odbc:
        db.setDatabaseName(m_settings.connectionString);
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(timeout));
        break;
    }
}

Connection::~Connection()
{
    Close();
    { // every handle must be gone before the connection is removed
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QString Connection::sqlServerConnectionString(const DatabaseSettings& s)
{
    QString text = QStringLiteral("DRIVER={%1};SERVER=%2;DATABASE=%3;UID=%4;PWD=%5;")
                       .arg(s.odbcDriver, odbcValue(s.server), odbcValue(s.database), odbcValue(s.userName),
                            odbcValue(s.password));
    if (s.odbcDriver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive))
        text += QStringLiteral("TDS_Version=7.4;ClientCharset=UTF-8;");
    return text;
}

bool Connection::isSqlite() const
{
    return m_settings.kind == DatabaseSettings::Kind::EmbeddedSqlite;
}

QString Connection::errorText(const QSqlError& error) const
{
    return maskDatabasePassword(error.text().trimmed(), m_settings);
}

void Connection::Open()
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (db.isOpen())
        return;
    // Settings that cannot be used never fall back to another database.
    if (!m_settings.configurationError.isEmpty())
        throw DbError(m_settings.configurationError);
    DatabaseWaitCursor wait;
    if (isSqlite() && !QFileInfo::exists(m_settings.sqliteFile)) {
        // The console creates no table: a missing file is an error, not a new empty database.
        throw DbError(
            QStringLiteral("Arquivo do banco de dados não encontrado: %1").arg(m_settings.sqliteFile));
    }
    if (!db.open())
        throw DbError(errorText(db.lastError()));
    if (isSqlite()) {
        // Several consoles may share the embedded file: readers never block the writer.
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    }
}

void Connection::Close()
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (db.isOpen())
        db.close();
}

bool Connection::Connected() const
{
    return QSqlDatabase::database(m_name, false).isOpen();
}

QSqlDatabase Connection::database()
{
    Open();
    return QSqlDatabase::database(m_name, false);
}

void Connection::StartTransaction()
{
    QSqlDatabase db = database();
    if (isSqlite()) {
        // Take the write lock up front, so a console waits its turn (busy timeout) instead of
        // failing half-way when another console writes at the same moment.
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            throw DbError(errorText(begin.lastError()));
        return;
    }
    if (!db.transaction())
        throw DbError(errorText(db.lastError()));
}

void Connection::Commit()
{
    QSqlDatabase db = database();
    if (!db.commit())
        throw DbError(errorText(db.lastError()));
}

void Connection::Rollback() noexcept
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (db.isOpen())
        db.rollback();
}
