/*
 * Two small local servers act as targets for relayed connections, both driven by the Qt event loop
 * of the thread that owns them. One collects a request up to the blank line, records its head,
 * answers from a path table and closes. The other holds connections open and counts arrivals and
 * disconnects. Both listen on a port chosen by the system, so callers must ask port().
 */
#include "PageServer.h"

#include <QNetworkProxy>
#include <QTcpSocket>

#include <memory>

namespace standintest {

PageServer::PageServer(const QHostAddress &address)
{
    m_server.setProxy(QNetworkProxy::NoProxy);
    m_server.listen(address, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &PageServer::onNewConnection);
}

void PageServer::setPage(const QByteArray &path, const QByteArray &body)
{
    m_pages[path] = body;
}

void PageServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        // Every connection has its own buffer, kept alive by the lambda, because a head may arrive
        // in several pieces.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->first(end);
            buffer->clear();
            m_heads.append(head);
            // "GET /a HTTP/1.1" gives "/a". value() returns an empty array if there is no second
            // word.
            const QByteArray target = head.split(' ').value(1);
            const auto page = m_pages.constFind(target);
            const bool found = page != m_pages.constEnd();
            const QByteArray body = found ? *page : QByteArray("no such page");
            socket->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n")
                          + QByteArray("Content-Type: text/plain\r\nContent-Length: ") + QByteArray::number(body.size())
                          + "\r\nConnection: close\r\n\r\n" + body);
            // Qt sends the pending answer before it closes.
            socket->disconnectFromHost();
        });
    }
}

SilentServer::SilentServer(const QHostAddress &address)
{
    m_server.setProxy(QNetworkProxy::NoProxy);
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
