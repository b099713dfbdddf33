/*
 * Runs testCoreDelay against a local HTTP server that plays the controller and checks the returned
 * delay, the log line, the request as sent and the connections used. Each case builds its own
 * ControllerEnv, scripts the answer first, then runs the task to its end. Time limits follow
 * env.clock, which the tests move by hand, so a timeout needs no real waiting. Comparing
 * HttpClient::liveCount() before and after shows whether a call leaves a client behind.
 */
#include "core/CoreDelayTest.h"

#include "CoreTestEnv.h"
#include "net/HttpClient.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace std::chrono_literals;
using coretest::ControllerEnv;
using coretest::Reply;
using coretest::replyWith;
using testnet::startTask;
using testutil::runSync;

namespace {

// The space, the slash and the non-ASCII letters all need percent-encoding. A bare slash would
// split the name into two path segments.
const QString kProxy = QStringLiteral("香港 01/备用");
const QString kTestUrl = QStringLiteral("http://www.gstatic.com/generate_204?a=1&b=(x)");
// Inside the query the test URL's own = and & must become %3D and %26, or "b=(x)" would reach the
// controller as a parameter of its own. Parentheses stay as they are.
const QByteArray kTarget = "/proxies/%E9%A6%99%E6%B8%AF%2001%2F%E5%A4%87%E7%94%A8/delay"
                           "?url=http%3A%2F%2Fwww.gstatic.com%2Fgenerate_204%3Fa%3D1%26b%3D(x)&timeout=5000";
// Log lines show the name as given, not in its encoded form.
const QString kPrefix = QStringLiteral("[CoreController] testDelay(香港 01/备用)");

// The headers the platform client adds by itself to every request (the cache ones
// because it is told never to serve from a cache).
const QSet<QByteArray> kPlatformHeaders = {
    "host", "user-agent", "connection", "accept-encoding", "accept-language", "cache-control", "pragma"};

}  // namespace

