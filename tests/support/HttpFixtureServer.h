#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTcpSocket;

namespace testutil {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One request as it arrived on the wire.
struct HttpFixtureRequest {
    QByteArray method;
    QByteArray target;    // the request target exactly as sent
    QByteArray path;      // raw path of the target, without the query
    QString decodedPath;  // percent-decoded path ("+" stays "+")
    QByteArray query;     // raw query, without the "?"
    QByteArray version;   // "HTTP/1.1"
    HttpHeaders headers;  // names as sent, in order
    QByteArray body;      // after undoing chunked transfer coding
    bool chunked = false;
    int connection = 0;         // 1 for the first accepted connection, 2 for the next...
    int indexOnConnection = 0;  // 0 for the first request on its connection

    // Case-insensitive; the first value, or a null array when absent.
    QByteArray header(QByteArrayView name) const;
    QList<QByteArray> headerValues(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
};

// A canned answer and how it is delivered.
struct HttpFixtureReply {
    enum class Delivery {
        Complete,     // status, headers and the whole body
        StallBody,    // status, headers and `sentBodyBytes` of the body, then silence
        PartialBody,  // status, headers and `sentBodyBytes` of the body, then close
        Drop,         // close without an answer (Qt sends an idempotent request once more)
        Silent,       // keep the connection open and never answer
    };

    int status = 200;
    QByteArray reason;  // empty: the standard phrase for the status
    HttpHeaders headers;
    QByteArray body;
    std::chrono::milliseconds delay{0};
    Delivery delivery = Delivery::Complete;
    qsizetype sentBodyBytes = 0;
    bool closeAfter = false;

    // Replaces a header of the same name (any case); addHeader appends another one.
    HttpFixtureReply &withHeader(QByteArray name, QByteArray value);
    HttpFixtureReply &addHeader(QByteArray name, QByteArray value);
    HttpFixtureReply &withReason(QByteArray text);
    HttpFixtureReply &withDelay(std::chrono::milliseconds wait);
    HttpFixtureReply &stallingBody(qsizetype bytesFirst = 0);
    HttpFixtureReply &cutAfter(qsizetype bytes);
    HttpFixtureReply &closingConnection();

    static HttpFixtureReply text(QByteArray body, int status = 200);
    static HttpFixtureReply json(QByteArray body, int status = 200);
    static HttpFixtureReply html(QByteArray body, int status = 200);
    // The kind of page a CDN edge shows when the origin fails.
    static HttpFixtureReply errorPage(int status = 502);
    static HttpFixtureReply redirect(QByteArray location, int status = 302);
    static HttpFixtureReply notFound();
    static HttpFixtureReply dropped();
    static HttpFixtureReply silent();
};

// A small HTTP/1.1 server on 127.0.0.1 that records every request and answers
// from canned replies. It runs on the caller's event loop: tests drive client
// and server in the same thread.
class HttpFixtureServer : public QObject {
    Q_OBJECT
public:
    using Request = HttpFixtureRequest;
    using Reply = HttpFixtureReply;
    using Handler = std::function<Reply(const Request &)>;

    // Starts listening on an ephemeral port; throws std::runtime_error if it cannot.
    explicit HttpFixtureServer(QObject *parent = nullptr);
    // On the given port (0: an ephemeral one).
    explicit HttpFixtureServer(quint16 port, QObject *parent = nullptr);
    // The same on another loopback address ("127.0.0.2", ...), for tests that tell hosts apart.
    explicit HttpFixtureServer(const QString &address, QObject *parent = nullptr);
    HttpFixtureServer(const QString &address, quint16 port, QObject *parent = nullptr);
    ~HttpFixtureServer() override;

    quint16 port() const { return m_port; }
    QUrl baseUrl() const;
    // baseUrl() followed by an already encoded path (and query), taken as is.
    QUrl url(const QByteArray &encodedPathAndQuery) const;

    // Routes match the method (empty: any; a GET route also serves HEAD) and the
    // raw or the decoded path. A later route for the same method and path replaces
    // the earlier one.
    void route(const QByteArray &method, const QByteArray &path, Reply reply);
    void route(const QByteArray &method, const QByteArray &path, Handler handler);
    // Each request takes the next reply; once they run out, the last one repeats.
    void routeQueue(const QByteArray &method, const QByteArray &path, QList<Reply> replies);
    // Answers what no route matches; without it the default reply is used.
    void setFallback(Handler handler);
    void setDefaultReply(Reply reply);
    void clearRoutes();

    const QList<Request> &requests() const { return m_requests; }
    qsizetype requestCount() const { return m_requests.size(); }
    // An empty request when none has arrived.
    Request lastRequest() const;
    QList<Request> requestsTo(const QByteArray &path) const;
    void clearRequests() { m_requests.clear(); }
    // Spins the event loop until `count` requests in total have arrived.
    bool waitForRequests(qsizetype count, std::chrono::milliseconds limit = std::chrono::seconds(10));

    int connectionCount() const { return m_acceptedConnections; }
    int openConnectionCount() const { return int(m_connections.size()); }

    // Stops listening, so later connects are refused, and closes open connections.
    void close();
    // Listens again on the same port.
    bool reopen();
    bool isListening() const { return m_listener.isListening(); }
    void closeConnections();
    // Serves a connection another listener accepted (a server that shares its
    // port with a WebSocket endpoint); its unread bytes are the first request.
    void adoptConnection(QTcpSocket *socket);

signals:
    void requestReceived(const testutil::HttpFixtureRequest &request);

private:
    struct Connection;
    struct Route;
    enum class Parse { Incomplete, Complete, Malformed };

    void onNewConnection();
    void onReadyRead(int id);
    void onDisconnected(int id);
    void serve(Connection &conn);
    Parse parseRequest(Connection &conn, Request &request, qsizetype &consumed);
    Reply replyFor(const Request &request);
    void answer(Connection &conn, const Request &request, const Reply &reply);
    void endConnection(Connection &conn);
    Connection *find(int id);
    bool listenOn(quint16 port);

    QTcpServer m_listener;
    QString m_address = QStringLiteral("127.0.0.1");
    quint16 m_port = 0;
    std::vector<Route> m_routes;
    Handler m_fallback;
    Reply m_defaultReply = Reply::notFound();
    QList<Request> m_requests;
    std::map<int, std::unique_ptr<Connection>> m_connections;
    int m_acceptedConnections = 0;
};

}  // namespace testutil
