#pragma once

#include "app/settings/Settings.h"

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// The TDS test server (tests/support/tds_server.py) on a free port of 127.0.0.1, serving an SQLite
// file made from the project's schema. It stands in for SQL Server, which cannot run here: the
// console reaches it through its real production path, QODBC -> unixODBC -> FreeTDS. The benchmarks
// use it too, so it needs nothing of the test library.
class TdsServer
{
public:
    struct Options
    {
        QString user = QStringLiteral("quimbelo");
        QString password = QStringLiteral("segredo1");
        QString database = QStringLiteral("db_Taruvi");
        bool shuffleTies = false;
        // What PRELOGIN answers about encryption: "auto" (SQL Server's default: the whole session
        // encrypted for a client asking for it, only the login for one that merely offers it),
        // "off" (only the login, whatever was asked), "on", "required" or "not-supported".
        QString encryption = QStringLiteral("auto");
        // The certificate presented: "server" (from caFile(), for 127.0.0.1), "foreign" (from
        // otherCaFile()) or "wrong-name" (from caFile(), for another host name).
        QString certificate = QStringLiteral("server");
        bool recordWire = false; // every byte crossing the sockets goes to wireFile()
    };

    // Starts the server on `sqliteFile`; the statements it receives are logged beside the file.
    // False, with errorString() saying why, when it does not come up.
    bool start(const QString& sqliteFile, const Options& options);
    bool start(const QString& sqliteFile) { return start(sqliteFile, Options()); }
    ~TdsServer();

    QString errorString() const { return m_error; }
    int port() const { return m_port; }
    QString server() const { return QStringLiteral("127.0.0.1,%1").arg(m_port); }
    // The console's [database] settings for this server (driver=MSSQL through FreeTDS, the test
    // authority as ca_file, encryption left at the console's default).
    DatabaseSettings settings() const;
    // The test authority the server's certificates come from, and one that nobody trusts. Made for
    // each server at its start; test-only keys.
    QString caFile() const { return m_tlsFolder + QStringLiteral("/ca.pem"); }
    QString otherCaFile() const { return m_tlsFolder + QStringLiteral("/other-ca.pem"); }
    // The bytes that crossed the clients' sockets so far, both ways, as they crossed (encrypted or
    // not); Options::recordWire.
    QByteArray wire() const;
    QString wireFile() const { return m_wireFile; }
    // A whole ODBC connection string for this server as a user could write it for driver=ODBC:
    // FreeTDS asked to encrypt everything (it checks no certificate without its configuration file).
    QString odbcConnectionString() const;
    // The same as lines of Quimbelo.ini.
    QString iniSection() const;

    // Sends one control line ("drop", "leave", "return", "stall on", "shuffle on"...); returns the
    // server's answer ("ok" on success).
    QString command(const QString& line);

    // Every logged entry so far, oldest first, and the statement texts among them.
    QList<QJsonObject> log() const;
    QStringList statements() const;
    void clearLog();
    QString logFile() const { return m_logFile; }

private:
    QProcess m_process;
    Options m_options;
    QString m_logFile;
    QString m_tlsFolder;
    QString m_wireFile;
    int m_port = 0;
    int m_controlPort = 0;
    QString m_error;
};
