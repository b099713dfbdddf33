/*
 * Checks a local HTTP test server, both through Qt's network client and through a bare socket that
 * sees the raw bytes. The fixture pairs one server with one QNetworkAccessManager; get() sends a
 * request, and finish() awaits the reply and copies what the client saw into an Outcome. Tests
 * compare that with what the server recorded: the requests, their connection and their place on
 * it. Replies arrive only while the event loop runs, so tests wait through the testutil helpers.
 */
#include "support/HttpFixtureServer.h"

#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>

#include <QCoro/QCoroNetworkReply>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using testutil::HttpFixtureServer;
using testutil::HttpHeaders;
using Reply = HttpFixtureServer::Reply;
using Request = HttpFixtureServer::Request;

namespace {

// Frees a reply through the event loop. finish() may be resumed from within a signal of the reply,
// where a direct delete would destroy the object still emitting.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// What the client saw of one exchange.
struct Outcome {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray reason;
    QByteArray body;
    QByteArray contentType;
    QByteArray contentLength;
};

// Takes ownership of the reply; the values are copied out before the reply goes.
QCoro::Task<Outcome> finish(QNetworkReply *raw)
{
    std::unique_ptr<QNetworkReply, DeleteLater> reply(raw);
    co_await reply.get();
    Outcome out;
    out.error = reply->error();
    // With no status line the attribute is an invalid variant and toInt() gives 0, which the
    // broken-delivery rows rely on.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    // An aborted reply is closed, and reading from a closed device gives nothing but a warning, so
    // its body counts as empty.
    out.body = reply->isOpen() ? reply->readAll() : QByteArray();
    out.contentType = reply->rawHeader("Content-Type");
    out.contentLength = reply->rawHeader("Content-Length");
    co_return out;
}

// A plain socket for checking the wire format itself.
class RawClient {
public:
    explicit RawClient(quint16 port)
    {
        // Connected before connectToHost so that no early bytes are missed. The lambda holds this,
        // so the object has to stay where it is.
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        testutil::waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }

    // Sending byte by byte flushes each byte and runs the event loop, so the server can meet a
    // break at any point of the request: inside a header name, between CR and LF, or in a chunk
    // size.
    void send(const QByteArray &bytes, bool byteByByte = false)
    {
        if (!byteByByte) {
            socket.write(bytes);
            return;
        }
        for (char c : bytes) {
            socket.write(&c, 1);
            socket.flush();
            testutil::processEvents();
        }
    }

    bool waitForBytes(qsizetype count)
    {
        return testutil::waitUntil([&] { return received.size() >= count; });
    }

    QTcpSocket socket;
    QByteArray received;
};

class HttpFixtureServerTest : public ::testing::Test {
protected:
    // A proxy set on the machine could otherwise take requests meant for the local server.
    HttpFixtureServerTest() { nam.setProxy(QNetworkProxy::NoProxy); }

    // The transfer time-out ends a request the server leaves hanging; without one, a stalled reply
    // would keep runSync waiting. The test of broken deliveries passes a shorter one.
    QNetworkRequest request(const QByteArray &pathAndQuery, int transferTimeoutMs = 10000) const
    {
        QNetworkRequest r(server.url(pathAndQuery));
        r.setTransferTimeout(transferTimeoutMs);
        return r;
    }

    Outcome get(const QByteArray &pathAndQuery) { return testutil::runSync(finish(nam.get(request(pathAndQuery)))); }

    HttpFixtureServer server;
    QNetworkAccessManager nam;
};

}  // namespace

