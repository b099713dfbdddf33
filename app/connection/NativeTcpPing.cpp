/*
 * Measures how long a TCP connect to a node takes, in two independent ways. One asks the handler
 * behind the method channel and reduces whatever comes back, exceptions included, to a single
 * number. The other times a socket of its own by the injected clock and sleeps on a gate that the
 * socket's signals open. Neither way calls the other; kNoHandler is what tells a caller to turn to
 * the socket.
 */
#include "connection/NativeTcpPing.h"

#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QNetworkProxy>
#include <QTcpSocket>

#include <limits>
#include <memory>
#include <stdexcept>

namespace tamsel {

namespace {

const QString kPlatform = QStringLiteral("windows");

QString target(const QString &host, int port)
{
    return host + u':' + QString::number(port);
}

int channelValue(const Json &value)
{
    // A value that is no integer, or one beyond int, ends as an exception that tcpPing's catch
    // turns into -1. 3000000000 fits qint64 but not int, so it throws instead of being cut down to
    // a wrong delay.
    const std::optional<qint64> number = isInteger(value) ? asInteger(value) : std::nullopt;
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        throw std::runtime_error("the handler answered " + dumpCompact(value) + ", not an integer");
    return int(*number);
}

}  // namespace

QCoro::Task<int> NativeTcpPing::tcpPing(QString host, int port, int timeoutMs)
{
    const QString where = target(host, port);
    appLog(QStringLiteral("[NativeTcpPing] → tcpPing ") + where + QStringLiteral(" (timeout=")
           + QString::number(timeoutMs) + QStringLiteral("ms, platform=") + kPlatform + u')');
    try {
        Json arguments = Json::object();
        arguments["host"] = host.toStdString();
        arguments["port"] = port;
        arguments["timeoutMs"] = timeoutMs;
        const MethodCallAnswer answer = co_await m_channel.invokeMethod(kMethod, std::move(arguments));
        switch (answer.kind) {
        case MethodCallAnswer::Kind::value:
        case MethodCallAnswer::Kind::empty: {
            // An empty answer counts as a failed measurement and must not reach channelValue,
            // which insists on an integer.
            const int value = answer.kind == MethodCallAnswer::Kind::empty ? -1 : channelValue(answer.value);
            appLog(QStringLiteral("[NativeTcpPing] ← ") + where + QStringLiteral(" = ") + QString::number(value)
                   + QStringLiteral("ms (channel)"));
            co_return value;
        }
        case MethodCallAnswer::Kind::notImplemented:
            appLog(QStringLiteral("[NativeTcpPing] ⚠️ native handler 未注册 → 降级 OS socket（请在 ")
                   + kPlatform + QStringLiteral(" runner 注册 channel ") + m_channel.name() + QStringLiteral("）"));
            // Kept apart from -1 so that the caller can tell an absent handler from a failed ping.
            co_return kNoHandler;
        case MethodCallAnswer::Kind::error:
            appLog(QStringLiteral("[NativeTcpPing] ⚠️ native handler 返回错误: code=") + answer.errorCode
                   + QStringLiteral(", message=") + answer.errorMessage);
            co_return -1;
        }
        // Reached only for a kind that no case names; the catch below makes it -1.
        throw std::runtime_error("unknown answer kind");
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[NativeTcpPing] ⚠️ 未知异常: ") + errorText(e));
    }
    co_return -1;
}

QCoro::Task<int> NativeTcpPing::socketPing(QString host, int port, int timeoutMs)
{
    const QString where = target(host, port);
    const qint64 started = m_clock.nowMs();
    QString error;
    int elapsed = -1;
    // Checked before the cast to quint16, which would wrap: 65616 would quietly become port 80.
    if (port < 1 || port > 65535) {
        error = QStringLiteral("invalid port ") + QString::number(port);
    } else {
        // Both signal handlers hold a share of the gate, so it lives as long as either may still
        // use it.
        auto settled = std::make_shared<OneShotGate>(m_clock);
        QTcpSocket socket;
        // Otherwise an application-wide proxy would apply, and the time would be the proxy's, not
        // the node's.
        socket.setProxy(QNetworkProxy::NoProxy);
        // Resumed on a later turn: the socket must not be closed inside its own signal.
        qint64 connectedAt = 0;
        QObject::connect(&socket, &QTcpSocket::connected, &socket, [&, settled] {
            connectedAt = m_clock.nowMs();
            openLater(&socket, settled);
        });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket,
                         [&socket, settled](QAbstractSocket::SocketError) { openLater(&socket, settled); });
        // The name lookup runs inside connectToHost's time, so the limit covers it.
        socket.connectToHost(host, quint16(port));
        const bool answered = co_await settled->wait(Millis(timeoutMs));
        // The gate opens on an error as well as on a connection, so the state decides, not the
        // wait's result.
        if (socket.state() == QAbstractSocket::ConnectedState) {
            // A connection that stood took some time; 0 would read as a failure.
            elapsed = int(qMax<qint64>(1, connectedAt - started));
            socket.disconnectFromHost();
        } else if (!answered) {
            error = QStringLiteral("connection timed out after ") + QString::number(timeoutMs) + QStringLiteral("ms");
        } else {
            error = socket.errorString();
        }
        // After a timeout the attempt may still be under way; this ends it at once.
        socket.abort();
    }
    if (elapsed < 0) {
        appLog(QStringLiteral("[NativeTcpPing] ✗ ") + where + QStringLiteral(" fallback OS socket 失败: ") + error);
        co_return -1;
    }
    appLog(QStringLiteral("[NativeTcpPing] ← ") + where + QStringLiteral(" = ") + QString::number(elapsed)
           + QStringLiteral("ms (fallback OS socket)"));
    co_return elapsed;
}

}  // namespace tamsel
