/*
 * Checks how a request that fails on its first route is carried on over others, and how the
 * service later returns to the pre-proxy. With a mandatory pre-proxy the order is node switches,
 * backup API addresses, then a direct attempt; with an optional one it is direct, then the user's
 * proxy. A request moves on only while resending it is acceptable, which depends on its method and
 * on whether it may already have reached the server. Going direct from a mandatory pre-proxy
 * starts the health manager, whose probes run on the manual clock until the pre-proxy answers.
 * Switch counters, request counters and log lines show which steps were taken.
 */
#include "net/NetworkFallbackExecutor.h"
#include "net/NetworkHealthManager.h"

#include "net/ServiceEnv.h"
#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;
using namespace std::chrono_literals;
using testnet::ServiceFixture;
using testnet::startTask;
using testnet::Via;
using testutil::runSync;
using Reply = testutil::HttpFixtureReply;

namespace {

// The pre-proxy is mandatory and has started; its port does what the test says.
struct MandatoryFixture : ServiceFixture {
    // The configuration and the port's state are set before start(), so the service comes up with
    // them in place. Passing false leaves the port open for a test that wants the pre-proxy to
    // accept connections and misbehave later.
    explicit MandatoryFixture(bool refusing = true)
    {
        config.setPreProxy(true, true);
        if (refusing)
            preProxyServer().refuse();
        start();
    }
    // Built from the first configured API address, because that prefix is what the ladder
    // exchanges for a backup address while the path stays the same.
    QUrl panelUrl(const QByteArray &path = "/api/v1/user/info") const
    {
        return urlFromText(config.urls.first() + QString::fromLatin1(path));
    }
};

}  // namespace

TEST(NetworkFallback, WholeLadderThenTheProbeSwitchesBack)
{
    for (const bool coreReadyLater : {false, true}) {
        SCOPED_TRACE(coreReadyLater ? "user's core ready by then" : "pre-proxy only");
        MandatoryFixture f;
        const QString unreachable = QStringLiteral("http://127.0.0.1:%1").arg(testnet::closedPort());
        // Added after start(), so the executor has to read the address list when the ladder runs.
        f.config.urls.append(unreachable);
        LogCapture log;
        const HttpResponse response = runSync(f.service->get(f.panelUrl()));
        EXPECT_EQ(response.statusCode, 200);
        // The port keeps refusing whichever node is chosen, so the ladder uses up its limit of
        // five switches before it turns to the other address.
        EXPECT_EQ(f.preProxy.switchCalls, 5);
        EXPECT_EQ(f.server.requestCount(), 1) << "only the direct attempt arrived";
        // The lines follow the ladder downwards: pre-proxy, five nodes, the backup address, back
        // to the original address, direct, and finally the start of the health checks.
        for (const QString &line : {
                 QStringLiteral("[NetworkFallbackExecutor] ⚠️ 前置代理请求失败: "),
                 QStringLiteral("[NetworkFallbackExecutor] 🔀 切换前置代理节点 (#5/5)..."),
                 QStringLiteral("[NetworkFallbackExecutor] ⚠️ 新节点也失败 "
                                "(TransportErrorKind.connectionError)，继续切换"),
                 QStringLiteral("[NetworkFallbackExecutor] ❌ 达到最大切换次数 (5)，停止"),
                 QStringLiteral("[NetworkFallbackExecutor] 🔄 切换API重试 (#1): ") + unreachable + "/api/v1/user/info",
                 QStringLiteral("[NetworkFallbackExecutor] ❌ 所有备用 API 均不可达，恢复原始地址: ") + f.config.urls[0],
                 QStringLiteral("[NetworkFallbackExecutor] 🔄 降级: 所有API均不可达，尝试直连..."),
                 QStringLiteral("[NetworkFallbackExecutor] ✅ 直连成功"),
                 QStringLiteral("[NetworkHealthManager] ⚠️ 前置代理已降级为直连，启动健康检查..."),
             })
            EXPECT_TRUE(log.contains(line)) << line.toStdString();
        EXPECT_TRUE(f.service->healthManager().isChecking());
        EXPECT_EQ(f.service->route(), HttpRoute::direct());
        // The direct route sticks: a later request starts there instead of climbing down the
        // ladder again.
        EXPECT_EQ(f.routeOfNextRequest(), Via::direct);

        // The pre-proxy works again; the first probe comes 10 s after the switch.
        ASSERT_TRUE(f.preProxyServer().reopen());
        // Set before the probe fires, because the state of the core at that moment decides which
        // port the service returns to.
        f.connection.coreReady = coreReadyLater;
        // 9 s is one second short of the first probe. Events are processed before the count is
        // read, so a probe sent too early would have time to arrive and be noticed.
        f.clock.advance(9s);
        testutil::processEvents(20ms);
        EXPECT_EQ(f.preProxyServer().requestCount(), 0);
        f.clock.advance(1s);
        ASSERT_TRUE(testutil::waitUntil([&] { return !f.service->healthManager().isChecking(); }));
        // A proxy receives a plain http request with the full URL as its target, hence the
        // comparison with the whole encoded address and not just the path.
        EXPECT_EQ(f.preProxyServer().requests().value(0).target, f.url("/generate_204").toEncoded());
        EXPECT_FALSE(f.service->healthManager().isTimerActive());
        // The probe goes through the pre-proxy in both passes, but recovery leads to the user's
        // mixed port when the core is ready and to the pre-proxy's port otherwise.
        EXPECT_EQ(f.routeOfNextRequest(), coreReadyLater ? Via::mixedPort : Via::preProxy);
        EXPECT_TRUE(log.contains(coreReadyLater ? "✅ 前置代理已恢复，使用用户代理端口: "
                                                : "✅ 前置代理已恢复，使用前置代理端口: "));
    }
}

