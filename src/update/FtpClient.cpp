#include "FtpClient.h"

#include "app/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

void ensureCurlGlobalInit()
{
    static const bool initialised = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    Q_UNUSED(initialised);
}

size_t discardHeader(char*, size_t size, size_t count, void*)
{
    return size * count;
}

size_t discardBody(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// Receives a download; the local file is opened at the first byte so that a transfer that never
// starts leaves no empty file behind.
// The reason the last system call failed, as the attendant reads it.
QString systemError()
{
    return fileSystemErrorText(std::error_code(errno, std::generic_category()));
}

struct Sink
{
    QString path;
    bool append = false;
    qint64 limit = -1; // most bytes the file may hold, negative: no limit
    qint64 written = 0;
    QFile file;
    QString error;

    bool open()
    {
        file.setFileName(path);
        const QIODevice::OpenMode mode =
            QIODevice::WriteOnly | QIODevice::Unbuffered | (append ? QIODevice::Append : QIODevice::Truncate);
        if (!file.open(mode)) {
            error = QStringLiteral("não foi possível gravar %1: %2").arg(path, systemError());
            return false;
        }
        return true;
    }

    static size_t write(char* data, size_t size, size_t count, void* user)
    {
        auto* sink = static_cast<Sink*>(user);
        const size_t bytes = size * count;
        if (!sink->file.isOpen() && !sink->open())
            return 0;
        sink->written += qint64(bytes);
        if (sink->limit >= 0 && sink->written > sink->limit) {
            sink->error = QStringLiteral("o servidor enviou mais que o limite de %1 bytes").arg(sink->limit);
            return 0;
        }
        if (sink->file.write(data, qint64(bytes)) != qint64(bytes)) {
            sink->error = QStringLiteral("não foi possível gravar %1: %2").arg(sink->path, systemError());
            return 0;
        }
        return bytes;
    }
};

bool isConnectionLoss(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_LOGIN_DENIED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
        return true;
    default:
        return false;
    }
}

} // namespace

struct FtpClient::Handle
{
    struct Deleter
    {
        void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    };
    std::unique_ptr<CURL, Deleter> curl;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray url, username, password, caFile; // curl copies strings; kept for a clear lifetime
};

FtpClient::FtpClient(QObject* owner) : QObject(owner)
{
    ensureCurlGlobalInit();
}

FtpClient::~FtpClient() = default;

QString FtpClient::urlFor(const QString& remotePath) const
{
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(m_host);
    url.setPort(m_port);
    // Relative to the login folder: curl treats the first slash as the separator after the host.
    url.setPath(u'/' + remotePath);
    return QString::fromLatin1(url.toEncoded());
}

void FtpClient::prepare(const QString& remotePath)
{
    if (!m_handle) {
        m_handle = std::make_unique<Handle>();
        m_handle->curl.reset(curl_easy_init());
        if (!m_handle->curl) {
            m_handle.reset();
            throw FtpError(QStringLiteral("não foi possível iniciar o cliente FTP"), FtpError::Kind::Other,
                           -1);
        }
    }
    if (m_host.trimmed().isEmpty())
        throw FtpError(QStringLiteral("nenhum servidor de atualização configurado"), FtpError::Kind::Other,
                       -1);

    CURL* c = m_handle->curl.get();
    m_handle->errorBuffer[0] = '\0';
    m_remotePath = remotePath;
    m_handle->url = urlFor(remotePath).toUtf8();
    m_handle->username = m_username.toUtf8();
    m_handle->password = m_password.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, m_handle->url.constData());
    curl_easy_setopt(c, CURLOPT_USERNAME, m_handle->username.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, m_handle->password.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m_handle->errorBuffer);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_USE_SSL,
                     long(m_security == Security::TlsRequired ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    // Passive is curl's default; a port of "-" asks for active mode on the control connection's address.
    curl_easy_setopt(c, CURLOPT_FTPPORT, m_passive ? nullptr : "-");
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, m_binary ? 0L : 1L);
    if (m_deadline.hasExpired())
        throw FtpError(QStringLiteral("o tempo total da atualização se esgotou"), FtpError::Kind::Other,
                       CURLE_OPERATION_TIMEDOUT);
    const long timeout = m_timeoutSeconds > 0 ? m_timeoutSeconds : 30;
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    // A server that trickles is as good as silent: under the floor for `timeout` seconds ends it.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, long(std::clamp<qint64>(m_minimumSpeed, 1, LONG_MAX)));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                     m_deadline.isForever() ? 0L : long(std::max<qint64>(1, m_deadline.remainingTime())));
    m_handle->caFile = QFile::encodeName(m_caFile);
    curl_easy_setopt(c, CURLOPT_CAINFO, m_caFile.isEmpty() ? nullptr : m_handle->caFile.constData());
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, discardHeader);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discardBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, curl_off_t(0));
}

