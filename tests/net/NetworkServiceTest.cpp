/*
 * Drives the network service against a local HTTP server, two local proxies and faked
 * configuration, and checks which route requests take, how failures are reported, when a 401 signs
 * the user out, and what reaches the log. A test usually sets the fakes first, then starts the
 * service, since the route is chosen from them during setup. Latches hold a proxy start or a
 * sign-out halfway, and a manual clock replaces real waiting for timeouts. Proxied requests also
 * end at the local server, so the proxies' own records show the way they came.
 */
#include "net/NetworkService.h"

#include "net/Middleware.h"
#include "net/ServiceEnv.h"
#include "net/TlsTestServer.h"
#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;
using namespace std::chrono_literals;
using testnet::startTask;
using testutil::runSync;
using Reply = testutil::HttpFixtureReply;
using testnet::ServiceFixture;
using testnet::Via;

namespace {

// Runs the task to its end and gives the exception it threw, or null when it succeeded.
// errorMessage turns null into "<no error>", so an unexpected success fails the text comparison.
std::exception_ptr failureOf(QCoro::Task<HttpResponse> task)
{
    try {
        runSync(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}  // namespace

TEST(NetworkService, RouteChoiceFollowsThePreProxyAndTheConnection)
{
    struct Case {
        const char *name;
        bool initialized;
        bool enabled;
        bool forced;
        bool nodes;
        bool coreReady;
        bool preRunning;
        bool startResult;
        Via via;
        bool fallbackEnabled;
        const char *log;
    };
    // The columns after the name set up the fakes up to startResult; the last three are the
    // expected route, fallback flag and log text. The log text of "forced, started" stops before
    // the port number, which differs from run to run. A ready core wins over the pre-proxy in both
    // the forced and the optional mode.
    const Case cases[] = {
        {"not loaded", false, true, true, true, false, false, true, Via::direct, false, "⏳ 配置尚未加载"},
        {"disabled", true, false, false, true, false, false, true, Via::direct, false, "📡 前置代理未启用，使用直连"},
        {"no nodes", true, true, true, false, false, false, true, Via::direct, false, "📡 前置代理未启用，使用直连"},
        {"forced, core ready", true, true, true, true, true, false, true, Via::mixedPort, false,
         "✅ 主核心已就绪，使用主核心端口处理 App 请求"},
        {"forced, started", true, true, true, true, false, false, true, Via::preProxy, false,
         "📡 仅前置代理运行，使用端口: "},
        {"forced, start failed", true, true, true, true, false, false, false, Via::direct, true,
         "⚠️ 降级为直连模式"},
        {"optional, core ready", true, true, false, true, true, false, true, Via::mixedPort, true,
         "✅ 主核心已就绪，使用主核心端口处理 App 请求"},
        {"optional, already running", true, true, false, true, false, true, true, Via::preProxy, true,
         "✅ 前置代理已在运行，使用代理"},
        {"optional, started in the background", true, true, false, true, false, false, true, Via::preProxy, false,
         "✅ 前置代理已启动，切换到代理模式"},
        {"optional, background start failed", true, true, false, true, false, false, false, Via::direct, false,
         "⚠️ 前置代理启动失败，保持直连"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceFixture f;
        f.config.initialized = c.initialized;
        f.config.setPreProxy(c.enabled, c.forced);
        // setPreProxy always adds a node, so the case without nodes has to remove it afterwards.
        if (!c.nodes)
            f.config.pre.nodes.clear();
        f.connection.coreReady = c.coreReady;
        f.preProxy.running = c.preRunning;
        f.preProxy.startResult = c.startResult;
        // Created before start(), because the expected line is written while the route is being
        // chosen.
        LogCapture log;
        f.start();
        EXPECT_EQ(f.service->fallbackEnabled(), c.fallbackEnabled);
        EXPECT_TRUE(log.contains(QStringLiteral("[NetworkService] ") + c.log));
        EXPECT_EQ(f.routeOfNextRequest(), c.via);
        // One arrival at the server, whatever the route, shows that the request was neither lost
        // nor sent twice.
        EXPECT_EQ(f.server.requestCount(), 1);
    }
}

TEST(NetworkService, RequestsWaitForAForcedPreProxyStartButPutDoesNot)
{
    ServiceFixture f;
    f.config.setPreProxy(true, true);
    testnet::Latch started;
    f.preProxy.startGate = &started;
    // init() begins the setup without waiting for it; the forced start now hangs at the latch.
    f.service->init();
    auto get = startTask(f.service->get(f.url("/api/v1/user/info")));
    auto put = startTask(f.service->put(f.url("/api/v1/user/update"), Json::object()));
    ASSERT_TRUE(f.server.waitForRequests(1));
    // Gives the GET time to show up if it were not held back. The last request must still be the
    // PUT.
    testutil::processEvents(50ms);
    EXPECT_EQ(f.server.lastRequest().method, "PUT");
    EXPECT_FALSE(get.done());
    started.open();
    EXPECT_EQ(get.result().statusCode, 200);
    EXPECT_EQ(put.result().statusCode, 200);
    // Only the GET is in the pre-proxy's record, so the PUT went out directly and did not follow
    // later through the proxy.
    EXPECT_EQ(f.preProxyServer().requestCount(), 1);
    EXPECT_EQ(f.preProxyServer().requests()[0].method, "GET");
}

TEST(NetworkService, OptionalPreProxyGoesDirectUntilItHasStarted)
{
    ServiceFixture f;
    f.config.setPreProxy(true, false);
    testnet::Latch started;
    f.preProxy.startGate = &started;
    // Returns although the latch is still closed: an optional pre-proxy starts in the background
    // and does not hold up setup.
    f.start();
    EXPECT_TRUE(f.service->fallbackEnabled());
    // Asked twice, to show that a first direct request does not change the route by itself.
    EXPECT_EQ(f.routeOfNextRequest(), Via::direct);
    EXPECT_EQ(f.routeOfNextRequest(), Via::direct);
    started.open();
    EXPECT_EQ(f.routeOfNextRequest(), Via::preProxy);
    // The fallback flag falls once the pre-proxy has taken over.
    EXPECT_FALSE(f.service->fallbackEnabled());
}

TEST(NetworkService, TheLatestRouteDecisionStays)
{
    ServiceFixture f;
    f.config.setPreProxy(true, true);
    testnet::Latch started;
    f.preProxy.startGate = &started;
    f.service->init();
    // The pre-proxy is switched off while the forced start still waits.
    f.config.setPreProxy(false, false);
    // A second decision, for direct, is made while the first one is still waiting for its start.
    f.service->updateProxyConfig();
    // The old start now succeeds. Its result comes too late and must not move the route back to
    // the pre-proxy.
    started.open();
    runSync(f.service->waitForProxySetup());
    EXPECT_EQ(f.routeOfNextRequest(), Via::direct);

    f.service->forceEnableProxy();
    // The pre-proxy is expected on the port after the mixed port: with a mixed port of 7890 that
    // is 7891. ProxyPair opens its two proxies to match.
    EXPECT_EQ(f.service->route(), HttpRoute::localProxy(f.ports.port + 1));
    EXPECT_EQ(f.routeOfNextRequest(), Via::preProxy);
}

TEST(NetworkService, ErrorStatusesComeBackAsResponses)
{
    ServiceFixture f;
    // Statuses 404 and 422 are answers, not failures: get() and post() return them with their
    // bodies, and nothing is thrown.
    f.server.route("GET", "/api/v1/user/missing", Reply::notFound());
    f.server.route("POST", "/api/v1/user/order/save", Reply::json(R"({"message":"余额不足"})", 422));
    f.start();
    const HttpResponse missing = runSync(f.service->get(f.url("/api/v1/user/missing")));
    EXPECT_EQ(missing.statusCode, 404);
    const HttpResponse rejected =
        runSync(f.service->post(f.url("/api/v1/user/order/save"), parseJson(std::string_view(R"({"plan_id":1})"))));
    EXPECT_EQ(rejected.statusCode, 422);
    EXPECT_EQ(rejected.text(), R"({"message":"余额不足"})");
    // The JSON body must arrive byte for byte as written, without added spaces.
    EXPECT_EQ(f.server.lastRequest().body, R"({"plan_id":1})");
    EXPECT_EQ(f.server.lastRequest().header("Content-Type"), "application/json");
    EXPECT_EQ(f.signOut.calls, 0);
}

TEST(NetworkService, FailuresWithoutFallBackGiveTheirTexts)
{
    ServiceFixture f;
    f.server.route("", "/slow", Reply::silent());
    f.start();
    // Nothing listens on this port, so the connection is refused at once and no timeout is
    // involved.
    const quint16 closed = testnet::closedPort();
    EXPECT_EQ(
        testnet::errorMessage(failureOf(f.service->get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closed))))),
        "未知错误");
    // The same closed port with a scheme that is not HTTP gives a different text, so the two kinds
    // of failure stay apart.
    EXPECT_EQ(
        testnet::errorMessage(failureOf(f.service->get(QUrl(QStringLiteral("gopher://127.0.0.1:%1/").arg(closed))))),
        "网络错误");
    auto slow = startTask(f.service->get(f.url("/slow")));
    // The request must be under way before the clock jumps, or its time limit would be counted
    // from the later moment.
    ASSERT_TRUE(f.server.waitForRequests(1));
    testutil::processEvents(50ms);
    // Moves the manual clock by a minute; the test itself does not wait that long.
    f.clock.advance(60s);
    const std::exception_ptr timeout = slow.error();
    EXPECT_EQ(testnet::errorMessage(timeout), "请求超时");
    EXPECT_THROW(std::rethrow_exception(timeout), HttpException);
}

TEST(NetworkService, ErrorTextTable)
{
    using K = TransportErrorKind;
    // Only badResponse carries an answer, and its status ends up in the text. The "x" given to the
    // errors must not appear in the messages.
    HttpResponse bad;
    bad.statusCode = 502;
    const std::pair<TransportError, QString> cases[] = {
        {TransportError(K::connectTimeout, "x"), "请求超时"},
        {TransportError(K::sendTimeout, "x"), "请求超时"},
        {TransportError(K::receiveTimeout, "x"), "请求超时"},
        {TransportError(K::badCertificate, "x"), "未知错误"},
        {TransportError(K::badResponse, "x", bad), "服务器错误: 502"},
        {TransportError(K::cancelled, "x"), "请求被取消"},
        {TransportError(K::connectionError, "x"), "未知错误"},
        {TransportError(K::otherError, "x"), "网络错误"},
    };
    for (const auto &[error, text] : cases)
        EXPECT_EQ(NetworkService::errorText(error).message(), text) << enumText(error.kind()).toStdString();
}

TEST(NetworkService, ThreeUnauthorizedAnswersSignOutOnce)
{
    // The second round holds the sign-out at a latch, so the 401 answers come in while it is still
    // running.
    for (const bool slowSignOut : {false, true}) {
        SCOPED_TRACE(slowSignOut ? "sign-out takes a while" : "sign-out is quick");
        ServiceFixture f;
        f.server.route("GET", "/api/v1/user/info", Reply::json(R"({"message":"未登录"})", 401));
        testnet::Latch signedOut;
        if (slowSignOut)
            f.signOut.gate = &signedOut;
        f.start();
        LogCapture log;
        auto a = startTask(f.service->get(f.url("/api/v1/user/info")));
        auto b = startTask(f.service->get(f.url("/api/v1/user/info")));
        auto c = startTask(f.service->get(f.url("/api/v1/user/info")));
        // The answers arrive although the latch may still be closed: callers do not wait for the
        // sign-out that their 401 set off.
        for (auto *pending : {&a, &b, &c})
            EXPECT_EQ(pending->result().statusCode, 401);
        // Without a gate nothing waits here, and opening the latch changes nothing.
        signedOut.open();
        testutil::processEvents(20ms);
        EXPECT_EQ(f.signOut.calls, 1);
        EXPECT_EQ(f.loginShown, 1);
        // If this flag stayed set, later 401 answers would be taken for part of the old sign-out.
        // The request below relies on it being cleared.
        EXPECT_FALSE(f.service->isHandlingUnauthorized());
        EXPECT_TRUE(log.contains("[NetworkService] 已退出登录"));
        EXPECT_TRUE(log.contains("[NetworkService] 已跳转到登录页面"));
        EXPECT_TRUE(log.contains("[NetworkService] Error Response Body: {\"message\":\"未登录\"}"));

        // A request of the next session signs out again.
        runSync(f.service->get(f.url("/api/v1/user/info")));
        // The sign-out runs after the answer has been returned, so the event loop needs a moment
        // before the count is read.
        testutil::processEvents(20ms);
        EXPECT_EQ(f.signOut.calls, 2);
    }
}

TEST(NetworkService, SignInPathsAreExemptAlsoWhenEncrypted)
{
    ApiSettings encrypted;
    encrypted.key = QStringLiteral("0123456789abcdef");
    // The encrypted form hides "passport/auth", so the service can only recognise a sign-in by the
    // original path passed beside the URL.
    const PathTransform login = Middleware::transformPath(encrypted, "api/v1/passport/auth/login");
    const PathTransform info = Middleware::transformPath(encrypted, "api/v1/user/info");
    struct Case {
        const char *name;
        QByteArray sentPath;
        std::optional<QString> originalPath;
        bool post;
        int signOuts;
    };
    // A 401 on sign-in or registration means wrong details, not an expired session, so those rows
    // expect no sign-out.
    const Case cases[] = {
        {"sign-in", "/api/v1/passport/auth/login", std::nullopt, true, 0},
        {"registration", "/api/v1/passport/auth/register", std::nullopt, true, 0},
        {"user information", "/api/v1/user/info", std::nullopt, false, 1},
        {"encrypted sign-in", login.path.toLatin1(), QStringLiteral("api/v1/passport/auth/login"), true, 0},
        {"encrypted user information", info.path.toLatin1(), QStringLiteral("api/v1/user/info"), false, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceFixture f;
        f.server.setDefaultReply(Reply::json(R"({"message":"no"})", 401));
        f.start();
        LogCapture log;
        // Built from text, so that the path is taken as it stands. The check of the target below
        // proves that the encrypted segment was not encoded a second time.
        const QUrl url = urlFromText(f.server.baseUrl().toString() + QString::fromLatin1(c.sentPath));
        const HttpResponse response = c.post ? runSync(f.service->post(url, Json::object(), {}, c.originalPath))
                                             : runSync(f.service->get(url, {}, c.originalPath));
        EXPECT_EQ(response.statusCode, 401);
        EXPECT_EQ(f.server.lastRequest().target, c.sentPath);
        testutil::processEvents(20ms);
        EXPECT_EQ(f.signOut.calls, c.signOuts);
        // The skip message must be there exactly when no sign-out happened, so both sides of the
        // choice are checked.
        EXPECT_EQ(log.contains("[NetworkService] 401 on auth path, skipping logout"), c.signOuts == 0);
    }
}

TEST(NetworkService, FormPosts)
{
    ServiceFixture f;
    f.server.route("POST", "/auth/login", Reply::json(R"({"ret":0})", 401));
    f.server.route("POST", "/user/buy", Reply::errorPage(500));
    f.server.route("POST", "/user/pay", Reply::redirect("/user/done"));
    f.start();
    struct Case {
        const char *name;
        QByteArray path;
        std::optional<Json> data;
        int status;
        QByteArray body;
    };
    const Case cases[] = {
        {"empty map", "/user/buy", Json::object(), 500, ""},
        {"no data", "/user/buy", std::nullopt, 500, ""},
        {"encoded fields", "/auth/login",
         parseJson(std::string_view(R"({"email":"a b@c.d","passwd":"p&q=1","code":"(ok)!~*'","n":7})")), 401,
         "email=a%20b%40c.d&passwd=p%26q%3D1&code=(ok)!~*'&n=7"},
        {"redirect returned", "/user/pay", Json::object({{"id", "订单"}}), 302, "id=%E8%AE%A2%E5%8D%95"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const HttpResponse response = runSync(f.service->postFormData(f.url(c.path), c.data, {{"Referer", "r"}}));
        EXPECT_EQ(response.statusCode, c.status);
        const auto request = f.server.lastRequest();
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("Referer"), "r");
        EXPECT_TRUE(log.contains(QStringLiteral("[postFormData] Status: %1").arg(c.status)));
        // The password from the third row must not show up in the log in its plain form.
        EXPECT_FALSE(log.contains("p&q=1"));
    }
    // The 302 was handed to the caller and not followed, so its target was never requested.
    EXPECT_EQ(f.server.requestsTo("/user/done").size(), 0);
    testutil::processEvents(20ms);
    // The form login answered 401 above. Unlike get() and post(), postFormData does not sign the
    // user out for that.
    EXPECT_EQ(f.signOut.calls, 0);

    LogCapture log;
    const quint16 closed = testnet::closedPort();
    // The transport error comes through as it is, whereas get() turns failures into an
    // HttpException with a text for the user.
    EXPECT_THROW(runSync(f.service->postFormData(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closed)), {})),
                 TransportError);
    EXPECT_TRUE(log.contains("[postFormData] ===== REQUEST FAILED ====="));
}

TEST(NetworkService, CustomHeaderValuesStayOutOfTheLog)
{
    ServiceFixture f;
    // One header for all scopes and one for subscriptions, so hiding values cannot depend on a
    // single scope.
    f.config.headers = {{"X-Campus-Token", "campus-secret", CustomHeaderScope::all},
                        {"X-Sub-Key", "sub-secret", CustomHeaderScope::subscription}};
    f.start();
    LogCapture log;
    runSync(f.service->get(f.url("/api/v1/user/info"), {{"X-Campus-Token", "campus-secret"},
                                                        {"X-Sub-Key", "sub-secret"},
                                                        {"Authorization", "auth-secret"},
                                                        {"User-Agent", "tesmer/2.3.1"}}));
    // Hiding concerns only the log: the server still receives the real value.
    EXPECT_EQ(f.server.lastRequest().header("X-Campus-Token"), "campus-secret");
    // The User-Agent is still logged with its value, so headers are not simply left out
    // altogether.
    EXPECT_TRUE(log.contains("User-Agent: tesmer/2.3.1"));
    for (const char *secret : {"campus-secret", "sub-secret", "auth-secret"})
        EXPECT_FALSE(log.contains(secret)) << secret;
}

TEST(NetworkService, GoingAwayWithARequestInFlight)
{
    auto f = std::make_unique<ServiceFixture>();
    f->server.route("", "/slow", Reply::silent());
    f->start();
    auto pending = startTask(f->service->get(f->url("/slow")));
    // Makes sure that the request has really left, so that the service goes away in the middle of
    // it and not before.
    ASSERT_TRUE(f->server.waitForRequests(1));
    // Destroying the service must end the waiting coroutine with an error. If it were left
    // suspended, error() below would run into its time limit.
    f->service.reset();
    const std::exception_ptr error = pending.error();
    EXPECT_EQ(testnet::errorMessage(error), "the network layer was shut down");
}

TEST(NetworkService, SelfSignedLocalTargetsAreTrustedThroughTheLocalProxyOnly)
{
    ServiceFixture f;
    testnet::TlsTestServer tls;
    f.start();
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/api/v1/guest/comm/config").arg(tls.port()));
    // On the direct route the self-signed certificate is refused, even for a loopback address. The
    // text is the one that the table above gives for badCertificate.
    EXPECT_EQ(testnet::errorMessage(failureOf(f.service->get(url))), "未知错误");
    f.service->forceEnableProxy();
    EXPECT_EQ(runSync(f.service->get(url)).body, "ok");
    // Counts the second request only, so the refused one did not pass through the proxy.
    ASSERT_EQ(f.preProxyServer().requestCount(), 1);
    // HTTPS goes through the proxy as a tunnel, so the proxy sees a CONNECT and not the GET inside
    // it.
    EXPECT_EQ(f.preProxyServer().requests()[0].method, "CONNECT");
}
