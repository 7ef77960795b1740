#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// The certificates of the web tests, made once per test program with openssl: a certificate
// authority of the test's own, trusted the way the web engine trusts on Linux (an NSS database in
// $HOME/.pki/nssdb, so call it with HOME pointing at a throw-away folder and before the engine
// starts), a server certificate for 127.0.0.1 it signed, and a second one signed by an authority
// nobody trusts.
class TestCertificates
{
public:
    static const TestCertificates& instance();

    QString folder() const { return m_dir.path(); }
    QString caFile() const;
    QString certificate(bool trusted) const;
    QString key(bool trusted) const;
    QString errorText() const { return m_error; }

private:
    TestCertificates();
    bool run(const QString& program, const QStringList& arguments);

    QTemporaryDir m_dir;
    QString m_error;
};

// A real HTTPS server on 127.0.0.1 and a free port (tests/support/web_test_server.py, which lists
// its routes), serving the files of root() beside its own routes. Every request it receives is
// recorded as "GET /path?query".
class WebTestServer
{
public:
    enum class Trust
    {
        Trusted,
        Untrusted
    };

    explicit WebTestServer(Trust trust = Trust::Trusted);
    ~WebTestServer();

    bool isRunning() const { return m_port > 0; }
    // The site goes away (connections are refused) and comes back on the same port, with the same
    // files; false when it could not listen there again.
    void stop();
    bool restart();
    bool isListening() const { return m_process.state() != QProcess::NotRunning; }
    QString errorText() const { return m_error; }
    quint16 port() const { return m_port; }
    // "127.0.0.1:PORT", as [web] host takes it.
    QString hostAndPort() const;
    // https://127.0.0.1:PORT followed by path (which may carry a query).
    QUrl url(const QString& path) const;

    QString root() const { return m_root.path(); }
    // Writes root()/name.
    void writeFile(const QString& name, const QByteArray& data) const;

    QStringList requests();
    // Waits until a request starting with "GET " + pathPrefix (or another method) has arrived.
    bool waitForRequest(const QString& pathPrefix, int timeoutMs = 20000);

    // Lets the /slow download with that key send the rest of its body.
    void release(const QString& key);

    // What /download and /slow send for size bytes.
    static QByteArray downloadBody(int size);

private:
    bool launch(quint16 port);

    Trust m_trust;
    QTemporaryDir m_root;
    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
    QString m_error;
};

// Stands in for the system's opener of addresses and documents: an `xdg-open` put first on PATH that
// records each argument it is given, one a line, and opens nothing. Qt's QDesktopServices runs
// xdg-open on Linux, so whatever the program hands to the system lands here.
class SystemOpenerStandIn
{
public:
    SystemOpenerStandIn();
    ~SystemOpenerStandIn();

    QStringList opened() const;
    // Waits until at least count arguments have been recorded.
    bool waitForOpened(int count, int timeoutMs = 10000) const;
    void clear() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};
