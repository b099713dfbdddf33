#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>

namespace tamsel::standin {

// One connection on the mixed port: detects SOCKS5 or HTTP from the first byte,
// reads the handshake, connects to the target directly and then relays both ways.
// Reading stops while the other side's write buffer is full, so a slow peer
// holds back a fast one instead of filling memory.
class ProxySession : public QObject {
    Q_OBJECT
public:
    ProxySession(QTcpSocket *client, QObject *parent);
    ~ProxySession() override;

    // Drops both ends at once.
    void close();

signals:
    void finished(tamsel::standin::ProxySession *session);

private:
    enum class State { Detect, SocksGreeting, SocksRequest, HttpHead, Connecting, Relaying, Closed };
    enum class Kind { Socks, HttpConnect, HttpForward };

    void onClientData();
    bool readSocksGreeting();
    bool readSocksRequest();
    bool readHttpHead();
    void connectUpstream(const QString &host, quint16 port, Kind kind);
    void onUpstreamConnected();
    void onUpstreamFailed(QAbstractSocket::SocketError error);
    void startRelay();
    void pump(QTcpSocket *from, QTcpSocket *to);
    void onEndClosed(QTcpSocket *end);
    void refuse(const QByteArray &reply);
    void finish();

    QTcpSocket *m_client;
    QTcpSocket *m_upstream = nullptr;
    State m_state = State::Detect;
    Kind m_kind = Kind::Socks;
    QByteArray m_buffer;   // client bytes read during the handshake
    QByteArray m_forward;  // bytes for the target once it is connected
    QString m_target;
    bool m_clientClosed = false;
    bool m_upstreamClosed = false;
    bool m_finished = false;
};

}  // namespace tamsel::standin
