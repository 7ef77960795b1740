/*
 * Fetches files from an FTP server through one curl easy handle that is reused from request to
 * request. prepare sets the connection, TLS, timeout and callback options before each of Connect,
 * Size and Get, and resets what those requests change. The handle, and the control connection it
 * caches, live until Disconnect. Failures go through fail, which joins describe's text with the
 * server's last refusal or curl's own text, masks the password and throws FtpError. Get streams
 * the body through a Sink that opens the local file at the first byte and enforces a size limit.
 */
#include "FtpClient.h"

#include "app/common/WholeFile.h"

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
    // A function-local static is initialised once, even with several threads, so curl_global_init
    // runs once per process, before the first handle is made.
    static const bool initialised = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    Q_UNUSED(initialised);
}

// For FTP the header callback receives the server's replies: the last one is kept, so that a
// refusal can be told with the server's own words after ours.
size_t keepLastReply(char* data, size_t size, size_t count, void* user)
{
    // The kept reply lives in the Handle; prepare passes it here through CURLOPT_HEADERDATA and
    // clears it before each request.
    auto* lastReply = static_cast<QByteArray*>(user);
    // trimmed drops the line end, and a blank line leaves the earlier reply in place.
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (!line.isEmpty())
        *lastReply = line.left(300);
    // Any count other than size * count would make curl abort the transfer.
    return size * count;
}

// Installed by prepare for requests whose body is not wanted. It takes every byte so that curl
// does not fail with a write error.
size_t discardBody(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// Receives a download; the local file is opened at the first byte so that a transfer that never
// starts leaves no empty file behind.
// The reason the last system call failed, as the attendant reads it.
QString systemError()
{
    // Reads errno, so it must run right after the call that failed, before anything else can
    // change errno.
    return fileSystemErrorText(std::error_code(errno, std::generic_category()));
}

struct Sink
{
    QString path;
    bool append = false;
    qint64 limit = -1; // most bytes the file may hold, negative: no limit
    // Get starts this at the resume offset, so the limit bounds the whole file and not only this
    // transfer. With limit 1000 and 600 bytes on disk, at most 400 more are accepted.
    qint64 written = 0;
    QFile file;
    QString error;

    bool open()
    {
        file.setFileName(path);
        // Append continues a resumed file and Truncate starts a new one. Unbuffered sends each
        // chunk to the file as it is written.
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
        // The file is opened at the first chunk. Returning 0 makes curl stop with
        // CURLE_WRITE_ERROR, and Get then reports this sink's error.
        if (!sink->file.isOpen() && !sink->open())
            return 0;
        // Counted before the check, so a chunk that would cross the limit is refused whole. With
        // written 900, a 200-byte chunk and limit 1000, the count becomes 1100 and nothing of the
        // chunk is written.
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

// The codes after which fail marks the client as no longer connected; any other failure leaves
// m_connected as it was.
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
        return true;
    default:
        return false;
    }
}

} // namespace

// The same two codes for which Size answers -1 instead of throwing.
bool FtpError::fileMissing() const
{
    return m_code == CURLE_REMOTE_FILE_NOT_FOUND || m_code == CURLE_FTP_COULDNT_RETR_FILE;
}

struct FtpClient::Handle
{
    struct Deleter
    {
        void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    };
    // Freeing the Handle calls curl_easy_cleanup through this deleter.
    std::unique_ptr<CURL, Deleter> curl;
    // curl writes its detailed error text here; prepare empties it so that fail never quotes an
    // earlier request's message.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray url, username, password, caFile; // curl copies strings; kept for a clear lifetime
    QByteArray lastReply;                       // the server's last reply line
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
    // toEncoded percent-encodes the URL into ASCII, so fromLatin1 loses nothing.
    return QString::fromLatin1(url.toEncoded());
}

