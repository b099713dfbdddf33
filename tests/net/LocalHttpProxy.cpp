/*
 * Accepts connections on the loopback interface, reads one HTTP request from a connection, records
 * it, and then relays, tunnels, drops or ignores it according to the current mode. A connection's
 * state sits in m_clients under an id. Callbacks that need that state capture the id and look it
 * up again, so one that runs after the entry is gone does nothing. onClientData parses the request
 * and hands it to tunnel or forward, which open the upstream socket, and closeClient frees
 * everything once the client socket has disconnected. Bytes move only while the event loop runs.
 */
#include "net/LocalHttpProxy.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

#include <stdexcept>

namespace testnet {

namespace {

// The zero Content-Length lets a client see a complete answer without waiting for the connection
// to close.
const QByteArray kBadGateway = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The head of an answer with "Connection: close", so that each connection carries one exchange.
QByteArray closingHead(const QByteArray &head)
{
    // Splitting at '\n' leaves a '\r' at the line ends, which trimmed() removes. "HTTP/1.1 200
    // OK\r\nKeep-Alive: timeout=5" comes out as the status line followed by "Connection: close"
    // and the blank line.
    QList<QByteArray> lines = head.split('\n');
    QByteArray out;
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // The server's own connection headers have to go, or the answer could contradict the
        // "Connection: close" added at the end.
        if (trimmed.toLower().startsWith("connection:") || trimmed.toLower().startsWith("keep-alive:"))
            continue;
        out += trimmed + "\r\n";
    }
    return out + "Connection: close\r\n\r\n";
}

}  // namespace

QByteArray ProxiedRequest::header(QByteArrayView name) const
{
    // The first match wins when a name is repeated. An absent header and one with an empty value
    // both give an empty array.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// State of one accepted connection. The sockets are raw pointers without a parent, so destroying a
// Client does not free them: closeClient or the proxy's destructor must. upstream stays null until
// tunnel or forward creates it.
struct LocalHttpProxy::Client {
    int id = 0;
    QTcpSocket *socket = nullptr;
    QTcpSocket *upstream = nullptr;
    QByteArray buffer;
    // Upstream bytes gathered by forward until the blank line that ends the head has arrived.
    QByteArray answerHead;
    bool headPassed = false;
    bool done = false;    // the one request of this connection has been read
    bool tunnel = false;  // after CONNECT: bytes pass both ways unchanged
};

// Sets up the signal but does not listen, so that tryOn can report a taken port with a null
// pointer instead of an exception.
LocalHttpProxy::LocalHttpProxy(std::nullptr_t)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpProxy::onConnection);
}

LocalHttpProxy::LocalHttpProxy(quint16 port, QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpProxy::onConnection);
    if (!listenOn(port))
        throw std::runtime_error("test proxy cannot listen: " + m_server.errorString().toStdString());
}

std::unique_ptr<LocalHttpProxy> LocalHttpProxy::tryOn(quint16 port)
{
    std::unique_ptr<LocalHttpProxy> proxy(new LocalHttpProxy(nullptr));
    if (!proxy->listenOn(port))
        return nullptr;
    return proxy;
}

LocalHttpProxy::~LocalHttpProxy()
{
    m_server.close();
    for (auto &[id, client] : m_clients) {
        for (QTcpSocket *socket : {client->socket, client->upstream}) {
            if (!socket)
                continue;
            // Detached first, so that signals raised by abort() do not reach this object while the
            // map is being walked.
            QObject::disconnect(socket, nullptr, this, nullptr);
            socket->abort();
            delete socket;
        }
    }
    m_clients.clear();
}

bool LocalHttpProxy::listenOn(quint16 port)
{
    if (!m_server.listen(QHostAddress::LocalHost, port))
        return false;
    // With port 0 the system picks the number. Keeping the real one lets reopen() come back on the
    // same port after refuse().
    m_port = m_server.serverPort();
    return true;
}

void LocalHttpProxy::refuse()
{
    // Only the listener closes; connections already accepted carry on.
    m_server.close();
}

bool LocalHttpProxy::reopen()
{
    return m_server.isListening() || listenOn(m_port);
}

void LocalHttpProxy::onConnection()
{
    // One newConnection signal can stand for several waiting connections, so the queue is emptied
    // here.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // The server is the parent of the sockets it hands out. Without this, both it and the
        // Client's cleanup would own the socket.
        socket->setParent(nullptr);
        // Ids count up from 1 and are not reused, so a late callback cannot hit a newer
        // connection.
        const int id = ++m_accepted;
        auto client = std::make_unique<Client>();
        client->id = id;
        client->socket = socket;
        m_clients.emplace(id, std::move(client));
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { onClientData(id); });
        // Queued because disconnected can be emitted from inside a call on this very socket, and
        // closeClient deletes the socket and its Client.
        connect(
            socket, &QTcpSocket::disconnected, this, [this, id] { closeClient(id); }, Qt::QueuedConnection);
        // Bytes that arrived before readyRead was connected would otherwise lie unread until more
        // came.
        if (socket->bytesAvailable() > 0)
            onClientData(id);
    }
}

