/*
 * Drives CoreApiClient against a local HTTP server that gives prepared replies. Successful calls
 * are checked for the request sent and the text returned, and failing ones for the error raised
 * and the exact log lines. The last test holds a request open to show that only close() ends it.
 */
#include "core/CoreApiClient.h"

#include "CoreTestEnv.h"
#include "core/CoreError.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tamsel;
using namespace std::chrono_literals;
using coretest::ControllerEnv;
using coretest::Reply;
using testnet::startTask;
using testutil::runSync;

namespace {

const QString kUnreachable = QStringLiteral("无法连接到Clash核心: ");

// Turns the JSON result into compact text, so both calls fit the Call type and the order of the
// keys can be compared.
QCoro::Task<QString> proxiesText(CoreApiClient &client)
{
    co_return QString::fromStdString(dumpCompact(co_await client.getProxies()));
}

using Call = std::function<QCoro::Task<QString>(CoreApiClient &)>;
// The task refers to the client it is given, so the client has to live until the task is done.
// runSync() sees to that within one expression.
const Call version = [](CoreApiClient &c) { return c.getVersion(); };
const Call proxies = [](CoreApiClient &c) { return proxiesText(c); };

// Gives the message of a CoreError, or nullopt if the run ended normally. An exception of another
// type is not caught here and fails the test.
std::optional<QString> errorOf(const std::function<QString()> &run)
{
    try {
        run();
    } catch (const CoreError &e) {
        return e.message();
    }
    return std::nullopt;
}

}  // namespace

TEST(CoreApiClient, Answers)
{
    struct Case {
        const char *name;
        Call call;
        QByteArray path;
        Reply reply;
        QString result;
    };
    // In the proxies reply "z" stands before "a", so a client that sorted the keys would give a
    // different text.
    const Case cases[] = {
        // The text as the core wrote it, blanks included.
        {"version", version, "/version", Reply::json(R"({ "meta": true, "version": "v1.18.1" })"),
         QStringLiteral(R"({ "meta": true, "version": "v1.18.1" })")},
        {"proxies, the whole object in order", proxies, "/proxies",
         Reply::json(R"({"proxies":{"z":{"type":"Direct"},"a":{"type":"Reject"}}})"),
         QStringLiteral(R"({"proxies":{"z":{"type":"Direct"},"a":{"type":"Reject"}}})")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerEnv env;
        env.answer(c.reply);
        CoreApiClient client(env.clock, env.ports(), env.secret);
        EXPECT_EQ(client.baseUrl(), QStringLiteral("http://127.0.0.1:") + QString::number(env.server.port()));
        EXPECT_EQ(runSync(c.call(client)), c.result);
        const testutil::HttpFixtureRequest sent = env.server.lastRequest();
        EXPECT_EQ(sent.method, "GET");
        EXPECT_EQ(sent.target, c.path);
        EXPECT_EQ(sent.header("Authorization"), "Bearer Ab3dEf6hIj9kLm2n");
        EXPECT_EQ(sent.header("Content-Type"), "application/json");
        // A successful call logs nothing.
        EXPECT_TRUE(env.logs.lines().isEmpty());
    }
}

TEST(CoreApiClient, FailuresRaiseTheUnreachableError)
{
    struct Case {
        const char *name;
        Call call;
        std::function<void(ControllerEnv &)> arrange;
        QString error;  // after "无法连接到Clash核心: "; empty: any
        // The complete log of the run, in order. For a bad status getVersion() logs the status
        // with the reply body and then the full error, while a refused connection gives one line.
        // getProxies() logs nothing in either case.
        QStringList logs;
    };
    // The reply is captured by value, because the row's lambda runs long after the argument is
    // gone.
    const auto answer = [](Reply reply) { return [reply](ControllerEnv &env) { env.answer(reply); }; };
    const auto refuse = [](ControllerEnv &env) { env.refuse(); };
    const Case cases[] = {
        {"version, 500",
         version,
         answer(Reply::text("core busy", 500)),
         QStringLiteral("获取版本信息失败: 500"),
         {QStringLiteral("获取版本信息失败: 500, core busy"), kUnreachable + QStringLiteral("获取版本信息失败: 500")}},
        {"version, 401",
         version,
         answer(Reply::json(R"({"message":"Unauthorized"})", 401)),
         QStringLiteral("获取版本信息失败: 401"),
         {QStringLiteral(R"(获取版本信息失败: 401, {"message":"Unauthorized"})"),
          kUnreachable + QStringLiteral("获取版本信息失败: 401")}},
        {"version, refused", version, refuse, coretest::kRefused, {kUnreachable + coretest::kRefused}},
        {"proxies, 503", proxies, answer(Reply::json("{}", 503)), QStringLiteral("获取代理状态失败: 503"), {}},
        {"proxies, refused", proxies, refuse, coretest::kRefused, {}},
        {"proxies, not JSON", proxies, answer(Reply::html("<html></html>")), {}, {}},
        {"proxies, a JSON list", proxies, answer(Reply::json("[]")), {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerEnv env;
        c.arrange(env);
        CoreApiClient client(env.clock, env.ports(), env.secret);
        const std::optional<QString> error = errorOf([&] { return runSync(c.call(client)); });
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->startsWith(kUnreachable)) << error->toStdString();
        // For the rows that accept any error text, this still demands some reason after the
        // prefix.
        EXPECT_GT(error->size(), kUnreachable.size());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(*error, kUnreachable + c.error);
        }
        EXPECT_EQ(env.logs.lines(), c.logs);
        EXPECT_FALSE(env.secretLogged());
    }
}

TEST(CoreApiClient, NoTimeLimitOfItsOwnUntilClosed)
{
    ControllerEnv env;
    env.answer(Reply::silent());
    CoreApiClient client(env.clock, env.ports(), env.secret);
    auto pending = startTask(client.getVersion());
    // The request must have reached the server before time moves, or the test would not show a
    // call that is waiting for its reply.
    ASSERT_TRUE(env.server.waitForRequests(1));
    testutil::processEvents(50ms);
    // Moves the test clock by a day at once. The events processed next give an expired timer the
    // chance to fire, and the call must still be pending.
    env.clock.advance(24h);
    testutil::processEvents(20ms);
    EXPECT_FALSE(pending.done());
    // Closing ends the waiting call with the same kind of error as a lost connection, so callers
    // need no separate case for it.
    client.close();
    try {
        pending.result();
        ADD_FAILURE() << "expected a core error";
    } catch (const CoreError &e) {
        EXPECT_TRUE(e.message().startsWith(kUnreachable)) << e.message().toStdString();
    }
}
