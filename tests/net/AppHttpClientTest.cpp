/*
 * Runs an AppHttpClient against loopback servers and checks which way a request travels, what the
 * caller gets back and what is logged. Each test sets up the pre-proxy, the connection and the
 * fixture server first, because the client looks at their state once get() runs. The request is
 * then run to its end with runSync, or started with startTask where the clock must be moved or a
 * failure is expected. Since the same body arrives on each route, the proxies' request counters
 * tell the routes apart.
 */
#include "net/AppHttpClient.h"

#include "net/NetEnv.h"
#include "net/TlsTestServer.h"
#include "net/TransportError.h"
#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;
using namespace std::chrono_literals;
using testnet::startTask;
using testutil::runSync;
using Reply = testutil::HttpFixtureReply;

namespace {

// The NetEnv base is built before the client member and destroyed after it, so the clock and the
// peers handed to the client outlive it.
struct AppClientFixture : testnet::NetEnv {
    AppHttpClient client{clock, peers()};

    AppClientFixture() { server.setDefaultReply(Reply::text("rules")); }
    QUrl unreachable() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/rules.yaml").arg(testnet::closedPort()));
    }
};

// Turns a failed request into its user-facing text. The request must have failed, since
// std::rethrow_exception needs a non-null pointer. Another exception type drops through the empty
// handler to a text with its own prefix, which matches none of the expected messages and so shows
// up in the test output.
QString failureText(testnet::Pending<HttpResponse> &pending)
{
    const std::exception_ptr error = pending.error();
    try {
        std::rethrow_exception(error);
    } catch (const NetworkFailure &failure) {
        return failure.text();
    } catch (...) {
    }
    return QStringLiteral("not a NetworkFailure: ") + testnet::errorMessage(error);
}

}  // namespace

TEST(AppHttpClient, ForcedPreProxyThatNeverComesUpWaitsFiveSecondsThenGoesDirect)
{
    for (const bool directWorks : {true, false}) {
        SCOPED_TRACE(directWorks ? "direct works" : "direct fails too");
        AppClientFixture f;
        f.config.setPreProxy(true, true);
        f.preProxy.startResult = false;
        LogCapture log;
        auto pending = startTask(f.client.get(directWorks ? f.url("/rules.yaml") : f.unreachable()));
        // Nine steps of 500 ms bring the clock to 4.5 s, one step short of the limit. Events are
        // processed after each step so that whatever it wakes can run before the next.
        for (int i = 0; i < 9; ++i) {
            f.clock.advance(500ms);
            testutil::processEvents(5ms);
        }
        EXPECT_FALSE(pending.done()) << "still waiting after 4.5 s";
        EXPECT_EQ(f.server.requestCount(), 0);
        // The tenth step reaches 5 s, which ends the wait and lets the direct attempt start.
        f.clock.advance(500ms);
        if (directWorks) {
            EXPECT_EQ(pending.result().body, "rules");
            EXPECT_EQ(f.server.requestCount(), 1);
        } else {
            EXPECT_EQ(failureText(pending), "网络连接失败: 前置代理未就绪，直连也失败。");
            EXPECT_TRUE(log.contains("[AppHttpClient] ❌ 直连失败: "));
        }
        // One start request covers the whole wait; the client does not ask again while it waits.
        EXPECT_EQ(f.preProxy.startCalls, 1);
        EXPECT_TRUE(log.contains("[AppHttpClient] ⚠️ 桌面前置代理启动超时"));
        EXPECT_TRUE(log.contains("[AppHttpClient] ⚠️ 强制模式但前置代理未就绪，尝试直连..."));
        // Counts cannot be negative, so a sum of zero means that neither proxy saw a request.
        EXPECT_EQ(f.userProxy().requestCount() + f.preProxyServer().requestCount(), 0);
    }
}

