#pragma once

#include "Settings.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

class QSqlError;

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

    // The live connection, connecting first when needed.
    QSqlDatabase database();
    QString connectionName() const { return m_name; }
    bool isSqlite() const;

    // Commits the writes of one operation together.
    void StartTransaction();
    void Commit();
    void Rollback() noexcept;

    // The driver's message of an error, with the password (should a driver ever echo it) masked.
    QString errorText(const QSqlError& error) const;

    // The ODBC connection string for a SQL Server connection; exposed for the tests.
    static QString sqlServerConnectionString(const DatabaseSettings& settings);

private:
    DatabaseSettings m_settings;
    QString m_name;
};
