/*
 * Carries one accepted client connection through handshake, connection to the target and relay,
 * driven by socket signals. onClientData gathers handshake bytes in m_buffer and steps m_state
 * through the SOCKS or HTTP readers, which end in connectUpstream or a refusal. Once the target
 * answers, bytes that came early are sent first, and pump then moves data in both directions.
 * m_state decides what a late signal may still do, so it is changed before calls that can emit
 * signals. Whichever way the session ends, finish reports it once.
 */
#include "ProxySession.h"

#include "HttpMessage.h"
#include "LogSink.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QtEndian>

namespace tamsel::standin {

namespace {

constexpr qint64 kChunk = 64 * 1024;
// Limit on unsent bytes at which pump stops writing. It is tested before each chunk, so a queue at
// 262143 bytes can still take 65536 more.
constexpr qint64 kHighWater = 256 * 1024;

constexpr char kSocksVersion = 5;

// Builds the version, code, reserved byte, address type, address and port in network byte order.
// With the default address a refusal such as code 7 becomes 05 07 00 01 followed by six zero
// bytes, ten in all; an IPv6 address makes it 22.
QByteArray socksReply(char code, const QHostAddress &address = {}, quint16 port = 0)
{
    QByteArray reply;
    reply.append(kSocksVersion).append(code).append('\0');
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        reply.append('\x04');
        const Q_IPV6ADDR ip = address.toIPv6Address();
        reply.append(reinterpret_cast<const char *>(ip.c), 16);
    } else {
        reply.append('\x01');
        char ip[4];
        qToBigEndian<quint32>(address.toIPv4Address(), ip);
        reply.append(ip, 4);
    }
    char portBytes[2];
    qToBigEndian<quint16>(port, portBytes);
    return reply.append(portBytes, 2);
}

// Tells the client why the connection failed as far as SOCKS5 has a code for it; the rest becomes
// 1, general failure.
char socksCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return '\x05';
    case QAbstractSocket::HostNotFoundError:
        return '\x04';
    case QAbstractSocket::NetworkError:
        return '\x03';
    default:
        return '\x01';
    }
}

// Splits "user@host:port" into host and port, dropping everything up to the last '@'. "[::1]:443"
// gives "::1" and 443. A missing port takes defaultPort, while an empty or non-numeric one fails.
// On false, host may already have been changed, so callers must not use it.
bool splitAuthority(QByteArray authority, int defaultPort, QString &host, quint16 &port)
{
    const qsizetype at = authority.lastIndexOf('@');
    if (at >= 0)
        authority = authority.sliced(at + 1);
    int number = defaultPort;
    if (authority.startsWith('[')) {
        const qsizetype close = authority.indexOf(']');
        if (close < 0)
            return false;
        host = QString::fromLatin1(authority.sliced(1, close - 1));
        const QByteArray rest = authority.sliced(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(':'))
                return false;
            bool ok = false;
            number = rest.sliced(1).toInt(&ok);
            if (!ok)
                return false;
        }
    } else {
        const qsizetype colon = authority.lastIndexOf(':');
        if (colon >= 0) {
            bool ok = false;
            number = authority.sliced(colon + 1).toInt(&ok);
            if (!ok)
                return false;
            authority.truncate(colon);
        }
        host = QString::fromUtf8(authority);
    }
    // This also rejects a missing port when the caller passes 0 as the default.
    if (host.isEmpty() || number <= 0 || number > 65535)
        return false;
    port = quint16(number);
    return true;
}

QString peerText(const QTcpSocket *socket)
{
    return socket->peerAddress().toString() + ':' + QString::number(socket->peerPort());
}

}  // namespace

ProxySession::ProxySession(QTcpSocket *client, QObject *parent) : QObject(parent), m_client(client)
{
    m_client->setParent(this);
    // A bounded read buffer makes Qt stop reading the socket when it is full, so TCP itself slows
    // the sender. Without it pump's limit would only move the backlog to this side.
    m_client->setReadBufferSize(kChunk);
    connect(m_client, &QTcpSocket::readyRead, this, &ProxySession::onClientData);
    connect(m_client, &QTcpSocket::disconnected, this, [this] { onEndClosed(m_client); });
    connect(m_client, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A remote close is left to the disconnected handler, which still passes on bytes that
        // were already received.
        if (error != QAbstractSocket::RemoteHostClosedError)
            close();
    });
}

// The sockets are children and are deleted by ~QObject, after this class's own part is gone.
// Cutting the connections here keeps their last signals from calling into it.
ProxySession::~ProxySession()
{
    if (m_client)
        m_client->disconnect(this);
    if (m_upstream)
        m_upstream->disconnect(this);
}

