/*
 * Checks a single HTTP exchange of HttpClient: what counts as an answer, how failures are sorted
 * into kinds, and which bytes and headers go out. ClientFixture makes a client from settings and a
 * route, startTask begins the exchange, and the result is either a response or a TransportError.
 * Tests of time limits first wait until the peer has seen the connection or request and then move
 * the manual clock, so that the right phase expires. Beside its kind, an error says whether the
 * request provably stayed unsent, and the tests check both because one does not follow from the
 * other.
 */
#include "net/HttpClient.h"

#include "net/LocalHttpProxy.h"
#include "net/NetTestUtil.h"
#include "net/TlsTestServer.h"
#include "net/TransportError.h"
#include "support/HttpFixtureServer.h"

#include <QNetworkProxy>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace std::chrono_literals;
using testnet::startTask;
using testutil::HttpFixtureServer;
using Reply = testutil::HttpFixtureReply;

namespace {

struct ClientFixture {
    ManualClock clock;
    HttpFixtureServer server;

    // Defaults to no special settings and the direct route. The callable supplies the User-Agent
    // that is used when neither the settings nor the request name one.
    std::shared_ptr<HttpClient> client(HttpClientSettings settings = {}, HttpRoute route = HttpRoute::direct())
    {
        return HttpClient::create(clock, route, std::move(settings), [] { return QStringLiteral("tesmer/test"); });
    }
    static HttpRequest request(QUrl url, QByteArray method = "GET", std::optional<QByteArray> body = std::nullopt)
    {
        HttpRequest r;
        r.method = std::move(method);
        r.url = std::move(url);
        r.body = std::move(body);
        return r;
    }
};

// Gets the error out of a pending exchange by letting result() throw it. An unexpected success is
// recorded as a test failure without aborting, and the returned otherError with no response lets
// the caller's checks go on. An exception of another type is not caught here.
TransportError failureOf(testnet::Pending<HttpResponse> &pending)
{
    try {
        pending.result();
    } catch (const TransportError &e) {
        return e;
    }
    ADD_FAILURE() << "expected a transport error";
    return TransportError(TransportErrorKind::otherError, QString());
}

// Sets the limits for the two phases and leaves the other settings, the total limit among them, at
// their defaults.
HttpClientSettings withTimeouts(Millis connect, Millis receive)
{
    HttpClientSettings settings;
    settings.connectTimeout = connect;
    settings.receiveTimeout = receive;
    return settings;
}

}  // namespace

TEST(HttpClient, AnswersByStatusAndRedirectSetting)
{
    ClientFixture f;
    f.server.route("GET", "/ok", Reply::json(R"({"a":1})"));
    f.server.route("GET", "/missing", Reply::notFound());
    f.server.route("GET", "/moved", Reply::redirect("/ok"));
    struct Case {
        const char *name;
        QByteArray path;
        int maxAccepted;
        bool follow;
        int status;   // of the response, returned or carried
        bool raised;  // as badResponse
    };
    // maxAcceptedStatus decides between returning and raising: 404 lies above 299 and is raised as
    // badResponse, but lies below 599 and is returned. The last row accepts up to 599 with
    // redirects off, so the 302 itself comes back instead of the target's 200.
    const Case cases[] = {
        {"2xx", "/ok", 299, true, 200, false},
        {"404 raised with its response", "/missing", 299, true, 404, true},
        {"404 accepted", "/missing", 599, true, 404, false},
        {"redirect followed", "/moved", 299, true, 200, false},
        {"redirect returned", "/moved", 599, false, 302, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HttpClientSettings settings;
        settings.maxAcceptedStatus = c.maxAccepted;
        settings.followRedirects = c.follow;
        // The client handle is a temporary that is gone after this statement, so the running
        // exchange has to keep alive whatever it still needs.
        auto pending = startTask(f.client(settings)->send(ClientFixture::request(f.server.url(c.path))));
        if (c.raised) {
            const TransportError error = failureOf(pending);
            EXPECT_EQ(error.kind(), TransportErrorKind::badResponse);
            // The response travels inside the error, so a caller can still read the status and the
            // server's text.
            ASSERT_TRUE(error.response());
            EXPECT_EQ(error.response()->statusCode, c.status);
            EXPECT_EQ(error.response()->text(), "Not Found\n");
        } else {
            const HttpResponse response = pending.result();
            EXPECT_EQ(response.statusCode, c.status);
            EXPECT_EQ(response.method, "GET");
            // After a followed redirect the response still carries the requested address: /moved,
            // not /ok.
            EXPECT_EQ(response.url, f.server.url(c.path));
            if (c.status == 302) {
                EXPECT_EQ(response.header("location"), "/ok");
            }
        }
    }
}

TEST(HttpClient, FailuresWithoutAnAnswerMapOntoKinds)
{
    ClientFixture f;
    f.server.route("GET", "/drop", Reply::dropped());
    const quint16 closed = testnet::closedPort();
    struct Case {
        const char *name;
        QUrl url;
        HttpRoute route;
        TransportErrorKind kind;
        bool provenUnsent;
    };
    // Four rows fail before a request could leave: refused, refused by the proxy, name not found,
    // scheme not supported. The dropped row shares the kind connectionError with three of them,
    // yet the server had the request, so the kind alone cannot tell whether resending is harmless.
    // Names under .invalid are reserved and do not resolve.
    const Case cases[] = {
        {"refused", QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closed)), HttpRoute::direct(),
         TransportErrorKind::connectionError, true},
        {"proxy refused", f.server.url("/x"), HttpRoute::localProxy(closed), TransportErrorKind::connectionError, true},
        {"no such host", QUrl("http://panel.invalid/x"), HttpRoute::direct(), TransportErrorKind::connectionError,
         true},
        {"dropped after the request", f.server.url("/drop"), HttpRoute::direct(), TransportErrorKind::connectionError,
         false},
        {"unknown scheme", QUrl(QStringLiteral("gopher://127.0.0.1:%1/x").arg(closed)), HttpRoute::direct(),
         TransportErrorKind::otherError, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto pending = startTask(f.client({}, c.route)->send(ClientFixture::request(c.url)));
        const TransportError error = failureOf(pending);
        EXPECT_EQ(error.kind(), c.kind) << error.message().toStdString();
        EXPECT_EQ(error.provenUnsent(), c.provenUnsent);
        EXPECT_FALSE(error.hasResponse());
    }
}