void FtpClient::fail(int code, const QString& detail)
{
    const auto curlCode = CURLcode(code);
    QString message = detail;
    if (message.isEmpty())
        message = QString::fromUtf8(m_handle ? m_handle->errorBuffer : "");
    if (message.isEmpty())
        message = QString::fromUtf8(curl_easy_strerror(curlCode));
    if (!m_password.isEmpty()) {
        message.replace(m_password, QStringLiteral("***"));
        message.replace(QString::fromLatin1(QUrl::toPercentEncoding(m_password)), QStringLiteral("***"));
    }
    if (isConnectionLoss(curlCode))
        m_connected = false;
    else if (!m_remotePath.isEmpty())
        message = m_remotePath + QStringLiteral(": ") + message; // which file the server refused
    // The server closed the transfer before its announced end, without an error reply.
    const bool orderlyClose = curlCode == CURLE_PARTIAL_FILE || curlCode == CURLE_GOT_NOTHING;
    if (curlCode == CURLE_OPERATION_TIMEDOUT && m_deadline.hasExpired())
        message = QStringLiteral("o tempo total da atualização se esgotou (%1)").arg(message);
    throw FtpError(message, orderlyClose ? FtpError::Kind::OrderlyClose : FtpError::Kind::Other, code);
}

void FtpClient::Connect()
{
    m_connected = false;
    prepare(QString());
    CURL* c = m_handle->curl.get();
    // No transfer: the connection and the login are all that is checked.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK)
        fail(code, QString());
    m_connected = true;
}

void FtpClient::Disconnect()
{
    // Freeing the handle closes its cached control connection.
    m_handle.reset();
    m_connected = false;
}

qint64 FtpClient::Size(const QString& remotePath)
{
    prepare(remotePath);
    CURL* c = m_handle->curl.get();
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_FILETIME, 0L);
    const CURLcode code = curl_easy_perform(c);
    if (code == CURLE_REMOTE_FILE_NOT_FOUND || code == CURLE_FTP_COULDNT_RETR_FILE)
        return -1;
    if (code != CURLE_OK)
        fail(code, QString());
    curl_off_t length = -1;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        return -1;
    return qint64(length);
}

void FtpClient::Get(const QString& remotePath, const QString& localPath, bool canOverwrite, bool tryResume,
                    qint64 maxBytes)
{
    Sink sink;
    sink.path = localPath;
    const QFileInfo local(localPath);
    qint64 resumeFrom = 0;
    if (local.exists()) {
        if (tryResume && local.isFile() && local.size() > 0) {
            resumeFrom = local.size();
            sink.append = true;
        } else if (!canOverwrite) {
            throw FtpError(QStringLiteral("o arquivo %1 já existe").arg(localPath), FtpError::Kind::Other,
                           -1);
        }
    }

    prepare(remotePath);
    CURL* c = m_handle->curl.get();
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Sink::write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, curl_off_t(resumeFrom));
    sink.written = resumeFrom;
    sink.limit = maxBytes;
    const CURLcode code = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
    if (code != CURLE_OK) {
        // Nothing half-received stays on disk.
        if (sink.file.isOpen())
            sink.file.remove();
        else if (sink.append)
            QFile::remove(localPath);
        fail(code, code == CURLE_WRITE_ERROR ? sink.error : QString());
    }
    if (!sink.file.isOpen() && !sink.append && !sink.open()) // an empty remote file
        fail(CURLE_WRITE_ERROR, sink.error);
    sink.file.close();
    m_connected = true;
}