void LocalHttpProxy::onClientData(int id)
{
    auto it = m_clients.find(id);
    if (it == m_clients.end())
        return;
    Client &client = *it->second;
    client.buffer += client.socket->readAll();
    if (client.tunnel && client.upstream) {
        client.upstream->write(client.buffer);
        client.buffer.clear();
        return;
    }
    if (client.done)
        return;
    const qsizetype headEnd = client.buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QList<QByteArray> lines = client.buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    ProxiedRequest request;
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // The body counts from after the four bytes of the blank line: a head of 60 bytes with
    // Content-Length 5 needs 60 + 4 + 5 = 69 bytes. Until then nothing is kept from the parse, and
    // the next read starts it afresh.
    if (client.buffer.size() < headEnd + 4 + contentLength)
        return;
    request.body = client.buffer.mid(headEnd + 4, contentLength);
    client.done = true;
    // Recorded before the mode is looked at, so dropped and unanswered requests count too.
    m_requests.append(request);

    switch (m_mode) {
    case Mode::Drop:
        client.socket->disconnectFromHost();
        break;
    case Mode::Silent:
        break;
    case Mode::Forward:
        if (request.method == "CONNECT")
            tunnel(client, request);
        else
            forward(client, request);
        break;
    }
}

void LocalHttpProxy::tunnel(Client &client, const ProxiedRequest &request)
{
    const QList<QByteArray> hostPort = request.target.split(':');
    if (hostPort.value(0) != "127.0.0.1" && hostPort.value(0) != "localhost") {
        client.socket->write(kBadGateway);
        client.socket->disconnectFromHost();
        return;
    }
    // Removes the CONNECT request itself, so that it is not sent on as tunnel data.
    client.buffer.clear();
    const int id = client.id;
    auto *upstream = new QTcpSocket;
    client.upstream = upstream;
    connect(upstream, &QTcpSocket::connected, this, [this, id] {
        auto it = m_clients.find(id);
        if (it == m_clients.end())
            return;
        // The flag is set before the 200 goes out, so the client's reply to it is already relayed.
        it->second->tunnel = true;
        it->second->socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
    });
    connect(upstream, &QTcpSocket::readyRead, this, [this, id] {
        auto it = m_clients.find(id);
        if (it != m_clients.end())
            it->second->socket->write(it->second->upstream->readAll());
    });
    connect(
        upstream, &QTcpSocket::disconnected, this,
        [this, id] {
            auto it = m_clients.find(id);
            if (it != m_clients.end())
                it->second->socket->disconnectFromHost();
        },
        Qt::QueuedConnection);
    upstream->connectToHost(QHostAddress::LocalHost, quint16(hostPort.value(1).toUInt()));
}

void LocalHttpProxy::forward(Client &client, const ProxiedRequest &request)
{
    const QUrl target = QUrl::fromEncoded(request.target);
    const QString host = target.host();
    if (host != u"127.0.0.1" && host != u"localhost") {
        // Tests never leave this machine.
        client.socket->write(kBadGateway);
        client.socket->disconnectFromHost();
        return;
    }
    // The path and query exactly as the client wrote them.
    QByteArray pathAndQuery = "/";
    const qsizetype scheme = request.target.indexOf("://");
    const qsizetype slash = scheme < 0 ? -1 : request.target.indexOf('/', scheme + 3);
    if (slash >= 0)
        pathAndQuery = request.target.mid(slash);

    QByteArray out = request.method + ' ' + pathAndQuery + " HTTP/1.1\r\n";
    for (const auto &[name, value] : request.headers) {
        const QByteArray lower = name.toLower();
        // These headers concern only the link between client and proxy; the upstream gets its own
        // "Connection: close" below.
        if (lower == "proxy-connection" || lower == "connection" || lower == "keep-alive")
            continue;
        out += name + ": " + value + "\r\n";
    }
    out += "Connection: close\r\n\r\n" + request.body;

    const int id = client.id;
    auto *upstream = new QTcpSocket;
    client.upstream = upstream;
    // The request text is captured by value because forward() has returned by the time the
    // connection is up.
    connect(upstream, &QTcpSocket::connected, this, [upstream, out] { upstream->write(out); });
    connect(upstream, &QTcpSocket::readyRead, this, [this, id] {
        auto it = m_clients.find(id);
        if (it == m_clients.end())
            return;
        Client &c = *it->second;
        QByteArray data = c.upstream->readAll();
        if (c.headPassed) {
            c.socket->write(data);
            return;
        }
        c.answerHead += data;
        const qsizetype end = c.answerHead.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // The head is rewritten once, and body bytes that came with it follow unchanged. Later
        // data takes the headPassed branch above.
        c.socket->write(closingHead(c.answerHead.left(end)) + c.answerHead.mid(end + 4));
        c.headPassed = true;
    });
    connect(
        upstream, &QTcpSocket::disconnected, this,
        [this, id] {
            auto it = m_clients.find(id);
            if (it != m_clients.end())
                it->second->socket->disconnectFromHost();
        },
        Qt::QueuedConnection);
    connect(upstream, &QTcpSocket::errorOccurred, this, [this, id](QAbstractSocket::SocketError error) {
        // A server that closes the connection is the normal end of an answer, which the
        // disconnected handler deals with.
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;
        auto it = m_clients.find(id);
        if (it == m_clients.end())
            return;
        // Once part of a real answer has gone out, a 502 would land in the middle of its body.
        if (!it->second->headPassed)
            it->second->socket->write(kBadGateway);
        it->second->socket->disconnectFromHost();
    });
    upstream->connectToHost(QHostAddress::LocalHost, quint16(target.port(80)));
}

void LocalHttpProxy::closeClient(int id)
{
    auto it = m_clients.find(id);
    if (it == m_clients.end())
        return;
    std::unique_ptr<Client> client = std::move(it->second);
    m_clients.erase(it);
    for (QTcpSocket *socket : {client->socket, client->upstream}) {
        if (!socket)
            continue;
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        delete socket;
    }
}

}  // namespace testnet
