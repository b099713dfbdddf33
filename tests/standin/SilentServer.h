#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

namespace standintest {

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