TEST_F(HttpFixtureServerTest, PostIsRecordedAsSentAndTheCannedReplyArrives)
{
    const QByteArray answer = R"({"data":{"token":"abc"}})";
    server.route("POST", "/api/v1/passport/auth/login", Reply::json(answer));
    QNetworkRequest req = request("/api/v1/passport/auth/login?lang=en&x=1");
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    req.setRawHeader("X-First", "one");
    req.setRawHeader("x-second", "two");
    // Holds +, / and =, which form decoding could change, so the comparison below shows that the
    // bytes were stored untouched.
    const QByteArray body = R"({"email":"a@b.c","password":"p+w/="})";

    const Outcome out = testutil::runSync(finish(nam.post(req, body)));

    EXPECT_EQ(out.error, QNetworkReply::NoError);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.body, answer);
    EXPECT_EQ(out.contentType, "application/json");
    EXPECT_EQ(out.contentLength, QByteArray::number(answer.size()));

    ASSERT_EQ(server.requestCount(), 1);
    const Request r = server.lastRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/v1/passport/auth/login?lang=en&x=1");
    EXPECT_EQ(r.path, "/api/v1/passport/auth/login");
    EXPECT_EQ(r.query, "lang=en&x=1");
    EXPECT_EQ(r.body, body);
    EXPECT_FALSE(r.chunked);
    EXPECT_EQ(r.header("content-type"), "application/json");
    // Lookup ignores case: sent as X-First, asked for as X-FIRST.
    EXPECT_EQ(r.header("X-FIRST"), "one");
    EXPECT_EQ(r.header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
    // Null, not merely empty, tells a missing header from one sent without a value.
    EXPECT_TRUE(r.header("X-Missing").isNull());
    // Names as the client wrote them, in its order.
    auto indexOf = [&](const QByteArray &name) {
        for (qsizetype i = 0; i < r.headers.size(); ++i) {
            if (r.headers[i].first == name)
                return i;
        }
        // -1 for a missing name, so the ASSERT_GE stops the test before a missing X-First is
        // compared.
        return qsizetype(-1);
    };
    ASSERT_GE(indexOf("X-First"), 0);
    EXPECT_GT(indexOf("x-second"), indexOf("X-First"));
}

TEST_F(HttpFixtureServerTest, RequestTargetIsKeptByteForByte)
{
    struct Case {
        QByteArray target;
        QByteArray path;
        QString decodedPath;
        QByteArray query;
    };
    // Only decodedPath is decoded: %2F becomes a slash and %3D an equals sign there, while path
    // and query keep the escapes. A plus stays a plus in the path, as it means a space only in
    // form data; the last row shows it beside a real %20.
    const Case cases[] = {
        {"/api/v1/client/subscribe?token=YWJj+ZGVm/Zw==", "/api/v1/client/subscribe", "/api/v1/client/subscribe",
         "token=YWJj+ZGVm/Zw=="},
        {"/s/aGVsbG8/d29ybGQ+Pz8=/bm9kZQ==", "/s/aGVsbG8/d29ybGQ+Pz8=/bm9kZQ==", "/s/aGVsbG8/d29ybGQ+Pz8=/bm9kZQ==",
         ""},
        {"/b64/SGk%2FdGhlcmU%3D?a=%2B", "/b64/SGk%2FdGhlcmU%3D", "/b64/SGk/dGhlcmU=", "a=%2B"},
        {"/n/%E4%BD%A0+%20x", "/n/%E4%BD%A0+%20x", QString::fromUtf8("/n/\xE4\xBD\xA0+ x"), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        server.clearRequests();
        // Routed by the raw path: a route that did not match would answer 404.
        server.route("GET", c.path, Reply::text("ok"));

        const Outcome out = get(c.target);

        EXPECT_EQ(out.status, 200);
        ASSERT_EQ(server.requestCount(), 1);
        const Request r = server.lastRequest();
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.decodedPath, c.decodedPath);
        EXPECT_EQ(r.query, c.query);
    }
}