TEST(HttpClient, ConnectTimeoutWhileTheHandshakeHangsProvesNothingWasSent)
{
    ClientFixture f;
    testnet::LocalHttpProxy silent;  // accepts, reads and never answers
    silent.setMode(testnet::LocalHttpProxy::Mode::Silent);
    // Both limits are 60 s, so the kind of the error shows which phase was being timed.
    auto client = f.client(withTimeouts(60s, 60s));
    auto pending = startTask(
        client->send(ClientFixture::request(QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(silent.port())))));
    // The TCP connection is up at this point, but the TLS handshake waits for a reply that does
    // not come. The connect limit covers the handshake too.
    ASSERT_TRUE(testutil::waitUntil([&] { return silent.connectionCount() == 1; }));
    testutil::processEvents(50ms);
    f.clock.advance(59s);
    testutil::processEvents(20ms);
    EXPECT_FALSE(pending.done());
    f.clock.advance(1s);
    const TransportError error = failureOf(pending);
    EXPECT_EQ(error.kind(), TransportErrorKind::connectTimeout);
    EXPECT_TRUE(error.provenUnsent());
    // The silent side has read handshake bytes but no HTTP request, which agrees with the error's
    // claim that nothing was sent.
    EXPECT_EQ(silent.requestCount(), 0);
}

