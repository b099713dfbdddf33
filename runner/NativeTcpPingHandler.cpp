/*
 * Measures how long a TCP connect to a host and port takes, preferring a physical network adapter
 * over tunnels. A method call is checked on the caller's thread, then handed to a pool thread that
 * resolves the name, tries the addresses in turn and answers with milliseconds, or -1 on failure.
 * Probes share the adapter source, the resolver and a closing pipe, which the destructor uses to
 * wake those still waiting before it joins them.
 */
#include "NativeTcpPingHandler.h"

#include "connection/NativeTcpPing.h"
#include "util/Json.h"

#include <QHostAddress>

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <limits>

namespace tesmer {

Q_LOGGING_CATEGORY(lcNativeTcpPing, "tesmer.nativetcpping")

namespace {

using tamsel::Json;
using tamsel::MethodCallAnswer;
using Steady = std::chrono::steady_clock;

const QString kBadArgs = QStringLiteral("BAD_ARGS");

// Seen in adapter names of tunnels, VPNs and virtual machines.
const std::array<QString, 11> kVirtualWords = {
    QStringLiteral("Wintun"),  QStringLiteral("wintun"), QStringLiteral("TAP-Windows"), QStringLiteral("OpenVPN"),
    QStringLiteral("Mihomo"),  QStringLiteral("mihomo"), QStringLiteral("Clash"),       QStringLiteral("Hyper-V"),
    QStringLiteral("Virtual"), QStringLiteral("clash"),  QStringLiteral("Meta"),
};
// Names Linux gives to tunnels, bridges and container links.
const std::array<QString, 7> kVirtualPrefixes = {
    QStringLiteral("tun"),  QStringLiteral("tap"),   QStringLiteral("wg"),  QStringLiteral("docker"),
    QStringLiteral("veth"), QStringLiteral("virbr"), QStringLiteral("br-"),
};

// A member the codec sent as a 32-bit integer; a 64-bit one, a real or a text counts as absent.
std::optional<int> int32Member(const Json &arguments, std::string_view key)
{
    const Json *value = tamsel::member(arguments, key);
    if (!value || !tamsel::isInteger(*value))
        return std::nullopt;
    const std::optional<qint64> number = tamsel::asInteger(*value);
    // An out-of-range number becomes absent: a timeoutMs of 3000000000 falls back to the default,
    // while such a port turns into 0 and is refused.
    if (!number || *number < std::numeric_limits<qint32>::min() || *number > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return int(*number);
}

// A missing member and one that asText cannot read both give an empty text, which the host check
// then refuses.
QString textMember(const Json &arguments, std::string_view key)
{
    const Json *value = tamsel::member(arguments, key);
    return value ? tamsel::asText(*value).value_or(QString()) : QString();
}

bool routableIpv4(const QHostAddress &address)
{
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const quint32 value = address.toIPv4Address();
    return value != 0 && (value & 0xFFFF0000u) != 0xA9FE0000u;
}

// Rounds down to whole milliseconds, so a connect in 0.4 ms gives 0, which still counts as
// success. The steady clock keeps changes of the system time out of the result.
int elapsedMs(Steady::time_point started)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - started).count());
}

// Owns one descriptor and closes it on every way out of the scope, including continue and break in
// the address loop. Copying is deleted because two owners would close the same number twice.
class SocketCloser {
public:
    explicit SocketCloser(int fd) : m_fd(fd) {}
    ~SocketCloser() { ::close(m_fd); }
    SocketCloser(const SocketCloser &) = delete;
    SocketCloser &operator=(const SocketCloser &) = delete;

private:
    int m_fd;
};

}  // namespace

NativeTcpPingHandler::NativeTcpPingHandler() : NativeTcpPingHandler(Options{}) {}