void FtpClient::prepare(const QString& remotePath)
{
    // Made on the first request and again after Disconnect dropped it. If curl_easy_init fails,
    // the empty Handle is dropped too, so the next call tries once more.
    if (!m_handle) {
        m_handle = std::make_unique<Handle>();
        m_handle->curl.reset(curl_easy_init());
        if (!m_handle->curl) {
            m_handle.reset();
            throw FtpError(QStringLiteral("não foi possível iniciar o cliente FTP"), FtpError::Kind::Other,
                           -1);
        }
    }
    // A host of blanks counts as none, and it is refused before any option is set.
    if (m_host.trimmed().isEmpty())
        throw FtpError(QStringLiteral("nenhum servidor de atualização configurado"), FtpError::Kind::Other,
                       -1);

    CURL* c = m_handle->curl.get();
    m_handle->errorBuffer[0] = '\0';
    // Used by describe and fail to name the file in messages. Connect passes an empty path, so its
    // messages use a generic word instead.
    m_remotePath = remotePath;
    m_handle->url = urlFor(remotePath).toUtf8();
    m_handle->username = m_username.toUtf8();
    m_handle->password = m_password.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, m_handle->url.constData());
    curl_easy_setopt(c, CURLOPT_USERNAME, m_handle->username.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, m_handle->password.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m_handle->errorBuffer);
    // Keeps curl from using signals itself.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // This handle may speak no protocol but FTP.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    // TlsRequired fails with CURLE_USE_SSL_FAILED when the server offers no TLS; otherwise TLS is
    // used when offered and plain FTP when not.
    curl_easy_setopt(c, CURLOPT_USE_SSL,
                     long(m_security == Security::TlsRequired ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    // Passive is curl's default; a port of "-" asks for active mode on the control connection's address.
    curl_easy_setopt(c, CURLOPT_FTPPORT, m_passive ? nullptr : "-");
    // Binary transfers bytes as they are; otherwise curl asks the server for text mode.
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, m_binary ? 0L : 1L);
    // An overall deadline that has already run out ends the request here, before any connection,
    // with the timeout code.
    if (m_deadline.hasExpired())
        throw FtpError(QStringLiteral("o tempo total da atualização se esgotou"), FtpError::Kind::Other,
                       CURLE_OPERATION_TIMEDOUT);
    // Zero or negative means 30 seconds. This one value bounds the connect, each server reply and
    // the low-speed window.
    const long timeout = m_timeoutSeconds > 0 ? m_timeoutSeconds : 30;
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    // A server that trickles is as good as silent: under the floor for `timeout` seconds ends it.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, long(std::clamp<qint64>(m_minimumSpeed, 1, LONG_MAX)));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeout);
    // What is left of the overall deadline, at least 1 ms because 0 would mean no limit to curl.
    // With 250 ms left it is 250, and with 0 left it is 1. A deadline without end passes 0.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                     m_deadline.isForever() ? 0L : long(std::max<qint64>(1, m_deadline.remainingTime())));
    m_handle->caFile = QFile::encodeName(m_caFile);
    // A null path leaves curl with its default certificate authorities.
    curl_easy_setopt(c, CURLOPT_CAINFO, m_caFile.isEmpty() ? nullptr : m_handle->caFile.constData());
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024L);
    m_handle->lastReply.clear();
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, keepLastReply);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &m_handle->lastReply);
    // Undo what Get and Size set on the shared handle: the body is fetched and discarded, with no
    // write target and no resume offset.
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discardBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, curl_off_t(0));
}

