/*
 * Serves a fixed HTTPS reply on a loopback port, using a key and certificate that the openssl
 * command makes at construction. The constructor loads the pair, connects the signals and only
 * then listens, so no connection can arrive unhandled. Replies and failed handshakes are counted
 * from Qt signals, so the counters move only while an event loop runs in this object's thread.
 */
#include "net/TlsTestServer.h"

#include "support/TestUtil.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include <stdexcept>

namespace testnet {

TlsTestServer::TlsTestServer()
{
    const QString key = m_dir.filePath("key.pem");
    const QString cert = m_dir.filePath("cert.pem");
    const auto made = testutil::runCommand("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                                                       "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out",
                                                       cert, "-days", "1", "-subj", "/CN=127.0.0.1"});
    if (made.exitCode != 0)
        throw std::runtime_error("cannot make a test certificate: " + made.err.toStdString());
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(testutil::readFile(cert)));
    config.setPrivateKey(QSslKey(testutil::readFile(key), QSsl::Ec));
    // No certificate is asked of the client; the client's own check of this server is not
    // affected.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(config);
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &TlsTestServer::onConnection);
    connect(&m_server, &QSslServer::errorOccurred, this,
            [this](QSslSocket *, QAbstractSocket::SocketError) { ++m_failedHandshakes; });
    // Port 0 lets the system pick a free port, which port() reports afterwards.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("TLS test server cannot listen");
}

TlsTestServer::~TlsTestServer()
{
    m_server.close();
    for (QSslSocket *socket : m_sockets) {
        // Cut the connections first, because abort() can emit signals while this object is being
        // torn down.
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        delete socket;
    }
}

void TlsTestServer::onConnection()
{
    while (auto *socket = qobject_cast<QSslSocket *>(m_server.nextPendingConnection())) {
        // Qt makes the socket a child of the server; without a parent, m_sockets is its one owner
        // and the destructor deletes it.
        socket->setParent(nullptr);
        m_sockets.push_back(socket);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] {
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            // Pending bytes are still sent before the connection closes.
            socket->disconnectFromHost();
            ++m_answered;
        });
    }
}

}  // namespace testnet