// An adapter source or resolver left null in the options is replaced by the system one.
NativeTcpPingHandler::NativeTcpPingHandler(Options options)
    : m_adapters(options.adapters ? std::move(options.adapters) : std::make_unique<SystemNetworkAdapters>()),
      m_resolver(options.resolver ? std::move(options.resolver) : std::make_unique<SystemHostResolver>()),
      m_onProbeDone(std::move(options.onProbeDone))
{
    // Without a pipe both ends are -1: the destructor skips them and poll ignores a negative
    // descriptor, so probes then end by connect result or time-out.
    if (::pipe2(m_closingPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_closingPipe[0] = m_closingPipe[1] = -1;
    m_pool.setMaxThreadCount(qMax(1, options.maxProbeThreads));
}

NativeTcpPingHandler::~NativeTcpPingHandler()
{
    // The flag is set before the byte is written, so a probe between two addresses stops as well
    // as one inside poll. Nobody reads the byte, so the pipe stays readable and this one write
    // wakes all waiting probes. The ends are closed only after waitForDone, since running probes
    // still poll them.
    m_closing = true;
    if (m_closingPipe[1] >= 0)
        (void)!::write(m_closingPipe[1], "x", 1);
    m_pool.waitForDone();
    for (int fd : m_closingPipe) {
        if (fd >= 0)
            ::close(fd);
    }
}

void NativeTcpPingHandler::handleMethodCall(const QString &method, const Json &arguments,
                                            std::shared_ptr<tamsel::MethodReply> reply)
{
    if (method != tamsel::NativeTcpPing::kMethod) {
        reply->answer(MethodCallAnswer::ofNotImplemented());
        return;
    }
    if (!arguments.is_object()) {
        reply->answer(MethodCallAnswer::ofError(kBadArgs, QStringLiteral("arguments missing")));
        return;
    }
    auto task = std::make_shared<ProbeTask>();
    task->host = textMember(arguments, "host").toUtf8();
    task->port = int32Member(arguments, "port").value_or(0);
    task->timeoutMs = int32Member(arguments, "timeoutMs").value_or(kDefaultTimeoutMs);
    if (task->host.isEmpty() || task->port < 1 || task->port > 65535) {
        reply->answer(MethodCallAnswer::ofError(kBadArgs, QStringLiteral("host/port invalid")));
        return;
    }
    // The reply moves into the task only after the checks, because each refusal above still
    // answers through it.
    task->reply = std::move(reply);
    startPingThread(std::move(task));
}

void NativeTcpPingHandler::startPingThread(std::shared_ptr<ProbeTask> task)
{
    // Only the thread answers once it runs; a call no thread takes is answered here.
    if (m_pool.tryStart([this, task] { pingThreadMain(*task); }))
        return;
    log(QStringLiteral("✗"), QStringLiteral("no probe thread free for ") + QString::fromUtf8(task->host) + u':'
                                 + QString::number(task->port));
    task->reply->answer(MethodCallAnswer::ofValue(-1));
}

// Runs on a pool thread; the callback sees the result before the reply is answered.
void NativeTcpPingHandler::pingThreadMain(ProbeTask &task) const
{
    const ProbeResult result = tcpConnectMs(task.host, task.port, task.timeoutMs);
    if (m_onProbeDone)
        m_onProbeDone(*task.reply, result);
    task.reply->answer(MethodCallAnswer::ofValue(result.ms));
}

// Tries the resolved addresses in order and returns at the first that connects. The time covers
// that one connect, without name resolution or earlier failed addresses. The time-out applies to
// each address afresh: two silent addresses at 3000 ms take about 6000 ms.
ProbeResult NativeTcpPingHandler::tcpConnectMs(const QByteArray &host, int port, int timeoutMs) const
{
    const QString target = QString::fromUtf8(host) + u':' + QString::number(port);
    const ChosenInterface chosen = selectPhysicalInterface();
    const QString interfaceText = chosen.index ? QStringLiteral("ifIndex=") + QString::number(chosen.index)
                                               : QStringLiteral("<none, fallback default route>");
    log(QStringLiteral("→"), QStringLiteral("tcpPing ") + target + QStringLiteral(" (timeout=")
                                 + QString::number(timeoutMs) + QStringLiteral("ms, ") + interfaceText + u')');

    const Resolution resolution = m_resolver->resolve(host, port);
    if (resolution.endpoints.empty()) {
        log(QStringLiteral("✗"), QStringLiteral("getaddrinfo failed for ") + QString::fromUtf8(host)
                                     + QStringLiteral(": ") + resolution.error);
        return {};
    }

    ProbeResult result;
    // A negative time-out would make poll wait for ever.
    const int waitMs = qMax(0, timeoutMs);
    for (const ResolvedEndpoint &endpoint : resolution.endpoints) {
        if (m_closing)
            break;
        // Cleared for each address, so a binding made for an earlier one is not reported for this
        // one.
        result.boundTo.clear();
        // Non-blocking, so that connect returns at once and poll can limit the wait; close-on-exec
        // keeps the descriptor out of programs started meanwhile.
        const int fd = ::socket(endpoint.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            log(QStringLiteral("✗"), QStringLiteral("socket() failed: ") + QString::number(errno));
            continue;
        }
        const SocketCloser closer(fd);
        // Bound to a physical adapter, a connect to this machine would fail.
        if (chosen.index && !endpoint.host().isLoopback()) {
            const QByteArray device = chosen.name.toUtf8();
            // A refused binding is only logged: the probe goes on over the default route and
            // boundTo stays empty.
            if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device.constData(), socklen_t(device.size())) != 0) {
                log(QStringLiteral("⚠️"),
                    QStringLiteral("setsockopt(SO_BINDTODEVICE) failed: ") + QString::number(errno));
            } else {
                log(QStringLiteral(" "), QStringLiteral("bound to ifIndex=") + QString::number(chosen.index));
                result.boundTo = chosen.name;
            }
        }

        const Steady::time_point started = Steady::now();
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&endpoint.address), endpoint.length) == 0) {
            result.ms = elapsedMs(started);
            log(QStringLiteral("✓"),
                QStringLiteral("immediate connect → ") + QString::number(result.ms) + QStringLiteral("ms"));
            return result;
        }
        // EINPROGRESS is the normal answer of a non-blocking connect; any other error ends this
        // address and moves to the next.
        if (errno != EINPROGRESS) {
            log(QStringLiteral("✗"), QStringLiteral("connect() failed: ") + QString::number(errno));
            continue;
        }

        std::array<pollfd, 2> waits = {pollfd{fd, POLLOUT, 0}, pollfd{m_closingPipe[0], POLLIN, 0}};
        int ret = 0;
        int error = 0;
        do {
            // Recomputed after each interrupting signal, so signals cannot stretch the wait: with
            // 3000 ms allowed and 1200 gone, 1800 remain.
            const int left = qMax(0, waitMs - elapsedMs(started));
            ret = ::poll(waits.data(), waits.size(), left);
            error = errno;
        } while (ret < 0 && error == EINTR);
        // Checked before the socket, so closing wins even if the connect finished in the same
        // moment.
        if (waits[1].revents) {
            log(QStringLiteral("✗"), QStringLiteral("probe ended early: the channel closes"));
            break;
        }
        if (ret > 0 && waits[0].revents) {
            int pending = 0;
            socklen_t length = sizeof(pending);
            // The socket also becomes ready when the connect fails, for instance when it is
            // refused; only a pending error of 0 means connected.
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0)
                pending = errno;
            if (pending == 0) {
                result.ms = elapsedMs(started);
                log(QStringLiteral("✓"),
                    QStringLiteral("connect ok → ") + QString::number(result.ms) + QStringLiteral("ms"));
                return result;
            }
            log(QStringLiteral("✗"), QStringLiteral("SO_ERROR=") + QString::number(pending));
        } else {
            log(QStringLiteral("✗"), QStringLiteral("poll timeout/error: ret=") + QString::number(ret)
                                         + QStringLiteral(" errno=") + QString::number(ret < 0 ? error : 0));
        }
    }
    // Reached when no address connected or the channel closes; callers read -1 as failure.
    result.ms = -1;
    return result;
}

