#include "Connection.h"

#include "AppInfo.h"
#include "Errors.h"
#include "PasswordMask.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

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

// ---- PreparedStatement ---------------------------------------------------------------------

PreparedStatement::PreparedStatement(Connection* owner, const QString& text, std::unique_ptr<QSqlQuery> query,
                                     quint64 generation)
    : m_owner(owner), m_text(text), m_query(std::move(query)), m_generation(generation)
{
}

PreparedStatement::PreparedStatement(PreparedStatement&& other) noexcept
    : m_owner(other.m_owner), m_text(std::move(other.m_text)), m_query(std::move(other.m_query)),
      m_generation(other.m_generation)
{
}

PreparedStatement::~PreparedStatement()
{
    if (!m_query)
        return;
    m_query->finish();
    m_owner->giveBack(m_text, std::move(m_query), m_generation);
}

void PreparedStatement::exec(const QVariantList& values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        m_query->bindValue(int(i), values.at(i));
    if (!m_query->exec())
        throw DbError(m_owner->errorText(m_query->lastError()));
}

// ---- Connection ----------------------------------------------------------------------------

Connection::Connection(const DatabaseSettings& settings, const QString& connectionName, QObject* parent)
    : QObject(parent), m_settings(settings), m_name(connectionName)
{
    setObjectName(QStringLiteral("Conn"));
    const bool sqlite = m_settings.kind == DatabaseSettings::Kind::EmbeddedSqlite;
    m_db = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QODBC"), m_name);
    QSqlDatabase& db = m_db;
    m_encodedFile = QFile::encodeName(m_settings.sqliteFile);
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
    // every handle must be gone before the connection is removed
    m_db = QSqlDatabase();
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
    dropStatements();
    m_inTransaction = false;
    if (!m_db.open())
        throw DbError(errorText(m_db.lastError()));
    if (isSqlite()) {
        // Several consoles may share the embedded file: readers never block the writer.
        QSqlQuery pragma(m_db);
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        recordFileIdentity();
    }
}

void Connection::Close()
{
    dropStatements();
    m_inTransaction = false;
    m_haveIdentity = false;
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
#ifdef Q_OS_UNIX
    struct stat st = {};
    m_haveIdentity = ::stat(m_encodedFile.constData(), &st) == 0;
    m_fileDevice = quint64(st.st_dev);
    m_fileInode = quint64(st.st_ino);
#else
    // Elsewhere the open file cannot be deleted or renamed: only its presence is checked.
    m_haveIdentity = true;
#endif
}

void Connection::checkFileIdentity()
{
    if (!m_haveIdentity)
        return;
#ifdef Q_OS_UNIX
    struct stat st = {};
    const bool same = ::stat(m_encodedFile.constData(), &st) == 0 && quint64(st.st_dev) == m_fileDevice &&
                      quint64(st.st_ino) == m_fileInode;
#else
    const bool same = QFileInfo::exists(m_settings.sqliteFile);
#endif
    if (same) {
        m_fileReportedChanged = false;
        if (m_watcher && m_watcher->files().isEmpty()) // a watch ends with a rename or deletion
            m_watcher->addPath(m_settings.sqliteFile);
        return;
    }
    Close();
    throw DbError(QStringLiteral("O arquivo do banco de dados foi removido, movido ou substituído "
                                 "enquanto o programa estava aberto: %1")
                      .arg(m_settings.sqliteFile));
}

QSqlDatabase Connection::database()
{
    Open();
    if (isSqlite() && m_fileReportedChanged && !m_inTransaction)
        checkFileIdentity();
    return m_db;
}

QSqlDatabase Connection::databaseForWriting()
{
    Open();
    // Within one operation's transaction the check made when it began stands.
    if (isSqlite() && !m_inTransaction)
        checkFileIdentity();
    return m_db;
}

PreparedStatement Connection::prepared(const QString& text)
{
    database();
    return take(text);
}

PreparedStatement Connection::preparedForWriting(const QString& text)
{
    databaseForWriting();
    return take(text);
}

PreparedStatement Connection::take(const QString& text)
{
    std::unique_ptr<QSqlQuery> query;
    if (const auto found = m_statements.find(text); found != m_statements.end()) {
        query = std::move(found->second);
        m_statements.erase(found);
    } else {
        query = std::make_unique<QSqlQuery>(m_db);
        query->setForwardOnly(true);
        if (!query->prepare(text))
            throw DbError(errorText(query->lastError()));
    }
    return PreparedStatement(this, text, std::move(query), m_generation);
}

void Connection::giveBack(const QString& text, std::unique_ptr<QSqlQuery> query, quint64 generation)
{
    if (generation != m_generation || !m_db.isOpen())
        return;                      // prepared on a connection since closed
    constexpr std::size_t kept = 64; // the program runs a handful of texts; anything beyond is churn
    if (m_statements.size() >= kept)
        m_statements.clear();
    m_statements.emplace(text, std::move(query));
}

void Connection::dropStatements()
{
    m_statements.clear();
    ++m_generation;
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
    if (!db.transaction())
        throw DbError(errorText(db.lastError()));
    m_inTransaction = true;
}

void Connection::Commit()
{
    if (isSqlite()) {
        prepared(QStringLiteral("COMMIT")).exec({});
        m_inTransaction = false;
        return;
    }
    QSqlDatabase db = database();
    if (!db.commit())
        throw DbError(errorText(db.lastError()));
    m_inTransaction = false;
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