// Tests m_finished rather than the state, so it can also cut short a refusal that is still
// flushing its reply. The handlers go before abort(), which emits disconnected at once; finish()
// is therefore called directly.
void ProxySession::close()
{
    if (m_finished)
        return;
    m_state = State::Closed;
    m_client->disconnect(this);
    m_client->abort();
    if (m_upstream) {
        m_upstream->disconnect(this);
        m_upstream->abort();
    }
    finish();
}

void ProxySession::finish()
{
    if (m_finished)
        return;
    // Set before the signal, so a slot that calls back into the session cannot make it emit twice.
    m_finished = true;
    emit finished(this);
}

// Ends the session with a last message to the client. The upstream is dropped at once, whereas
// disconnectFromHost() lets the client's pending bytes go out first.
void ProxySession::refuse(const QByteArray &reply)
{
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_client->disconnect(this);
    if (m_upstream) {
        m_upstream->disconnect(this);
        m_upstream->abort();
    }
    if (!reply.isEmpty())
        m_client->write(reply);
    // The session lives on until the reply is out and the socket has closed.
    connect(m_client, &QTcpSocket::disconnected, this, &ProxySession::finish);
    m_client->disconnectFromHost();
    // A socket that is already unconnected may emit no further signal. If it did emit one,
    // m_finished keeps this call from reporting again.
    if (m_client->state() == QAbstractSocket::UnconnectedState)
        finish();
}

void ProxySession::onClientData()
{
    if (m_state == State::Relaying) {
        pump(m_client, m_upstream);
        return;
    }
    // While connecting, new bytes stay in the socket's bounded buffer; startRelay's first pump
    // picks them up.
    if (m_state == State::Connecting || m_state == State::Closed)
        return;
    m_buffer += m_client->readAll();
    // One read can hold several handshake stages, such as a greeting and a request, so the loop
    // runs until a reader returns false: it needs more bytes, has refused, or has started
    // connecting.
    for (;;) {
        bool progressed = false;
        switch (m_state) {
        case State::Detect:
            if (m_buffer.isEmpty())
                return;
            // The first byte is only looked at, not removed, since both readers parse it again as
            // part of their message.
            if (m_buffer[0] == kSocksVersion) {
                m_state = State::SocksGreeting;
            } else if (m_buffer[0] >= 'A' && m_buffer[0] <= 'Z') {
                m_state = State::HttpHead;
            } else {
                // Neither SOCKS5 nor an HTTP method: nothing this port speaks.
                close();
                return;
            }
            progressed = true;
            break;
        case State::SocksGreeting:
            progressed = readSocksGreeting();
            break;
        case State::SocksRequest:
            progressed = readSocksRequest();
            break;
        case State::HttpHead:
            progressed = readHttpHead();
            break;
        default:
            return;
        }
        if (!progressed)
            return;
    }
}

// Waits for the whole method list before answering. The greeting 05 01 00 has count 1, so three
// bytes are removed and method 0, no authentication, is accepted. A list without 0, an empty one
// included, is refused with FF.
bool ProxySession::readSocksGreeting()
{
    if (m_buffer.size() < 2)
        return false;
    const int count = quint8(m_buffer[1]);
    if (m_buffer.size() < 2 + count)
        return false;
    const bool noAuth = m_buffer.sliced(2, count).contains('\0');
    m_buffer.remove(0, 2 + count);
    if (!noAuth) {
        refuse(QByteArray::fromRawData("\x05\xff", 2));
        return false;
    }
    // The explicit length matters because the second byte is zero and would end a plain C string.
    m_client->write(QByteArray::fromRawData("\x05\x00", 2));
    m_state = State::SocksRequest;
    return true;
}

