/*
 * Turns the bytes of accepted sockets into HTTP requests, routes them by path and method, and
 * reads or changes the ControllerState that the server holds by reference. Data gathers in a
 * buffer per connection; processNext cuts one request from it, handle chooses the answer, and send
 * writes it and goes back to processNext for whatever is already buffered. The busy flag holds
 * this loop at one request, which matters for delay tests, whose answer comes later from a
 * DelayProbe callback. Connections are QObject children of the server and are also kept in a set,
 * which they leave when their socket disconnects.
 */
#include "ControllerServer.h"

#include "DelayProbe.h"
#include "HttpMessage.h"
#include "LogSink.h"
#include "crypto/CryptoPrimitives.h"

#include <QFile>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <optional>

namespace tamsel::standin {

namespace {

using Json = nlohmann::ordered_json;

// A declared length of 1048576 bytes is accepted; 1048577 is answered with 413 without waiting for
// the body to arrive.
constexpr qsizetype kMaxBody = 1024 * 1024;

// The path and query are still percent-encoded here; handle, handleDelay and writeJournal decode
// them where they use them.
struct Request {
    QByteArray method;
    QByteArray path;
    QByteArray query;
    QByteArray authorization;
    QByteArray body;
};

struct Response {
    int status = 204;
    Json body;  // null: no body
};

// The nested braces build an object with one key, so a refusal goes out as
// {"message":"Unauthorized"}.
Response message(int status, const char *text)
{
    return {status, Json{{"message", text}}};
}

std::string lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}  // namespace

// One client connection. Each request must end in exactly one send(): without it m_busy stays set
// and the connection stops answering, and a second one would answer a request that is already
// finished.
class ControllerConnection : public QObject {
public:
    ControllerConnection(QTcpSocket *socket, ControllerServer &server)
        : QObject(&server), m_socket(socket), m_server(server)
    {
        // A pending socket starts as a child of the QTcpServer. Taking it over ties its life to
        // this object, so m_socket stays valid when the listening server is destroyed before the
        // connections are.
        m_socket->setParent(this);
        connect(m_socket, &QTcpSocket::readyRead, this, [this] {
            m_buffer += m_socket->readAll();
            processNext();
        });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { m_server.onConnectionClosed(this); });
    }

    // The socket is a child and is deleted after this class's members are gone. Cutting its
    // signals first keeps a late disconnected from running a handler on a half-destroyed object.
    ~ControllerConnection() override { m_socket->disconnect(this); }

    void abort()
    {
        // Signals are cut before the abort so that disconnected does not reach onConnectionClosed
        // while stopListening is closing connections.
        m_socket->disconnect(this);
        m_socket->abort();
    }

private:
    void processNext();
    void handle(const Request &request);
    void handleDelay(const std::string &name, const Request &request);
    Response patchConfigs(const Request &request);
    Response selectProxy(const std::string &group, const Request &request);
    void send(const Response &response);
    void sendAndClose(int status);
    void writeJournal(int status);

    QTcpSocket *m_socket;
    ControllerServer &m_server;
    QByteArray m_buffer;
    // True from the moment a request is cut out of the buffer until send() answers it; bytes that
    // arrive meanwhile only gather in m_buffer.
    bool m_busy = false;
    bool m_keepAlive = true;
    // The request being answered, for the journal.
    std::optional<Request> m_current;
};

// Runs on new data and again after an answer. It returns without doing anything while a request is
// in progress or the next one is incomplete, and the bytes stay in the buffer for the next call.
void ControllerConnection::processNext()
{
    if (m_busy)
        return;
    const qsizetype headLength = HttpHead::headLength(m_buffer);
    // A negative length means the head has not ended yet. That is normal for a request arriving in
    // pieces, until the buffer outgrows the head limit.
    if (headLength < 0) {
        if (m_buffer.size() > HttpHead::kMaxHeadSize)
            sendAndClose(431);
        return;
    }
    auto head = HttpHead::parse(QByteArrayView(m_buffer).first(headLength));
    if (!head) {
        sendAndClose(400);
        return;
    }
    // The body is measured by Content-Length alone, so a body framed in another way could not be
    // told apart from the next request.
    if (!head->header("Transfer-Encoding").isNull()) {
        sendAndClose(501);
        return;
    }
    qsizetype bodyLength = 0;
    if (const QByteArray length = head->header("Content-Length"); !length.isNull()) {
        bool ok = false;
        bodyLength = length.toLongLong(&ok);
        if (!ok || bodyLength < 0) {
            sendAndClose(400);
            return;
        }
        if (bodyLength > kMaxBody) {
            sendAndClose(413);
            return;
        }
    }
    // With a head of 120 bytes and a Content-Length of 30, nothing happens until 150 bytes are
    // buffered; any beyond those belong to the next request.
    if (m_buffer.size() < headLength + bodyLength)
        return;

    Request request;
    request.method = head->method;
    const qsizetype question = head->target.indexOf('?');
    request.path = question < 0 ? head->target : head->target.first(question);
    request.query = question < 0 ? QByteArray() : head->target.sliced(question + 1);
    request.authorization = head->header("Authorization");
    request.body = m_buffer.sliced(headLength, bodyLength);
    // The request leaves the buffer before it is handled, because send() calls processNext again
    // and must find the following request at the front.
    m_buffer.remove(0, headLength + bodyLength);
    m_keepAlive = head->keepAlive();
    // Set before handle(), which often answers at once: send() clears the flag, and setting it
    // afterwards would leave the connection busy for good.
    m_busy = true;
    m_current = request;
    handle(request);
}