// The message for a curl code, and which extra text may follow it: the server's reply, curl's
// error buffer, or nothing.
FtpClient::Described FtpClient::describe(int code) const
{
    const QString server = QStringLiteral("%1:%2").arg(m_host).arg(m_port);
    const QString file = m_remotePath.isEmpty() ? QStringLiteral("pedido") : m_remotePath;
    switch (CURLcode(code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return {QStringLiteral("o servidor %1 não foi encontrado (nome desconhecido)").arg(m_host),
                Detail::None};
    case CURLE_COULDNT_CONNECT:
        return {QStringLiteral("o servidor %1 não aceitou a conexão").arg(server), Detail::None};
    case CURLE_OPERATION_TIMEDOUT:
        return {
            QStringLiteral("o servidor %1 não respondeu em %2 segundos").arg(server).arg(m_timeoutSeconds),
            Detail::None};
    case CURLE_LOGIN_DENIED:
        return {QStringLiteral("o servidor recusou o usuário ou a senha"), Detail::ServerReply};
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
        return {QStringLiteral("o arquivo %1 não existe no servidor").arg(file), Detail::ServerReply};
    case CURLE_REMOTE_ACCESS_DENIED:
        return {QStringLiteral("o servidor negou acesso a %1").arg(file), Detail::ServerReply};
    case CURLE_PARTIAL_FILE:
        return {QStringLiteral("a transferência de %1 foi interrompida antes do fim").arg(file),
                Detail::None};
    case CURLE_GOT_NOTHING:
        return {QStringLiteral("o servidor fechou a conexão sem responder"), Detail::None};
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return {QStringLiteral("a conexão com o servidor %1 foi perdida").arg(server), Detail::None};
    case CURLE_USE_SSL_FAILED:
        return {QStringLiteral("o servidor não oferece conexão segura (TLS), que a configuração exige"),
                Detail::ServerReply};
    case CURLE_SSL_CONNECT_ERROR:
        return {QStringLiteral("a conexão segura (TLS) com o servidor falhou"), Detail::ClientText};
    case CURLE_PEER_FAILED_VERIFICATION:
        return {QStringLiteral("o certificado do servidor não é confiável"), Detail::ClientText};
    case CURLE_BAD_DOWNLOAD_RESUME:
        return {QStringLiteral("o servidor não pôde continuar o download de %1").arg(file),
                Detail::ServerReply};
    case CURLE_WEIRD_SERVER_REPLY:
        return {QStringLiteral("o servidor deu uma resposta inesperada"), Detail::ServerReply};
    default:
        return {QStringLiteral("falha de FTP em %1 (código %2)").arg(file).arg(code), Detail::ClientText};
    }
}

void FtpClient::fail(int code, const QString& detail)
{
    const auto curlCode = CURLcode(code);
    QString message;
    // A reason given by the caller (the sink's disk or limit error) replaces the description,
    // prefixed by the remote path when there is one.
    if (!detail.isEmpty()) {
        message = m_remotePath.isEmpty() ? detail : m_remotePath + QStringLiteral(": ") + detail;
    } else if (curlCode == CURLE_OPERATION_TIMEDOUT && m_deadline.hasExpired()) {
        message = QStringLiteral("o tempo total da atualização se esgotou");
    } else {
        const Described what = describe(code);
        message = what.text;
        // After ours, the words that help: the server's own reply to what it refused, or the
        // client's explanation where the trouble lies in the connection itself.
        QString why;
        const QByteArray reply = m_handle ? m_handle->lastReply : QByteArray();
        // Only a reply starting with 4 or 5, FTP's refusal classes, is quoted; a positive reply
        // would say nothing about the failure.
        if (what.detail == Detail::ServerReply && (reply.startsWith('4') || reply.startsWith('5')))
            why = QString::fromUtf8(reply);
        else if (what.detail == Detail::ClientText && m_handle)
            why = QString::fromUtf8(m_handle->errorBuffer);
        if (!why.isEmpty())
            message += QStringLiteral(" (%1)").arg(why);
    }
    // The password is masked both as typed and percent-encoded, in case a reply or curl's text
    // quotes it in either form.
    if (!m_password.isEmpty()) {
        message.replace(m_password, QStringLiteral("***"));
        message.replace(QString::fromLatin1(QUrl::toPercentEncoding(m_password)), QStringLiteral("***"));
    }
    if (isConnectionLoss(curlCode))
        m_connected = false;
    // The server closed the transfer before its announced end, without an error reply.
    const bool orderlyClose = curlCode == CURLE_PARTIAL_FILE || curlCode == CURLE_GOT_NOTHING;
    // A partial file or an empty answer is OrderlyClose; every other failure is Other.
    throw FtpError(message, orderlyClose ? FtpError::Kind::OrderlyClose : FtpError::Kind::Other, code);
}

void FtpClient::Connect()
{
    // Cleared first, so a failed attempt leaves the client marked as not connected.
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
    // Returns -1 when the file is missing or curl reports no length; any other failure throws
    // through fail.
    prepare(remotePath);
    CURL* c = m_handle->curl.get();
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    // Only the size is asked for, not the modification time.
    curl_easy_setopt(c, CURLOPT_FILETIME, 0L);
    const CURLcode code = curl_easy_perform(c);
    if (code == CURLE_REMOTE_FILE_NOT_FOUND || code == CURLE_FTP_COULDNT_RETR_FILE)
        return -1;
    if (code != CURLE_OK)
        fail(code, QString());
    curl_off_t length = -1;
    // curl reports -1 when the length is unknown, and that value is returned as it is.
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
    // A non-empty regular file resumes from its size when tryResume is set: with 4096 bytes on
    // disk, the transfer starts at 4096 and appends. Otherwise an existing file is refused unless
    // canOverwrite is set, and that check comes before any network use.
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
    // sink lives in this frame, so the handle must not keep a pointer to it.
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
    if (code != CURLE_OK) {
        // Nothing half-received stays on disk.
        if (sink.file.isOpen())
            sink.file.remove();
        else if (sink.append)
            QFile::remove(localPath);
        // Only a write error carries the sink's own reason; other codes are described from the
        // code. A failed resume also deletes the part kept from an earlier try.
        fail(code, code == CURLE_WRITE_ERROR ? sink.error : QString());
    }
    // An empty remote file never calls the write callback, so the file is created here. When
    // resuming with nothing more to receive, the existing file is kept as it is.
    if (!sink.file.isOpen() && !sink.append && !sink.open()) // an empty remote file
        fail(CURLE_WRITE_ERROR, sink.error);
    sink.file.close();
    // A completed transfer shows that the connection works.
    m_connected = true;
}
