/*
 * Carries signals out of handler context in three hops: the handler writes one byte into a socket
 * pair, a dedicated thread reads it and runs the callbacks, and a queued call emits the Qt signal
 * in the bridge object's own thread. The descriptors are global because a signal handler is given
 * no object, which limits the process to one active bridge. The same thread also keeps the exit
 * deadline, as the time-out of its poll.
 */
#include "SignalBridge.h"

#include "util/Log.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tesmer {
namespace {

using Clock = std::chrono::steady_clock;

int g_fds[2] = {-1, -1};
// No signal has the number 0: the bridge's own "stop" to its thread.
constexpr unsigned char kStop = 0;

extern "C" void onSignal(int number)
{
    // Nothing but an async-signal-safe write happens here.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    const ssize_t written = ::write(g_fds[1], &byte, 1);
    (void)written;
    // The interrupted code may be about to read errno, which the write can change.
    errno = saved;
}

}  // namespace

SignalBridge::SignalBridge(QList<int> signalNumbers, QObject *parent)
    : SignalBridge(Options{std::move(signalNumbers), {}, std::chrono::milliseconds(3000), {}}, parent)
{}

SignalBridge::SignalBridge(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    // The read end blocks: only the bridge's thread reads it.
    if (g_fds[0] != -1 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0) {
        tamsel::appLog(QStringLiteral("[Runner] 信号通道创建失败: ") + QString::fromLocal8Bit(std::strerror(errno)));
        m_options.signalNumbers.clear();
        // No thread exists on this path, so isActive() is false and the destructor leaves the
        // global descriptors alone.
        return;
    }
    // A handler never waits for a full pipe.
    ::fcntl(g_fds[1], F_SETFL, ::fcntl(g_fds[1], F_GETFL) | O_NONBLOCK);
    m_thread = std::thread([this] { watch(); });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : m_options.signalNumbers)
        ::sigaction(number, &action, nullptr);
}

SignalBridge::~SignalBridge()
{
    if (!m_thread.joinable())
        return;
    // Default actions come back first, so no new signal enters the handler once the descriptors
    // are closed.
    for (int number : m_options.signalNumbers)
        ::signal(number, SIG_DFL);
    const ssize_t written = ::write(g_fds[1], &kStop, 1);
    (void)written;
    m_thread.join();
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

QString SignalBridge::signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal ") + QString::number(signalNumber);
    }
}

void SignalBridge::watch()
{
    std::optional<Clock::time_point> deadline;
    for (;;) {
        int timeoutMs = -1;
        if (deadline) {
            // Rounded up, so poll cannot time out before the deadline: 1200.3 ms left waits 1201.
            // A deadline already past is clamped to 0, since a negative time-out would wait
            // forever.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            timeoutMs = int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        }
        pollfd ready{g_fds[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, timeoutMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0 && deadline) {
            // The loop has not ended the process in time.
            if (m_options.overdue)
                m_options.overdue();
            // Disarmed, so a callback that returns is not run again on the next turn.
            deadline.reset();
            continue;
        }
        if (polled < 0)
            return;
        unsigned char byte = kStop;
        const ssize_t n = ::read(g_fds[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || byte == kStop)
            return;
        const int number = byte;
        // A later signal still runs atArrival but does not extend the deadline: with 3 s of grace,
        // signals at 0 s and 2 s leave it at 3 s.
        if (m_options.atArrival && m_options.atArrival(number) && !deadline)
            deadline = Clock::now() + m_options.grace;
        QMetaObject::invokeMethod(
            this, [this, number] { emit received(number); }, Qt::QueuedConnection);
    }
}

}  // namespace tesmer
