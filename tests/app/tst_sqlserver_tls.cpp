// Encryption towards SQL Server over the console's production path (QODBC -> unixODBC -> FreeTDS).
// SQL Server cannot run here; the TDS test server (tests/support/tds_server.py) stands in for it and
// speaks TLS as SQL Server does: the handshake inside PRELOGIN packets, then only the login or the
// whole session inside TLS, with a test authority, one nobody trusts and a certificate for another
// host name. It records every byte that crosses its sockets, so the tests search the wire itself
// for the SQL login's and the attendant's passwords.
#include "app/common/ErrorReport.h"
#include "app/common/Errors.h"
#include "app/data/Connection.h"
#include "app/data/Query.h"
#include "app/settings/Settings.h"
#include "app/uDM.h"
#include "support/ConsoleTexts.h"
#include "support/TdsServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

const QString kSqlPassword = QStringLiteral("Login-Sql-4821");
const QString kAttendantPassword = QStringLiteral("Senha-Dora-7315");
const QString kEmail = QStringLiteral("dora@taruvi.com");

// The forms a password takes on the wire unencrypted: as text (a varchar parameter or column), as
// UTF-16 (an nvarchar, a statement's text) and as LOGIN7 scrambles it (UTF-16, nibbles swapped,
// XOR 0xA5).
QStringList formsFoundIn(const QByteArray& wire, const QString& password)
{
    const QByteArray utf16(reinterpret_cast<const char*>(password.utf16()), password.size() * 2);
    QByteArray scrambled = utf16;
    for (char& byte : scrambled) {
        const auto b = quint8(byte);
        byte = char(quint8(((b << 4) & 0xF0) | (b >> 4)) ^ 0xA5);
    }
    QStringList found;
    if (wire.contains(password.toLatin1()))
        found << QStringLiteral("text");
    if (wire.contains(utf16))
        found << QStringLiteral("UTF-16");
    if (wire.contains(scrambled))
        found << QStringLiteral("LOGIN7");
    return found;
}