bool ProxySession::readSocksRequest()
{
    // Four fixed bytes plus the first address byte, which holds the length when the address is a
    // name.
    if (m_buffer.size() < 5)
        return false;
    if (m_buffer[0] != kSocksVersion) {
        close();
        return false;
    }
    const char command = m_buffer[1];
    const char addressType = m_buffer[3];
    qsizetype addressLength = 0;
    qsizetype offset = 4;
    if (addressType == '\x01') {
        addressLength = 4;
    } else if (addressType == '\x04') {
        addressLength = 16;
    } else if (addressType == '\x03') {
        addressLength = quint8(m_buffer[4]);
        offset = 5;
    } else {
        refuse(socksReply('\x08'));
        return false;
    }
    // A request for example.org on port 443 has offset 5, a name of 11 bytes and two port bytes,
    // so 18 bytes must be present. Until then nothing is removed and the next read parses from the
    // start.
    if (m_buffer.size() < offset + addressLength + 2)
        return false;
    const QByteArray address = m_buffer.sliced(offset, addressLength);
    const quint16 port = qFromBigEndian<quint16>(m_buffer.constData() + offset + addressLength);
    m_buffer.remove(0, offset + addressLength + 2);
    // Only CONNECT, command 1, is served. Bytes left in m_buffer after the request are early data
    // for the target.
    if (command != '\x01') {
        refuse(socksReply('\x07'));
        return false;
    }
    QString host;
    if (addressType == '\x01')
        host = QHostAddress(qFromBigEndian<quint32>(address.constData())).toString();
    else if (addressType == '\x04')
        host = QHostAddress(reinterpret_cast<const quint8 *>(address.constData())).toString();
    else
        host = QString::fromUtf8(address);
    connectUpstream(host, port, Kind::Socks);
    return false;
}

// Handles both CONNECT tunnels and plain requests with an absolute URI; the latter are rewritten
// into the form an origin server expects. It returns false on every path, because the head is the
// only HTTP message parsed here.
bool ProxySession::readHttpHead()
{
    const qsizetype length = HttpHead::headLength(m_buffer);
    if (length < 0) {
        // An unfinished head is waited for only up to the size limit, which bounds m_buffer.
        if (m_buffer.size() > HttpHead::kMaxHeadSize)
            refuse(httpResponse(431, {}, {}, true));
        return false;
    }
    auto head = HttpHead::parse(QByteArrayView(m_buffer).first(length));
    if (!head) {
        refuse(httpResponse(400, {}, {}, true));
        return false;
    }
    const QByteArray rest = m_buffer.sliced(length);
    // The bytes after the head now live in rest. Leaving them in m_buffer too would send them
    // twice, as onUpstreamConnected appends it to m_forward.
    m_buffer.clear();
    QString host;
    quint16 port = 0;
    if (head->method == "CONNECT") {
        if (!splitAuthority(head->target, 0, host, port)) {
            refuse(httpResponse(400, {}, {}, true));
            return false;
        }
        m_forward = rest;
        connectUpstream(host, port, Kind::HttpConnect);
        return false;
    }
    if (!head->target.toLower().startsWith("http://")) {
        // Only absolute URIs are proxy requests; this port is no web server.
        refuse(httpResponse(400, {}, {}, true));
        return false;
    }
    const QByteArray afterScheme = head->target.sliced(7);
    // The authority ends at the earliest of the three marks, or at the end of the target.
    // "a.example:8080?x=1#y" splits at 14; the path "?x=1#y" loses its fragment and becomes
    // "/?x=1".
    qsizetype pathStart = afterScheme.size();
    for (char c : {'/', '?', '#'}) {
        const qsizetype at = afterScheme.indexOf(c);
        if (at >= 0 && at < pathStart)
            pathStart = at;
    }
    const QByteArray authority = afterScheme.first(pathStart);
    QByteArray path = afterScheme.sliced(pathStart);
    if (const qsizetype hash = path.indexOf('#'); hash >= 0)
        path.truncate(hash);
    if (!path.startsWith('/'))
        path.prepend('/');
    if (!splitAuthority(authority, 80, host, port)) {
        refuse(httpResponse(400, {}, {}, true));
        return false;
    }
    // One request per upstream connection: a later request on the same client
    // connection may name another host.
    QByteArray out = head->method + ' ' + path + ' ' + head->version + "\r\n";
    bool hasHost = false;
    for (const auto &[name, value] : head->headers) {
        const QByteArray key = name.toLower();
        // These headers concern the hop between client and proxy, so they are not passed on.
        if (key == "proxy-connection" || key == "proxy-authorization" || key == "connection" || key == "keep-alive")
            continue;
        hasHost = hasHost || key == "host";
        out += name + ": " + value + "\r\n";
    }
    if (!hasHost)
        out += "Host: " + authority + "\r\n";
    // Asks the target to close after its response, which then ends the relay.
    out += "Connection: close\r\n\r\n";
    m_forward = out + rest;
    connectUpstream(host, port, Kind::HttpForward);
    return false;
}

void ProxySession::connectUpstream(const QString &host, quint16 port, Kind kind)
{
    m_kind = kind;
    // Set before connecting, so client data arriving meanwhile is not parsed as handshake.
    m_state = State::Connecting;
    m_target = host + ':' + QString::number(port);
    m_upstream = new QTcpSocket(this);
    // Overrides an application-wide Qt proxy, so the target is reached directly.
    m_upstream->setProxy(QNetworkProxy::NoProxy);
    m_upstream->setReadBufferSize(kChunk);
    connect(m_upstream, &QTcpSocket::connected, this, &ProxySession::onUpstreamConnected);
    connect(m_upstream, &QTcpSocket::errorOccurred, this, &ProxySession::onUpstreamFailed);
    m_upstream->connectToHost(host, port);
}

