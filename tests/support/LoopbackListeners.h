#pragma once

#include <QHostAddress>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace testutil {

// Accepts every connection and closes it at once.
class ClosingListener {
public:
    explicit ClosingListener(const QHostAddress &address)
    {
        m_server.setProxy(QNetworkProxy::NoProxy);
        m_server.setMaxPendingConnections(1000);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->abort();
                socket->deleteLater();
            }
        });
        m_server.listen(address, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    bool ok() const { return m_server.isListening(); }

private:
    QTcpServer m_server;
};

// A port that was free a moment ago on `address`, for a server a test starts (a core, a panel), a
// new one on each call. A port the kernel hands out for port 0 is an ephemeral one: between this
// probe and the server's bind, an outgoing connection of any parallel test may take it, and a second
// call may return it again. So the ports come from below the ephemeral range, from a random start so
// that parallel test processes walk different stretches of it, four apart: the pre-proxy listens one
// above the mixed port.
inline quint16 freeServerPort(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
{
    constexpr int kFirst = 20000;
    constexpr int kCount = 12000;
    constexpr int kStep = 4;
    static int next = int(QRandomGenerator::global()->bounded(kCount));
    for (int tried = 0; tried < kCount / kStep; ++tried) {
        const int port = kFirst + next;
        next = (next + kStep) % kCount;
        QTcpServer probe;
        probe.setProxy(QNetworkProxy::NoProxy);
        if (probe.listen(address, quint16(port)))
            return quint16(port);
    }
    return 0;
}

// A port on `address` where nothing listens a moment ago: connects are refused.
inline quint16 refusedPort(const QHostAddress &address)
{
    QTcpServer probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    if (!probe.listen(address, 0))
        return 0;
    return probe.serverPort();
}

// A listener whose accept queue is full (backlog 0, one connection never
// accepted): the kernel drops every later connection attempt, so a connect
// there hangs until its own limit.
class SilentListener {
public:
    explicit SilentListener(const char *ipv4)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, ipv4, &address.sin_addr);
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        socklen_t length = sizeof(address);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_filler < 0 || ::connect(m_filler, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
            m_port = 0;
    }
    ~SilentListener()
    {
        if (m_filler >= 0)
            ::close(m_filler);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};

}  // namespace testutil
