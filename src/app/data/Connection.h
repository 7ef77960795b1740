#pragma once

#include "app/common/Errors.h"
#include "app/common/Platform.h"
#include "app/settings/Settings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Connection;
class QFileSystemWatcher;
class QSqlError;
class QSqlQuery;

// A prepared statement as the connection keeps it: through the driver, or, for the embedded file,
// straight on the SQLite handle (the driver rebuilds the result's column description at every run,
// which costs more than a sign-in's whole query on a fast disk).
class StatementBackend
{
public:
    virtual ~StatementBackend() = default;
    virtual void exec(const QVariantList& values) = 0; // throws DbError
    virtual QSqlRecord record() = 0;
    virtual bool next() = 0; // throws DbError
    virtual QVariant value(int column) const = 0;
    virtual int numRowsAffected() = 0;
    virtual void finish() = 0;
    // Run and still holding a result that has not been read to its end nor finished.
    virtual bool active() const = 0;
};

// A statement of the connection, prepared once per text and lent out for one run. When the lease
// ends the statement is finished, so that no result is left pending on the connection: on the
// embedded file a pending statement holds a read snapshot, and SQLite commits this console's writes
// only once no statement of the connection is running (until then they stay invisible to every
// other console and are lost if the console dies); on SQL Server it keeps the connection busy.
class PreparedStatement
{
public:
    PreparedStatement(Connection* owner, const QString& text, std::unique_ptr<StatementBackend> backend,
                      quint64 generation, bool writes);
    PreparedStatement(PreparedStatement&& other) noexcept;
    PreparedStatement& operator=(PreparedStatement&&) = delete;
    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;
    ~PreparedStatement();

    // Binds the values in order and runs the statement; throws DbError with the driver's message.
    void exec(const QVariantList& values);
    QSqlRecord record() { return m_backend->record(); } // the result's columns
    bool next() { return m_backend->next(); }           // the next row becomes current
    QVariant value(int column) const { return m_backend->value(column); }
    int numRowsAffected() { return m_backend->numRowsAffected(); }

private:
    Connection* m_owner;
    QString m_text;
    std::unique_ptr<StatementBackend> m_backend;
    quint64 m_generation;
    bool m_writes;
};

// The one database connection of the program (`Conn` of the data module). It never prompts for
// credentials; opening a query or running a statement while it is closed connects first.
class Connection : public QObject
{
    Q_OBJECT
public:
    Connection(const DatabaseSettings& settings, const QString& connectionName, QObject* parent = nullptr);
    ~Connection() override;

    void Open(); // throws DbError with the driver's message
    void Close();
    bool Connected() const;
    void SetConnected(bool connected) { connected ? Open() : Close(); }

    // The live connection, connecting first when needed. For the embedded file, a file deleted,
    // moved or replaced since it was opened is an error (the connection is closed, nothing is
    // written into the file that is no longer the configured one). Before a write the file is
    // always checked; before a read, once the file system has reported a change to it.
    QSqlDatabase database();
    // The same, for a statement that writes: the file's identity is checked whatever was reported.
    QSqlDatabase databaseForWriting();
    QString connectionName() const { return m_name; }
    bool isSqlite() const;

    // A forward-only statement for the text, prepared on first use (throws DbError).
    PreparedStatement prepared(const QString& text);
    PreparedStatement preparedForWriting(const QString& text);

    // Runs `read`, whose statements change nothing. When the connection it found open turns out to
    // be dead (the server or the network dropped it while the console was idle), the connection is
    // opened anew and `read` runs once more. Writes are never repeated: their outcome is unknown.
    template <typename Fn> auto reading(Fn&& read) -> decltype(read());

    // A statement reading only the first row of `tail` ("from ... where ... order by ..."):
    // "select top 1 ..." on SQL Server, "... limit 1" on SQLite, elsewhere the whole statement (of
    // which only the first row is read).
    QString firstRowStatement(const QString& columns, const QString& tail);

    // How long the connection may stay unused before its next statement checks it with one round
    // trip, reopening it when it is dead; negative: never. From the settings; tests shorten it.
    void setIdleCheckInterval(qint64 ms) { m_idleCheckMs = ms; }

    // How a grid reads one window of rows of a query that ends with its ORDER BY clause.
    enum class RowWindow
    {
        Limit,       // "LIMIT n OFFSET k" appended
        OffsetFetch, // "OFFSET k ROWS FETCH NEXT n ROWS ONLY" appended (SQL Server)
        Skip,        // the rows before the window are read and dropped
    };
    RowWindow rowWindow(const QString& text);

    // A statement about to start while another statement of this connection still holds a result:
    // a write then (or, on a server, any statement). Nothing in the program does that on purpose, so
    // it is reported where it happens, naming the statement starting and the ones still open. Without
    // a report set, a debug build stops at once and any other build logs a warning.
    using OpenStatementReport = std::function<void(const QString& starting, const QStringList& stillOpen)>;
    // Sets the report for every connection; returns the one it replaces.
    static OpenStatementReport setOpenStatementReport(OpenStatementReport report);
    // The texts of this connection's statements that still hold a result.
    QStringList openStatements() const;

    // Commits the writes of one operation together.
    void StartTransaction();
    void Commit();
    void Rollback() noexcept;