TEST(NetworkFallback, ChangingRequestsAreResentOnlyWhenProvenUnsent)
{
    struct Case {
        const char *name;
        QByteArray method;
        bool silentPreProxy;  // it takes the request and never answers; else it refuses connections
        int switches;
        qsizetype arrived;  // at the panel, directly
        QString failure;    // empty: success
    };
    // A silent pre-proxy has taken the request and may have passed it on, so POST and PUT stop
    // there: no switches and nothing at the panel. GET changes nothing and may be repeated: one
    // attempt plus five node retries, 60 + 5 × 10 = 110 s on the clock, then one direct arrival. A
    // refused connection proves that the POST was not sent, so it goes down the ladder too.
    const Case cases[] = {
        {"POST timed out after sending", "POST", true, 0, 0, "请求超时"},
        {"PUT timed out after sending", "PUT", true, 0, 0, "请求超时"},
        {"GET timed out after sending", "GET", true, 5, 1, ""},
        {"POST refused", "POST", false, 5, 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Silence needs a port that accepts connections, so refusing is the exact opposite of the
        // silent case.
        MandatoryFixture f(!c.silentPreProxy);
        if (c.silentPreProxy)
            f.preProxyServer().setMode(testnet::LocalHttpProxy::Mode::Silent);
        LogCapture log;
        const Json order = parseJson(std::string_view(R"({"plan_id":3,"period":"month_price"})"));
        auto pending = startTask(c.method == "GET"    ? f.service->get(f.panelUrl("/api/v1/user/order/save"))
                                 : c.method == "POST" ? f.service->post(f.panelUrl("/api/v1/user/order/save"), order)
                                                      : f.service->put(f.panelUrl("/api/v1/user/order/save"), order));
        if (c.silentPreProxy) {
            // Each attempt reaches the silent pre-proxy before its time-out runs out:
            // 60 s for the panel client, 10 s for each node retry.
            for (int attempt = 0; attempt <= c.switches; ++attempt) {
                // The request must have arrived before the clock moves. Otherwise the attempt
                // could time out with nothing sent, which is the case where resending is allowed.
                ASSERT_TRUE(testutil::waitUntil([&] { return f.preProxyServer().requestCount() > attempt; }));
                testutil::processEvents(20ms);
                f.clock.advance(attempt == 0 ? 60s : 10s);
            }
        }
        const std::exception_ptr error = pending.error();
        if (c.failure.isEmpty()) {
            EXPECT_FALSE(error) << testnet::errorMessage(error).toStdString();
        } else {
            EXPECT_EQ(testnet::errorMessage(error), c.failure);
            // The refusal to resend is logged by the service, and the caller gets the time-out's
            // own message instead of the general network failure.
            EXPECT_TRUE(log.contains("[NetworkService] ⛔ 请求可能已送达服务器，不再重发: "));
        }
        EXPECT_EQ(f.preProxy.switchCalls, c.switches);
        EXPECT_EQ(f.server.requestCount(), c.arrived);
        // Of the rows with a body, just the refused POST arrives. Its body must come through the
        // repeated attempts unchanged, down to the order of the keys.
        if (c.arrived && c.method != "GET") {
            EXPECT_EQ(f.server.lastRequest().body, R"({"plan_id":3,"period":"month_price"})");
        }
        // The refused row is left out because a refused connection is not counted as a request.
        // For GET the sum is 1 + 5 = 6.
        if (c.silentPreProxy) {
            EXPECT_EQ(f.preProxyServer().requestCount(), 1 + c.switches);
        }
    }
}

TEST(NetworkFallback, AnAnswerAfterANodeSwitchIsReturned)
{
    MandatoryFixture f;
    f.server.route("GET", "/api/v1/user/info", Reply::json(R"({"message":"forbidden"})", 403));
    // The port opens during the first switch, so the retry that follows it is the first attempt to
    // get an answer.
    f.preProxy.onSwitch = [&f] { f.preProxyServer().reopen(); };
    LogCapture log;
    const HttpResponse response = runSync(f.service->get(f.panelUrl()));
    // A 403 is still an answer from the panel. The ladder ends and hands it over after one switch,
    // and since the route was not lowered to direct, no health checks start.
    EXPECT_EQ(response.statusCode, 403);
    EXPECT_EQ(f.preProxy.switchCalls, 1);
    EXPECT_TRUE(log.contains("[NetworkFallbackExecutor] ⚠️ 新节点有响应但状态码非成功: 403"));
    EXPECT_FALSE(f.service->healthManager().isChecking());
}

TEST(NetworkFallback, NoNodeLeftGoesToTheOtherRoutes)
{
    MandatoryFixture f;
    // A failed switch means no node is left, so one call is enough and the remaining four are not
    // tried. The list holds a single API address, so that rung is skipped as well and the 200
    // comes from the direct attempt.
    f.preProxy.switchResult = false;
    LogCapture log;
    EXPECT_EQ(runSync(f.service->get(f.panelUrl())).statusCode, 200);
    EXPECT_EQ(f.preProxy.switchCalls, 1);
    EXPECT_TRUE(log.contains("[NetworkFallbackExecutor] ❌ 所有前置代理节点不可达，准备降级"));
    EXPECT_TRUE(log.contains("[NetworkFallbackExecutor] ℹ️ 无备用 API 地址，跳过切换"));
}

TEST(NetworkFallback, OptionalPreProxyFallsBackDirectThenToTheUserProxy)
{
    struct Case {
        const char *name;
        QByteArray method;
        bool panelUp;  // else the panel's port refuses
        bool connectionRunning;
        int status;  // 0: NetworkFailure
        bool userProxyTried;
    };
    // The user's proxy refuses in each row, so the first attempt fails and the direct one decides.
    // A 500 to a GET counts as a failure and the user's proxy is tried next, which ends in a
    // NetworkFailure. A 500 to a POST is returned as it stands, because the panel has already
    // handled that request and another send could repeat its effect.
    const Case cases[] = {
        {"direct works", "GET", true, true, 200, false},
        {"all down, connection stopped", "GET", false, false, 0, false},
        {"all down, connection running", "GET", false, true, 0, true},
        {"GET answered 500 directly counts as failed", "GET", true, true, 0, true},
        {"POST answered 500 directly is returned", "POST", true, true, 500, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceFixture f;
        f.config.setPreProxy(true, false);
        f.connection.coreReady = true;  // the panel client goes through the mixed port
        f.connection.running = c.connectionRunning;
        f.userProxy().refuse();
        // The server's reply is chosen by the case's name, so a row renamed without "500" would
        // get the default reply.
        if (QByteArrayView(c.name).contains("500"))
            f.server.setDefaultReply(Reply::errorPage(500));
        f.start();
        ASSERT_TRUE(f.service->fallbackEnabled());
        const QUrl url = c.panelUp ? f.url("/api/v1/user/info")
                                   : QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(testnet::closedPort()));
        LogCapture log;
        // One of the two is filled by the call; the status in the table says which one must be.
        std::exception_ptr error;
        std::optional<HttpResponse> response;
        try {
            response = c.method == "GET" ? runSync(f.service->get(url)) : runSync(f.service->post(url, Json::object()));
        } catch (...) {
            error = std::current_exception();
        }
        if (c.status) {
            ASSERT_TRUE(response) << testnet::errorMessage(error).toStdString();
            EXPECT_EQ(response->statusCode, c.status);
        } else {
            ASSERT_TRUE(error);
            try {
                std::rethrow_exception(error);
            } catch (const NetworkFailure &failure) {
                EXPECT_EQ(failure.title(), "网络连接失败");
                EXPECT_EQ(failure.text(), "网络连接失败: 无法连接到服务器。请检查网络设置，或尝试更新应用。");
            } catch (...) {
                ADD_FAILURE() << "not a NetworkFailure: " << testnet::errorMessage(error).toStdString();
            }
            EXPECT_TRUE(log.contains("[NetworkFallbackExecutor] ❌ 所有网络方式都失败"));
        }
        // Compared with the flag itself, so an attempt that should not have happened fails the
        // test just like a missing one.
        EXPECT_EQ(log.contains("[NetworkFallbackExecutor] 🔄 尝试用户代理..."), c.userProxyTried);
        if (!c.connectionRunning) {
            EXPECT_TRUE(log.contains("[NetworkFallbackExecutor] ⚠️ 用户代理未运行，跳过"));
        }
        EXPECT_FALSE(f.service->healthManager().isChecking()) << "no probing without a mandatory pre-proxy";
    }
}

TEST(NetworkHealth, StartsOnceProbesEveryTenSecondsAndStops)
{
    testnet::NetEnv env;
    std::vector<std::pair<bool, std::optional<int>>> switches;
    // The manager does not change routes itself but reports them through this callback, as a flag
    // and an optional port. Recording the calls shows both what it asked for and how often.
    NetworkHealthManager health(
        env.clock, env.peers(), [&](bool useProxy, std::optional<int> port) { switches.emplace_back(useProxy, port); },
        env.url("/generate_204"));
    LogCapture log;
    health.start();
    // The second start() must change nothing: one timer, one switch to direct and one log line
    // remain.
    health.start();
    EXPECT_EQ(env.clock.pendingTimers(), 1);
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0], std::make_pair(false, std::optional<int>()));
    EXPECT_EQ(log.count("启动健康检查"), 1);

    // Not running: nothing is sent and probing goes on.
    env.clock.advance(10s);
    EXPECT_TRUE(log.contains("[NetworkHealthManager] 🔍 健康检查: 前置代理内核未运行"));
    // Running but refusing: still unavailable.
    env.preProxy.running = true;
    // The core now counts as running, so this probe really opens a connection. Its refusal arrives
    // through the event loop, hence the wait for the log line, unlike the first probe, which was
    // settled without the network.
    env.preProxyServer().refuse();
    env.clock.advance(10s);
    ASSERT_TRUE(
        testutil::waitUntil([&] { return log.contains("[NetworkHealthManager] 🔍 健康检查: 前置代理仍不可用"); }));
    EXPECT_TRUE(health.isChecking());
    EXPECT_TRUE(health.isTimerActive());
    // A probe sent directly would reach the server and look like a recovery although the pre-proxy
    // is down.
    EXPECT_EQ(env.server.requestCount(), 0);

    health.stop();
    EXPECT_FALSE(health.isChecking());
    EXPECT_EQ(env.clock.pendingTimers(), 0);
    // Stopping cancels the pending timer but does not call the callback, so the route stays where
    // start() put it.
    EXPECT_EQ(switches.size(), 1u);
}