ChosenInterface NativeTcpPingHandler::selectPhysicalInterface() const
{
    const AdapterListing listing = m_adapters->adapters();
    if (listing.error) {
        log(QStringLiteral("⚠️"), QStringLiteral("getifaddrs failed: ") + *listing.error);
        return {};
    }
    for (const NetworkAdapter &adapter : listing.adapters) {
        if (!adapter.up || isVirtualAdapter(adapter) || adapter.index == 0)
            continue;
        for (const QString &text : adapter.ipv4) {
            if (routableIpv4(QHostAddress(text)))
                return {adapter.index, adapter.name, text};
        }
    }
    return {};
}

// Matching is case-sensitive, which is why some words are listed in two spellings. Words match
// anywhere in the name, prefixes only at its start: br-1a2b counts as virtual, br0 and enp3s0 do
// not.
bool NativeTcpPingHandler::isVirtualAdapter(const NetworkAdapter &adapter)
{
    if (adapter.loopback || adapter.pointToPoint)
        return true;
    for (const QString &word : kVirtualWords) {
        if (adapter.name.contains(word))
            return true;
    }
    for (const QString &prefix : kVirtualPrefixes) {
        if (adapter.name.startsWith(prefix))
            return true;
    }
    return false;
}

void NativeTcpPingHandler::log(const QString &mark, const QString &text)
{
    qCInfo(lcNativeTcpPing).noquote() << QStringLiteral("[NativeTcpPing/linux] ") + mark + u' ' + text;
}

}  // namespace tesmer
