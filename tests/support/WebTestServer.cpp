#include "WebTestServer.h"
#include "ServerScript.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

TestCertificates::TestCertificates()
{
    const QDir dir(m_dir.path());
    const QString ext = dir.filePath(QStringLiteral("server.ext"));
    QFile extFile(ext);
    if (extFile.open(QIODevice::WriteOnly))
        extFile.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                      "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n");
    extFile.close();
    const QString ecKey = QStringLiteral("ec");
    const QString curve = QStringLiteral("ec_paramgen_curve:prime256v1");
    // The same three openssl steps run for each authority: a self-signed CA certificate, a server
    // key and request, and that request signed by the CA with server.ext. For the trusted one this
    // gives trusted-ca.pem, trusted-server.pem and trusted-server.key.
    for (const QString& who : {QStringLiteral("trusted"), QStringLiteral("untrusted")}) {
        const QString ca = dir.filePath(who + QStringLiteral("-ca"));
        const QString server = dir.filePath(who + QStringLiteral("-server"));
        const bool made =
            run(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), ecKey,
                 QStringLiteral("-pkeyopt"), curve, QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                 ca + QStringLiteral(".key"), QStringLiteral("-out"), ca + QStringLiteral(".pem"),
                 QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-subj"),
                 QStringLiteral("/CN=Quimbelo test authority ") + who, QStringLiteral("-addext"),
                 QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                 QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}) &&
            run(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-newkey"), ecKey, QStringLiteral("-pkeyopt"), curve,
                 QStringLiteral("-nodes"), QStringLiteral("-keyout"), server + QStringLiteral(".key"),
                 QStringLiteral("-out"), server + QStringLiteral(".csr"), QStringLiteral("-subj"),
                 QStringLiteral("/CN=127.0.0.1")}) &&
            run(QStringLiteral("openssl"),
                {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                 server + QStringLiteral(".csr"), QStringLiteral("-CA"), ca + QStringLiteral(".pem"),
                 QStringLiteral("-CAkey"), ca + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"),
                 QStringLiteral("-out"), server + QStringLiteral(".pem"), QStringLiteral("-days"),
                 QStringLiteral("30"), QStringLiteral("-extfile"), ext});
        // A failing step stops the constructor here with m_error set by run(), leaving the later
        // authority and the NSS import undone; launch() checks errorText().
        if (!made)
            return;
    }
    // The engine reads the user's NSS database at $HOME/.pki/nssdb.
    const QString nssFolder = QDir::home().filePath(QStringLiteral(".pki/nssdb"));
    QDir().mkpath(nssFolder);
    const QString db = QStringLiteral("sql:") + nssFolder;
    // A database with an empty password is created only when cert9.db is missing, so one that
    // already exists is reused.
    if (!QFileInfo::exists(QDir(nssFolder).filePath(QStringLiteral("cert9.db"))) &&
        !run(QStringLiteral("certutil"),
             {QStringLiteral("-N"), QStringLiteral("--empty-password"), QStringLiteral("-d"), db}))
        return;
    // The certutil trust flags "C,," mark the authority as trusted to issue server certificates.
    run(QStringLiteral("certutil"),
        {QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("C,,"), QStringLiteral("-n"),
         QStringLiteral("quimbelo-testca"), QStringLiteral("-i"), caFile(), QStringLiteral("-d"), db});
}

const TestCertificates& TestCertificates::instance()
{
    // A function-local static: the certificates are made on first use and shared by every server
    // in the process, and C++ runs the construction once.
    static const TestCertificates certificates;
    return certificates;
}

bool TestCertificates::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Channels are merged so the error text carries the tool's own messages; a timeout after 60 s,
    // a crash or a non-zero exit all count as failure.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_error = program + QStringLiteral(": ") + process.errorString() + u'\n' +
                  QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

QString TestCertificates::caFile() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("trusted-ca.pem"));
}

QString TestCertificates::certificate(bool trusted) const
{
    return QDir(m_dir.path())
        .filePath((trusted ? QStringLiteral("trusted") : QStringLiteral("untrusted")) +
                  QStringLiteral("-server.pem"));
}

