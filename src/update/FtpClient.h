#pragma once

#include "app/common/Errors.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <memory>

// A failed FTP operation. An orderly close (the server ended the connection in the middle of a
// transfer without an error reply) is told apart from every other failure.
class FtpError : public AppError
{
public:
    enum class Kind
    {
        Other,
        OrderlyClose,
    };
    FtpError(const QString& message, Kind kind, int curlCode)
        : AppError(message), m_kind(kind), m_code(curlCode)
    {
    }
    Kind kind() const { return m_kind; }
    int curlCode() const { return m_code; }
    // The server says the file is not there.
    bool fileMissing() const;

private:
    Kind m_kind;
    int m_code;
};

// A small synchronous FTP client over libcurl. One easy handle keeps the control connection open
// between operations; everything blocks the calling thread. The password never appears in an
// error text.
class FtpClient : public QObject
{
    Q_OBJECT
public:
    enum class Security
    {
        TlsWhenOffered, // AUTH TLS is tried; a server without it is used in plain text
        TlsRequired,    // a server without TLS is refused
    };

    explicit FtpClient(QObject* owner = nullptr);
    ~FtpClient() override;

    void setUsername(const QString& name) { m_username = name; }
    void setPassword(const QString& password) { m_password = password; }
    void setHost(const QString& host) { m_host = host; }
    void setPort(quint16 port) { m_port = port; }
    void setPassive(bool passive) { m_passive = passive; }
    void setBinary(bool binary) { m_binary = binary; }
    void setSecurity(Security security) { m_security = security; }
    void setTimeoutSeconds(int seconds) { m_timeoutSeconds = seconds; }
    // A transfer slower than this for the timeout's length is given up.
    void setMinimumSpeed(qint64 bytesPerSecond) { m_minimumSpeed = bytesPerSecond; }
    // Every operation ends by this moment, whatever the server does.
    void setDeadline(QDeadlineTimer deadline) { m_deadline = deadline; }
    // Certificates (PEM) the server's TLS certificate is checked against; empty: the system's.
    void setCaFile(const QString& path) { m_caFile = path; }

    bool Connected() const { return m_connected; }
    // Connects and logs in; throws FtpError when the server cannot be reached or refuses the login.
    void Connect();
    void Disconnect();
    // The SIZE answer for a remote file, or -1 when the server gives none.
    qint64 Size(const QString& remotePath);
    // Downloads a remote file. With tryResume an existing local file is continued from its end;
    // without canOverwrite an existing local file is an error. The local file is created on the
    // first byte received (or at the end of an empty transfer); when the download fails, or the
    // file would grow past maxBytes (when not negative), the file is removed.
    void Get(const QString& remotePath, const QString& localPath, bool canOverwrite, bool tryResume,
             qint64 maxBytes = -1);

private:
    struct Handle;
    QString urlFor(const QString& remotePath) const;
    void prepare(const QString& remotePath);
    // What went wrong, in Portuguese, for a libcurl code, and what may follow it in parentheses.
    enum class Detail
    {
        None,
        ServerReply, // the server's reply line, when it is a refusal (4xx, 5xx)
        ClientText,  // libcurl's own explanation
    };
    struct Described
    {
        QString text;
        Detail detail;
    };
    Described describe(int code) const;
    [[noreturn]] void fail(int code, const QString& detail);

    std::unique_ptr<Handle> m_handle;
    QString m_username;
    QString m_password;
    QString m_host;
    quint16 m_port = 21;
    bool m_passive = true;
    bool m_binary = true;
    Security m_security = Security::TlsWhenOffered;
    int m_timeoutSeconds = 30;
    qint64 m_minimumSpeed = 1;
    QDeadlineTimer m_deadline = QDeadlineTimer::Forever;
    QString m_caFile;
    bool m_connected = false;
    QString m_remotePath; // of the operation under way, for error texts
};
