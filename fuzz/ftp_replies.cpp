// The update server's replies, as the updater's FTP client meets them: it connects, logs in,
// fetches versionFTP.ini, asks the archive's size and fetches the signature, against a server in
// this process that answers each command with the input's next lines. A reply line that begins
// with three digits and '-' continues the reply; any other line ends it. A reply that opens a
// transfer (1xx) sends the line after it as the file's bytes. The passive-mode replies are the
// server's own, so that the client never connects anywhere but to this server. Whatever the
// replies, the client gives up by its deadline (well within the fuzzer's timeout), a download
// stays within its cap or leaves no file, and no error text carries the password.

#include "FuzzSupport.h"

#include "update/FtpClient.h"

#include <QByteArrayList>

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <thread>

namespace {

const QString kPassword = QStringLiteral("Senha;Forte,Sem:Numeros!");

// A socket closed with its owner.
class Socket
{
public:
    explicit Socket(int fd = -1) : m_fd(fd) {}
    ~Socket() { reset(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

int listenOnLoopback(quint16* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    fuzz::require(fd >= 0, "a socket can be made");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    fuzz::require(::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 4) == 0 &&
                      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0,
                  "the loopback takes a listener");
    *port = ntohs(address.sin_port);
    return fd;
}

// Set once the client is done: the server stops waiting for it.
std::atomic<bool> clientDone{false};

// Waits in short steps, so that a finished client never waits for the server to notice.
bool readable(int fd, int ms)
{
    for (int waited = 0; waited < ms && !clientDone; waited += 10) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0)
            return true;
    }
    return false;
}

int acceptWithin(int listener, int ms)
{
    return readable(listener, ms) ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
}

void sendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += n;
    }
}

// One command line from the client; empty when it went quiet or away. A client on the loopback that
// has something to say says it at once: one that is silent for a tenth of a second is waiting for
// more of a reply, and gets the connection closed instead of a wait as long as its own timeout.
QByteArray readCommand(int fd, QByteArray& pending)
{
    while (!pending.contains('\n')) {
        if (!readable(fd, 100))
            return {};
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return {};
        pending.append(buffer, n);
    }
    const qsizetype end = pending.indexOf('\n');
    const QByteArray line = pending.left(end).trimmed();
    pending.remove(0, end + 1);
    return line.isEmpty() ? QByteArray(" ") : line;
}

bool continues(const QByteArray& line)
{
    return line.size() >= 4 && std::isdigit(uchar(line[0])) && std::isdigit(uchar(line[1])) &&
           std::isdigit(uchar(line[2])) && line[3] == '-';
}