TEST(CoreDelayTest, AnswersAndTheirLogLines)
{
    struct Case {
        const char *name;
        Reply reply;
        int result;
        QString log;
    };
    // A delay of 0 is a real result and differs from -1. A successful answer without a usable
    // integer gives -1 but still logs as "via API", whereas an error status logs the status, with
    // an explanation for 404 and 503 alone.
    const Case cases[] = {
        {"a delay", Reply::json(R"({"delay":137})"), 137, kPrefix + " via API = 137ms"},
        {"a delay of 0", Reply::json(R"({"delay":0})"), 0, kPrefix + " via API = 0ms"},
        {"no delay", Reply::json("{}"), -1, kPrefix + " via API = -1ms"},
        {"a delay that is no integer", Reply::json(R"({"delay":"fast"})"), -1, kPrefix + " via API = -1ms"},
        {"404", Reply::json(R"({"message":"resource not found"})", 404), -1,
         kPrefix + " API 返回 404（节点未找到，provider 可能未就绪）"},
        {"503", Reply::json(R"({"message":"An error occurred in the delay test"})", 503), -1,
         kPrefix + " API 返回 503（节点不可达）"},
        {"500", Reply::json("{}", 500), -1, kPrefix + " API 返回 500"},
        {"408", Reply::json(R"({"message":"Timeout"})", 408), -1, kPrefix + " API 返回 408"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerEnv env;
        env.answer(c.reply);
        // Taken once the environment is up, so that a difference afterwards can come only from the
        // call itself.
        const qsizetype clientsBefore = HttpClient::liveCount();
        EXPECT_EQ(runSync(testCoreDelay(env.clock, env.ports(), env.secret, kProxy, kTestUrl)), c.result);
        // Comparing the whole list also fails on a second, unexpected line.
        EXPECT_EQ(env.logs.lines(), QStringList{c.log});
        EXPECT_EQ(HttpClient::liveCount(), clientsBefore);
        // Exactly one request means that an error status is not retried. It has to be an ASSERT
        // because the next lines read that request.
        ASSERT_EQ(env.server.requestCount(), 1);
        EXPECT_EQ(env.server.lastRequest().method, "GET");
        EXPECT_EQ(env.server.lastRequest().target, kTarget);
    }
}

TEST(CoreDelayTest, FailuresGiveMinusOne)
{
    struct Case {
        const char *name;
        std::function<void(ControllerEnv &)> arrange;
        QString error;  // empty: any text after the prefix
    };
    // In the last case the byte 0xFF sits inside a JSON string, so only the encoding is wrong, not
    // the structure.
    const Case cases[] = {
        {"connection refused", [](ControllerEnv &env) { env.refuse(); }, coretest::kRefused},
        {"a body that is not JSON", [](ControllerEnv &env) { env.answer(Reply::html("<html>oops</html>")); }, {}},
        {"a JSON list", [](ControllerEnv &env) { env.answer(Reply::json("[1]")); }, {}},
        {"invalid UTF-8",
         [](ControllerEnv &env) { env.answer(replyWith(200, "application/json", "{\"delay\":\"\xFF\"}")); },
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerEnv env;
        c.arrange(env);
        EXPECT_EQ(runSync(testCoreDelay(env.clock, env.ports(), env.secret, kProxy, kTestUrl)), -1);
        // Stops the test here, since first() must not be called on an empty list.
        ASSERT_EQ(env.logs.lines().size(), 1);
        const QString line = env.logs.lines().first();
        EXPECT_TRUE(line.startsWith(kPrefix + " API 失败: ")) << line.toStdString();
        // Where the wording is not pinned down, some reason must still follow the prefix.
        EXPECT_GT(line.size(), (kPrefix + " API 失败: ").size());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(line, kPrefix + " API 失败: " + c.error);
        }
        EXPECT_FALSE(env.secretLogged());
    }
}

TEST(CoreDelayTest, SilentCoreTimesOutAfterSixSeconds)
{
    ControllerEnv env;
    env.answer(Reply::silent());
    const qsizetype clientsBefore = HttpClient::liveCount();
    auto pending = startTask(testCoreDelay(env.clock, env.ports(), env.secret, kProxy, kTestUrl));
    // The clock moves only after the request has arrived, so the case is a core that accepts a
    // request and stays silent, not one that was never reached.
    ASSERT_TRUE(env.server.waitForRequests(1));
    testutil::processEvents(50ms);
    // The limit is tested from both sides: one millisecond short of it the task is still pending,
    // and the next millisecond ends it.
    env.clock.advance(kCoreDelayLimit - 1ms);
    // Gives a timer that fired too early the chance to finish the task. Without it done() could be
    // false merely because no event had run.
    testutil::processEvents(20ms);
    EXPECT_FALSE(pending.done());
    env.clock.advance(1ms);
    EXPECT_EQ(pending.result(), -1);
    EXPECT_EQ(env.logs.lines(), QStringList{kPrefix + " API 失败: API timeout"});
    EXPECT_EQ(HttpClient::liveCount(), clientsBefore);
}

TEST(CoreDelayTest, OnlyTheSecretIsOurOwnHeader)
{
    struct Case {
        const char *name;
        QString secret;
        QByteArray authorization;  // null: none sent
    };
    const Case cases[] = {
        {"before any configuration", QString(), QByteArray()},
        {"with the secret", QStringLiteral("Ab0pAc0nJb0eUz2t"), "Bearer Ab0pAc0nJb0eUz2t"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerEnv env;
        env.secret.set(c.secret);
        env.answer(Reply::json(R"({"delay":12})"));
        EXPECT_EQ(runSync(testCoreDelay(env.clock, env.ports(), env.secret, kProxy, kTestUrl)), 12);
        const testutil::HttpFixtureRequest sent = env.server.lastRequest();
        // A null QByteArray compares equal to an empty one, so the value check alone could not
        // tell a missing header from an empty one.
        EXPECT_EQ(sent.hasHeader("Authorization"), !c.authorization.isNull());
        EXPECT_EQ(sent.header("Authorization"), c.authorization);
        // Works as an allow-list: a header added to the request later fails here until it is
        // listed. Names are lower-cased because the set holds them that way.
        for (const auto &[name, value] : sent.headers) {
            if (name.compare("Authorization", Qt::CaseInsensitive) != 0) {
                EXPECT_TRUE(kPlatformHeaders.contains(name.toLower())) << name.toStdString();
            }
        }
    }
}

TEST(CoreDelayTest, ConcurrentTestsShareNoConnection)
{
    ControllerEnv env;
    env.answer(Reply::json(R"({"delay":5})"));
    // Both tasks start before either is awaited, so they overlap. The third begins after they have
    // ended, when a shared client could have reused an idle connection; three connections in all
    // rule that out.
    auto first = startTask(testCoreDelay(env.clock, env.ports(), env.secret, QStringLiteral("A"), kTestUrl));
    auto second = startTask(testCoreDelay(env.clock, env.ports(), env.secret, QStringLiteral("B"), kTestUrl));
    EXPECT_EQ(first.result(), 5);
    EXPECT_EQ(second.result(), 5);
    EXPECT_EQ(runSync(testCoreDelay(env.clock, env.ports(), env.secret, QStringLiteral("C"), kTestUrl)), 5);
    EXPECT_EQ(env.server.connectionCount(), 3);
}

TEST(CoreDelayTest, KeptClientsGiveEachOfTwentyTestsAConnectionOfItsOwn)
{
    ControllerEnv env;
    env.answer(Reply::silent());
    const qsizetype clientsBefore = HttpClient::liveCount();
    {
        CoreDelayClients clients(env.clock);
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            // Declared after the clients, so the pending tasks are destroyed first, also when an
            // ASSERT leaves the test early.
            std::vector<testnet::Pending<int>> tests;
            for (int i = 0; i < 20; ++i)
                tests.push_back(
                    startTask(testCoreDelay(clients, env.ports(), env.secret, QStringLiteral("n%1").arg(i), kTestUrl)));
            // Every request reaches the controller while none has an answer.
            ASSERT_TRUE(env.server.waitForRequests(20 * round));
            // With four clients, twenty open connections come to five per client on average.
            EXPECT_EQ(env.server.openConnectionCount(), 20);
            // The clients of the first round serve the second.
            EXPECT_EQ(clients.clientCount(), 4);
            env.clock.advance(kCoreDelayLimit);
            for (auto &test : tests)
                EXPECT_EQ(test.result(), -1);
            // Sockets close some time after the tasks end. Leftovers from round one would spoil
            // the count of 20 in round two.
            ASSERT_TRUE(testutil::waitUntil([&] { return env.server.openConnectionCount() == 0; }));
        }
        EXPECT_EQ(env.logs.count(QStringLiteral("API 失败: API timeout")), 40);
    }
    EXPECT_EQ(HttpClient::liveCount(), clientsBefore);
}