void ProxySession::onUpstreamConnected()
{
    // Indexed by Kind, so the order must match that enum.
    static const char *kindNames[] = {"socks5", "http connect", "http"};
    LogSink::debug("relay " + peerText(m_client).toStdString() + " -> " + m_target.toStdString() + " ("
                   + kindNames[int(m_kind)] + ")");
    // From here an error must not reach onUpstreamFailed, which would write a refusal into the
    // relayed stream.
    disconnect(m_upstream, &QTcpSocket::errorOccurred, this, &ProxySession::onUpstreamFailed);
    // The success reply has to precede any target bytes. A forwarded plain request gets none,
    // since the target's own response answers it.
    if (m_kind == Kind::Socks)
        m_client->write(socksReply('\0', m_upstream->localAddress(), m_upstream->localPort()));
    else if (m_kind == Kind::HttpConnect)
        m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
    // Anything the client sent after the handshake goes first.
    if (!m_buffer.isEmpty())
        m_forward += m_buffer;
    m_buffer.clear();
    if (!m_forward.isEmpty())
        m_upstream->write(m_forward);
    m_forward.clear();
    startRelay();
}

void ProxySession::onUpstreamFailed(QAbstractSocket::SocketError error)
{
    LogSink::debug("relay " + peerText(m_client).toStdString() + " -> " + m_target.toStdString()
                   + " failed: " + m_upstream->errorString().toStdString());
    if (m_kind == Kind::Socks)
        refuse(socksReply(socksCode(error)));
    else
        refuse(httpResponse(502, {}, {}, true));
}

void ProxySession::startRelay()
{
    m_state = State::Relaying;
    // Each direction is driven by new data at its source and by bytesWritten at its destination;
    // the latter resumes a pump that stopped at the limit.
    connect(m_upstream, &QTcpSocket::readyRead, this, [this] { pump(m_upstream, m_client); });
    connect(m_upstream, &QTcpSocket::bytesWritten, this, [this] { pump(m_client, m_upstream); });
    connect(m_client, &QTcpSocket::bytesWritten, this, [this] { pump(m_upstream, m_client); });
    connect(m_upstream, &QTcpSocket::disconnected, this, [this] { onEndClosed(m_upstream); });
    connect(m_upstream, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            close();
    });
    // Data that arrived before these connections were made may cause no new readyRead, so both
    // directions are started by hand.
    pump(m_client, m_upstream);
    pump(m_upstream, m_client);
    if (m_client->state() != QAbstractSocket::ConnectedState)
        onEndClosed(m_client);
}

// Moves what it can without blocking. If the destination's queue is full, the rest waits in the
// source's buffer until a later signal calls again.
void ProxySession::pump(QTcpSocket *from, QTcpSocket *to)
{
    if (m_state != State::Relaying)
        return;
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < kHighWater
           && to->state() == QAbstractSocket::ConnectedState)
        to->write(from->read(kChunk));
    const bool fromClosed = from == m_client ? m_clientClosed : m_upstreamClosed;
    // The destination is closed only after the closed source has been drained;
    // disconnectFromHost() still sends what is queued.
    if (fromClosed && from->bytesAvailable() == 0 && to->state() == QAbstractSocket::ConnectedState)
        to->disconnectFromHost();
}

// The first end to close does not finish the session: its remaining bytes are pumped to the other
// end, whose own close brings control back here. The flag is set before pump, which reads it.
void ProxySession::onEndClosed(QTcpSocket *end)
{
    if (m_state == State::Closed)
        return;
    if (m_state != State::Relaying) {
        // The client left during the handshake.
        close();
        return;
    }
    (end == m_client ? m_clientClosed : m_upstreamClosed) = true;
    QTcpSocket *other = end == m_client ? m_upstream : m_client;
    pump(end, other);
    // Closing the other end may have come back here already.
    if (m_state == State::Closed)
        return;
    const bool otherDone =
        (end == m_client ? m_upstreamClosed : m_clientClosed) || other->state() == QAbstractSocket::UnconnectedState;
    if (otherDone) {
        m_state = State::Closed;
        m_client->disconnect(this);
        m_upstream->disconnect(this);
        finish();
    }
}

}  // namespace tamsel::standin