// Plays the input's lines to one client.
class ScriptedServer
{
public:
    explicit ScriptedServer(const QByteArray& input)
    {
        for (QByteArray line : input.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            m_lines << line;
        }
        m_control.reset(listenOnLoopback(&m_port));
        m_data.reset(listenOnLoopback(&m_dataPort));
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedServer()
    {
        clientDone = true;
        m_thread.join();
        clientDone = false;
    }
    quint16 port() const { return m_port; }

private:
    bool more() const { return m_next < m_lines.size() && !clientDone; }

    // The lines of the next reply, the passive-mode answer replaced by the server's own.
    QByteArray reply(const QByteArray& command, QByteArray* code)
    {
        QByteArray text;
        while (more()) {
            const QByteArray line = m_lines.at(m_next++);
            text += line + "\r\n";
            if (!continues(line)) {
                *code = line.left(3);
                break;
            }
        }
        const QByteArray verb = command.split(' ').value(0).toUpper();
        if ((verb == "EPSV" || verb == "PASV") && text.startsWith('2')) {
            *code = verb == "EPSV" ? "229" : "227";
            const QByteArray port = QByteArray::number(m_dataPort);
            const QByteArray high = QByteArray::number(m_dataPort >> 8);
            const QByteArray low = QByteArray::number(m_dataPort & 0xff);
            if (verb == "EPSV")
                text = "229 Entering extended passive mode (|||" + port + "|)\r\n";
            else
                text = "227 Entering passive mode (127,0,0,1," + high + ',' + low + ")\r\n";
        }
        return text;
    }

    // QUIMBELO_FUZZ_TRACE=1 shows the conversation, for writing the corpus.
    void send(int fd, const QByteArray& bytes, const char* what)
    {
        if (m_trace)
            std::fprintf(stderr, "%s: %s\n", what, bytes.trimmed().constData());
        sendAll(fd, bytes);
    }

    // Each connection the client makes (it makes a new one after some failures) gets the greeting
    // and replies from where the last one stopped. Once the lines are spent the server stops
    // listening, so that a client that tries again is refused at once instead of waiting.
    void serve()
    {
        while (more()) {
            Socket client(acceptWithin(m_control.fd(), 200));
            if (client.fd() < 0)
                break;
            converse(client.fd());
        }
        m_control.reset();
        m_data.reset();
    }

    void converse(int client)
    {
        QByteArray pending;
        QByteArray code;
        send(client, reply(QByteArray(), &code), "greeting");
        while (more()) {
            const QByteArray command = readCommand(client, pending);
            if (command.isEmpty())
                return;
            if (m_trace)
                std::fprintf(stderr, "command: %s\n", command.constData());
            send(client, reply(command, &code), "reply");
            if (code.startsWith('1') && more()) {
                // A transfer: the next line is the file, then the reply that ends it.
                Socket data(acceptWithin(m_data.fd(), 100));
                const QByteArray content = m_lines.at(m_next++);
                if (data.fd() >= 0)
                    send(data.fd(), content, "data");
                data.reset();
                send(client, reply(command, &code), "reply");
            }
        }
    }

    QByteArrayList m_lines;
    qsizetype m_next = 0;
    Socket m_control;
    Socket m_data;
    quint16 m_port = 0;
    quint16 m_dataPort = 0;
    const bool m_trace = qEnvironmentVariableIsSet("QUIMBELO_FUZZ_TRACE");
    std::thread m_thread;
};

void requireNoPassword(const AppError& error)
{
    if (qEnvironmentVariableIsSet("QUIMBELO_FUZZ_TRACE"))
        std::fprintf(stderr, "client: %s\n", qPrintable(error.message()));
    fuzz::require(!error.message().contains(kPassword), "no error text carries the password");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ScratchFolder folder;
    ScriptedServer server(fuzz::bytes(data, size));
    {
        FtpClient client;
        client.setHost(QStringLiteral("127.0.0.1"));
        client.setPort(server.port());
        client.setUsername(QStringLiteral("atualizador@taruvi.test"));
        client.setPassword(kPassword);
        client.setTimeoutSeconds(1);
        client.setMinimumSpeed(1024);
        client.setDeadline(QDeadlineTimer(500));
        try {
            client.Connect();
        } catch (const AppError& error) {
            requireNoPassword(error);
        }
        const QString version = folder.file(QStringLiteral("versionFTP.ini"));
        try {
            client.Get(QStringLiteral("autoupdate/versionFTP.ini"), version, true, true, 4096);
            fuzz::require(QFileInfo(version).size() <= 4096, "a capped download stays within its cap");
        } catch (const AppError& error) {
            requireNoPassword(error);
            fuzz::require(!QFileInfo::exists(version), "a failed download leaves no file");
        }
        try {
            client.Size(QStringLiteral("autoupdate/update.zip"));
        } catch (const AppError& error) {
            requireNoPassword(error);
        }
        try {
            client.Get(QStringLiteral("autoupdate/update.zip.sig"),
                       folder.file(QStringLiteral("update.zip.sig")), true, false, 4096);
        } catch (const AppError& error) {
            requireNoPassword(error);
        }
    }
    return 0;
}
