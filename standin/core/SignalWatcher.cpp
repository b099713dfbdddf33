/*
 * Passes SIGTERM and SIGINT from a signal handler to the Qt event loop through a socket pair. The
 * handler writes the number at one end, and the notifier on the other makes onReadable emit it.
 * The pair and the exit flag are process-wide, so only one watcher may exist at a time.
 */
#include "SignalWatcher.h"

#include <csignal>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tamsel::standin {

namespace {

int g_fds[2] = {-1, -1};
volatile std::sig_atomic_t g_exitAtOnce = 1;

void onSignal(int number)
{
    if (g_exitAtOnce)
        ::_exit(0);
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing to do when the pair is full: a shutdown is already pending.
    [[maybe_unused]] const ssize_t written = ::write(g_fds[0], &byte, 1);
}

}  // namespace

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0)
        throw std::runtime_error("socketpair failed");
    m_notifier = std::make_unique<QSocketNotifier>(g_fds[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SignalWatcher::onReadable);

    // Installed last, so the handler can only run with the pair already open.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void SignalWatcher::deferToLoop()
{
    g_exitAtOnce = 0;
}

SignalWatcher::~SignalWatcher()
{
    // Set first, so a signal during teardown exits instead of writing to a closing pair.
    g_exitAtOnce = 1;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    m_notifier.reset();
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

void SignalWatcher::onReadable()
{
    unsigned char byte = 0;
    while (::read(g_fds[1], &byte, 1) == 1)
        emit received(byte);
}

}  // namespace tamsel::standin
