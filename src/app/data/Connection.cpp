#include "Connection.h"

#include "app/common/Errors.h"
#include "app/common/WaitCursor.h"
#include "app/data/DatabaseFileAccess.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace {

QString fileChangedMessage(const QString& file)
{
    return QStringLiteral("O arquivo do banco de dados foi removido, movido ou substituído enquanto o "
                          "programa estava aberto: %1")
        .arg(file);
}

} // namespace

Connection::Connection(const DatabaseSettings& settings, const QString& connectionName, QObject* parent)
    : QObject(parent), m_settings(settings), m_name(connectionName)
{
    setObjectName(QStringLiteral("Conn"));
    const bool sqlite = m_settings.kind == DatabaseSettings::Kind::EmbeddedSqlite;
    m_db = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QODBC"), m_name);
    QSqlDatabase& db = m_db;
    m_encodedFile = QFile::encodeName(m_settings.sqliteFile);
    const int timeout = qMax(1, m_settings.loginTimeoutSeconds);
    m_idleCheckMs = m_settings.idleCheckSeconds > 0 ? qint64(m_settings.idleCheckSeconds) * 1000 : -1;
    switch (m_settings.kind) {
    case DatabaseSettings::Kind::EmbeddedSqlite:
        db.setDatabaseName(m_settings.sqliteFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(timeout * 1000));
        break;
    case DatabaseSettings::Kind::SqlServer:
        if (isFreeTds(m_settings)) {
            // A section of its own per connection: several connections may live in one process.
            static int sections = 0;
            m_freeTdsSection = QStringLiteral("quimbelo_%1").arg(++sections);
            if (!publishFreeTdsSection(m_freeTdsSection,
                                       freeTdsConfiguration(m_settings, m_freeTdsSection)) &&
                m_settings.configurationError.isEmpty()) {
                m_settings.configurationError =
                    QStringLiteral("Não foi possível preparar a configuração do FreeTDS para [database] "
                                   "server=%1")
                        .arg(m_settings.server);
            }
        }
        db.setDatabaseName(sqlServerConnectionString(m_settings, m_freeTdsSection));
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
    // every handle must be gone before the connection is removed
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
    if (!m_freeTdsSection.isEmpty())
        withdrawFreeTdsSection(m_freeTdsSection);
}

// The driver's handle may be used with this program's SQLite functions only when the driver runs on
// the same SQLite library: true where the SQL plugin links the system's shared library (Linux
// distributions), not where it carries a copy of its own (Qt's builds for Windows and macOS), whose
// handles belong to that copy alone. Otherwise every statement goes through the driver.
bool Connection::driverSharesOurSqlite(const QSqlDatabase& db)
{
    if (!sqliteDriverMayShareOurLibrary())
        return false;
    QSqlQuery source(db);
    if (!source.exec(QStringLiteral("select sqlite_source_id()")) || !source.next())
        return false;
    return source.value(0).toString() == QString::fromUtf8(sqlite3_sourceid());
}

bool Connection::isSqlite() const
{
    return m_settings.kind == DatabaseSettings::Kind::EmbeddedSqlite;
}

void Connection::Open()
{
    if (m_db.isOpen())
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
    if (isSqlite()) {
        // Otherwise SQLite opens it all the same and the first write fails in its own words.
        const QString problem = databaseWriteProblem(m_settings.sqliteFile);
        if (!problem.isEmpty())
            throw DbError(problem);
    }
    dropStatements();
    m_inTransaction = false;
    m_checkBeforeNext = false;
    m_openFailed = true;
    // The driver's log of this attempt alone: what it held before is skipped, and it is emptied
    // when it has grown.
    QFile freeTdsLog(m_freeTdsSection.isEmpty() ? QString() : freeTdsLogPath());
    qint64 logStart = 0;
    if (!m_freeTdsSection.isEmpty() && freeTdsLog.open(QIODevice::ReadWrite)) {
        if (freeTdsLog.size() > 1024 * 1024)
            freeTdsLog.resize(0); // FreeTDS appends: its next line lands at the new end
        logStart = freeTdsLog.size();
    }
    if (!m_db.open()) {
        const QString driverText = errorText(m_db.lastError());
        m_db.close();
        if (isSqlite())
            throw DbError(driverText);
        QString attempt;
        if (freeTdsLog.isOpen() && freeTdsLog.seek(logStart))
            attempt = QString::fromUtf8(freeTdsLog.read(64 * 1024));
        throw DbConnectionError(connectFailureText(driverText, attempt) + u'\n' + driverText);
    }
    freeTdsLog.close();
    if (m_settings.kind == DatabaseSettings::Kind::SqlServer &&
        m_settings.encryption == DatabaseSettings::Encryption::Require)
        checkSessionEncrypted();
    if (isSqlite()) {
        // Several consoles may share the embedded file: readers never block the writer.
        QSqlQuery pragma(m_db);
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        recordFileIdentity();
        if (m_firstIdentity && m_identity && !(*m_identity == *m_firstIdentity)) {
            // Another file now stands where the console's database was: the session's ids and
            // rows belong to the first one, so nothing is read from or written to this one.
            Close();
            throw DbError(fileChangedMessage(m_settings.sqliteFile));
        }
        if (m_identity && !m_firstIdentity)
            m_firstIdentity = m_identity;
        m_directSqlite = driverSharesOurSqlite(m_db);
    }
    m_openFailed = false;
    m_sinceLastUse.start();
}

void Connection::Close()
{
    dropStatements();
    m_inTransaction = false;
    m_identity.reset();
    if (m_db.isOpen())
        m_db.close();
}

bool Connection::Connected() const
{
    return m_db.isOpen();
}

// The file the connection writes to is the one opened, whatever is at its path later: a deleted or
// renamed file stays writable through the open handle. Its identity taken right after opening is
// compared with what the path names now.
void Connection::recordFileIdentity()
{
    // A stat per statement would cost more than the statement on a fast disk; reads check only
    // once the file system reports that something happened to the file.
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { m_fileReportedChanged = true; });
    }
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    m_watcher->addPath(m_settings.sqliteFile);
    m_fileReportedChanged = false;
    m_identity = fileIdentity(m_encodedFile);
}

