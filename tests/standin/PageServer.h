#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>

namespace standintest {

// A plain web server for pages fetched through the core: one request per
// connection, answered and closed. It records each request head as it arrived.
class PageServer : public QObject {
public:
    explicit PageServer(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));

    quint16 port() const { return m_server.serverPort(); }
    void setPage(const QByteArray &path, const QByteArray &body);
    // Heads of the requests received so far, request line first.
    const QList<QByteArray> &heads() const { return m_heads; }

private:
    void onNewConnection();

    QTcpServer m_server;
    QMap<QByteArray, QByteArray> m_pages;
    QList<QByteArray> m_heads;
};

// Accepts connections and never answers; counts those that the peer closed.
class SilentServer : public QObject {
public:
    explicit SilentServer(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    quint16 port() const { return m_server.serverPort(); }
    int accepted() const { return m_accepted; }
    int closedByPeer() const { return m_closed; }

private:
    QTcpServer m_server;
    int m_accepted = 0;
    int m_closed = 0;
};

}  // namespace standintest