TEST(HttpClient, ReceiveTimeoutAfterTheRequestWentOut)
{
    struct Case {
        const char *name;
        QByteArray method;
        std::optional<QByteArray> body;
        bool viaProxy;
    };
    const Case cases[] = {
        {"GET direct", "GET", std::nullopt, false},
        {"POST direct", "POST", QByteArray(R"({"plan_id":1})"), false},
        {"POST through a proxy", "POST", QByteArray(R"({"plan_id":1})"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClientFixture f;
        f.server.route("", "/slow", Reply::silent());
        testnet::LocalHttpProxy proxy;
        const HttpRoute route = c.viaProxy ? HttpRoute::localProxy(proxy.port()) : HttpRoute::direct();
        auto client = f.client(withTimeouts(60s, 60s), route);
        HttpRequest request = ClientFixture::request(f.server.url("/slow"), c.method, c.body);
        request.headers.set("Content-Type", "application/json");
        auto pending = startTask(client->send(request));
        // The clock must not move before the request has arrived. The connect limit is 60 s as
        // well and would otherwise expire first, giving connectTimeout and an unsent request.
        ASSERT_TRUE(f.server.waitForRequests(1));
        testutil::processEvents(50ms);
        f.clock.advance(60s);
        const TransportError error = failureOf(pending);
        EXPECT_EQ(error.kind(), TransportErrorKind::receiveTimeout);
        // The server has the request, so the result must not invite a resend, not even for GET.
        // The client reports the fact and leaves the decision to its caller.
        EXPECT_FALSE(error.provenUnsent());
        // The time-out does not cause a second send, either directly or through the proxy.
        EXPECT_EQ(f.server.requestCount(), 1);
        EXPECT_EQ(f.server.lastRequest().body, c.body.value_or(QByteArray()));
    }
}

TEST(HttpClient, TotalLimitEndsASlowExchange)
{
    struct Case {
        const char *name;
        Millis clientLimit;
        std::optional<Millis> requestLimit;
        Millis expiresAfter;
    };
    // The request's limit replaces the client's: with 60 s and 2 s the exchange ends after 2 s. In
    // the last row the client's 0 s does not end the exchange at once, so zero acts as no limit
    // and the request's 1 s applies.
    const Case cases[] = {
        {"the client's limit", 5s, std::nullopt, 5s},
        {"the request's limit wins over the client's", 60s, 2s, 2s},
        {"a request may set a limit of its own", 0s, 1s, 1s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClientFixture f;
        f.server.route("", "/slow", Reply::silent());
        HttpClientSettings settings;
        settings.totalTimeout = c.clientLimit;
        HttpRequest request = ClientFixture::request(f.server.url("/slow"), "HEAD");
        request.totalTimeout = c.requestLimit;
        auto pending = startTask(f.client(settings)->send(request));
        ASSERT_TRUE(f.server.waitForRequests(1));
        testutil::processEvents(50ms);
        // For the last row this is 999 ms, when the exchange must still be running; the 1 ms below
        // completes the second. The pair of steps pins the limit to the millisecond.
        f.clock.advance(c.expiresAfter - 1ms);
        testutil::processEvents(20ms);
        EXPECT_FALSE(pending.done());
        f.clock.advance(1ms);
        // An expired total limit has no kind of its own and is reported as receiveTimeout.
        EXPECT_EQ(failureOf(pending).kind(), TransportErrorKind::receiveTimeout);
    }
}

TEST(HttpClient, CloseCancelsWhatIsInFlight)
{
    ClientFixture f;
    f.server.route("", "/slow", Reply::silent());
    // Kept in a variable, unlike in most tests here, because close() and inFlight() are called on
    // the same client later.
    auto client = f.client();
    auto pending = startTask(client->send(ClientFixture::request(f.server.url("/slow"))));
    ASSERT_TRUE(f.server.waitForRequests(1));
    EXPECT_EQ(client->inFlight(), 1);
    // The waiting caller is not left hanging: close() makes the pending exchange fail with
    // cancelled, and the count drops back to zero.
    client->close();
    EXPECT_EQ(failureOf(pending).kind(), TransportErrorKind::cancelled);
    EXPECT_EQ(client->inFlight(), 0);
}

TEST(HttpClient, RawPathsGoOutByteForByte)
{
    ClientFixture f;
    f.server.setDefaultReply(Reply::text("ok"));
    testnet::LocalHttpProxy proxy;
    // Holds what URL handling tends to rewrite: equals signs and slashes inside the path, bare
    // brackets, an escaped slash and a plus sign. Decoding %2F or escaping the brackets would
    // already change the target that the server sees.
    const QByteArray target = "/ez/VTJGc2RHVmtYMTgr/L3dNPT0=?pagination[page]=1&a=%2F&b=x+y";
    const QString text = QStringLiteral("http://127.0.0.1:%1").arg(f.server.port()) + QString::fromLatin1(target);
    for (const HttpRoute route : {HttpRoute::direct(), HttpRoute::localProxy(proxy.port())}) {
        SCOPED_TRACE(route.text().toStdString());
        // Clears the request of the previous pass, so lastRequest() cannot report the direct one
        // for the proxied one.
        f.server.clearRequests();
        testutil::runSync(f.client({}, route)->send(ClientFixture::request(urlFromText(text))));
        EXPECT_EQ(f.server.lastRequest().target, target);
    }
    // The direct pass does not touch the proxy, so its first entry belongs to the second pass. It
    // holds the full address, while the server gets just the path and query.
    EXPECT_EQ(proxy.requests().value(0).target, text.toLatin1());
}

TEST(HttpClient, UserAgentIsAlwaysOurs)
{
    ClientFixture f;
    f.server.setDefaultReply(Reply::text("ok"));
    struct Case {
        HeaderMap defaults;
        HeaderMap own;
        QByteArray expected;
    };
    // The request's own header beats the client's default, which beats the callable from the
    // fixture. The last row writes the name in lower case to show that names are matched without
    // regard to case.
    const Case cases[] = {
        {{}, {}, "tesmer/test"},
        {{{"User-Agent", "default/1"}}, {}, "default/1"},
        {{{"User-Agent", "default/1"}}, {{"user-agent", "custom/2"}}, "custom/2"},
    };
    for (const auto &c : cases) {
        HttpClientSettings settings;
        settings.defaultHeaders = c.defaults;
        HttpRequest request = ClientFixture::request(f.server.url("/ua"));
        request.headers = c.own;
        testutil::runSync(f.client(settings)->send(request));
        // Comparing the whole list also catches a header sent twice, which a lookup of a single
        // value could hide.
        EXPECT_EQ(f.server.lastRequest().headerValues("User-Agent"), QList<QByteArray>{c.expected});
    }
}

TEST(HttpClient, RepeatedSetCookieAndNoCookieJar)
{
    ClientFixture f;
    f.server.route("GET", "/login",
                   Reply::text("ok").addHeader("Set-Cookie", "uid=1; path=/").addHeader("Set-Cookie", "key=abc"));
    f.server.route("GET", "/next", Reply::text("ok"));
    for (const QString &separator : {QStringLiteral(", "), QStringLiteral(",")}) {
        HttpClientSettings settings;
        settings.headerValueSeparator = separator;
        // Both requests use the same client, since cookies remembered by one client would not show
        // up in another.
        auto client = f.client(settings);
        const HttpResponse response = testutil::runSync(client->send(ClientFixture::request(f.server.url("/login"))));
        // Repeated headers are folded into one value in the order received, here "uid=1; path=/,
        // key=abc" in the first pass and without the space in the second.
        EXPECT_EQ(response.header("set-cookie"), "uid=1; path=/" + separator + "key=abc");
        testutil::runSync(client->send(ClientFixture::request(f.server.url("/next"))));
        EXPECT_FALSE(f.server.lastRequest().hasHeader("Cookie"));
    }
}

TEST(HttpResponse, BodyTextCharsets)
{
    const QByteArray chinese = QStringLiteral("订单已创建").toUtf8();
    const QByteArray gbk = QByteArray::fromHex("b6a9b5a5d2d1b4b4bda8");  // the same words in GBK
    struct Case {
        const char *name;
        QString contentType;
        QByteArray body;
        QString expected;
    };
    // A known charset in the header decides, quoted or not; an unknown or absent one leaves the
    // choice to the bytes. In "caf" plus E9 the last byte opens a UTF-8 sequence that is not
    // completed, so plain text falls back to a single-byte reading and gives é. JSON is read as
    // UTF-8 regardless, so there the byte becomes the replacement character U+FFFD.
    const Case cases[] = {
        {"named charset wins", "text/html; charset=GBK", gbk, "订单已创建"},
        {"quoted charset", "application/json; charset=\"utf-8\"", chinese, "订单已创建"},
        {"no charset, valid UTF-8", "text/html", chinese, "订单已创建"},
        {"no content type, valid UTF-8", "", chinese, "订单已创建"},
        {"unknown charset, valid UTF-8", "text/plain; charset=x-nothing", chinese, "订单已创建"},
        {"no charset, not UTF-8", "text/plain", QByteArray("caf\xe9"), QStringLiteral("caf\u00e9")},
        {"JSON stays UTF-8", "application/json", QByteArray("caf\xe9"), QStringLiteral("caf\ufffd")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse response;
        // An empty entry means that the header is absent, not that it is present with an empty
        // value.
        if (!c.contentType.isEmpty())
            response.headers.insert("content-type", c.contentType);
        response.body = c.body;
        EXPECT_EQ(response.text(), c.expected);
    }
}

TEST(HttpClient, SelfSignedCertificatesOfLocalTargetsOnlyWhenAsked)
{
    ClientFixture f;
    testnet::TlsTestServer tls;
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/x").arg(tls.port()));
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "refused");
        HttpClientSettings settings;
        settings.acceptLocalCertificateErrors = accept;
        auto pending = startTask(f.client(settings)->send(ClientFixture::request(url)));
        if (accept) {
            EXPECT_EQ(pending.result().body, "ok");
        } else {
            const TransportError error = failureOf(pending);
            EXPECT_EQ(error.kind(), TransportErrorKind::badCertificate);
            // The certificate is judged during the handshake, before the request is written, so
            // nothing has been sent.
            EXPECT_TRUE(error.provenUnsent());
        }
    }
    // Counted over both passes: the accepted one gives 1, so the refused one must have added
    // nothing.
    EXPECT_EQ(tls.answered(), 1);
}

TEST(HttpClient, DirectMeansDirectWhateverTheApplicationProxy)
{
    ClientFixture f;
    testnet::LocalHttpProxy elsewhere;
    // Qt never proxies 127.0.0.1 on its own, so the target is a name only a proxy could reach.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", elsewhere.port()));
    auto pending = startTask(f.client()->send(ClientFixture::request(QUrl("http://panel.invalid/x"))));
    const TransportError error = failureOf(pending);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    // The lookup of the reserved name fails locally. Had the application proxy been used, it would
    // have received the request and its counter would not be zero.
    EXPECT_EQ(error.kind(), TransportErrorKind::connectionError);
    EXPECT_FALSE(error.hasResponse());
    EXPECT_EQ(elsewhere.requestCount(), 0);
}
