// Quimbelo.ini as the README writes it: the README's own examples, a table of how values are read,
// values that cannot be used (reported, never replaced by another database), FreeTDS dialling the
// configured host and port, and the password kept out of error texts without garbling them.
#include "app/common/ErrorReport.h"
#include "app/common/Errors.h"
#include "app/common/PasswordMask.h"
#include "app/common/Platform.h"
#include "app/data/Connection.h"
#include "app/settings/Settings.h"
#include "app/uDM.h"
#include "main/uMain.h"
#include "program/StartUp.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const QString kSource = QStringLiteral(QUIMBELO_SOURCE_DIR);

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// The indented blocks of README.md that begin with "[database]", indentation removed.
QList<QByteArray> readmeDatabaseExamples()
{
    QList<QByteArray> blocks;
    QByteArray current;
    bool inside = false;
    for (const QByteArray& line : fileBytes(kSource + QStringLiteral("/README.md")).split('\n')) {
        if (!inside && line == "    [database]")
            inside = true;
        if (inside && line.startsWith("    ")) {
            current += line.mid(4) + '\n';
            continue;
        }
        if (inside) {
            blocks << current;
            current.clear();
            inside = false;
        }
    }
    return blocks;
}

// One value of the settings, named as its key, as text.
QString settingText(const AppSettings& s, const QString& name)
{
    const DatabaseSettings& db = s.database;
    if (name == QLatin1String("kind"))
        return QString::number(int(db.kind));
    if (name == QLatin1String("server"))
        return db.server;
    if (name == QLatin1String("database"))
        return db.database;
    if (name == QLatin1String("username"))
        return db.userName;
    if (name == QLatin1String("password"))
        return db.password;
    if (name == QLatin1String("odbc_driver"))
        return db.odbcDriver;
    if (name == QLatin1String("connection_string"))
        return db.connectionString;
    if (name == QLatin1String("login_timeout"))
        return QString::number(db.loginTimeoutSeconds);
    if (name == QLatin1String("file"))
        return db.sqliteFile;
    if (name == QLatin1String("encrypt"))
        return QString::number(int(db.encryption));
    if (name == QLatin1String("ca_file"))
        return db.caFile;
    if (name == QLatin1String("trust_server_certificate"))
        return QString::number(int(db.trustServerCertificate));
    if (name == QLatin1String("idle_check_seconds"))
        return QString::number(db.idleCheckSeconds);
    if (name == QLatin1String("web"))
        return s.webStartPage.toString();
    if (name == QLatin1String("update.host"))
        return s.update.host;
    if (name == QLatin1String("update.port"))
        return QString::number(s.update.port);
    if (name == QLatin1String("update.password"))
        return s.update.password;
    if (name == QLatin1String("update.tls"))
        return s.update.tlsRequired ? QStringLiteral("required") : QStringLiteral("optional");
    if (name == QLatin1String("update.timeout"))
        return QString::number(s.update.timeoutSeconds);
    if (name == QLatin1String("update.public_key"))
        return s.update.releasePublicKeys.join(u',');
    if (name == QLatin1String("presence"))
        return QStringLiteral("%1 %2 %3")
            .arg(s.presence.sleepMinutes)
            .arg(s.presence.awayOnLock ? QStringLiteral("yes") : QStringLiteral("no"))
            .arg(s.presence.awayAfterMinutes);
    qFatal("unknown setting %s", qPrintable(name));
}

