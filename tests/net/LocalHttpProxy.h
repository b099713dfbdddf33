#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <map>
#include <memory>

class QTcpSocket;

namespace testnet {

// One request as it reached the proxy.
struct ProxiedRequest {
    QByteArray method;
    QByteArray target;  // absolute form, as the client sent it
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(QByteArrayView name) const;
};

// A small HTTP proxy on 127.0.0.1 for tests: it forwards absolute-form
// requests and CONNECT tunnels to local servers only, and can refuse, drop
// or ignore them.
class LocalHttpProxy : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        Forward,  // pass the request on and the answer back
        Drop,     // read the request, then close without an answer
        Silent,   // read the request and never answer
    };

    // Listens on `port`, or on an ephemeral one when 0; throws when it cannot.
    explicit LocalHttpProxy(quint16 port = 0, QObject *parent = nullptr);
    ~LocalHttpProxy() override;

    // Tries to listen on `port`; false when it is taken.
    static std::unique_ptr<LocalHttpProxy> tryOn(quint16 port);

    quint16 port() const { return m_port; }
    void setMode(Mode mode) { m_mode = mode; }
    Mode mode() const { return m_mode; }

    // Refuses connections until reopen().
    void refuse();
    bool reopen();
    bool isListening() const { return m_server.isListening(); }

    const QList<ProxiedRequest> &requests() const { return m_requests; }
    qsizetype requestCount() const { return m_requests.size(); }
    int connectionCount() const { return m_accepted; }

private:
    struct Client;
    explicit LocalHttpProxy(std::nullptr_t);
    bool listenOn(quint16 port);
    void onConnection();
    void onClientData(int id);
    void forward(Client &client, const ProxiedRequest &request);
    void tunnel(Client &client, const ProxiedRequest &request);
    void closeClient(int id);

    QTcpServer m_server;
    quint16 m_port = 0;
    Mode m_mode = Mode::Forward;
    QList<ProxiedRequest> m_requests;
    std::map<int, std::unique_ptr<Client>> m_clients;
    int m_accepted = 0;
};

}  // namespace testnet
