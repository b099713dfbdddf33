/*
 * Holds each accepted connection open without reading or writing, and counts one up on accept and
 * one on the socket's disconnected signal.
 */
#include "SilentServer.h"

#include <QNetworkProxy>
#include <QTcpSocket>

namespace standintest {

SilentServer::SilentServer(const QHostAddress &address)
{
    m_server.setProxy(QNetworkProxy::NoProxy);
    // Port 0 lets the system choose a free port, which port() then reports.
    m_server.listen(address, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            ++m_accepted;
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                ++m_closed;
                socket->deleteLater();
            });
        }
    });
}

}  // namespace standintest