// Must run while m_current still holds the request. Requests rejected in processNext never set it,
// so they leave no line. A journal that cannot be opened costs a warning, not the answer.
void ControllerConnection::writeJournal(int status)
{
    const std::string &path = m_server.m_state.journalPath;
    if (path.empty() || !m_current)
        return;
    Json line = Json::object();
    line["method"] = m_current->method.toStdString();
    line["path"] = QByteArray::fromPercentEncoding(m_current->path).toStdString();
    // Parsing with exceptions off gives a discarded value for text that is not JSON; the journal
    // then shows null, the same as for an empty body.
    line["body"] =
        m_current->body.isEmpty() ? Json(nullptr) : Json::parse(m_current->body.toStdString(), nullptr, false);
    if (line["body"].is_discarded())
        line["body"] = nullptr;
    line["status"] = status;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        LogSink::warning("journal " + path + " cannot be written: " + file.errorString().toStdString());
        return;
    }
    // Indent -1 keeps the object on one line, and the replace handler substitutes invalid UTF-8
    // where dump would otherwise throw.
    file.write(QByteArray::fromStdString(line.dump(-1, ' ', false, Json::error_handler_t::replace)) + '\n');
}

// Finishes the current request: frees the connection for the next one, journals the status, then
// writes the answer if the client is still connected. The journal line comes first, so it is
// written even when the client has left.
void ControllerConnection::send(const Response &response)
{
    m_busy = false;
    writeJournal(response.status);
    m_current.reset();
    // A delay test may end after its client has gone.
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray body =
        response.body.is_null()
            ? QByteArray()
            : QByteArray::fromStdString(response.body.dump(-1, ' ', false, Json::error_handler_t::replace));
    m_socket->write(
        httpResponse(response.status, body.isEmpty() ? QByteArrayView() : "application/json", body, !m_keepAlive));
    if (!m_keepAlive) {
        // disconnectFromHost closes only after the pending bytes are written, so the answer still
        // goes out.
        m_socket->disconnectFromHost();
        return;
    }
    // Requests the client sent ahead are already in the buffer and may raise no further readyRead,
    // so they have to be picked up here.
    processNext();
}

// For input whose end cannot be trusted to mark the next request: the rest of the buffer is
// dropped and the connection closes after the status.
void ControllerConnection::sendAndClose(int status)
{
    m_keepAlive = false;
    m_buffer.clear();
    send({status, Json()});
}

void ControllerConnection::handle(const Request &request)
{
    const ControllerState &state = m_server.m_state;
    if (!state.secret.empty()) {
        const QByteArray expected = QByteArray::fromStdString(state.secret);
        const QByteArray &given = request.authorization;
        // "Bearer " is 7 characters, so sliced(7) is the bare token. The prefix test comes first,
        // which also guarantees that the slice is within range.
        if (!given.startsWith("Bearer ") || !crypto::constantTimeEquals(given.sliced(7), expected)) {
            send(message(401, "Unauthorized"));
            return;
        }
    }

    // Segments are split before decoding, so an encoded "/" stays inside a name.
    std::vector<std::string> segments;
    // Empty parts are skipped, so "/version/" and "//version" both give the single segment
    // "version".
    for (const QByteArray &part : request.path.split('/'))
        if (!part.isEmpty())
            segments.push_back(QByteArray::fromPercentEncoding(part).toStdString());
    const QByteArray &method = request.method;
    // Sends the 405 itself when the method does not match, so a caller must do nothing more after
    // false.
    const auto allowed = [&](const char *expected) {
        if (method == expected)
            return true;
        send(message(405, "Method not allowed"));
        return false;
    };

    if (segments.size() == 1 && segments[0] == "version") {
        if (allowed("GET"))
            send({200, Json{{"meta", true}, {"version", state.version}}});
    } else if (segments.size() == 1 && segments[0] == "proxies") {
        if (allowed("GET"))
            send({200, state.model.toJson()});
    } else if (segments.size() == 2 && segments[0] == "proxies") {
        if (allowed("PUT"))
            send(selectProxy(segments[1], request));
    } else if (segments.size() == 3 && segments[0] == "proxies" && segments[2] == "delay") {
        if (allowed("GET"))
            handleDelay(segments[1], request);
    } else if (segments.size() == 1 && segments[0] == "configs") {
        if (allowed("PATCH"))
            send(patchConfigs(request));
    } else if (segments.size() == 1 && segments[0] == "connections") {
        if (allowed("DELETE")) {
            // An unset callback counts as zero closed connections, and the answer is 204 either
            // way.
            const int closed = m_server.m_state.closeConnections ? m_server.m_state.closeConnections() : 0;
            LogSink::info("closed " + std::to_string(closed) + " connections");
            send({204, Json()});
        }
    } else {
        send(message(404, "Resource not found"));
    }
}

