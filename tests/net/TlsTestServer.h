#pragma once

#include <QObject>
#include <QSslServer>
#include <QTemporaryDir>

#include <vector>

class QSslSocket;

namespace testnet {

// An HTTPS server on 127.0.0.1 with a self-signed certificate made for the
// test run; it answers every request with 200 "ok".
class TlsTestServer : public QObject {
    Q_OBJECT
public:
    // Throws when no certificate could be made or the port cannot be opened.
    TlsTestServer();
    ~TlsTestServer() override;

    quint16 port() const { return m_server.serverPort(); }
    int answered() const { return m_answered; }
    int handshakeFailures() const { return m_failedHandshakes; }

private:
    void onConnection();

    QTemporaryDir m_dir;
    QSslServer m_server;
    std::vector<QSslSocket *> m_sockets;
    int m_answered = 0;
    int m_failedHandshakes = 0;
};

}  // namespace testnet
