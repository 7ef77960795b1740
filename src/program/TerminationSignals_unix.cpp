/*
 * Turns Unix termination signals into events with a socket pair: the handler writes the signal
 * number as one byte into one end, and a QSocketNotifier on the other end lets the event loop read
 * it in readPending and emit received. The sockets and the previous handlers are file-scope
 * globals. While one instance holds them, a second instance installs nothing and restores nothing
 * when destroyed.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_sockets[2] = {-1, -1};
constexpr int Handled[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction g_previous[3];

extern "C" void onTerminationSignal(int number)
{
    // write may change errno, and the interrupted code must find errno as it left it.
    const int saved = errno;
    const char byte = char(number);
    [[maybe_unused]] const auto n = ::write(g_sockets[0], &byte, 1);
    errno = saved;
}
} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (g_sockets[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_sockets) != 0) {
        qWarning("termination signals: not installed");
        return;
    }
    // The handler must never block, even with a full socket.
    ::fcntl(g_sockets[0], F_SETFL, ::fcntl(g_sockets[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(g_sockets[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(g_sockets[1], F_SETFD, FD_CLOEXEC);
    m_notifier = new QSocketNotifier(g_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        ::sigaction(Handled[i], &action, &g_previous[i]);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    for (int i = 0; i < 3; ++i)
        ::sigaction(Handled[i], &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_sockets[0]);
    ::close(g_sockets[1]);
    // Marked free, so a later instance can install the handlers again.
    g_sockets[0] = g_sockets[1] = -1;
}

void TerminationSignals::readPending()
{
    char byte = 0;
    if (::read(g_sockets[1], &byte, 1) == 1)
        emit received(int(byte));
}
