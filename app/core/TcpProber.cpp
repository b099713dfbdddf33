/*
 * Measures a TCP connect by starting it on a Qt socket and waiting through its state changes until
 * it is neither looking up the host nor connecting, or until the time is up.
 */
#include "core/TcpProber.h"

#include <QTcpSocket>

#include <QCoro/QCoroSignal>

namespace tamsel {

QCoro::Task<qint64> SocketTcpProber::connectTime(QString host, int port, Millis timeout)
{
    if (port < 1 || port > 65535)
        co_return -1;
    const qint64 started = m_clock.nowMs();
    QTcpSocket socket;
    socket.connectToHost(host, quint16(port));
    // A refusal ends the wait at once; only a silent host waits for the time-out.
    while (socket.state() == QAbstractSocket::HostLookupState || socket.state() == QAbstractSocket::ConnectingState) {
        // One limit covers lookup and connect together: of 3000 ms with 1200 ms gone, the next
        // wait gets 1800 ms.
        const Millis left = timeout - Millis(m_clock.nowMs() - started);
        if (left <= Millis(0))
            break;
        const auto changed = co_await qCoro(&socket, &QAbstractSocket::stateChanged, left);
        if (!changed)
            break;
    }
    const bool connected = socket.state() == QAbstractSocket::ConnectedState;
    const qint64 elapsed = m_clock.nowMs() - started;
    socket.abort();
    co_return connected ? elapsed : -1;
}

}  // namespace tamsel
