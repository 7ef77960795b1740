#include "Connection.h"

#include "app/common/AppInfo.h"
#include "app/common/Errors.h"
#include "app/common/PasswordMask.h"
#include "app/data/DatabaseFileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlResult>
#include <QTemporaryDir>

#include <sqlite3.h>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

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

// The ODBC states of a failed statement, read from its handle before anything else runs on it
// (the driver's error text does not carry them), joined by ';'.
QString odbcSqlStates(const QSqlQuery& query)
{
    const QSqlResult* result = query.result();
    if (!result)
        return {};
    const QVariant handle = result->handle();
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "SQLHANDLE") != 0 && qstrcmp(handle.typeName(), "void*") != 0))
        return {};
    SQLHANDLE statement = *static_cast<const SQLHANDLE*>(handle.constData());
    if (!statement)
        return {};
    QStringList states;
    for (SQLSMALLINT record = 1; record <= 8; ++record) {
        SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        const SQLRETURN r =
            SQLGetDiagRec(SQL_HANDLE_STMT, statement, record, state, &native, nullptr, 0, &length);
        if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO)
            break;
        states << QString::fromLatin1(reinterpret_cast<const char*>(state));
    }
    return states.join(u';');
}

// A statement waits this long for a silent server (FreeTDS leaves the connection's own time-out to
// the login), then fails with a time-out that closes the connection.
void setQueryTimeout(const QSqlQuery& query, int seconds)
{
    const QSqlResult* result = query.result();
    if (!result || seconds <= 0)
        return;
    const QVariant handle = result->handle();
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "SQLHANDLE") != 0 && qstrcmp(handle.typeName(), "void*") != 0))
        return;
    SQLHANDLE statement = *static_cast<const SQLHANDLE*>(handle.constData());
    if (statement)
        SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(seconds)), 0);
}

QString encryptionWord(DatabaseSettings::Encryption encryption)
{
    switch (encryption) {
    case DatabaseSettings::Encryption::Require:
        return QStringLiteral("require");
    case DatabaseSettings::Encryption::Off:
        return QStringLiteral("off");
    case DatabaseSettings::Encryption::Request:
        break;
    }
    return QStringLiteral("request");
}

bool isFreeTds(const DatabaseSettings& s)
{
    return s.odbcDriver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive);
}

QString fileChangedMessage(const QString& file)
{
    return QStringLiteral("O arquivo do banco de dados foi removido, movido ou substituído enquanto o "
                          "programa estava aberto: %1")
        .arg(file);
}

} // namespace

// ---- Statements ----------------------------------------------------------------------------

namespace {

// Through the driver (ODBC).
class DriverStatement : public StatementBackend
{
public:
    DriverStatement(Connection* owner, QSqlDatabase db, bool writes)
        : m_owner(owner), m_query(db), m_writes(writes)
    {
        m_query.setForwardOnly(true);
    }
    void prepare(const QString& text)
    {
        if (!m_query.prepare(text))
            fail(false);
        setQueryTimeout(m_query, m_owner->statementTimeoutSeconds());
    }
    void exec(const QVariantList& values) override
    {
        for (qsizetype i = 0; i < values.size(); ++i)
            m_query.bindValue(int(i), values.at(i));
        if (!m_query.exec())
            fail(m_writes && !m_owner->inTransaction());
    }
    QSqlRecord record() override { return m_query.record(); }
    bool next() override
    {
        if (m_query.next())
            return true;
        if (m_query.lastError().isValid())
            fail(false);
        return false;
    }
    QVariant value(int column) const override { return m_query.value(column); }
    int numRowsAffected() override { return m_query.numRowsAffected(); }
    void finish() override { m_query.finish(); }

private:
    [[noreturn]] void fail(bool outcomeUnknown)
    {
        m_owner->statementFailed(m_query.lastError(), odbcSqlStates(m_query), outcomeUnknown);
    }