Response ControllerConnection::selectProxy(const std::string &group, const Request &request)
{
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object() || !body.contains("name") || !body["name"].is_string())
        return message(400, "Body invalid");
    const std::string member = body["name"].get<std::string>();
    // Checked after the body, so a malformed request gets its own message. The refusal uses the
    // same status and text as a member that is not in the group.
    if (!m_server.m_state.refusedSelectGroup.empty() && group == m_server.m_state.refusedSelectGroup) {
        LogSink::info("selection in group " + group + " refused as asked");
        return message(400, "Selector update error: proxy not exist");
    }
    switch (m_server.m_state.model.select(group, member)) {
    case ProxyModel::Selection::UnknownGroup:
        return message(404, "Resource not found");
    case ProxyModel::Selection::NotSelector:
        return message(400, "Must be a Selector");
    case ProxyModel::Selection::NotMember:
        return message(400, "Selector update error: proxy not exist");
    case ProxyModel::Selection::Done:
        break;
    }
    LogSink::info("group " + group + " now uses " + member);
    return {204, Json()};
}

Response ControllerConnection::patchConfigs(const Request &request)
{
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object())
        return message(400, "Body invalid");
    ControllerState &state = m_server.m_state;
    // The refusal comes before validation and covers the whole patch: a mode or dns entry sent
    // along with "tun" is not applied either.
    if (state.refusedTunPatchStatus && body.contains("tun")) {
        LogSink::info("tun patch refused with " + std::to_string(state.refusedTunPatchStatus) + " as asked");
        // A 204 answer carries no body.
        if (state.refusedTunPatchStatus == 204)
            return {204, Json()};
        return message(state.refusedTunPatchStatus, "tun patch refused");
    }
    // Checked whole before anything changes.
    const auto stringOrAbsent = [](const Json &object, const char *key) {
        return !object.contains(key) || object[key].is_string();
    };
    // An explicit null counts as present with the wrong type and is refused. The contains test
    // must come first, since a const lookup of a missing key is not allowed.
    const auto boolOrAbsent = [](const Json &object, const char *key) {
        return !object.contains(key) || object[key].is_boolean();
    };
    std::string mode;
    if (body.contains("mode")) {
        // The mode is lowered as it is tested, so "Rule" is stored as "rule". An empty string is
        // refused, which leaves an empty local mode to mean that the patch had none.
        if (!body["mode"].is_string() || !CoreConfig::isMode(mode = lower(body["mode"].get<std::string>())))
            return message(400, "Body invalid");
    }
    if (body.contains("tun")) {
        const Json &tun = body["tun"];
        if (!tun.is_object() || !boolOrAbsent(tun, "enable") || !stringOrAbsent(tun, "stack")
            || !stringOrAbsent(tun, "device") || !stringOrAbsent(tun, "interface-name")
            || !boolOrAbsent(tun, "auto-detect-interface"))
            return message(400, "Body invalid");
    }
    if (body.contains("dns")) {
        const Json &dns = body["dns"];
        if (!dns.is_object() || !boolOrAbsent(dns, "enable") || !stringOrAbsent(dns, "listen")
            || !stringOrAbsent(dns, "enhanced-mode"))
            return message(400, "Body invalid");
    }

    if (!mode.empty() && mode != state.mode) {
        state.mode = mode;
        LogSink::info("mode set to " + mode);
    }
    if (body.contains("tun")) {
        const Json &tun = body["tun"];
        state.tun.present = true;
        // A key the patch omits keeps its current value. value() throws on a wrong type, which the
        // checks above have already ruled out.
        state.tun.enable = tun.value("enable", state.tun.enable);
        state.tun.stack = tun.value("stack", state.tun.stack);
        state.tun.device = tun.value("device", state.tun.device);
        // The line names the interface settings of this patch, not those kept from earlier ones.
        TunSettings received = state.tun;
        received.interfaceName.reset();
        received.autoDetectInterface.reset();
        if (tun.contains("interface-name"))
            state.tun.interfaceName = received.interfaceName = tun["interface-name"].get<std::string>();
        if (tun.contains("auto-detect-interface"))
            state.tun.autoDetectInterface = received.autoDetectInterface = tun["auto-detect-interface"].get<bool>();
        if (state.tun.enable)
            LogSink::info(received.enabledLine());
        else
            LogSink::info("[TUN] disabled");
    }
    if (body.contains("dns")) {
        const Json &dns = body["dns"];
        state.dns.present = true;
        state.dns.enable = dns.value("enable", state.dns.enable);
        state.dns.listen = dns.value("listen", state.dns.listen);
        state.dns.enhancedMode = dns.value("enhanced-mode", state.dns.enhancedMode);
        LogSink::info("DNS settings recorded: enable=" + std::string(state.dns.enable ? "true" : "false")
                      + " enhanced-mode=" + state.dns.enhancedMode + " (no DNS listener is started)");
    }
    return {204, Json()};
}