// Listens on 127.0.0.1 in a thread of its own (the driver blocks the test's thread while it dials),
// takes the first connection, keeps what it sends first and never answers.
class SilentListener
{
public:
    SilentListener()
    {
        std::promise<quint16> bound;
        std::future<quint16> port = bound.get_future();
        m_thread = std::thread([this, &bound] { run(bound); });
        m_port = port.get();
    }
    ~SilentListener()
    {
        m_stop = true;
        m_thread.join();
    }
    quint16 port() const { return m_port; }
    QByteArray firstBytes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

private:
    void run(std::promise<quint16>& bound)
    {
        QTcpServer server;
        bound.set_value(server.listen(QHostAddress::LocalHost) ? server.serverPort() : 0);
        std::unique_ptr<QTcpSocket> peer;
        while (!m_stop) {
            if (!peer && server.waitForNewConnection(50))
                peer.reset(server.nextPendingConnection());
            if (peer && peer->waitForReadyRead(50)) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received += peer->readAll();
            }
        }
    }

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    QByteArray m_received;
    quint16 m_port = 0;
};

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QStringList m_reports;

    QString iniPath() const { return m_dir.filePath(QStringLiteral("Quimbelo.ini")); }

    AppSettings loadText(const QByteArray& text)
    {
        QFile file(iniPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
            qFatal("cannot write the settings file");
        file.close();
        return AppSettings::load(iniPath(), m_dir.path());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Trusted-authority files for ca_file: one holding a certificate (read as PEM text), one
        // holding none.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("certs")));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("certs;x")));
        for (const auto& [name, text] :
             {std::pair<QString, QByteArray>{
                  QStringLiteral("certs/ca.pem"),
                  "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"},
              {QStringLiteral("certs;x/ca.pem"),
               "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"},
              {QStringLiteral("ca.pem"), "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"},
              {QStringLiteral("key-only.pem"),
               "-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----\n"}}) {
            QFile file(m_dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        }
        setErrorReportObserver([this](const QString& text) { m_reports << text; });
    }

    void init() { m_reports.clear(); }

    void readmeExamplesAreTheFixtures()
    {
        const QList<QByteArray> examples = readmeDatabaseExamples();
        QCOMPARE(examples.size(), 2);
        QCOMPARE(examples[0],
                 fileBytes(QStringLiteral(QUIMBELO_SOURCE_DIR "/tests/app/settings/production.ini")));
        QCOMPARE(examples[1], fileBytes(QStringLiteral(QUIMBELO_SOURCE_DIR "/tests/app/settings/odbc.ini")));
    }

    void productionExampleGivesTheSqlServerConnectionString()
    {
        const AppSettings s =
            AppSettings::load(kSource + QStringLiteral("/tests/app/settings/production.ini"), m_dir.path());
        QVERIFY2(s.database.configurationError.isEmpty(), qPrintable(s.database.configurationError));
        QVERIFY2(s.configurationError.isEmpty(), qPrintable(s.configurationError));
        QCOMPARE(s.database.kind, DatabaseSettings::Kind::SqlServer);
        QString expected = QStringLiteral("DRIVER={%1};SERVER=sql.taruvi.internal,37933;DATABASE=db_Taruvi;"
                                          "UID=quimbelo;PWD=********;")
                               .arg(defaultSqlServerOdbcDriver());
        const bool freeTds = defaultSqlServerOdbcDriver() == QLatin1String("FreeTDS");
        if (freeTds)
            expected = QStringLiteral("DRIVER={FreeTDS};SERVERNAME=quimbelo;DATABASE=db_Taruvi;UID=quimbelo;"
                                      "PWD=********;ClientCharset=UTF-8;");
        else
            expected += QStringLiteral("Encrypt=yes;TrustServerCertificate=no;");
        QCOMPARE(Connection::sqlServerConnectionString(s.database), expected);
        QCOMPARE(s.database.loginTimeoutSeconds, 15);
        // By default the whole session is encrypted and the certificate checked against the
        // system's authorities and the host name.
        if (freeTds) {
            QCOMPARE(
                Connection::freeTdsConfiguration(s.database),
                QStringLiteral("[quimbelo]\n\thost = sql.taruvi.internal\n\tport = 37933\n\ttds version = "
                               "7.4\n\tencryption = require\n\tca file = %1\n\tcheck certificate "
                               "hostname = yes\n")
                    .arg(QStringLiteral("/etc/ssl/certs/ca-certificates.crt")));
        }
    }

    // What each driver is told for each [database] encrypt and trust_server_certificate: for
    // Microsoft's drivers (Windows) in the connection string, for FreeTDS in the section of its
    // configuration file that the string names (FreeTDS takes certificate authorities and the host
    // name to check from no other place).
    void connectionStringCarriesEncryption_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("carries");       // the end of the connection string
        QTest::addColumn<QString>("configuration"); // FreeTDS's section after "port = 1\n"
        const QString ca = QDir::fromNativeSeparators(m_dir.filePath(QStringLiteral("ca.pem")));
        const QString checked =
            QStringLiteral("\tca file = %1\n\tcheck certificate hostname = yes\n").arg(ca);
        const QString system = QStringLiteral("\tca file = /etc/ssl/certs/ca-certificates.crt\n\tcheck "
                                              "certificate hostname = yes\n");
        const QString freeTds =
            QStringLiteral("SERVERNAME=quimbelo;DATABASE=db_Taruvi;UID=u;PWD=p;ClientCharset=UTF-8;");
        QTest::newRow("FreeTDS default")
            << "FreeTDS"
            << "ca_file=ca.pem\n"
            << freeTds << QStringLiteral("\ttds version = 7.4\n\tencryption = require\n") + checked;
        QTest::newRow("FreeTDS default, system authorities")
            << "FreeTDS"
            << "" << freeTds << QStringLiteral("\ttds version = 7.4\n\tencryption = require\n") + system;
        QTest::newRow("FreeTDS request")
            << "FreeTDS"
            << "encrypt=request\nca_file=ca.pem\n"
            << freeTds << QStringLiteral("\ttds version = 7.4\n\tencryption = request\n") + checked;
        QTest::newRow("FreeTDS off") << "FreeTDS"
                                     << "encrypt=off\n"
                                     << freeTds
                                     << QStringLiteral("\ttds version = 7.4\n\tencryption = off\n") + system;
        QTest::newRow("FreeTDS trusting the certificate")
            << "FreeTDS"
            << "trust_server_certificate=yes\n"
            << freeTds << QStringLiteral("\ttds version = 7.4\n\tencryption = require\n");
        QTest::newRow("Microsoft 17 default") << "ODBC Driver 17 for SQL Server"
                                              << "ca_file=ca.pem\n"
                                              << "Encrypt=yes;TrustServerCertificate=no;"
                                              << "";
        QTest::newRow("Microsoft 18 require, trusting the certificate")
            << "ODBC Driver 18 for SQL Server"
            << "encrypt=require\ntrust_server_certificate=YES\n"
            << "Encrypt=yes;TrustServerCertificate=yes;"
            << "";
        QTest::newRow("Microsoft 18 request") << "ODBC Driver 18 for SQL Server"
                                              << "encrypt=request\ntrust_server_certificate=no\n"
                                              << "Encrypt=no;TrustServerCertificate=no;"
                                              << "";
        QTest::newRow("Microsoft 18 off") << "ODBC Driver 18 for SQL Server"
                                          << "encrypt=off\n"
                                          << "Encrypt=no;TrustServerCertificate=no;"
                                          << "";
    }

    void connectionStringCarriesEncryption()
    {
        QFETCH(QString, driver);
        QFETCH(QString, keys);
        QFETCH(QString, carries);
        QFETCH(QString, configuration);
        const AppSettings s = loadText(
            QStringLiteral("[database]\ndriver=MSSQL\nserver=h,1\nusername=u\npassword=p\nodbc_driver=%1\n%2")
                .arg(driver, keys)
                .toUtf8());
        QVERIFY2(s.database.configurationError.isEmpty(), qPrintable(s.database.configurationError));
        const QString text = Connection::sqlServerConnectionString(s.database);
        QVERIFY2(text.startsWith(QStringLiteral("DRIVER={%1};").arg(driver)), qPrintable(text));
        QVERIFY2(text.endsWith(carries), qPrintable(text));
        if (driver == QLatin1String("FreeTDS")) {
            QVERIFY2(!text.contains(QLatin1String("SERVER=")) && !text.contains(QLatin1String("Encrypt")),
                     qPrintable(text));
            QCOMPARE(Connection::freeTdsConfiguration(s.database),
                     QStringLiteral("[quimbelo]\n\thost = h\n\tport = 1\n") + configuration);
        } else {
            QVERIFY2(text.contains(QLatin1String(";SERVER=h,1;")), qPrintable(text));
            QCOMPARE(Connection::freeTdsConfiguration(s.database), QString());
        }
    }

    void odbcExampleKeepsTheWholeConnectionString()
    {
        const AppSettings s =
            AppSettings::load(kSource + QStringLiteral("/tests/app/settings/odbc.ini"), m_dir.path());
        QVERIFY2(s.database.configurationError.isEmpty(), qPrintable(s.database.configurationError));
        QCOMPARE(s.database.kind, DatabaseSettings::Kind::Odbc);
        QCOMPARE(s.database.connectionString,
                 QStringLiteral("DRIVER={ODBC Driver 18 for SQL Server};SERVER=sql.taruvi.internal,37933;"
                                "DATABASE=db_Taruvi;UID=quimbelo;PWD=********;Encrypt=yes"));
    }

    void valuesAreReadAsWritten_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("expected");
        const QByteArray mssql = "[database]\ndriver=MSSQL\nserver=h,1\nusername=u\n";

        QTest::newRow("comma kept") << mssql << "server"
                                    << "h,1";
        QTest::newRow("semicolons and braces kept")
            << QByteArray("[database]\ndriver=ODBC\nconnection_string=DRIVER={SQLite3};Database=/x "
                          "y/q.db;Timeout=9\n")
            << "connection_string"
            << "DRIVER={SQLite3};Database=/x y/q.db;Timeout=9";
        QTest::newRow("quoted value loses only its quotes") << mssql + "password=\" s3;n,h{a}\"\"b \"\n"
                                                            << "password"
                                                            << " s3;n,h{a}\"\"b ";
        QTest::newRow("quotes inside kept") << mssql + "password=a\"b\"c\n"
                                            << "password"
                                            << "a\"b\"c";
        QTest::newRow("one quote only kept") << mssql + "password=\"abc\n"
                                             << "password"
                                             << "\"abc";
        QTest::newRow("single quotes kept") << mssql + "password='abc'\n"
                                            << "password"
                                            << "'abc'";
        QTest::newRow("empty quotes") << mssql + "password=\"\"\n"
                                      << "password"
                                      << "";
        QTest::newRow("equals sign in value") << mssql + "password=a=b==\n"
                                              << "password"
                                              << "a=b==";
        QTest::newRow("semicolon in value is no comment") << mssql + "password=abc ;def # x\n"
                                                          << "password"
                                                          << "abc ;def # x";
        QTest::newRow("blanks around key and value")
            << QByteArray("[database]\n  driver = MSSQL \n\tserver\t=  h , 2  \nusername=u\n") << "server"
            << "h , 2";
        QTest::newRow("names in any letter case")
            << QByteArray("[DataBase]\nDRIVER=mssql\nServer=h,1\nUserName=Quimbelo\n") << "username"
            << "Quimbelo";
        QTest::newRow("driver in any letter case")
            << QByteArray("[database]\ndriver=odbc\nCONNECTION_STRING=DSN=x\n") << "kind"
            << QString::number(int(DatabaseSettings::Kind::Odbc));
        QTest::newRow("section name with blanks")
            << QByteArray("[ database ]\ndriver=MSSQL\nserver=h,1\nusername=u\n") << "kind"
            << QString::number(int(DatabaseSettings::Kind::SqlServer));
        QTest::newRow("comment after the section name")
            << QByteArray("[database] ; SQL Server\ndriver=MSSQL\nserver=h,3\nusername=u\n") << "server"
            << "h,3";
        QTest::newRow("Windows line ends and byte order mark")
            << QByteArray("\xEF\xBB\xBF[database]\r\ndriver=MSSQL\r\nserver=h,37933\r\nusername=u\r\n")
            << "server"
            << "h,37933";
        QTest::newRow("comment lines")
            << QByteArray("; server=x\n[database]\n# server=y\n;server=z\n") + mssql.mid(11) << "server"
            << "h,1";
        QTest::newRow("first of a repeated key") << mssql + "server=other,2\n"
                                                 << "server"
                                                 << "h,1";
        QTest::newRow("key of another section not taken")
            << QByteArray("[update]\npassword=ftp\n[database]\ndriver=MSSQL\nserver=h\nusername=u\n")
            << "password"
            << "";
        QTest::newRow("accents") << mssql + "password=Çã€\n"
                                 << "password"
                                 << "Çã€";
        QTest::newRow("host only")
            << QByteArray("[database]\ndriver=MSSQL\nserver=sql.taruvi.internal\nusername=u\n") << "server"
            << "sql.taruvi.internal";
        QTest::newRow("no file: embedded default")
            << QByteArray() << "kind" << QString::number(int(DatabaseSettings::Kind::EmbeddedSqlite));
        QTest::newRow("no [database]: default file") << QByteArray("[web]\nhost=127.0.0.1\n") << "file"
                                                     << m_dir.filePath(QStringLiteral("Quimbelo.db"));
        QTest::newRow("relative file") << QByteArray("[database]\nfile=dados/q.db\n") << "file"
                                       << m_dir.filePath(QStringLiteral("dados/q.db"));
        QTest::newRow("login_timeout") << mssql + "login_timeout=30\n"
                                       << "login_timeout"
                                       << "30";
        QTest::newRow("odbc_driver") << mssql + "odbc_driver=ODBC Driver 18 for SQL Server\n"
                                     << "odbc_driver"
                                     << "ODBC Driver 18 for SQL Server";
        QTest::newRow("default database name") << mssql << "database"
                                               << "db_Taruvi";
        QTest::newRow("web host") << QByteArray("[Web]\nHost=127.0.0.1\n") << "web"
                                  << "https://127.0.0.1/login/password";
        QTest::newRow("web host and port") << QByteArray("[web]\nhost=127.0.0.1:8443\n") << "web"
                                           << "https://127.0.0.1:8443/login/password";
        QTest::newRow("web host name and port")
            << QByteArray("[web]\nhost=atendimento.taruvi.com.br:9443\n") << "web"
            << "https://atendimento.taruvi.com.br:9443/login/password";
        QTest::newRow("web IPv6 host and port") << QByteArray("[web]\nhost=[::1]:8443\n") << "web"
                                                << "https://[::1]:8443/login/password";
        QTest::newRow("web IPv6 host") << QByteArray("[web]\nhost=::1\n") << "web"
                                       << "https://[::1]/login/password";
        QTest::newRow("default web host") << QByteArray() << "web"
                                          << "https://atendimento.taruvi.com.br/login/password";
        QTest::newRow("update port") << QByteArray("[update]\nhost=ftp.x\nport=2121\n") << "update.port"
                                     << "2121";
        QTest::newRow("update password with semicolon")
            << QByteArray("[update]\nhost=ftp.x\npassword=a;b,c\n") << "update.password"
            << "a;b,c";
        QTest::newRow("tls required") << QByteArray("[update]\nhost=ftp.x\ntls=Required\n") << "update.tls"
                                      << "required";
        QTest::newRow("tls optional") << QByteArray("[update]\nhost=ftp.x\ntls=optional\n") << "update.tls"
                                      << "optional";
        QTest::newRow("update timeout")
            << QByteArray("[update]\nhost=ftp.x\ntimeout=\"45\"\n") << "update.timeout"
            << "45";
        QTest::newRow("encrypt by default")
            << mssql << "encrypt" << QString::number(int(DatabaseSettings::Encryption::Require));
        QTest::newRow("encrypt request")
            << mssql + "encrypt=request\n"
            << "encrypt" << QString::number(int(DatabaseSettings::Encryption::Request));
        QTest::newRow("certificate checked by default") << mssql << "trust_server_certificate"
                                                        << "0";
        QTest::newRow("certificate trusted") << mssql + "Trust_Server_Certificate=Yes\n"
                                             << "trust_server_certificate"
                                             << "1";
        QTest::newRow("encrypt require")
            << mssql + "encrypt=Require\n"
            << "encrypt" << QString::number(int(DatabaseSettings::Encryption::Require));
        QTest::newRow("encrypt off") << mssql + "encrypt=off\n"
                                     << "encrypt" << QString::number(int(DatabaseSettings::Encryption::Off));
        QTest::newRow("ca_file relative to the folder")
            << mssql + "ca_file=certs/ca.pem\n"
            << "ca_file" << m_dir.filePath(QStringLiteral("certs/ca.pem"));
        QTest::newRow("no ca_file") << mssql << "ca_file"
                                    << "";
        QTest::newRow("idle check by default") << mssql << "idle_check_seconds"
                                               << "60";
        QTest::newRow("idle check off") << mssql + "idle_check_seconds=0\n"
                                        << "idle_check_seconds"
                                        << "0";
        const QByteArray keyA = QByteArray("0123456789abcdef").repeated(4);
        const QByteArray keyB = QByteArray("fedcba9876543210").repeated(4);
        QTest::newRow("no release key pinned") << QByteArray("[update]\nhost=ftp.x\n") << "update.public_key"
                                               << "";
        QTest::newRow("release key in capitals")
            << QByteArray("[Update]\nPublic_Key=" + keyA.toUpper() + "\n") << "update.public_key"
            << QString::fromLatin1(keyA);
        QTest::newRow("two release keys, blanks and a repeat")
            << QByteArray("[update]\npublic_key=\" " + keyA + " , " + keyB + "," + keyA + "\"\n")
            << "update.public_key" << QString::fromLatin1(keyA + ',' + keyB);
        QTest::newRow("presence follows sleeps only, by default") << QByteArray() << "presence"
                                                                  << "2 no 0";
        QTest::newRow("presence on lock and idle")
            << QByteArray("[Presence]\nSleep_Minutes=5\naway_on_lock=YES\naway_after_minutes=10\n")
            << "presence"
            << "5 yes 10";
        QTest::newRow("presence lock explicitly off")
            << QByteArray("[presence]\naway_on_lock=no\n") << "presence"
            << "2 no 0";
    }

    void valuesAreReadAsWritten()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        const AppSettings s =
            text.isNull() ? AppSettings::load(m_dir.filePath(QStringLiteral("none.ini")), m_dir.path())
                          : loadText(text);
        QVERIFY2(s.database.configurationError.isEmpty(), qPrintable(s.database.configurationError));
        QVERIFY2(s.configurationError.isEmpty(), qPrintable(s.configurationError));
        QCOMPARE(settingText(s, setting), expected);
    }

    void unusableValuesAreReported_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("database"); // reported by the connection, or at start-up
        QTest::addColumn<QString>("named"); // what the message must name besides the file, |-separated
        const QByteArray mssql = "[database]\ndriver=MSSQL\nserver=h,1\nusername=u\npassword=segredo-forte\n";

        QTest::newRow("unknown driver") << QByteArray("[database]\ndriver=Postgres\npassword=segredo-forte\n")
                                        << true << QStringLiteral("[database]|driver|\"Postgres\"");
        QTest::newRow("empty driver")
            << QByteArray("[database]\ndriver=\n") << true << QStringLiteral("[database]|driver=\"\"");
        QTest::newRow("login_timeout not a number") << mssql + "login_timeout=15s\n"
                                                    << true << QStringLiteral("login_timeout|\"15s\"");
        QTest::newRow("login_timeout zero") << mssql + "login_timeout=0\n"
                                            << true << QStringLiteral("login_timeout|\"0\"");
        QTest::newRow("MSSQL without server")
            << QByteArray("[database]\ndriver=MSSQL\nusername=u\npassword=segredo-forte\n") << true
            << QStringLiteral("driver=MSSQL|server");
        QTest::newRow("MSSQL with empty server")
            << QByteArray("[database]\ndriver=mssql\nserver=\nusername=u\n") << true
            << QStringLiteral("driver=mssql|server");
        QTest::newRow("MSSQL port not a number")
            << QByteArray("[database]\ndriver=MSSQL\nserver=h,porta\nusername=u\n") << true
            << QStringLiteral("server|\"h,porta\"");
        QTest::newRow("MSSQL without username") << QByteArray("[database]\ndriver=MSSQL\nserver=h,1\n")
                                                << true << QStringLiteral("driver=MSSQL|username");
        QTest::newRow("ODBC without connection string") << QByteArray("[database]\ndriver=ODBC\n") << true
                                                        << QStringLiteral("driver=ODBC|connection_string");
        QTest::newRow("empty database name") << mssql + "database=\n"
                                             << true << QStringLiteral("database=\"\"");
        QTest::newRow("odbc_driver with braces") << mssql + "odbc_driver=FreeTDS};X={y\n"
                                                 << true << QStringLiteral("odbc_driver|FreeTDS};X={y");
        QTest::newRow("empty file") << QByteArray("[database]\nfile=\n") << true
                                    << QStringLiteral("file=\"\"");
        QTest::newRow("encrypt misspelt") << mssql + "encrypt=yes\n"
                                          << true << QStringLiteral("encrypt|\"yes\"");
        QTest::newRow("trust_server_certificate misspelt")
            << mssql + "trust_server_certificate=sim\n"
            << true << QStringLiteral("trust_server_certificate|\"sim\"");
        QTest::newRow("ca_file missing")
            << mssql + "ca_file=certs/nenhum.pem\n"
            << true
            << QStringLiteral("[database]|ca_file|\"certs/nenhum.pem\"|não existe|%1")
                   .arg(QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("certs/nenhum.pem"))));
        QTest::newRow("ca_file empty") << mssql + "ca_file=\n"
                                       << true << QStringLiteral("[database]|ca_file=\"\"");
        QTest::newRow("ca_file without a certificate")
            << mssql + "ca_file=key-only.pem\n"
            << true << QStringLiteral("[database]|ca_file|\"key-only.pem\"|nenhum certificado");
        QTest::newRow("ca_file a folder")
            << mssql + "ca_file=certs\n"
            << true << QStringLiteral("[database]|ca_file|\"certs\"|não existe");
        QTest::newRow("ca_file FreeTDS cannot read") << mssql + "ca_file=certs;x/ca.pem\n"
                                                     << true << QStringLiteral("ca_file|certs;x|FreeTDS");
        QTest::newRow("idle check negative") << mssql + "idle_check_seconds=-5\n"
                                             << true << QStringLiteral("idle_check_seconds|\"-5\"");
        QTest::newRow("update port not a number") << QByteArray("[update]\nhost=ftp.x\nport=ftp\n") << false
                                                  << QStringLiteral("[update]|port|\"ftp\"");
        QTest::newRow("update port too large")
            << QByteArray("[update]\nhost=ftp.x\nport=70000\n") << false << QStringLiteral("port|\"70000\"");
        QTest::newRow("update timeout not a number") << QByteArray("[update]\nhost=ftp.x\ntimeout=30s\n")
                                                     << false << QStringLiteral("timeout|\"30s\"");
        QTest::newRow("tls misspelt")
            << QByteArray("[update]\nhost=ftp.x\ntls=requird\npassword=segredo-forte\n") << false
            << QStringLiteral("tls|\"requird\"");
        const QByteArray key = QByteArray("0123456789abcdef").repeated(4);
        QTest::newRow("release key one digit short")
            << QByteArray("[update]\nhost=ftp.x\npublic_key=" + key.chopped(1) + "\n") << false
            << QStringLiteral("[update]|public_key|\"%1\"").arg(QString::fromLatin1(key.chopped(1)));
        QTest::newRow("release key not hex")
            << QByteArray("[update]\nhost=ftp.x\npublic_key=" + key.chopped(1) + "g\n") << false
            << QStringLiteral("public_key|%1g").arg(QString::fromLatin1(key.chopped(1)));
        QTest::newRow("release keys with an empty one")
            << QByteArray("[update]\nhost=ftp.x\npublic_key=" + key + ",\n") << false
            << QStringLiteral("public_key|%1,").arg(QString::fromLatin1(key));
        QTest::newRow("release key empty") << QByteArray("[update]\nhost=ftp.x\npublic_key=\n") << false
                                           << QStringLiteral("public_key=\"\"");
        QTest::newRow("web host not a host name") << QByteArray("[web]\nhost=https://x/y\n") << false
                                                  << QStringLiteral("[web]|host|\"https://x/y\"");
        QTest::newRow("web port not a number") << QByteArray("[web]\nhost=127.0.0.1:https\n") << false
                                               << QStringLiteral("[web]|host|\"127.0.0.1:https\"");
        QTest::newRow("web port too large") << QByteArray("[web]\nhost=127.0.0.1:65536\n") << false
                                            << QStringLiteral("[web]|host|\"127.0.0.1:65536\"");
        QTest::newRow("web port zero") << QByteArray("[web]\nhost=127.0.0.1:0\n") << false
                                       << QStringLiteral("[web]|host|\"127.0.0.1:0\"");
        QTest::newRow("web port empty")
            << QByteArray("[web]\nhost=127.0.0.1:\n") << false << QStringLiteral("[web]|host|\"127.0.0.1:\"");
        QTest::newRow("sleep minutes zero") << QByteArray("[presence]\nsleep_minutes=0\n") << false
                                            << QStringLiteral("[presence]|sleep_minutes|\"0\"");
        QTest::newRow("away on lock misspelt") << QByteArray("[presence]\naway_on_lock=sim\n") << false
                                               << QStringLiteral("[presence]|away_on_lock|\"sim\"");
        QTest::newRow("away after minutes negative") << QByteArray("[presence]\naway_after_minutes=-1\n")
                                                     << false << QStringLiteral("away_after_minutes|\"-1\"");
        QTest::newRow("web host with a path") << QByteArray("[web]\nhost=127.0.0.1:8443/x\n") << false
                                              << QStringLiteral("[web]|host|\"127.0.0.1:8443/x\"");
    }

    void unusableValuesAreReported()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, database);
        QFETCH(QString, named);
        const AppSettings s = loadText(text);
        const QString message = database ? s.database.configurationError : s.configurationError;
        const QString other = database ? s.configurationError : s.database.configurationError;
        QVERIFY2(!message.isEmpty(), "no error for a value that cannot be used");
        QVERIFY2(other.isEmpty(), qPrintable(other));
        QVERIFY2(message.contains(QDir::toNativeSeparators(iniPath())), qPrintable(message));
        for (const QString& part : named.split(u'|'))
            QVERIFY2(message.contains(part), qPrintable(part + QStringLiteral(" not in: ") + message));
        QVERIFY2(!message.contains(QStringLiteral("segredo-forte")), qPrintable(message));
        if (!database) {
            // Nothing is fetched from, or opened at, a server configured with a mistake.
            if (text.contains("[update]"))
                QVERIFY(s.update.host.isEmpty());
            if (text.contains("[web]"))
                QVERIFY(s.webStartPage.isEmpty());
        }
    }

    void unreadableFileIsNoEmbeddedDefault()
    {
        if (QFile::exists(iniPath()))
            QVERIFY(QFile::remove(iniPath()));
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("Quimbelo.ini"))); // exists, cannot be read
        const AppSettings s = AppSettings::load(iniPath(), m_dir.path());
        QVERIFY(QDir(m_dir.path()).rmdir(QStringLiteral("Quimbelo.ini")));
        QVERIFY2(s.database.configurationError.contains(QDir::toNativeSeparators(iniPath())),
                 qPrintable(s.database.configurationError));
    }

    // The embedded database that a fall-back would reach exists and works; the console must not use
    // it: the error is reported at start-up and again at every attempt, and nothing is written.
    void mistakeInDatabaseKeepsTheConnectionClosed()
    {
        TestDatabase db;
        db.addAttendant(QStringLiteral("Ana"), QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1"));
        const QByteArray text = "[database]\ndriver=SQL Server\nfile=" + QFile::encodeName(db.file()) + "\n";
        const AppSettings s = loadText(text);
        QCOMPARE(s.database.sqliteFile, db.file());

        ModalWatcher watcher;
        TDM dm(s.database);
        dm.DataModuleCreate();
        QCOMPARE(m_reports.size(), 1);
        QVERIFY2(m_reports[0].contains(QStringLiteral("driver=\"SQL Server\"")), qPrintable(m_reports[0]));
        QCOMPARE(watcher.boxes().size(), 1);
        QCOMPARE(watcher.boxes()[0].icon, QMessageBox::Critical);
        QVERIFY(!dm.Conn->Connected());

        QVERIFY(
            !guarded([&] { dm.LogarUsuario(QStringLiteral("ana@taruvi.com"), QStringLiteral("Segredo1")); }));
        QCOMPARE(m_reports.size(), 2);
        QCOMPARE(m_reports[1], m_reports[0]);
        QVERIFY(!dm.Conn->Connected());
        QVERIFY(dm.FIDUser.isEmpty());
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM WHATS_LOG")).toInt(), 0);
        QCOMPARE(db.scalar(QStringLiteral("SELECT STATUS FROM WHATS_ATENDENTES")).toString(),
                 QStringLiteral("OFF"));
    }

    // Start-up tells each mistake once, before the main window shows: the database's through the
    // connection, the others after it.
    void startUpReportsEveryMistakeOnce()
    {
        const AppSettings s =
            loadText("[database]\ndriver=MSSQL\nusername=u\n[update]\nhost=ftp.x\nport=vinte\n");
        QList<bool> mainWindowVisible;
        setErrorReportObserver([&](const QString& text) {
            m_reports << text;
            mainWindowVisible << (FMain && FMain->isVisible());
        });
        ModalWatcher watcher;
        {
            RunningProgram program = startProgram(s);
            QVERIFY(!DM->Conn->Connected());
        }
        setErrorReportObserver([this](const QString& text) { m_reports << text; });
        QCOMPARE(m_reports.size(), 2);
        QVERIFY2(m_reports[0].contains(QStringLiteral("server")), qPrintable(m_reports[0]));
        QVERIFY2(m_reports[1].contains(QStringLiteral("port=\"vinte\"")), qPrintable(m_reports[1]));
        QCOMPARE(mainWindowVisible, (QList<bool>{false, false}));
    }

    // SQL Server cannot run here: a listener on 127.0.0.1 stands for it. The real FreeTDS driver,
    // configured exactly as the README writes a server (unquoted "host,port"), must dial there.
    void freeTdsDialsTheConfiguredHostAndPort()
    {
        SilentListener listener;
        QVERIFY(listener.port() != 0);
        const AppSettings s = loadText(
            QStringLiteral("[database]\ndriver=MSSQL\nodbc_driver=FreeTDS\nserver=127.0.0.1,%1\n"
                           "database=db_Taruvi\nusername=quimbelo\npassword=qwertyui\nlogin_timeout=2\n")
                .arg(listener.port())
                .toUtf8());
        QVERIFY2(s.database.configurationError.isEmpty(), qPrintable(s.database.configurationError));

        ModalWatcher watcher;
        TDM dm(s.database);
        dm.DataModuleCreate(); // the listener never answers: the login times out and is reported
        QCOMPARE(m_reports.size(), 1);
        QVERIFY(!m_reports[0].contains(QStringLiteral("qwertyui")));
        QVERIFY(!dm.Conn->Connected());

        QTRY_VERIFY2_WITH_TIMEOUT(!listener.firstBytes().isEmpty(),
                                  "nothing dialled the configured host and port", 5000);
        // What FreeTDS sends first is a TDS pre-login packet (type 0x12).
        QCOMPARE(listener.firstBytes().left(1), QByteArray("\x12"));
    }

    void passwordIsMaskedWithoutGarbling_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one letter never garbles")
            << "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or does not exist"
            << "e"
            << "[FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable or does not exist";
        QTest::newRow("short word left alone") << "Login failed for user 'abc'"
                                               << "abc"
                                               << "Login failed for user 'abc'";
        QTest::newRow("echoed connection string, short password")
            << "bad string DRIVER={FreeTDS};SERVER=h,1;UID=u;PWD=e;TDS_Version=7.4;"
            << "e"
            << "bad string DRIVER={FreeTDS};SERVER=h,1;UID=u;PWD=********;TDS_Version=7.4;";
        QTest::newRow("braced value with semicolon and doubled brace") << "x PWD={a;b}}c};UID=u"
                                                                       << "a;b}c"
                                                                       << "x PWD=********;UID=u";
        QTest::newRow("any letter case, blanks, Password key")
            << "pwd = abc;password=def\nnext line"
            << ""
            << "pwd = ********;password=********\nnext line";
        QTest::newRow("whole occurrences") << "login 'segredo1' refused (segredo1)"
                                           << "segredo1"
                                           << "login '********' refused (********)";
        QTest::newRow("not inside a longer word") << "cannot connect to the database data"
                                                  << "data"
                                                  << "cannot connect to the database ********";
        QTest::newRow("symbols at the edges") << "x p@ss! y ap@ss!"
                                              << "p@ss!"
                                              << "x ******** y ap@ss!";
        QTest::newRow("leading symbol") << "user#key1"
                                        << "#key1"
                                        << "user********";
        QTest::newRow("no PWD attribute in a word") << "OLDPWD=keep"
                                                    << ""
                                                    << "OLDPWD=keep";
        QTest::newRow("no password") << "Unable to connect"
                                     << ""
                                     << "Unable to connect";
    }

    void passwordIsMaskedWithoutGarbling()
    {
        QFETCH(QString, text);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        QCOMPARE(maskPassword(text, password), expected);
    }

    void passwordInsideAnOdbcConnectionString()
    {
        QCOMPARE(odbcPasswordOf(QStringLiteral("DRIVER={x};PWD={a;b}}c};UID=u")), QStringLiteral("a;b}c"));
        QCOMPARE(odbcPasswordOf(QStringLiteral("DSN=x;Pwd= abcd ;UID=u")), QStringLiteral("abcd"));
        QCOMPARE(odbcPasswordOf(QStringLiteral("DSN=x;UID=u")), QString());
        DatabaseSettings s;
        s.kind = DatabaseSettings::Kind::Odbc;
        s.connectionString = QStringLiteral("DSN=x;UID=u;PWD=segredo-forte");
        QCOMPARE(maskDatabasePassword(QStringLiteral("user u: 'segredo-forte' refused"), s),
                 QStringLiteral("user u: '********' refused"));
    }

    // The real driver's message for a closed port, with a one-letter password, reaches the report
    // whole.
    void realDriverMessageIsNotGarbled()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        const AppSettings s = loadText(QStringLiteral("[database]\ndriver=MSSQL\nodbc_driver=FreeTDS\n"
                                                      "server=127.0.0.1,%1\nusername=u\npassword=e\n")
                                           .arg(port)
                                           .toUtf8());
        ModalWatcher watcher;
        TDM dm(s.database);
        dm.DataModuleCreate();
        QCOMPARE(m_reports.size(), 1);
        QVERIFY2(m_reports[0].contains(QStringLiteral("Unable to connect")), qPrintable(m_reports[0]));
        QVERIFY2(!m_reports[0].contains(QStringLiteral("********")), qPrintable(m_reports[0]));
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