    // The driver's message of an error, with the password (should a driver ever echo it) masked.
    QString errorText(const QSqlError& error) const;

    // A statement failed: throws DbError with the driver's message, or DbConnectionError (after
    // closing the connection) when the failure leaves the connection unusable. `outcomeUnknown`:
    // the statement may have been committed before the connection failed.
    [[noreturn]] void statementFailed(const QSqlError& error, const QString& sqlStates, bool outcomeUnknown);
    bool inTransaction() const { return m_inTransaction; }
    // How long a statement waits for a silent server before it fails (0: no limit).
    int statementTimeoutSeconds() const { return isSqlite() ? 0 : qMax(1, m_settings.loginTimeoutSeconds); }

    // Whether an error means the connection itself is gone or unusable: ODBC states of class 08
    // (connection exception), time-outs and an invalid cursor state (which FreeTDS leaves behind for
    // every later statement), the drivers' texts for the same when no state is known, and the
    // SQLite codes of a file that can no longer be read or written.
    static bool isConnectionFailure(const QSqlError& error, const QString& sqlStates, bool sqlite);

    // The ODBC connection string for a SQL Server connection; exposed for the tests. FreeTDS is
    // pointed at `freeTdsSection` of the console's own configuration file.
    static QString sqlServerConnectionString(const DatabaseSettings& settings,
                                             const QString& freeTdsSection = QStringLiteral("quimbelo"));
    // FreeTDS takes the host name to check and the certificate authorities only from its
    // configuration file: the section this program writes for a SQL Server through FreeTDS (empty
    // for any other connection).
    static QString freeTdsConfiguration(const DatabaseSettings& settings,
                                        const QString& section = QStringLiteral("quimbelo"));
    static bool isFreeTds(const DatabaseSettings& settings); // a SQL Server reached through FreeTDS
    // The file of the system's trusted certificate authorities; empty when none is known.
    static QString systemCertificateBundle();
    static std::pair<QString, int> serverHostAndPort(const QString& server); // "host,port"

    // Why a TLS connection to SQL Server failed, as far as the driver's texts tell.
    enum class TlsFailure
    {
        Unknown,
        NoEncryption,       // the server offers no TLS
        UntrustedAuthority, // its certificate is from no trusted authority
        WrongName,          // its certificate is for another host name
    };
    // From the driver's message and, for FreeTDS, the lines its log gained during the attempt.
    static TlsFailure tlsFailureOf(const QString& driverText, const QString& freeTdsLog);
    // What PRELOGIN at host:port answers about encryption (0 off, 1 on, 2 not supported, 3
    // required), asking for it; -1 when no answer came.
    static int preloginEncryptionAnswer(const QString& host, int port, int timeoutMs);

private:
    friend class PreparedStatement;
    void giveBack(const QString& text, std::unique_ptr<StatementBackend> statement, quint64 generation);
    void statementStarting(const QString& text, bool writes);
    void dropStatements();
    void recordFileIdentity();
    static bool driverSharesOurSqlite(const QSqlDatabase& db);
    void checkFileIdentity();
    void checkStillAlive();
    PreparedStatement take(const QString& text, bool writes);
    [[noreturn]] void connectionLost(const QString& driverText, bool outcomeUnknown);
    QString connectFailureText(const QString& driverText, const QString& freeTdsLog) const;
    QString trustedAuthoritiesText() const;
    void checkSessionEncrypted();
    static bool publishFreeTdsSection(const QString& section, const QString& text);
    static void withdrawFreeTdsSection(const QString& section);
    static QString freeTdsLogPath();

    DatabaseSettings m_settings;
    QString m_name;
    QSqlDatabase m_db;
    QByteArray m_encodedFile;
    bool m_fileReportedChanged = false;
    QFileSystemWatcher* m_watcher = nullptr;
    std::optional<FileIdentity> m_identity;
    // The file first opened: a file put in its place later is never taken for it.
    std::optional<FileIdentity> m_firstIdentity;
    qint64 m_idleCheckMs = -1;
    QElapsedTimer m_sinceLastUse;   // since the last statement ended or the connection opened
    bool m_checkBeforeNext = false; // a statement failed: the connection is checked before the next
    bool m_openFailed = false;      // the last attempt to connect failed
    QString m_freeTdsSection;       // this connection's section of the FreeTDS configuration file
    bool m_inTransaction = false;
    bool m_directSqlite = false; // statements run on the driver's SQLite handle (see Open)
    quint64 m_generation = 0;    // changes whenever the connection closes: prepared statements die
    std::map<QString, std::unique_ptr<StatementBackend>> m_statements;
    // The statements lent out now, with their texts and the connection they were prepared on.
    struct Lent
    {
        const StatementBackend* statement;
        QString text;
        quint64 generation;
    };
    std::vector<Lent> m_lent;
};

template <typename Fn> auto Connection::reading(Fn&& read) -> decltype(read())
{
    const bool wasOpen = Connected() && !m_inTransaction;
    try {
        return read();
    } catch (const DbConnectionError&) {
        // Only a connection that was working before this read, lost by the read itself.
        if (!wasOpen || Connected() || m_openFailed)
            throw;
    }
    return read();
}