TEST(AppHttpClient, RouteFollowsThePreProxyAndTheConnection)
{
    struct Case {
        const char *name;
        bool forced;
        bool preRunning;
        bool coreReady;
        bool connectionRunning;
        bool userProxyRefusing;
        int viaUser;  // requests seen by the user's proxy
        int viaPre;   // requests seen by the pre-proxy
        const char *log;
    };
    // In forced mode the user's proxy is preferred once its core is ready, even though the
    // pre-proxy runs too: row two expects 1 and 0, row one 0 and 1. A refused connection leaves no
    // request behind, so the refusing row counts 0 and 0 and gets its body from the direct retry.
    const Case cases[] = {
        {"forced, pre-proxy running", true, true, false, false, false, 0, 1,
         "[AppHttpClient] 🔗 桌面平台使用代理端口: "},
        {"forced, user's core ready", true, true, true, true, false, 1, 0, "[AppHttpClient] 前置代理响应: 200"},
        {"connection running", false, false, false, true, false, 1, 0, "[AppHttpClient] 代理响应: 200"},
        {"connection's proxy refusing", false, false, false, true, true, 0, 0, "，尝试直连..."},
        {"nothing running", false, false, false, false, false, 0, 0, "[AppHttpClient] ✅ 直连成功"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppClientFixture f;
        f.config.setPreProxy(true, c.forced);
        f.preProxy.running = c.preRunning;
        f.connection.coreReady = c.coreReady;
        f.connection.running = c.connectionRunning;
        if (c.userProxyRefusing)
            f.userProxy().refuse();
        LogCapture log;
        const HttpResponse response = runSync(f.client.get(f.url("/rules.yaml")));
        EXPECT_EQ(response.body, "rules");
        EXPECT_EQ(f.userProxy().requestCount(), c.viaUser);
        EXPECT_EQ(f.preProxyServer().requestCount(), c.viaPre);
        EXPECT_EQ(f.server.lastRequest().header("User-Agent"), "tesmer/1.0.0");
        EXPECT_TRUE(log.contains(c.log));
        EXPECT_TRUE(log.contains("[AppHttpClient] GET " + f.url("/rules.yaml").toString()
                                 + " Headers: User-Agent=tesmer/1.0.0"));
        // The forced rows find the pre-proxy already running, and in the other rows it is not
        // mandatory, so no row has a reason to start it.
        EXPECT_EQ(f.preProxy.startCalls, 0);
    }
}

TEST(AppHttpClient, FailureTexts)
{
    struct Case {
        const char *name;
        bool forced;
        bool connectionRunning;
        QString text;
    };
    // A forced pre-proxy that runs but refuses has a text of its own, different from the one for a
    // pre-proxy that did not come up in time. The other two rows share one text, whether or not a
    // proxy was tried before the direct attempt.
    const Case cases[] = {
        {"forced pre-proxy fails", true, false, "网络连接失败: 前置代理连接失败，请稍后重试。"},
        {"proxy and direct fail", false, true, "网络连接失败: 无法连接到服务器，请检查网络设置。"},
        {"direct fails", false, false, "网络连接失败: 无法连接到服务器，请检查网络设置。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppClientFixture f;
        f.config.setPreProxy(true, c.forced);
        // The forced row needs a running pre-proxy; otherwise the request would enter the
        // five-second wait, and nothing here moves the clock.
        f.preProxy.running = c.forced;
        f.preProxyServer().refuse();
        f.userProxy().refuse();
        f.connection.running = c.connectionRunning;
        auto pending = startTask(f.client.get(f.unreachable()));
        EXPECT_EQ(failureText(pending), c.text);
    }
}

TEST(AppHttpClient, AnyStatusIsAnAnswerAndTextDefaultsToUtf8)
{
    AppClientFixture f;
    f.server.route("GET", "/missing", Reply::notFound());
    f.server.route("GET", "/json", Reply::json(QStringLiteral("{\"名\":1}").toUtf8()));
    Reply bare;
    bare.body = QStringLiteral("规则").toUtf8();
    f.server.route("GET", "/bare", bare);
    // Two bytes per character: these four are the same word as in /bare, so both rows expect equal
    // text from different bytes.
    f.server.route("GET", "/gbk",
                   Reply::text(QByteArray::fromHex("b9e6d4f2")).withHeader("Content-Type", "text/plain; charset=gbk"));
    struct Case {
        QByteArray path;
        int status;
        QString contentType;
        QString text;
    };
    const Case cases[] = {
        {"/missing", 404, "text/plain; charset=utf-8", "Not Found\n"},
        {"/json", 200, "application/json; charset=utf-8", "{\"名\":1}"},
        {"/bare", 200, "text/plain; charset=utf-8", "规则"},
        {"/gbk", 200, "text/plain; charset=gbk", "规则"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // runSync would pass on an exception, so reaching the checks with 404 shows that this
        // client hands back an error status as a normal response.
        const HttpResponse response = runSync(f.client.get(f.url(c.path)));
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(response.contentType(), c.contentType);
        EXPECT_EQ(response.text(), c.text);
    }
}

TEST(AppHttpClient, NoCertificateErrorIsAccepted)
{
    AppClientFixture f;
    testnet::TlsTestServer tls;
    f.connection.running = true;
    auto pending = startTask(f.client.get(QUrl(QStringLiteral("https://127.0.0.1:%1/rules.yaml").arg(tls.port()))));
    EXPECT_EQ(failureText(pending), "网络连接失败: 无法连接到服务器，请检查网络设置。");
    // An https request goes through an HTTP proxy as a CONNECT tunnel, so the certificate seen by
    // the client is still the TLS server's. value(0) gives a default entry when the list is empty,
    // which fails the comparison instead of reading out of range.
    EXPECT_EQ(f.userProxy().requests().value(0).method, "CONNECT");
    // Zero covers the tunnelled attempt and a direct retry alike: the handshake fails before a
    // request can be answered.
    EXPECT_EQ(tls.answered(), 0);
}