    Connection* m_owner;
    QSqlQuery m_query;
    bool m_writes;
};

// Straight on the embedded file's SQLite handle, with the values and column types the driver
// would give: integers as 64-bit integers, text as text, null as a null text.
class SqliteStatement : public StatementBackend
{
public:
    SqliteStatement(Connection* owner, sqlite3* db) : m_owner(owner), m_db(db) {}
    ~SqliteStatement() override { sqlite3_finalize(m_statement); }

    void prepare(const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        if (sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &m_statement, nullptr) != SQLITE_OK)
            fail(QStringLiteral("Unable to execute statement"));
    }

    void exec(const QVariantList& values) override
    {
        finish();
        sqlite3_clear_bindings(m_statement);
        if (sqlite3_bind_parameter_count(m_statement) != values.size())
            throw DbError(QStringLiteral("Parameter count mismatch"));
        for (qsizetype i = 0; i < values.size(); ++i)
            bind(int(i) + 1, values.at(i));
        m_position = step(QStringLiteral("Unable to fetch row")) ? Position::FirstRowWaiting : Position::Done;
        m_changes = sqlite3_changes(m_db);
    }

    QSqlRecord record() override
    {
        if (m_record.isEmpty()) {
            const int columns = sqlite3_column_count(m_statement);
            for (int i = 0; i < columns; ++i) {
                const QString name = QString::fromUtf8(sqlite3_column_name(m_statement, i)).remove(u'"');
                const char* declared = sqlite3_column_decltype(m_statement, i);
                QSqlField field(name, QMetaType(declared ? typeOf(QString::fromUtf8(declared).toLower())
                                                         : QMetaType::QString));
                m_record.append(field);
            }
        }
        return m_record;
    }

    bool next() override
    {
        if (m_position == Position::Done)
            return false;
        if (m_position == Position::FirstRowWaiting)
            m_position = Position::OnRow;
        else if (!step(QStringLiteral("Unable to fetch row")))
            m_position = Position::Done;
        if (m_position == Position::Done)
            return false;
        const int columns = sqlite3_column_count(m_statement);
        m_row.resize(columns);
        for (int i = 0; i < columns; ++i)
            m_row[i] = columnValue(i);
        return true;
    }

    QVariant value(int column) const override { return m_row.value(column); }
    int numRowsAffected() override { return m_changes; }

    void finish() override
    {
        sqlite3_reset(m_statement);
        m_position = Position::Done;
        m_row.clear();
    }

private:
    // The driver's own mapping of declared column types.
    static int typeOf(const QString& declared)
    {
        if (declared == QLatin1String("integer") || declared == QLatin1String("int"))
            return QMetaType::Int;
        if (declared == QLatin1String("double") || declared == QLatin1String("float") ||
            declared == QLatin1String("real") || declared.startsWith(QLatin1String("numeric")))
            return QMetaType::Double;
        if (declared == QLatin1String("blob"))
            return QMetaType::QByteArray;
        if (declared == QLatin1String("boolean") || declared == QLatin1String("bool"))
            return QMetaType::Bool;
        return QMetaType::QString;
    }