TEST(HttpFixtureServerWire, ParsesRequestsWholeAndInPieces)
{
    struct Case {
        const char *name;
        QByteArray wire;
        QByteArray method;
        QByteArray target;
        HttpHeaders headers;
        QByteArray body;
        bool chunked;
    };
    // The 12 of the first row covers hello, CRLF and world (5 + 2 + 5), so a line break inside a
    // body must not end it. The chunks are 4, 5 and E (14) bytes long; the last holds CRLFs too,
    // and neither the extension nor the trailer may show up in body or headers. The third row
    // keeps repeated names apart and strips the spaces around a value.
    const Case cases[] = {
        {"content-length body",
         "PUT /a HTTP/1.1\r\nHost: h\r\nContent-Length: 12\r\n\r\nhello\r\nworld",
         "PUT",
         "/a",
         {{"Host", "h"}, {"Content-Length", "12"}},
         "hello\r\nworld",
         false},
        {"chunked body with extension and trailer",
         "POST /up HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
         "4;ext=1\r\nWiki\r\n5\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\nX-Trailer: t\r\n\r\n",
         "POST",
         "/up",
         {{"Host", "h"}, {"Transfer-Encoding", "chunked"}},
         "Wikipedia in\r\n\r\nchunks.",
         true},
        {"header names, order, repeats and spacing",
         "GET /h?q HTTP/1.1\r\nhOsT: h\r\nX-Dup: 1\r\nx-dup:   2  \r\n\r\n",
         "GET",
         "/h?q",
         {{"hOsT", "h"}, {"X-Dup", "1"}, {"x-dup", "2"}},
         "",
         false},
    };
    for (const Case &c : cases) {
        for (bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byteByByte ? ", byte by byte" : ", whole"));
            HttpFixtureServer server;
            RawClient client(server.port());

            // The request after it shows that exactly its bytes were taken.
            client.send(c.wire + "GET /next HTTP/1.1\r\nHost: h\r\n\r\n", byteByByte);

            ASSERT_TRUE(server.waitForRequests(2));
            // No route is set, so both requests end in the 404 given by default; two of them show
            // that the server found the second request right after the first body.
            ASSERT_TRUE(testutil::waitUntil([&] { return client.received.count("HTTP/1.1 404 Not Found\r\n") == 2; }))
                << client.received.toStdString();
            ASSERT_EQ(server.requestCount(), 2);
            EXPECT_EQ(server.requests()[1].target, "/next");
            const Request r = server.requests()[0];
            EXPECT_EQ(r.method, c.method);
            EXPECT_EQ(r.target, c.target);
            EXPECT_EQ(r.version, "HTTP/1.1");
            EXPECT_EQ(r.headers, c.headers);
            EXPECT_EQ(r.body, c.body);
            EXPECT_EQ(r.chunked, c.chunked);
        }
    }
}