// Answers at once for bad input or an unreachable target; otherwise the answer waits for the
// probe's callback, and the connection stays busy until then.
void ControllerConnection::handleDelay(const std::string &name, const Request &request)
{
    const QUrlQuery query(QString::fromLatin1(request.query));
    bool ok = false;
    const int timeout = query.queryItemValue(QStringLiteral("timeout"), QUrl::FullyDecoded).toInt(&ok);
    const QUrl testUrl(query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded), QUrl::StrictMode);
    if (!ok || timeout <= 0 || !testUrl.isValid() || testUrl.host().isEmpty()) {
        send(message(400, "Body invalid"));
        return;
    }
    // Used when the url names no port: https dials 443 and other schemes 80, while an explicit
    // 8443 is kept.
    const int defaultPort = testUrl.scheme() == QLatin1String("https") ? 443 : 80;
    const auto target =
        m_server.m_state.model.dialTarget(name, testUrl.host().toStdString(), testUrl.port(defaultPort));
    if (target.kind == ProxyModel::DialTarget::Kind::Unknown) {
        send(message(404, "Resource not found"));
        return;
    }
    if (target.kind == ProxyModel::DialTarget::Kind::Unreachable) {
        send(message(503, "An error occurred in the delay test"));
        return;
    }
    // The probe belongs to this connection: when the client goes away first, so does the probe.
    new DelayProbe(
        target.host, target.port, timeout,
        [this](DelayProbe::Outcome outcome, int milliseconds, const QString &) {
            switch (outcome) {
            case DelayProbe::Outcome::Connected:
                send({200, Json{{"delay", milliseconds}}});
                break;
            case DelayProbe::Outcome::TimedOut:
                send(message(504, "Timeout"));
                break;
            case DelayProbe::Outcome::Failed:
                send(message(503, "An error occurred in the delay test"));
                break;
            }
        },
        this);
}

ControllerServer::ControllerServer(ControllerState &state, QObject *parent) : QObject(parent), m_state(state)
{
    // Listening ignores any application-wide Qt proxy, which a QTcpServer would otherwise follow.
    m_server.setProxy(QNetworkProxy::NoProxy);
    connect(&m_server, &QTcpServer::newConnection, this, &ControllerServer::onNewConnection);
}

ControllerServer::~ControllerServer()
{
    // Must happen here, while m_connections still exists; the connection objects are deleted
    // later, as children, by the QObject base.
    stopListening();
}

bool ControllerServer::listen(const Endpoint &endpoint)
{
    return m_server.listen(endpoint.address, endpoint.port);
}

void ControllerServer::stopListening()
{
    m_server.close();
    const std::vector<ControllerConnection *> open(m_connections.begin(), m_connections.end());
    for (ControllerConnection *connection : open)
        connection->abort();
}

void ControllerServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection())
        m_connections.insert(new ControllerConnection(socket, *this));
}

void ControllerServer::onConnectionClosed(ControllerConnection *connection)
{
    // Called from inside the socket's own disconnected signal, so deletion waits for the event
    // loop; deleting now would destroy the socket while it is still emitting.
    if (m_connections.erase(connection))
        connection->deleteLater();
}

}  // namespace tamsel::standin