    void bind(int index, const QVariant& value)
    {
        int rc = SQLITE_OK;
        if (!value.isValid() || value.isNull()) {
            rc = sqlite3_bind_null(m_statement, index);
        } else {
            switch (value.userType()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(m_statement, index, value.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(m_statement, index, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                rc = sqlite3_bind_blob(m_statement, index, bytes.constData(), int(bytes.size()),
                                       SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QString text = value.toString();
                if (text.isNull()) {
                    rc = sqlite3_bind_null(m_statement, index);
                } else {
                    rc = sqlite3_bind_text16(m_statement, index, text.utf16(), int(text.size() * 2),
                                             SQLITE_TRANSIENT);
                }
            }
            }
        }
        if (rc != SQLITE_OK)
            fail(QStringLiteral("Unable to bind parameters"));
    }

    // True on a row; false at the end; throws on an error (the statement is reset first).
    bool step(const QString& what)
    {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE) {
            sqlite3_reset(m_statement);
            return false;
        }
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
        const QString code = QString::number(sqlite3_errcode(m_db));
        sqlite3_reset(m_statement);
        m_owner->statementFailed(QSqlError(what, message, QSqlError::StatementError, code), QString(), false);
    }

    [[noreturn]] void fail(const QString& what)
    {
        m_owner->statementFailed(QSqlError(what, QString::fromUtf8(sqlite3_errmsg(m_db)),
                                           QSqlError::StatementError, QString::number(sqlite3_errcode(m_db))),
                                 QString(), false);
    }

    QVariant columnValue(int i) const
    {
        switch (sqlite3_column_type(m_statement, i)) {
        case SQLITE_INTEGER:
            return QVariant(qint64(sqlite3_column_int64(m_statement, i)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(m_statement, i));
        case SQLITE_BLOB:
            return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_statement, i)),
                              sqlite3_column_bytes(m_statement, i));
        case SQLITE_NULL:
            return QVariant(QMetaType::fromType<QString>());
        default:
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_statement, i)),
                                     sqlite3_column_bytes(m_statement, i));
        }
    }

    Connection* m_owner;
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
    QSqlRecord m_record;
    QVector<QVariant> m_row;
    enum class Position
    {
        FirstRowWaiting, // the run stepped to a first row that next() has not handed out yet
        OnRow,
        Done, // past the last row (the statement is reset), or not run
    };
    Position m_position = Position::Done;
    int m_changes = 0;
};

} // namespace

PreparedStatement::PreparedStatement(Connection* owner, const QString& text,
                                     std::unique_ptr<StatementBackend> backend, quint64 generation)
    : m_owner(owner), m_text(text), m_backend(std::move(backend)), m_generation(generation)
{
}

PreparedStatement::PreparedStatement(PreparedStatement&& other) noexcept
    : m_owner(other.m_owner), m_text(std::move(other.m_text)), m_backend(std::move(other.m_backend)),
      m_generation(other.m_generation)
{
}