QString TestCertificates::key(bool trusted) const
{
    return QDir(m_dir.path())
        .filePath((trusted ? QStringLiteral("trusted") : QStringLiteral("untrusted")) +
                  QStringLiteral("-server.key"));
}

WebTestServer::WebTestServer(Trust trust) : m_trust(trust)
{
    launch(0);
}

bool WebTestServer::launch(quint16 port)
{
    const TestCertificates& certificates = TestCertificates::instance();
    if (!certificates.errorText().isEmpty()) {
        m_error = certificates.errorText();
        return false;
    }
    const bool trusted = m_trust == Trust::Trusted;
    QByteArray output;
    const quint16 listening = startServerScript(
        m_process,
        {QStringLiteral(QUIMBELO_WEB_TEST_SERVER_SCRIPT), QStringLiteral("--cert"),
         certificates.certificate(trusted), QStringLiteral("--key"), certificates.key(trusted),
         QStringLiteral("--root"), m_root.path(), QStringLiteral("--port"), QString::number(port)},
        m_error, output);
    m_output += output;
    // On the first launch (port 0) the port the script reports becomes m_port; restart() passes
    // m_port back so that URLs the test already holds still point at the server.
    if (port == 0)
        m_port = listening;
    return listening > 0;
}

void WebTestServer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Stdout is drained before the kill, so lines printed by this run stay in m_output across
        // a restart.
        m_output += m_process.readAllStandardOutput();
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool WebTestServer::restart()
{
    stop();
    return launch(m_port);
}

WebTestServer::~WebTestServer()
{
    stop();
}

QString WebTestServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QUrl WebTestServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path));
}

void WebTestServer::writeFile(const QString& name, const QByteArray& data) const
{
    const QString path = QDir(m_root.path()).filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
}

QStringList WebTestServer::requests()
{
    m_output += m_process.readAllStandardOutput();
    // m_output is never cut, so every line since the first start comes back on each call, earlier
    // requests included.
    QStringList lines = QString::fromUtf8(m_output).split(u'\n', Qt::SkipEmptyParts);
    return lines;
}

bool WebTestServer::waitForRequest(const QString& pathPrefix, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        for (const QString& line : requests()) {
            // Everything after the first space is compared with the prefix: "GET /files/a.pdf 200"
            // gives "/files/a.pdf 200", which matches "/files".
            if (line.section(u' ', 1).startsWith(pathPrefix))
                return true;
        }
        if (deadline.hasExpired())
            return false;
        // qWait runs the event loop between checks, so the page under test keeps working while
        // this waits.
        QTest::qWait(20);
    }
}

void WebTestServer::release(const QString& key)
{
    m_process.write("release " + key.toUtf8() + '\n');
    m_process.waitForBytesWritten(5000);
}

QByteArray WebTestServer::downloadBody(int size)
{
    const QByteArray pattern("quimbelo-download-0123456789\n");
    QByteArray body;
    // Repeats a 29-byte pattern and cuts it to exactly `size` bytes: a size of 40 gives one whole
    // pattern plus its first 11 bytes, and a size of 0 gives an empty body.
    while (body.size() < size)
        body += pattern;
    return body.left(size);
}

SystemOpenerStandIn::SystemOpenerStandIn() : m_oldPath(qgetenv("PATH"))
{
    const QDir dir(m_dir.path());
    const QString log = dir.filePath(QStringLiteral("opened.log"));
    QFile script(dir.filePath(QStringLiteral("xdg-open")));
    if (script.open(QIODevice::WriteOnly)) {
        // The script appends its first argument, one per line, to opened.log, whose path is
        // written into the script inside single quotes.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(log) + "'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_oldPath);
}

SystemOpenerStandIn::~SystemOpenerStandIn()
{
    qputenv("PATH", m_oldPath);
}

QStringList SystemOpenerStandIn::opened() const
{
    QFile log(QDir(m_dir.path()).filePath(QStringLiteral("opened.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool SystemOpenerStandIn::waitForOpened(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    // Rereads the log every 20 ms while the event loop runs; true as soon as at least `count`
    // lines are there.
    while (opened().size() < count) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

void SystemOpenerStandIn::clear() const
{
    // Removing the log makes opened() return an empty list until the script appends again.
    QFile::remove(QDir(m_dir.path()).filePath(QStringLiteral("opened.log")));
}