TEST(HttpFixtureServerWire, PipelinedRequestsAreAnsweredInOrderAndHeadGetsNoBody)
{
    HttpFixtureServer server;
    // The first answer is late: those behind it must still come after it.
    server.route("GET", "/slow", Reply::text("late").withDelay(100ms));
    server.route("GET", "/x", Reply::text("hello"));
    RawClient client(server.port());
    // The common start of each answer, up to the number in Content-Length; the whole stream is
    // compared byte for byte.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: ";

    client.send("GET /slow HTTP/1.1\r\nHost: h\r\n\r\n");
    // Makes sure the slow request is already pending when the other three arrive in one write.
    ASSERT_TRUE(server.waitForRequests(1));
    client.send("HEAD /x HTTP/1.1\r\nHost: h\r\n\r\n"
                "GET /x HTTP/1.1\r\nHost: h\r\n\r\n"
                "GET /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");

    // The second answer is for HEAD: it states length 5 but no body follows, so the next status
    // line comes straight after the blank line. Only the last one carries Connection: close, as
    // its request asked.
    const QByteArray expected = head + "4\r\n\r\nlate" + head + "5\r\n\r\n" + head + "5\r\n\r\nhello" + head
                                + "5\r\nConnection: close\r\n\r\nhello";
    // The server closes after the last answer, so the disconnect marks the point where received is
    // complete.
    ASSERT_TRUE(testutil::waitUntil([&] { return client.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(client.received, expected);
    ASSERT_EQ(server.requestCount(), 4);
    // Connections are numbered from 1, requests on a connection from 0.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(server.requests()[i].connection, 1);
        EXPECT_EQ(server.requests()[i].indexOnConnection, i);
    }
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(HttpFixtureServerTest, ErrorStatusesReachTheClientAsResponses)
{
    const QByteArray maintenance = "<html><body><h1>Down for maintenance</h1></body></html>";
    server.route("GET", "/maintenance", Reply::html(maintenance, 503));
    server.route("GET", "/edge", Reply::errorPage(502));
    server.route("GET", "/limited", Reply::text("slow down", 429).withReason("Slow Down"));
    struct Case {
        QByteArray path;
        int status;
        QByteArray reason;
        QNetworkReply::NetworkError error;
        QByteArray contentType;
        QByteArray bodyPart;
    };
    // Qt has no error code of its own for 502 and 429, so they come as the general server and
    // client errors; the status must still be readable. /nowhere has no route and takes the
    // default 404.
    const Case cases[] = {
        {"/nowhere", 404, "Not Found", QNetworkReply::ContentNotFoundError, "text/plain; charset=utf-8", "Not Found\n"},
        {"/maintenance", 503, "Service Unavailable", QNetworkReply::ServiceUnavailableError, "text/html; charset=utf-8",
         maintenance},
        {"/edge", 502, "Bad Gateway", QNetworkReply::UnknownServerError, "text/html; charset=utf-8",
         "<h1>502 Bad Gateway</h1>"},
        {"/limited", 429, "Slow Down", QNetworkReply::UnknownContentError, "text/plain; charset=utf-8", "slow down"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Outcome out = get(c.path);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.reason, c.reason);
        EXPECT_EQ(out.error, c.error);
        EXPECT_EQ(out.contentType, c.contentType);
        EXPECT_TRUE(out.body.contains(c.bodyPart)) << out.body.toStdString();
        EXPECT_EQ(out.contentLength, QByteArray::number(out.body.size()));
    }
    // Error answers keep the connection open like any other.
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(HttpFixtureServerTest, RoutesWinOverTheFallbackWhichWinsOverTheDefault)
{
    server.route("GET", "/a", Reply::text("route"));
    // An empty method matches any method, as the DELETE below shows.
    server.route("", "/any", Reply::text("any method"));
    server.route("GET", "/old", Reply::redirect("/a"));
    server.route("POST", "/echo", [](const Request &r) { return Reply::text("echo " + r.body, 201); });

    EXPECT_EQ(get("/a").body, "route");
    // The GET route serves HEAD as well: the stated length is that of the word route, 5, with an
    // empty body.
    const Outcome head = testutil::runSync(finish(nam.head(request("/a"))));
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.contentLength, "5");
    EXPECT_TRUE(head.body.isEmpty());
    EXPECT_EQ(testutil::runSync(finish(nam.deleteResource(request("/any")))).body, "any method");
    const Outcome echoed = testutil::runSync(finish(nam.post(request("/echo"), QByteArray("hi"))));
    EXPECT_EQ(echoed.status, 201);
    EXPECT_EQ(echoed.body, "echo hi");

    server.clearRequests();
    // The client follows the redirect by itself, so one get() leads to requests for /old and then
    // /a.
    const Outcome redirected = get("/old");
    EXPECT_EQ(redirected.body, "route");
    // Under load Qt may resend a request on a fresh connection, so look at the order only.
    ASSERT_GE(server.requestCount(), 2);
    EXPECT_EQ(server.requests().front().path, "/old");
    EXPECT_EQ(server.requests().back().path, "/a");

    server.setFallback([](const Request &r) { return Reply::text("fallback " + r.method + ' ' + r.path); });
    EXPECT_EQ(get("/a").body, "route");
    EXPECT_EQ(get("/zzz").body, "fallback GET /zzz");

    // The default reply is reached only with no route and no fallback, so the fallback has to go
    // first.
    server.setFallback(nullptr);
    server.setDefaultReply(Reply::json(R"({"message":"gone"})", 410));
    const Outcome fallen = get("/zzz");
    EXPECT_EQ(fallen.status, 410);
    EXPECT_EQ(fallen.body, R"({"message":"gone"})");
    // One answered by the fallback and one by the default reply: unrouted requests are recorded
    // too.
    EXPECT_EQ(server.requestsTo("/zzz").size(), 2);
}

TEST_F(HttpFixtureServerTest, DelayedAnswerArrivesLateWithoutHoldingUpOthers)
{
    constexpr auto delay = 1500ms;
    server.route("GET", "/slow", Reply::json("{}").withDelay(delay));
    server.route("GET", "/fast", Reply::text("fast"));
    QElapsedTimer clock;
    // Started before the request is sent, so the elapsed time cannot come out shorter than the
    // delay.
    clock.start();
    std::unique_ptr<QNetworkReply, DeleteLater> slow(nam.get(request("/slow")));
    // The slow request must be with the server first, or the fast answer would not show that it
    // overtook anything.
    ASSERT_TRUE(server.waitForRequests(1));

    // A second connection gets its answer while the first one waits.
    QNetworkAccessManager other;
    other.setProxy(QNetworkProxy::NoProxy);
    const Outcome fast = testutil::runSync(finish(other.get(request("/fast"))));
    EXPECT_EQ(fast.body, "fast");
    EXPECT_FALSE(slow->isFinished());

    // release() hands the reply to finish(), which takes ownership; keeping it here too would
    // leave a dangling pointer at the end of the test.
    const Outcome late = testutil::runSync(finish(slow.release()));
    EXPECT_EQ(late.error, QNetworkReply::NoError);
    EXPECT_EQ(late.body, "{}");
    EXPECT_GE(clock.elapsed(), delay.count());
}

TEST_F(HttpFixtureServerTest, BrokenDeliveriesReachTheClientAsErrors)
{
    struct Case {
        const char *name;
        Reply reply;
        QNetworkReply::NetworkError error;
        int status;  // 0: the client never saw a status line
    };
    // The rows differ in how far the answer got: with 4 of 10 body bytes sent the client already
    // has status 200, otherwise it has 0. A connection that closes gives RemoteHostClosedError,
    // while one that stays open is ended by the 300 ms time-out.
    const Case cases[] = {
        {"dropped", Reply::dropped(), QNetworkReply::RemoteHostClosedError, 0},
        {"dropped after a delay", Reply::dropped().withDelay(50ms), QNetworkReply::RemoteHostClosedError, 0},
        // Qt reports its transfer time-out as a cancel.
        {"never answers", Reply::silent(), QNetworkReply::OperationCanceledError, 0},
        {"body stalls", Reply::text("0123456789").stallingBody(4), QNetworkReply::OperationCanceledError, 200},
        {"body cut short", Reply::text("0123456789").cutAfter(4), QNetworkReply::RemoteHostClosedError, 200},
    };
    server.route("GET", "/ok", Reply::text("fine"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.route("GET", "/broken", c.reply);

        const Outcome out = testutil::runSync(finish(nam.get(request("/broken", 300))));

        EXPECT_EQ(out.error, c.error);
        EXPECT_EQ(out.status, c.status);
        // At least one, since the client may send a request again after a dropped connection.
        EXPECT_GE(server.requestCount(), 1);
        // The server itself carries on.
        EXPECT_EQ(get("/ok").body, "fine");
    }
}

TEST_F(HttpFixtureServerTest, ConnectsAreRefusedAfterCloseAndServedAgainAfterReopen)
{
    server.route("GET", "/ping", Reply::text("pong"));
    ASSERT_EQ(get("/ping").body, "pong");
    const quint16 port = server.port();

    server.close();
    EXPECT_FALSE(server.isListening());
    // The first get() can leave a kept-alive connection; until it is gone the client could reuse
    // it and not meet the refusal.
    ASSERT_TRUE(testutil::waitUntil([&] { return server.openConnectionCount() == 0; }));
    const Outcome refused = get("/ping");
    EXPECT_EQ(refused.error, QNetworkReply::ConnectionRefusedError);
    // Closing keeps the records, and the refused attempt adds neither a request nor a connection.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.connectionCount(), 1);

    ASSERT_TRUE(server.reopen());
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(get("/ping").body, "pong");
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(HttpFixtureServerTest, ReplyQueueAnswersInTurnThenRepeatsItsLast)
{
    server.routeQueue("GET", "/retry",
                      {Reply::errorPage(502), Reply::text("busy", 503), Reply::json(R"({"ok":true})")});
    std::vector<int> statuses;
    for (int i = 0; i < 4; ++i)
        statuses.push_back(get("/retry").status);
    // Three replies for four requests: the last one, 200, is given again.
    EXPECT_EQ(statuses, (std::vector<int>{502, 503, 200, 200}));

    // Routing again starts a fresh queue.
    server.routeQueue("GET", "/retry", {Reply::text("again", 500), Reply::text("done")});
    // 500 here, not the 200 the old queue was repeating.
    EXPECT_EQ(get("/retry").status, 500);
    EXPECT_EQ(get("/retry").body, "done");
}

TEST_F(HttpFixtureServerTest, KeepAliveCarriesSeveralRequestsUntilEitherSideCloses)
{
    server.route("GET", "/bye", Reply::text("bye").closingConnection());
    auto getClosing = [&](const QByteArray &path) {
        QNetworkRequest req = request(path);
        req.setRawHeader("Connection", "close");
        return testutil::runSync(finish(nam.get(req)));
    };

    get("/one");
    get("/two");
    getClosing("/three");  // the client asks to close
    get("/four");
    get("/bye");  // the server closes
    get("/five");

    struct Seen {
        QByteArray path;
        int connection;
        int index;
        bool operator==(const Seen &) const = default;
    };
    std::vector<Seen> seen;
    for (const Request &r : server.requests())
        seen.push_back({r.path, r.connection, r.indexOnConnection});
    // /three asks to close, so /four opens connection 2 at index 0; the answer to /bye closes that
    // one, so /five opens connection 3.
    const std::vector<Seen> expected = {{"/one", 1, 0},  {"/two", 1, 1}, {"/three", 1, 2},
                                        {"/four", 2, 0}, {"/bye", 2, 1}, {"/five", 3, 0}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(server.connectionCount(), 3);
}

TEST(HttpFixtureServerLifetime, DestroyingTheServerWithOpenConnectionsIsClean)
{
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    auto server = std::make_unique<HttpFixtureServer>();
    server->route("GET", "/silent", Reply::silent());
    server->route("GET", "/slow", Reply::text("late").withDelay(10s));
    server->route("GET", "/stall", Reply::text("0123456789").stallingBody(2));
    std::vector<std::unique_ptr<QNetworkReply, DeleteLater>> replies;
    // No transfer time-out is set on these, so their finishing below depends on the end of the
    // server closing their connections.
    for (const char *path : {"/silent", "/slow", "/stall"})
        replies.emplace_back(nam.get(QNetworkRequest(server->url(path))));
    RawClient halfway(server->port());
    // Only 3 of the 10 announced body bytes: the half-read request adds to the connections but not
    // to the requests. Hence 3 requests and 4 connections below.
    halfway.send("POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
    ASSERT_TRUE(server->waitForRequests(3));
    ASSERT_TRUE(testutil::waitUntil([&] { return server->openConnectionCount() == 4; }));

    // Goes while four kinds of work are open: no answer, a delayed one, a stalled body and an
    // unfinished request.
    server.reset();

    ASSERT_TRUE(testutil::waitUntil(
        [&] { return std::all_of(replies.begin(), replies.end(), [](const auto &r) { return r->isFinished(); }); }));
    for (const auto &reply : replies)
        EXPECT_NE(reply->error(), QNetworkReply::NoError);
    EXPECT_TRUE(testutil::waitUntil([&] { return halfway.socket.state() == QAbstractSocket::UnconnectedState; }));
}