void Connection::checkFileIdentity()
{
    if (!m_identity)
        return;
    const std::optional<FileIdentity> now = fileIdentity(m_encodedFile);
    const bool same = now && *now == *m_identity;
    if (same) {
        m_fileReportedChanged = false;
        if (m_watcher && m_watcher->files().isEmpty()) // a watch ends with a rename or deletion
            m_watcher->addPath(m_settings.sqliteFile);
        return;
    }
    Close();
    throw DbError(fileChangedMessage(m_settings.sqliteFile));
}

QSqlDatabase Connection::database()
{
    Open();
    if (isSqlite() && m_fileReportedChanged && !m_inTransaction)
        checkFileIdentity();
    checkStillAlive();
    return m_db;
}

QSqlDatabase Connection::databaseForWriting()
{
    Open();
    // Within one operation's transaction the check made when it began stands.
    if (isSqlite() && !m_inTransaction)
        checkFileIdentity();
    checkStillAlive();
    return m_db;
}

Connection::RowWindow Connection::rowWindow(const QString& text)
{
    if (isSqlite())
        return RowWindow::Limit;
    static const QRegularExpression orderBy(QStringLiteral("\\border\\s+by\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    const bool sqlServer = m_settings.kind == DatabaseSettings::Kind::SqlServer ||
                           database().driver()->dbmsType() == QSqlDriver::MSSqlServer;
    // SQL Server takes OFFSET ... FETCH only after an ORDER BY.
    if (sqlServer && text.contains(orderBy))
        return RowWindow::OffsetFetch;
    return RowWindow::Skip;
}

void Connection::StartTransaction()
{
    if (isSqlite()) {
        // Take the write lock up front, so a console waits its turn (busy timeout) instead of
        // failing half-way when another console writes at the same moment.
        preparedForWriting(QStringLiteral("BEGIN IMMEDIATE")).exec({});
        m_inTransaction = true;
        return;
    }
    QSqlDatabase db = databaseForWriting();
    statementStarting(QStringLiteral("BEGIN TRANSACTION"), true);
    if (!db.transaction())
        statementFailed(db.lastError(), QString(), false);
    m_inTransaction = true;
}

void Connection::Commit()
{
    if (isSqlite()) {
        // Checked as a write: a read still open here would hold its snapshot past the commit.
        preparedForWriting(QStringLiteral("COMMIT")).exec({});
        m_inTransaction = false;
        return;
    }
    QSqlDatabase db = database();
    statementStarting(QStringLiteral("COMMIT"), true);
    if (!db.commit())
        statementFailed(db.lastError(), QString(), true); // the commit may have reached the server
    m_inTransaction = false;
}

QString Connection::firstRowStatement(const QString& columns, const QString& tail)
{
    if (isSqlite())
        return QStringLiteral("select %1 %2\nlimit 1").arg(columns, tail);
    if (m_settings.kind == DatabaseSettings::Kind::SqlServer ||
        database().driver()->dbmsType() == QSqlDriver::MSSqlServer)
        return QStringLiteral("select top 1 %1 %2").arg(columns, tail);
    return QStringLiteral("select %1 %2").arg(columns, tail);
}

void Connection::Rollback() noexcept
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    if (!m_db.isOpen())
        return;
    if (isSqlite()) {
        try {
            prepared(QStringLiteral("ROLLBACK")).exec({});
        } catch (...) { // nothing to undo is left when the rollback itself fails
        }
        return;
    }
    m_db.rollback();
}