PreparedStatement::~PreparedStatement()
{
    if (!m_backend)
        return;
    m_backend->finish();
    m_owner->giveBack(m_text, std::move(m_backend), m_generation);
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
    m_idleCheckMs = m_settings.idleCheckSeconds > 0 ? qint64(m_settings.idleCheckSeconds) * 1000 : -1;
    switch (m_settings.kind) {
    case DatabaseSettings::Kind::EmbeddedSqlite:
        db.setDatabaseName(m_settings.sqliteFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(timeout * 1000));
        break;
    case DatabaseSettings::Kind::SqlServer:
        db.setDatabaseName(sqlServerConnectionString(m_settings));
        db.setConnectOptions(
            QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1").arg(timeout));
        if (const QString configuration = freeTdsConfiguration(m_settings); !configuration.isEmpty()) {
            // Read by FreeTDS at every connection; the program holds only this one.
            m_freeTdsFolder = std::make_unique<QTemporaryDir>();
            QFile file(m_freeTdsFolder->filePath(QStringLiteral("freetds.conf")));
            if (m_freeTdsFolder->isValid() && file.open(QIODevice::WriteOnly) &&
                file.write(configuration.toUtf8()) == configuration.toUtf8().size() && file.flush()) {
                qputenv("FREETDSCONF", QFile::encodeName(file.fileName()));
            } else {
                m_settings.configurationError =
                    QStringLiteral("Não foi possível preparar a configuração do FreeTDS para [database] "
                                   "ca_file=%1")
                        .arg(m_settings.caFile);
            }
        }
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
    if (isFreeTds(s)) {
        text += QStringLiteral("TDS_Version=7.4;ClientCharset=UTF-8;Encryption=%1;")
                    .arg(encryptionWord(s.encryption));
    } else if (s.odbcDriver.contains(QLatin1String("SQL Server"), Qt::CaseInsensitive)) {
        // Microsoft's drivers know no "use it when offered": without Encrypt=yes they encrypt the
        // login, and everything else only when the server insists. Their certificates are the
        // system's store.
        text += s.encryption == DatabaseSettings::Encryption::Require ? QStringLiteral("Encrypt=yes;")
                                                                      : QStringLiteral("Encrypt=no;");
    }
    return text;
}

QString Connection::freeTdsConfiguration(const DatabaseSettings& s)
{
    if (s.kind != DatabaseSettings::Kind::SqlServer || !isFreeTds(s) || s.caFile.isEmpty())
        return {};
    return QStringLiteral("[global]\n\tca file = %1\n").arg(QDir::toNativeSeparators(s.caFile));
}

// The driver's handle may be used with this program's SQLite functions only when the driver runs on
// the same SQLite library: true where the SQL plugin links the system's shared library (Linux
// distributions), not where it carries a copy of its own (Qt's builds for Windows and macOS), whose
// handles belong to that copy alone. Otherwise every statement goes through the driver.
bool Connection::driverSharesOurSqlite(const QSqlDatabase& db)
{
#if defined(Q_OS_LINUX)
    QSqlQuery source(db);
    if (!source.exec(QStringLiteral("select sqlite_source_id()")) || !source.next())
        return false;
    return source.value(0).toString() == QString::fromUtf8(sqlite3_sourceid());
#else
    Q_UNUSED(db);
    return false;
#endif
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
    if (!m_db.open()) {
        const QString driverText = errorText(m_db.lastError());
        m_db.close();
        if (isSqlite())
            throw DbError(driverText);
        QString first = QStringLiteral("Falha na comunicação com o banco de dados: não foi possível conectar "
                                       "ao servidor.");
        if (m_settings.kind == DatabaseSettings::Kind::SqlServer &&
            m_settings.encryption == DatabaseSettings::Encryption::Require)
            first += QStringLiteral(" Com [database] encrypt=require, o servidor precisa aceitar conexões "
                                    "criptografadas (TLS).");
        throw DbConnectionError(first + u'\n' + driverText);
    }
    if (isSqlite()) {
        // Several consoles may share the embedded file: readers never block the writer.
        QSqlQuery pragma(m_db);
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        recordFileIdentity();
        if (m_haveFirstIdentity && (m_fileDevice != m_firstDevice || m_fileInode != m_firstInode)) {
            // Another file now stands where the console's database was: the session's ids and
            // rows belong to the first one, so nothing is read from or written to this one.
            Close();
            throw DbError(fileChangedMessage(m_settings.sqliteFile));
        }
        if (m_haveIdentity && !m_haveFirstIdentity) {
            m_haveFirstIdentity = true;
            m_firstDevice = m_fileDevice;
            m_firstInode = m_fileInode;
        }
        m_directSqlite = driverSharesOurSqlite(m_db);
    }
    m_openFailed = false;
    m_sinceLastUse.start();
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
    throw DbError(fileChangedMessage(m_settings.sqliteFile));
}

// One cheap round trip on a connection unused for a while, or whose last statement failed: a
// dead one is replaced before the statement that follows is sent.
void Connection::checkStillAlive()
{
    if (isSqlite() || m_inTransaction || !m_db.isOpen())
        return;
    const bool idle =
        m_idleCheckMs >= 0 && m_sinceLastUse.isValid() && m_sinceLastUse.elapsed() >= m_idleCheckMs;
    if (!idle && !m_checkBeforeNext)
        return;
    m_checkBeforeNext = false;
    bool alive = false;
    {
        DatabaseWaitCursor wait;
        QSqlQuery probe(m_db);
        probe.setForwardOnly(true);
        if (probe.prepare(QStringLiteral("SELECT 1"))) {
            setQueryTimeout(probe, statementTimeoutSeconds());
            alive = probe.exec() && probe.next();
        }
    }
    if (!alive) {
        Close();
        Open();
    }
    m_sinceLastUse.start();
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

PreparedStatement Connection::prepared(const QString& text)
{
    database();
    return take(text, false);
}

PreparedStatement Connection::preparedForWriting(const QString& text)
{
    databaseForWriting();
    return take(text, true);
}

PreparedStatement Connection::take(const QString& text, bool writes)
{
    std::unique_ptr<StatementBackend> statement;
    if (const auto found = m_statements.find(text); found != m_statements.end()) {
        statement = std::move(found->second);
        m_statements.erase(found);
    } else if (isSqlite() && m_directSqlite) {
        const QVariant handle = m_db.driver()->handle();
        auto lite =
            std::make_unique<SqliteStatement>(this, *static_cast<sqlite3* const*>(handle.constData()));
        lite->prepare(text);
        statement = std::move(lite);
    } else {
        auto driver = std::make_unique<DriverStatement>(this, m_db, writes);
        driver->prepare(text);
        statement = std::move(driver);
    }
    return PreparedStatement(this, text, std::move(statement), m_generation);
}

void Connection::giveBack(const QString& text, std::unique_ptr<StatementBackend> statement,
                          quint64 generation)
{
    m_sinceLastUse.start();
    if (generation != m_generation || !m_db.isOpen())
        return;                      // prepared on a connection since closed
    constexpr std::size_t kept = 64; // the program runs a handful of texts; anything beyond is churn
    if (m_statements.size() >= kept)
        m_statements.clear();
    m_statements.emplace(text, std::move(statement));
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
        statementFailed(db.lastError(), QString(), false);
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
        statementFailed(db.lastError(), QString(), true); // the commit may have reached the server
    m_inTransaction = false;
}

void Connection::statementFailed(const QSqlError& error, const QString& sqlStates, bool outcomeUnknown)
{
    const QString text = errorText(error);
    if (isConnectionFailure(error, sqlStates, isSqlite()))
        connectionLost(text, outcomeUnknown);
    // The failed statement is not kept for reuse, and on a server the connection is checked before
    // the next statement: a driver may leave it in a state no statement can use.
    dropStatements();
    if (!isSqlite())
        m_checkBeforeNext = true;
    throw DbError(text);
}

void Connection::connectionLost(const QString& driverText, bool outcomeUnknown)
{
    Close();
    QString first;
    if (isSqlite())
        first = QStringLiteral("Falha no acesso ao arquivo do banco de dados; ele será aberto de novo na "
                               "próxima operação.");
    else if (outcomeUnknown)
        first = QStringLiteral("Falha na comunicação com o banco de dados durante uma gravação, que pode ou "
                               "não ter sido concluída: confira antes de repeti-la. A conexão será aberta de "
                               "novo na próxima operação.");
    else
        first = QStringLiteral("Falha na comunicação com o banco de dados; a conexão será aberta de novo na "
                               "próxima operação.");
    throw DbConnectionError(first + u'\n' + driverText);
}

bool Connection::isConnectionFailure(const QSqlError& error, const QString& sqlStates, bool sqlite)
{
    const QStringList states = sqlStates.split(u';', Qt::SkipEmptyParts);
    for (const QString& state : states) {
        // S1T00 is the time-out's name in the states of ODBC 2, which FreeTDS may give.
        if (state.startsWith(QLatin1String("08")) || state == QLatin1String("HYT00") ||
            state == QLatin1String("HYT01") || state == QLatin1String("S1T00") ||
            state == QLatin1String("24000"))
            return true;
    }
    // SQLite: the file cannot be read or written any more (I/O error, corrupt, cannot open, not a
    // database). Its numbers are the primary result codes, extended ones included.
    bool isNumber = false;
    const int code = error.nativeErrorCode().toInt(&isNumber);
    if (sqlite) {
        if (!isNumber)
            return false;
        switch (code & 0xff) {
        case SQLITE_IOERR:
        case SQLITE_CORRUPT:
        case SQLITE_CANTOPEN:
        case SQLITE_NOTADB:
            return true;
        default:
            return false;
        }
    }
    if (!states.isEmpty())
        return false;
    static const char* const lostTexts[] = {
        "communication link failure",
        "write to the server failed",
        "read from the server failed",
        "server closed the connection",
        "unexpected eof",
        "login timeout expired",
        "timeout expired",
        "connection timed out",
        "connection reset",
        "invalid cursor state",
        "connection is not open",
        "connection does not exist",
        "broken pipe",
    };
    const QString text = error.text().toLower();
    for (const char* lost : lostTexts) {
        if (text.contains(QLatin1String(lost)))
            return true;
    }
    return false;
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