// The log FreeTDS writes of its own errors, beside the configuration file the console gave it.
QByteArray freeTdsLog()
{
    const QString configuration = QFile::decodeName(qgetenv("FREETDSCONF"));
    QFile file(QFileInfo(configuration).absolutePath() + QStringLiteral("/freetds.log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSqlServerTls : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TdsServer> m_server;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<ModalWatcher> m_watcher; // answers the error reports' boxes
    QStringList m_reports;
    qint64 m_dora = 0;

    void startServer(const QString& encryption, const QString& certificate)
    {
        m_server = std::make_unique<TdsServer>();
        TdsServer::Options options;
        options.password = kSqlPassword;
        options.encryption = encryption;
        options.certificate = certificate;
        options.recordWire = true;
        QVERIFY2(m_server->start(m_db->file(), options), qPrintable(m_server->errorString()));
    }

    // The console started on Quimbelo.ini: the server's section, with the test authority as
    // ca_file or without any, and `keys` after it.
    DatabaseSettings consoleSettings(const QString& keys, bool testAuthority)
    {
        QString ini = m_server->iniSection();
        if (!testAuthority)
            ini.remove(QRegularExpression(QStringLiteral("ca_file=[^\n]*\n")));
        const QString path = m_db->folder() + QStringLiteral("/Quimbelo.ini");
        QFile file(path);
        const QByteArray text = (ini + keys).toUtf8();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
            qFatal("cannot write the settings");
        file.close();
        const AppSettings settings = AppSettings::load(path, m_db->folder());
        if (!settings.database.configurationError.isEmpty())
            qFatal("%s", qPrintable(settings.database.configurationError));
        return settings.database;
    }

    void startConsole(const DatabaseSettings& settings)
    {
        m_dm = std::make_unique<TDM>(settings);
        DM = m_dm.get();
        m_dm->DataModuleCreate();
    }

    QString loggedTls() const
    {
        QStringList seen;
        for (const QJsonObject& entry : m_server->log()) {
            if (entry.value(QStringLiteral("kind")).toString() == QLatin1String("tls"))
                seen << (entry.contains(QStringLiteral("error"))
                             ? entry.value(QStringLiteral("error")).toString()
                             : (entry.value(QStringLiteral("whole_session")).toBool()
                                    ? QStringLiteral("whole")
                                    : QStringLiteral("login")));
        }
        return seen.join(u',');
    }

    bool signInStatementReached() const
    {
        for (const QString& text : m_server->statements()) {
            if (text.contains(QLatin1String("WHATS_ATENDENTES"), Qt::CaseInsensitive))
                return true;
        }
        return false;
    }

private slots:
    void initTestCase() { verifyOdbcDriver(); }

    void init()
    {
        m_reports.clear();
        m_watcher = std::make_unique<ModalWatcher>();
        setErrorReportObserver([this](const QString& text) { m_reports << text; });
        m_db = std::make_unique<TestDatabase>();
        m_dora =
            m_db->addAttendant(QStringLiteral("Dora Lima"), kEmail, kAttendantPassword, QStringLiteral("A"));
    }

    void cleanup()
    {
        m_dm.reset();
        DM = nullptr;
        m_server.reset();
        m_db.reset();
        m_watcher.reset();
        setErrorReportObserver({});
    }

    // A sign-in, and the edit buffer's "Select *" bringing the password column back: what of both
    // passwords crosses the wire readable, for each way of configuring the console.
    void secretsOnTheWire_data()
    {
        QTest::addColumn<QString>("encryption"); // the server's PRELOGIN answer
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("testAuthority"); // ca_file names the test authority
        QTest::addColumn<QString>("tls");        // the server's account of the TLS sessions
        QTest::addColumn<bool>("sqlPasswordReadable");
        QTest::addColumn<bool>("attendantPasswordReadable");
        QTest::newRow("default settings, server not forcing encryption")
            << "auto"
            << "server" << QString() << true << "whole" << false << false;
        QTest::newRow("default settings, server requiring encryption")
            << "required"
            << "server" << QString() << true << "whole" << false << false;
        QTest::newRow("opt-out, certificate from nobody's authority") << "auto"
                                                                      << "foreign"
                                                                      << "trust_server_certificate=yes\n"
                                                                      << false << "whole" << false << false;
        // What the README says of request: the login inside TLS, the rest in clear.
        QTest::newRow("request, server not forcing encryption") << "auto"
                                                                << "server"
                                                                << "encrypt=request\n"
                                                                << true << "login" << false << true;
        QTest::newRow("off") << "auto"
                             << "server"
                             << "encrypt=off\n"
                             << true << "" << true << true;
    }

    void secretsOnTheWire()
    {
        QFETCH(QString, encryption);
        QFETCH(QString, certificate);
        QFETCH(QString, keys);
        QFETCH(bool, testAuthority);
        QFETCH(QString, tls);
        QFETCH(bool, sqlPasswordReadable);
        QFETCH(bool, attendantPasswordReadable);
        startServer(encryption, certificate);
        startConsole(consoleSettings(keys, testAuthority));
        QVERIFY2(m_reports.isEmpty(), qPrintable(m_reports.join(u'\n')));

        QVERIFY(m_dm->LogarUsuario(kEmail, kAttendantPassword));
        m_dm->User->ParamByName(QStringLiteral("ID")).SetAsInteger(int(m_dora));
        m_dm->User->Open();
        QCOMPARE(m_dm->Usersenha->AsString(), kAttendantPassword);
        m_dm->User->Close();
        QCOMPARE(m_db->statusOf(m_dora), QStringLiteral("ON"));

        QCOMPARE(loggedTls(), tls);
        const QByteArray wire = m_server->wire();
        QVERIFY(wire.size() > 1000);
        const QStringList sqlForms = formsFoundIn(wire, kSqlPassword);
        const QStringList attendantForms = formsFoundIn(wire, kAttendantPassword);
        QVERIFY2(sqlForms.isEmpty() != sqlPasswordReadable, qPrintable(sqlForms.join(u',')));
        QVERIFY2(attendantForms.isEmpty() != attendantPasswordReadable,
                 qPrintable(attendantForms.join(u',')));
        // Nor does FreeTDS's own log of errors hold either.
        const QByteArray log = freeTdsLog();
        QVERIFY2(formsFoundIn(log, kSqlPassword).isEmpty() && formsFoundIn(log, kAttendantPassword).isEmpty(),
                 log.constData());
    }

    // Each way a connection cannot be made safely: refused at start-up with its reason, and every
    // sign-in after it refused the same way; nothing of the attendant's reaches the server.
    void refused_data()
    {
        QTest::addColumn<QString>("encryption");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("testAuthority");
        QTest::addColumn<QString>("told"); // what the report says, |-separated; %CA%: the test authority
        QTest::newRow("certificate from nobody's authority")
            << "auto"
            << "foreign" << QString() << true
            << "não é de uma autoridade confiável|conferido com o arquivo %CA%";
        QTest::newRow("test certificate, system's authorities")
            << "auto"
            << "server" << QString() << false
            << "não é de uma autoridade confiável|as autoridades do sistema, "
               "/etc/ssl/certs/ca-certificates.crt";
        QTest::newRow("certificate for another host name")
            << "auto"
            << "wrong-name" << QString() << true << "é de outro nome, não de \"127.0.0.1\"";
        QTest::newRow("server without TLS")
            << "not-supported"
            << "server" << QString() << true << "O servidor não oferece criptografia (TLS)|encrypt=require";
        QTest::newRow("server without TLS, opt-out") << "not-supported"
                                                     << "server"
                                                     << "trust_server_certificate=yes\n"
                                                     << true << "O servidor não oferece criptografia (TLS)";
        QTest::newRow("login only answered to a console requiring encryption")
            << "off"
            << "server" << QString() << true << "sessão não está criptografada|encrypt=require";
        QTest::newRow("request still checks the certificate") << "required"
                                                              << "foreign"
                                                              << "encrypt=request\n"
                                                              << true << "não é de uma autoridade confiável";
    }

    void refused()
    {
        QFETCH(QString, encryption);
        QFETCH(QString, certificate);
        QFETCH(QString, keys);
        QFETCH(bool, testAuthority);
        QFETCH(QString, told);
        startServer(encryption, certificate);
        startConsole(consoleSettings(keys, testAuthority));
        QVERIFY(!guarded([&] { m_dm->LogarUsuario(kEmail, kAttendantPassword); }));
        QCOMPARE(m_reports.size(), 2);
        for (const QString& report : std::as_const(m_reports)) {
            QVERIFY2(report.startsWith(ConnectionLostText), qPrintable(report));
            for (QString part : told.split(u'|')) {
                part.replace(QStringLiteral("%CA%"), QDir::toNativeSeparators(m_server->caFile()));
                QVERIFY2(report.contains(part), qPrintable(part + QStringLiteral(" not in: ") + report));
            }
            QVERIFY2(!report.contains(kSqlPassword), qPrintable(report));
        }
        QVERIFY(!m_dm->Conn->Connected());
        QVERIFY2(!signInStatementReached(), qPrintable(m_server->statements().join(u'\n')));
        QVERIFY(m_db->logOf(m_dora).isEmpty());
        QCOMPARE(m_db->statusOf(m_dora), QStringLiteral("OFF"));
        QVERIFY(formsFoundIn(m_server->wire(), kAttendantPassword).isEmpty());
        QVERIFY(formsFoundIn(m_server->wire(), kSqlPassword).isEmpty());
    }

    // A ca_file that cannot serve is a mistake in the settings, reported at start-up with the file,
    // the key and the value, and no connection to the server is even tried.
    void unusableAuthorityFileIsASettingsError_data()
    {
        QTest::addColumn<QByteArray>("contents"); // empty: no such file
        QTest::addColumn<QString>("told");
        QTest::newRow("missing") << QByteArray() << "não existe";
        QTest::newRow("no certificate in it") << QByteArray("nada aqui\n") << "nenhum certificado";
    }

    void unusableAuthorityFileIsASettingsError()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, told);
        startServer(QStringLiteral("auto"), QStringLiteral("server"));
        const QString path = m_db->folder() + QStringLiteral("/Quimbelo.ini");
        QFile ini(path);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(
            m_server->iniSection().remove(QRegularExpression(QStringLiteral("ca_file=[^\n]*\n"))).toUtf8() +
            "ca_file=autoridades.pem\n");
        ini.close();
        if (!contents.isEmpty()) {
            QFile file(m_db->folder() + QStringLiteral("/autoridades.pem"));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size());
        }
        const AppSettings settings = AppSettings::load(path, m_db->folder());
        startConsole(settings.database);
        QVERIFY(!guarded([&] { m_dm->LogarUsuario(kEmail, kAttendantPassword); }));
        QCOMPARE(m_reports.size(), 2);
        for (const QString& report : std::as_const(m_reports)) {
            for (const QString& part : {QDir::toNativeSeparators(path), QStringLiteral("[database]"),
                                        QStringLiteral("ca_file=\"autoridades.pem\""), told}) {
                QVERIFY2(report.contains(part), qPrintable(part + QStringLiteral(" not in: ") + report));
            }
        }
        QVERIFY(!m_dm->Conn->Connected());
        QVERIFY2(m_server->log().isEmpty(), "the server was contacted");
    }

    // The connection names a section of the console's own FreeTDS configuration and nothing else
    // of the server: signing in proves FreeTDS read the host and port there, and the refusals above
    // that it read the authorities and the host name to check.
    void freeTdsReadsTheConsolesConfiguration()
    {
        startServer(QStringLiteral("auto"), QStringLiteral("server"));
        const DatabaseSettings settings = consoleSettings(QString(), true);
        startConsole(settings);
        QVERIFY2(m_reports.isEmpty(), qPrintable(m_reports.join(u'\n')));
        const QString connectionString = m_dm->Conn->database().databaseName();
        QVERIFY2(connectionString.contains(QRegularExpression(QStringLiteral("SERVERNAME=quimbelo_\\d+;"))),
                 qPrintable(connectionString));
        QVERIFY(!connectionString.contains(QString::number(m_server->port())));
        QFile configuration(QFile::decodeName(qgetenv("FREETDSCONF")));
        QVERIFY(configuration.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(configuration.readAll());
        QVERIFY2(text.contains(QStringLiteral("\tport = %1\n").arg(m_server->port())), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\tca file = %1\n").arg(m_server->caFile())), qPrintable(text));
        QVERIFY(m_dm->LogarUsuario(kEmail, kAttendantPassword));
        // The section goes with the connection.
        m_dm.reset();
        DM = nullptr;
        configuration.close();
        QVERIFY(configuration.open(QIODevice::ReadOnly));
        QVERIFY(!QString::fromUtf8(configuration.readAll()).contains(m_server->caFile()));
    }

    // What the drivers' texts say about a failed TLS connection.
    void tlsFailureIsTold_data()
    {
        QTest::addColumn<QString>("driverText");
        QTest::addColumn<QString>("freeTdsLog");
        QTest::addColumn<int>("failure");
        using F = Connection::TlsFailure;
        const QString generic = QStringLiteral("[FreeTDS][SQL Server]Unable to connect to data source\n"
                                               "[FreeTDS][SQL Server]Adaptive Server connection failed");
        QTest::newRow("FreeTDS, foreign authority")
            << generic << "Certificate status: 66\nhandshake failed: Error in the certificate.\n"
            << int(F::UntrustedAuthority);
        QTest::newRow("FreeTDS, wrong name")
            << generic << "Certificate hostname does not match\nhandshake failed: Error in the certificate.\n"
            << int(F::WrongName);
        QTest::newRow("FreeTDS, certificate expired")
            << generic << "Certificate status: 1026\nhandshake failed: Error in the certificate.\n"
            << int(F::Unknown);
        QTest::newRow("FreeTDS, nothing told") << generic << "login packet rejected\n" << int(F::Unknown);
        QTest::newRow("Microsoft, foreign authority") << "[Microsoft][ODBC Driver 17 for SQL Server]SSL "
                                                         "Provider: The certificate chain was issued by an "
                                                         "authority that is not trusted."
                                                      << QString() << int(F::UntrustedAuthority);
        QTest::newRow("Microsoft, wrong name") << "[Microsoft][ODBC Driver 18 for SQL Server]SSL Provider: "
                                                  "The target principal name is incorrect."
                                               << QString() << int(F::WrongName);
        QTest::newRow("Microsoft, no encryption")
            << "[Microsoft][ODBC Driver 18 for SQL Server]Client unable to establish connection: the server "
               "does not support encryption"
            << QString() << int(F::NoEncryption);
        QTest::newRow("wrong login") << "[FreeTDS][SQL Server]Login failed for user 'quimbelo'." << QString()
                                     << int(F::Unknown);
    }

    void tlsFailureIsTold()
    {
        QFETCH(QString, driverText);
        QFETCH(QString, freeTdsLog);
        QFETCH(int, failure);
        QCOMPARE(int(Connection::tlsFailureOf(driverText, freeTdsLog)), failure);
    }
};

QTEST_MAIN(TestSqlServerTls)
#include "tst_sqlserver_tls.moc"
