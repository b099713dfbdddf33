/*
 * Turns bytes from accepted sockets into recorded requests and scripted replies, all on one event
 * loop. Each connection gathers its input in a buffer, from which serve() takes one request at a
 * time: parseRequest() reads it, replyFor() picks the reply from the routes, the fallback or the
 * default, and answer() writes it. Signals and timers reach a connection by its number through
 * find(), so a late callback for a removed one does nothing. The flag `waiting` holds requests
 * back during a delayed reply, and `done` ends service for good. Removal happens in a queued slot,
 * so code that ends a connection may still use it until control returns to the event loop.
 */
#include "support/HttpFixtureServer.h"

#include "support/TestUtil.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>
#include <utility>

namespace testutil {

namespace {

using namespace std::chrono_literals;

// Far beyond any request a test sends; a runaway client gets a 400 instead of eating memory.
constexpr qsizetype kMaxHeadBytes = 1 << 20;

QByteArray firstValue(const HttpHeaders &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Compares whole list items, so "keep-alive, Close" contains "close" but "closed" does not.
bool hasToken(const QByteArray &list, QByteArrayView token)
{
    for (const QByteArray &part : list.split(',')) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Falls back to "Unknown" for a status outside the table, such as 299, so the status line still
// has a phrase.
QByteArray standardReason(int status)
{
    static constexpr std::pair<int, const char *> kReasons[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {206, "Partial Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {413, "Content Too Large"},
        {415, "Unsupported Media Type"},
        {422, "Unprocessable Content"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    for (const auto &[code, text] : kReasons) {
        if (code == status)
            return text;
    }
    return "Unknown";
}

// Closing is the default for HTTP/1.0 and whenever the client asks for it.
bool clientWantsClose(const HttpFixtureRequest &request)
{
    const QByteArray connection = request.header("Connection");
    if (hasToken(connection, "close"))
        return true;
    return request.version == "HTTP/1.0" && !hasToken(connection, "keep-alive");
}

// Fills path, query and decodedPath from the target, which itself stays as sent. For "/a%20b?x=1"
// they become "/a%20b", "x=1" and "/a b".
void splitTarget(HttpFixtureRequest &request)
{
    QByteArray rest = request.target;
    // Absolute form, as a client sends it to a proxy: keep only the path and query.
    const qsizetype scheme = rest.indexOf("://");
    if (scheme > 0 && !rest.startsWith('/')) {
        // The search starts after "://" so that its own slashes are not taken for the path.
        const qsizetype slash = rest.indexOf('/', scheme + 3);
        const qsizetype question = rest.indexOf('?', scheme + 3);
        if (slash < 0 || (question >= 0 && question < slash))
            rest = "/" + (question >= 0 ? rest.mid(question) : QByteArray());
        else
            rest = rest.mid(slash);
    }
    const qsizetype question = rest.indexOf('?');
    request.path = question < 0 ? rest : rest.left(question);
    request.query = question < 0 ? QByteArray() : rest.mid(question + 1);
    // fromPercentEncoding leaves "+" alone: it means a space only in form bodies.
    request.decodedPath = QUrl::fromPercentEncoding(request.path);
}

}  // namespace

QByteArray HttpFixtureRequest::header(QByteArrayView name) const
{
    return firstValue(headers, name);
}

QList<QByteArray> HttpFixtureRequest::headerValues(QByteArrayView name) const
{
    QList<QByteArray> values;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            values.append(value);
    }
    return values;
}

bool HttpFixtureRequest::hasHeader(QByteArrayView name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Only the first match gets the new value; it keeps its place and the spelling of its name.
// Calling this with "content-type" on a json() reply therefore leaves a single Content-Type
// header.
HttpFixtureReply &HttpFixtureReply::withHeader(QByteArray name, QByteArray value)
{
    for (auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = std::move(value);
            return *this;
        }
    }
    return addHeader(std::move(name), std::move(value));
}

HttpFixtureReply &HttpFixtureReply::addHeader(QByteArray name, QByteArray value)
{
    headers.append(qMakePair(std::move(name), std::move(value)));
    return *this;
}

HttpFixtureReply &HttpFixtureReply::withReason(QByteArray text)
{
    reason = std::move(text);
    return *this;
}

HttpFixtureReply &HttpFixtureReply::withDelay(std::chrono::milliseconds wait)
{
    delay = wait;
    return *this;
}

// Shares `delivery` and `sentBodyBytes` with cutAfter(), so the later of the two calls decides.
HttpFixtureReply &HttpFixtureReply::stallingBody(qsizetype bytesFirst)
{
    delivery = Delivery::StallBody;
    sentBodyBytes = bytesFirst;
    return *this;
}

// The announced length stays that of the whole body: cutAfter(3) on a 10-byte body sends
// "Content-Length: 10", three bytes, and then closes, which the client sees as a truncated
// transfer.
HttpFixtureReply &HttpFixtureReply::cutAfter(qsizetype bytes)
{
    delivery = Delivery::PartialBody;
    sentBodyBytes = bytes;
    return *this;
}

HttpFixtureReply &HttpFixtureReply::closingConnection()
{
    closeAfter = true;
    return *this;
}

namespace {

// Uses addHeader() on a fresh reply, so Content-Type is its first header and a caller can still
// change it through withHeader().
HttpFixtureReply withBody(QByteArray body, int status, QByteArray contentType)
{
    HttpFixtureReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.addHeader("Content-Type", std::move(contentType));
    return reply;
}

}  // namespace

HttpFixtureReply HttpFixtureReply::text(QByteArray body, int status)
{
    return withBody(std::move(body), status, "text/plain; charset=utf-8");
}

HttpFixtureReply HttpFixtureReply::json(QByteArray body, int status)
{
    return withBody(std::move(body), status, "application/json");
}

HttpFixtureReply HttpFixtureReply::html(QByteArray body, int status)
{
    return withBody(std::move(body), status, "text/html; charset=utf-8");
}

// The reason phrase appears in both title and heading, for example "502 Bad Gateway".
HttpFixtureReply HttpFixtureReply::errorPage(int status)
{
    const QByteArray title = QByteArray::number(status) + ' ' + standardReason(status);
    return html("<!DOCTYPE html>\r\n<html>\r\n<head><title>" + title + "</title></head>\r\n<body>\r\n<center><h1>"
                    + title + "</h1></center>\r\n<hr><center>edge</center>\r\n</body>\r\n</html>\r\n",
                status);
}

HttpFixtureReply HttpFixtureReply::redirect(QByteArray location, int status)
{
    HttpFixtureReply reply;
    reply.status = status;
    reply.addHeader("Location", std::move(location));
    return reply;
}

HttpFixtureReply HttpFixtureReply::notFound()
{
    return text("Not Found\n", 404);
}

HttpFixtureReply HttpFixtureReply::dropped()
{
    HttpFixtureReply reply;
    reply.delivery = Delivery::Drop;
    return reply;
}

HttpFixtureReply HttpFixtureReply::silent()
{
    HttpFixtureReply reply;
    reply.delivery = Delivery::Silent;
    return reply;
}

// State of one accepted socket, owned by m_connections. The socket is a child of the server
// object, not owned here, so whoever erases the entry must delete the socket too. `buffer` holds
// bytes not yet consumed as a request, and `served` is the index the next request gets.
struct HttpFixtureServer::Connection {
    int id = 0;
    QTcpSocket *socket = nullptr;
    QByteArray buffer;
    int served = 0;
    bool waiting = false;  // a delayed reply is pending; later requests queue up behind it
    bool done = false;     // closing, silent or stalled: nothing more is read or answered
    bool continueSent = false;
};

// Answers either from `handler` or, when that is empty, from `replies`, where `next` is the index
// of the reply to give next. An empty `method` matches any method.
struct HttpFixtureServer::Route {
    QByteArray method;
    QByteArray path;
    QList<Reply> replies;
    qsizetype next = 0;
    Handler handler;
};

HttpFixtureServer::HttpFixtureServer(QObject *parent) : HttpFixtureServer(QStringLiteral("127.0.0.1"), 0, parent) {}

HttpFixtureServer::HttpFixtureServer(quint16 port, QObject *parent)
    : HttpFixtureServer(QStringLiteral("127.0.0.1"), port, parent)
{}

HttpFixtureServer::HttpFixtureServer(const QString &address, QObject *parent) : HttpFixtureServer(address, 0, parent) {}

// The other constructors end up here. Port 0 lets the system choose; listenOn() then stores the
// real number.
HttpFixtureServer::HttpFixtureServer(const QString &address, quint16 port, QObject *parent)
    : QObject(parent), m_address(address)
{
    connect(&m_listener, &QTcpServer::newConnection, this, &HttpFixtureServer::onNewConnection);
    if (!listenOn(port))
        throw std::runtime_error("fixture server cannot listen: " + m_listener.errorString().toStdString());
}

HttpFixtureServer::~HttpFixtureServer()
{
    // Closed first so that no connection is accepted while the existing ones are torn down.
    m_listener.close();
    // Deleted right here: a deleteLater posted now might never run if no event loop follows,
    // and no socket is inside one of its own signals while its server is destroyed.
    for (auto &entry : m_connections) {
        QTcpSocket *socket = entry.second->socket;
        // Cut before abort(), whose disconnected signal would otherwise queue a call to a server
        // that is being destroyed.
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        delete socket;
    }
    m_connections.clear();
}

QUrl HttpFixtureServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://%1:%2").arg(m_address).arg(m_port));
}

QUrl HttpFixtureServer::url(const QByteArray &encodedPathAndQuery) const
{
    // Joined as encoded bytes, so escapes such as "%2F" in the given path are not encoded a second
    // time.
    return QUrl::fromEncoded("http://" + m_address.toLatin1() + ":" + QByteArray::number(m_port) + encodedPathAndQuery);
}

void HttpFixtureServer::route(const QByteArray &method, const QByteArray &path, Reply reply)
{
    routeQueue(method, path, {std::move(reply)});
}

void HttpFixtureServer::route(const QByteArray &method, const QByteArray &path, Handler handler)
{
    // Removing the old entry keeps one route per method and path. The new one goes to the end,
    // which matters in replyFor(), where the first fitting route wins.
    std::erase_if(m_routes, [&](const Route &r) { return r.method == method && r.path == path; });
    m_routes.push_back(Route{method, path, {}, 0, std::move(handler)});
}

void HttpFixtureServer::routeQueue(const QByteArray &method, const QByteArray &path, QList<Reply> replies)
{
    // take() in replyFor() repeats the last reply of the queue, so there must be one.
    if (replies.isEmpty())
        throw std::invalid_argument("a reply queue needs at least one reply");
    std::erase_if(m_routes, [&](const Route &r) { return r.method == method && r.path == path; });
    m_routes.push_back(Route{method, path, std::move(replies), 0, {}});
}

void HttpFixtureServer::setFallback(Handler handler)
{
    m_fallback = std::move(handler);
}

void HttpFixtureServer::setDefaultReply(Reply reply)
{
    m_defaultReply = std::move(reply);
}

// The default reply and the recorded requests stay as they are.
void HttpFixtureServer::clearRoutes()
{
    m_routes.clear();
    m_fallback = nullptr;
}

HttpFixtureServer::Request HttpFixtureServer::lastRequest() const
{
    return m_requests.isEmpty() ? Request{} : m_requests.last();
}

QList<HttpFixtureServer::Request> HttpFixtureServer::requestsTo(const QByteArray &path) const
{
    QList<Request> matching;
    for (const Request &request : m_requests) {
        if (request.path == path || request.decodedPath == QString::fromUtf8(path))
            matching.append(request);
    }
    return matching;
}

// Counts what m_requests holds now, not what arrives after the call: with two requests already
// recorded, waiting for one more takes a count of 3, unless clearRequests() came first.
bool HttpFixtureServer::waitForRequests(qsizetype count, std::chrono::milliseconds limit)
{
    return waitUntil([&] { return m_requests.size() >= count; }, limit);
}

void HttpFixtureServer::close()
{
    // Stops listening before the connections end, so a client that reconnects at once is refused
    // instead of accepted.
    m_listener.close();
    closeConnections();
}

// Returns true straight away when still listening. Otherwise it binds m_port again, which keeps
// its value through close(), so URLs handed out earlier stay valid; it fails if the port has been
// taken meanwhile.
bool HttpFixtureServer::reopen()
{
    return m_listener.isListening() || listenOn(m_port);
}

// The map is not changed during this loop, because onDisconnected() runs queued.
// openConnectionCount() therefore drops only after the event loop has run.
void HttpFixtureServer::closeConnections()
{
    for (auto &entry : m_connections)
        endConnection(*entry.second);
}

bool HttpFixtureServer::listenOn(quint16 port)
{
    if (!m_listener.listen(QHostAddress(m_address), port))
        return false;
    // Read back from the listener because `port` may have been 0. A failed listen leaves m_port
    // untouched.
    m_port = m_listener.serverPort();
    return true;
}

HttpFixtureServer::Connection *HttpFixtureServer::find(int id)
{
    const auto it = m_connections.find(id);
    return it == m_connections.end() ? nullptr : it->second.get();
}

void HttpFixtureServer::onNewConnection()
{
    // One signal may stand for several pending connections, so the queue is emptied.
    while (QTcpSocket *socket = m_listener.nextPendingConnection())
        adoptConnection(socket);
}

void HttpFixtureServer::adoptConnection(QTcpSocket *socket)
{
    // Takes the socket away from the listener that accepted it, so that its lifetime follows this
    // server.
    socket->setParent(this);
    // Numbers start at 1 and are not reused, so an old callback cannot reach a newer connection.
    const int id = ++m_acceptedConnections;
    auto conn = std::make_unique<Connection>();
    conn->id = id;
    conn->socket = socket;
    m_connections.emplace(id, std::move(conn));
    connect(socket, &QTcpSocket::readyRead, this, [this, id] { onReadyRead(id); });
    // Queued, so that a Connection never disappears under the code that closes it.
    connect(
        socket, &QTcpSocket::disconnected, this, [this, id] { onDisconnected(id); }, Qt::QueuedConnection);
    // The signals were connected only now and may have fired before. A socket that has already
    // closed gets its removal queued by hand, and bytes that have already arrived are read at
    // once, since no new readyRead would announce them.
    if (socket->state() != QAbstractSocket::ConnectedState)
        QMetaObject::invokeMethod(
            this, [this, id] { onDisconnected(id); }, Qt::QueuedConnection);
    else if (socket->bytesAvailable() > 0)
        onReadyRead(id);
}

void HttpFixtureServer::onReadyRead(int id)
{
    Connection *conn = find(id);
    if (!conn)
        return;
    // Read even when the connection is done, so that late input is thrown away and does not pile
    // up in the socket.
    const QByteArray data = conn->socket->readAll();
    if (conn->done)
        return;
    conn->buffer.append(data);
    serve(*conn);
}

void HttpFixtureServer::onDisconnected(int id)
{
    const auto it = m_connections.find(id);
    // Removal can be requested twice, by the signal and by adoptConnection(); the second call ends
    // here.
    if (it == m_connections.end())
        return;
    QTcpSocket *socket = it->second->socket;
    m_connections.erase(it);
    QObject::disconnect(socket, nullptr, this, nullptr);
    // Deferred because events or signals of this socket may still be in progress.
    socket->deleteLater();
}

// Answers as many buffered requests as it can, in order. It is called when data arrives and again
// after a delayed reply, so requests a client sends without waiting for answers are handled one
// after the other.
void HttpFixtureServer::serve(Connection &conn)
{
    while (!conn.waiting && !conn.done && !conn.buffer.isEmpty()) {
        Request request;
        qsizetype consumed = 0;
        const Parse result = parseRequest(conn, request, consumed);
        // Nothing has been consumed, so the next readyRead parses the same bytes again from the
        // start together with the new ones.
        if (result == Parse::Incomplete) {
            // Before the head is complete the request has no headers, so this can match only when
            // just the body is missing. `continueSent` stops a body that arrives in pieces from
            // triggering the interim answer again.
            if (!conn.continueSent && request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0) {
                conn.socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                conn.continueSent = true;
            }
            return;
        }
        // Such a request is neither recorded nor signalled. Where the next one would begin is
        // unknown, so the connection closes after the 400.
        if (result == Parse::Malformed) {
            answer(conn, request, Reply::text("Bad Request\n", 400).closingConnection());
            return;
        }
        // Removed before the signal and the handler run; whatever remains in the buffer belongs to
        // the next request.
        conn.buffer.remove(0, consumed);
        conn.continueSent = false;
        request.connection = conn.id;
        request.indexOnConnection = conn.served++;
        m_requests.append(request);
        // Emitted after recording but before the reply is chosen, so a listener finds the request
        // in requests() and can still set the route that answers it.
        emit requestReceived(request);
        if (conn.done)  // a listener closed the connection
            return;

        Reply reply;
        try {
            reply = replyFor(request);
        } catch (const std::exception &e) {
            // Thrown through the socket's signal it would end the whole test program.
            reply = Reply::text(QByteArray("handler failed: ") + e.what() + '\n', 500);
        }
        // `waiting` ends the loop and blocks calls from onReadyRead(), which keeps replies in
        // request order. The lambda copies request and reply because both locals are gone when the
        // timer fires, then calls serve() for what was buffered meanwhile.
        if (reply.delay > 0ms) {
            conn.waiting = true;
            const int id = conn.id;
            // The socket as context: a connection that goes away takes its timer with it.
            QTimer::singleShot(reply.delay, Qt::PreciseTimer, conn.socket, [this, id, request, reply] {
                Connection *c = find(id);
                if (!c)
                    return;
                c->waiting = false;
                if (c->done)
                    return;
                answer(*c, request, reply);
                serve(*c);
            });
            return;
        }
        answer(conn, request, reply);
    }
}

// Reads one request from the start of the buffer without changing it. `consumed` is set only for
// Complete; with the other results `request` may be partly filled.
HttpFixtureServer::Parse HttpFixtureServer::parseRequest(Connection &conn, Request &request, qsizetype &consumed)
{
    const QByteArray &buf = conn.buffer;
    const qsizetype headEnd = buf.indexOf("\r\n\r\n");
    // Until the blank line arrives the size limit applies to everything buffered.
    if (headEnd < 0)
        return buf.size() > kMaxHeadBytes ? Parse::Malformed : Parse::Incomplete;

    // For "GET /a HTTP/1.1", CRLF, "Host: h" and a blank line, headEnd is 24: the lines span 0 to
    // 15 and 17 to 24, and the body starts at 28.
    qsizetype lineStart = 0;
    bool first = true;
    while (lineStart < headEnd) {
        qsizetype lineEnd = buf.indexOf("\r\n", lineStart);
        if (lineEnd < 0 || lineEnd > headEnd)
            lineEnd = headEnd;
        const QByteArray line = buf.mid(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first) {
            first = false;
            const QList<QByteArray> parts = line.split(' ');
            // A doubled space yields an empty fourth part and is refused as well.
            if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || !parts[2].startsWith("HTTP/"))
                return Parse::Malformed;
            request.method = parts[0];
            request.target = parts[1];
            request.version = parts[2];
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon and one with an empty name.
        if (colon <= 0)
            return Parse::Malformed;
        request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    // Still true when the input begins with the blank line itself, since the loop then never ran.
    if (first)
        return Parse::Malformed;
    splitTarget(request);

    qsizetype pos = headEnd + 4;
    const QByteArray transferEncoding = request.header("Transfer-Encoding");
    // Chunked coding takes precedence, so a Content-Length sent along with it is ignored.
    if (hasToken(transferEncoding, "chunked")) {
        request.chunked = true;
        QByteArray body;
        for (;;) {
            const qsizetype eol = buf.indexOf("\r\n", pos);
            if (eol < 0)
                return Parse::Incomplete;
            // The size is hexadecimal and may carry an extension: "1a;x=y" means 26 bytes.
            QByteArray sizeText = buf.mid(pos, eol - pos);
            if (const qsizetype ext = sizeText.indexOf(';'); ext >= 0)
                sizeText.truncate(ext);
            bool ok = false;
            const qlonglong size = sizeText.trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0)
                return Parse::Malformed;
            pos = eol + 2;
            if (size == 0)
                break;
            // Waits for the chunk's data and its closing CRLF. With "5", CRLF, "hello", CRLF at
            // offset 0, the data starts at 3 and the next size line at 10.
            if (buf.size() < pos + size + 2)
                return Parse::Incomplete;
            if (buf.mid(pos + size, 2) != "\r\n")
                return Parse::Malformed;
            body.append(buf.mid(pos, size));
            pos += size + 2;
        }
        // Trailer fields are read past, not recorded: no client here sends any that matter.
        for (;;) {
            const qsizetype eol = buf.indexOf("\r\n", pos);
            if (eol < 0)
                return Parse::Incomplete;
            // An empty line ends the trailers; without trailers it comes directly after the
            // zero-size chunk.
            const bool last = eol == pos;
            pos = eol + 2;
            if (last)
                break;
        }
        request.body = body;
    } else if (request.hasHeader("Content-Length")) {
        bool ok = false;
        const qlonglong length = request.header("Content-Length").toLongLong(&ok);
        if (!ok || length < 0)
            return Parse::Malformed;
        // Compares against the bytes left after the head, so a huge length is not added to `pos`
        // and cannot overflow it.
        if (buf.size() - pos < length)
            return Parse::Incomplete;
        request.body = buf.mid(pos, length);
        pos += length;
    }
    // With neither header the body is empty, and bytes after the head are left for the next
    // request.
    consumed = pos;
    return Parse::Complete;
}

// Looks for an exact method first, then for a catch-all or a GET route that can serve HEAD, then
// asks the fallback, and last uses the default reply. Within the second pass the route registered
// earlier wins.
HttpFixtureServer::Reply HttpFixtureServer::replyFor(const Request &request)
{
    auto pathMatches = [&](const Route &r) {
        return r.path == request.path || QString::fromUtf8(r.path) == request.decodedPath;
    };
    auto take = [&](Route &r) -> Reply {
        if (r.handler)
            return r.handler(request);
        // With two replies `next` goes 0, 1, 2 and then stays at 2, while the index is held at 1,
        // so the second reply repeats.
        const Reply &reply = r.replies[std::min(r.next, r.replies.size() - 1)];
        if (r.next < r.replies.size())
            ++r.next;
        return reply;
    };
    // A route for the very method wins over a catch-all route or a GET route serving HEAD.
    for (Route &r : m_routes) {
        if (r.method == request.method && pathMatches(r))
            return take(r);
    }
    for (Route &r : m_routes) {
        const bool methodFits = r.method.isEmpty() || (request.method == "HEAD" && r.method == "GET");
        if (methodFits && pathMatches(r))
            return take(r);
    }
    if (m_fallback)
        return m_fallback(request);
    return m_defaultReply;
}

// Writes the reply and decides what becomes of the connection. The delay has already been served
// by then.
void HttpFixtureServer::answer(Connection &conn, const Request &request, const Reply &reply)
{
    using Delivery = Reply::Delivery;
    if (reply.delivery == Delivery::Drop) {
        endConnection(conn);
        return;
    }
    if (reply.delivery == Delivery::Silent) {
        conn.done = true;
        // The socket stays open, and `done` keeps later requests on it from being read.
        return;
    }

    // These statuses carry no body by definition, so neither a body nor a computed length is sent;
    // a length set among the reply's own headers still goes out.
    const bool noBody = reply.status < 200 || reply.status == 204 || reply.status == 304;
    // A partial body has to close, because the client would otherwise keep waiting for the bytes
    // the length promises.
    const bool closing = reply.closeAfter || reply.delivery == Delivery::PartialBody || clientWantsClose(request);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
                     + (reply.reason.isEmpty() ? standardReason(reply.status) : reply.reason) + "\r\n";
    bool hasLength = false;
    bool hasConnection = false;
    for (const auto &[name, value] : reply.headers) {
        // Transfer-Encoding counts as a length of its own. The body is written as given, so a
        // reply that sets "chunked" must hold an already chunked body.
        hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0
                    || name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0;
        hasConnection = hasConnection || name.compare("Connection", Qt::CaseInsensitive) == 0;
        out += name + ": " + value + "\r\n";
    }
    // HEAD gets the length the body would have.
    if (!noBody && !hasLength)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (closing && !hasConnection)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (!noBody && request.method != "HEAD")
        out += reply.delivery == Delivery::Complete ? reply.body : reply.body.left(reply.sentBodyBytes);
    conn.socket->write(out);

    // Tested before `closing`, so a stalled reply keeps its socket open even if the client asked
    // to close.
    if (reply.delivery == Delivery::StallBody)
        conn.done = true;
    else if (closing)
        endConnection(conn);
}

void HttpFixtureServer::endConnection(Connection &conn)
{
    // Set before disconnecting so that serve() stops its loop and a pending delayed reply is
    // discarded.
    conn.done = true;
    // Sends what is still queued, then closes; `disconnected` removes the connection later.
    conn.socket->disconnectFromHost();
}

}  // namespace testutil
