#include "connection/DelayTestService.h"

#include "config/AppConfigService.h"
#include "connection/AppDelayTestSettings.h"
#include "connection/ControllerDelayTester.h"
#include "connection/CoreStandinEnv.h"
#include "connection/PendingTask.h"
#include "core/CoreDelayTest.h"
#include "platform/UnhandledMethodChannel.h"
#include "support/HttpFixtureServer.h"
#include "support/LoopbackListeners.h"
#include "support/TestUtil.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>

using namespace tamsel;
using namespace std::chrono_literals;
using conntest::launch;
using testutil::runSync;

namespace {

const QHostAddress kListening(QStringLiteral("127.0.0.2"));
// A separate address, used with a port from refusedPort, so that a connect is expected to end at
// once in a refusal instead of reaching the listener.
const QHostAddress kRefused(QStringLiteral("127.0.0.3"));
const char *const kSilent = "127.0.0.4";

// Settings that a test can change after the service has been built: ServiceEnv constructs the
// service first, and the tests then write `config` and `percent`, which the next call of either
// getter returns.
class FixedSettings final : public DelayTestSettings {
public:
    DelayTestConfig delayTestConfig() const override { return config; }
    int effectiveDelayReductionPercent() const override { return percent; }

    DelayTestConfig config;
    int percent = 0;
};

// Sets the built-in URL together with the type, so the two cannot disagree; changing only the type
// would leave whatever URL the default method carries.
DelayTestMethod methodOf(DelayTestMethodType type)
{
    DelayTestMethod method;
    method.type = type;
    method.testUrl = DelayTestMethod::builtInTestUrl(type);
    return method;
}

// A ping handler answering from its script, after `answerAfter` on the clock when set.
class ScriptedChannel final : public MethodChannel {
public:
    using Script = std::function<MethodCallAnswer(const Json &arguments)>;

    // The clock is held by reference and has to outlive the channel and any call still sleeping on
    // it.
    ScriptedChannel(Clock &clock, Script script) : m_clock(clock), m_script(std::move(script)) {}

    QString name() const override { return NativeTcpPing::kChannelName; }
    // Both parameters are taken by value so that they live in the coroutine frame and survive the
    // sleep, however short-lived the caller's arguments are.
    QCoro::Task<MethodCallAnswer> invokeMethod(QString method, Json arguments) override
    {
        // Recorded before the sleep, so a test can count the calls that are still waiting for
        // their answer.
        calls.push_back({method, arguments});
        // With no delay set the call never suspends, and a run on a ManualClock can finish without
        // anyone advancing the clock.
        if (answerAfter > 0ms)
            co_await m_clock.sleep(answerAfter);
        // A script may throw; the exception then surfaces where the task is awaited, which is how
        // a broken channel is simulated.
        co_return m_script(arguments);
    }

    Millis answerAfter{0};
    // Method name and arguments in calling order. Tests that share one channel between cases clear
    // this themselves.
    std::vector<std::pair<QString, Json>> calls;

private:
    Clock &m_clock;
    Script m_script;
};

// The handler answers the node's port as its delay.
MethodCallAnswer portAsDelay(const Json &arguments)
{
    // Giving nodes different ports gives them different delays, so a stored result shows which
    // node it came from: port 12 becomes 12 ms.
    return MethodCallAnswer::ofValue(arguments.at("port"));
}

// Counts the core's delay tests while they run, so that batches can be seen.
class CountingTester final : public CoreDelayTester {
public:
    explicit CountingTester(CoreDelayTester &inner) : m_inner(inner) {}

    // Keeps a running total, the number now pending and the highest number ever pending at once.
    // Twenty tests launched together take `inFlight` from 1 to 20 before the first one returns, so
    // `maxInFlight` ends at 20, while tests run one after another would leave it at 1.
    QCoro::Task<int> testDelay(QString proxyName, QString testUrl) override
    {
        ++started;
        ++inFlight;
        // Taken straight after the increment, the only place where a new peak can arise.
        maxInFlight = std::max(maxInFlight, inFlight);
        const int delay = co_await m_inner.testDelay(std::move(proxyName), std::move(testUrl));
        --inFlight;
        co_return delay;
    }

    int started = 0;
    int inFlight = 0;
    int maxInFlight = 0;

private:
    CoreDelayTester &m_inner;
};

class FailingTester final : public CoreDelayTester {
public:
    // The `co_return` makes this a coroutine, so the exception is kept in the task and thrown at
    // the `co_await`, not at the call itself. `calls` has just been raised, so the condition holds
    // on every call; it only keeps the `co_return` from being plainly unreachable.
    QCoro::Task<int> testDelay(QString, QString) override
    {
        ++calls;
        if (calls > 0)
            throw std::runtime_error("controller gone");
        co_return 0;
    }
    int calls = 0;
};

// The type is fixed to "ss" to agree with the entries that proxiesYaml writes for the same nodes.
ProxyNode nodeAt(const QString &name, const QString &server, int port)
{
    ProxyNode node;
    node.name = name;
    node.type = QStringLiteral("ss");
    node.server = server;
    node.port = port;
    return node;
}

// The service with its ping over `channel`, counting its change callbacks.
struct ServiceEnv {
    // Members are initialised in the order of their declaration, not of this list: `settings` and
    // `ping` must stay declared before `service`, which is given both. The core, channel and clock
    // belong to the test and must outlive this object.
    ServiceEnv(CoreDelayTester &core, MethodChannel &channel, Clock &clock)
        : ping(channel, clock), service({settings, core, ping, clock})
    {
        // Captures `this`, so a ServiceEnv has to stay where it was built; a copy or a move would
        // leave the callback counting in the old object.
        service.setOnChanged([this] { ++callbacks; });
    }

    FixedSettings settings;
    NativeTcpPing ping;
    DelayTestService service;
    // Counts the callback only. The `notified` signal is a second route, and the batch test checks
    // that both fire equally often.
    int callbacks = 0;
};

// What the service showed at one notification.
struct Seen {
    // `started` is the total so far and `inFlight` what is still pending. A notification sent
    // after a complete batch therefore shows an `inFlight` of 0.
    int started = 0;
    int inFlight = 0;
    bool testing = false;
    qsizetype results = 0;
    bool operator==(const Seen &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Seen.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Seen &s, std::ostream *os)
{
    *os << "{started " << s.started << ", in flight " << s.inFlight << ", testing " << s.testing << ", results "
        << s.results << '}';
}

// Names are written without quotes, so a comma or brace in one would break the flow mapping.
// Callers pass plain words or n0 to n44.
QByteArray proxiesYaml(const QList<ProxyNode> &nodes)
{
    QByteArray yaml = "proxies:\n";
    for (const ProxyNode &node : nodes)
        yaml += "  - {name: " + node.name.toUtf8() + ", type: ss, server: " + node.server.toUtf8()
                + ", port: " + QByteArray::number(node.port) + "}\n";
    return yaml;
}

// Keeps the order of the entries, which one test compares directly and another has to sort first.
QList<QString> namesOf(const DelayResults &results)
{
    QList<QString> names;
    for (const auto &entry : results.entries())
        names << entry.name;
    return names;
}

}  // namespace

// Runs the service against a started core with lists of several sizes and compares the whole
// sequence of notifications, not just the final results.
TEST(DelayTestService, BatchesOfTwentyWithABarrierAndANotificationAfterEach)
{
    conntest::CoreStandinEnv env;
    testutil::ClosingListener listener(kListening);
    ASSERT_TRUE(listener.ok());
    QList<ProxyNode> real;
    // The largest case needs 45 nodes, and smaller ones take the first few. All share one
    // listening port and differ only in name, which is what the core is asked for.
    for (int i = 0; i < 45; ++i)
        real << nodeAt(QStringLiteral("n%1").arg(i), kListening.toString(), listener.port());
    // The core has to know the names before a test asks for them; a name it does not know yields
    // -1, as a later test shows.
    ASSERT_EQ(env.startCore(proxiesYaml(real)), QString());
    ControllerDelayTester controller(*env.controller);
    SystemClock clock;
    UnhandledMethodChannel channel(NativeTcpPing::kChannelName);
    // Three ways of being no real node: a loopback server, port 0 and an empty server. None of
    // them may reach the core or the results.
    const ProxyNode placeholders[] = {
        nodeAt(QStringLiteral("剩余流量：10 GB"), QStringLiteral("127.0.0.1"), 443),
        nodeAt(QStringLiteral("套餐到期：2027-01-01"), QStringLiteral("example.net"), 0),
        nodeAt(QStringLiteral("官网"), QString(), 443),
    };

    const struct {
        const char *name;
        int testable;
        int placeholders;
        // Expected size of each batch, counting testable nodes only.
        std::vector<int> batches;
    } cases[] = {
        {"45 nodes: 20, 20 and the rest of 5", 45, 0, {20, 20, 5}},
        {"40 nodes: a multiple of 20 leaves no rest", 40, 0, {20, 20}},
        {"20 nodes: one batch", 20, 0, {20}},
        {"3 nodes of which 2 are placeholders", 1, 2, {1}},
        {"21 nodes among 9 placeholders", 21, 9, {20, 1}},
        {"placeholders only", 0, 3, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CountingTester core(controller);
        ServiceEnv s(core, channel, clock);
        std::vector<Seen> seen;
        // The receiver lives in the same thread, so the lambda runs inside the emit and records
        // the state of exactly that moment.
        QObject::connect(&s.service, &DelayTestService::notified, &s.service, [&] {
            seen.push_back({core.started, core.inFlight, s.service.isTesting(), s.service.results().size()});
        });
        QList<ProxyNode> nodes;
        int placed = 0;
        int taken = 0;
        // Puts a placeholder at even positions and a real node at odd ones until one kind runs
        // out. One real node and two placeholders give placeholder, real, placeholder. With 21
        // real and 9 placeholders the first 20 entries hold only 11 real nodes, so the expected
        // batches of 20 and 1 prove that placeholders are dropped before the list is cut up.
        while (taken < c.testable || placed < c.placeholders) {
            if (placed < c.placeholders && (nodes.size() % 2 == 0 || taken == c.testable))
                nodes << placeholders[placed++ % 3];
            else
                nodes << real[taken++];
        }
        ASSERT_EQ(nodes.size(), c.testable + c.placeholders);
        // Removes what starting the core and earlier cases logged, so that the checks below see
        // this run alone.
        env.logs.clear();

        EXPECT_TRUE(runSync(s.service.testAll(nodes, false, true), 60s));

        // One notification opens the run, one follows each batch and one closes it with `testing`
        // false. For 45 nodes the started counts are 0, 20, 40, 45 and 45. With placeholders only,
        // the opening and the closing one remain, and the run still returns true.
        std::vector<Seen> expected{{0, 0, true, 0}};
        int done = 0;
        for (int size : c.batches) {
            done += size;
            expected.push_back({done, 0, true, done});
        }
        expected.push_back({done, 0, false, done});
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(s.callbacks, int(seen.size()));
        // Equals the largest batch: less would mean that a batch is not launched as a whole, more
        // that the next one began before the last had ended.
        EXPECT_EQ(core.maxInFlight, c.batches.empty() ? 0 : *std::max_element(c.batches.begin(), c.batches.end()));
        QList<QString> names;
        for (int i = 0; i < c.testable; ++i)
            names << real[i].name;
        // In the order the tests finished.
        QList<QString> stored = namesOf(s.service.results());
        // Real connections finish in no fixed order, so both lists are sorted before they are
        // compared.
        std::sort(stored.begin(), stored.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(stored, names);
        for (const auto &entry : s.service.results().entries())
            EXPECT_GT(entry.delay, 0) << entry.name.toStdString();
        EXPECT_TRUE(env.logs.contains(
            QStringLiteral("[DelayTestService] 开始后台延迟测试，共 %1 个节点（method=http, 跳过 %2 个信息节点）")
                .arg(c.testable)
                .arg(c.placeholders)));
        EXPECT_EQ(env.logs.lines().last(), QStringLiteral("[DelayTestService] ✅ 后台延迟测试完成 (method=http)"));
    }
}

// Looks at the same batching from the server's side, where the requests can be counted as open
// connections.
TEST(DelayTestService, TwentyCoreRequestsReachTheControllerAtOnce)
{
    // A controller that never answers: the requests of a batch pile up there,
    // and only the client's own limit ends them.
    testutil::HttpFixtureServer server;
    server.setDefaultReply(testutil::HttpFixtureReply::silent());
    conntest::CoreStandinEnv env(server.port());
    // The controller gets this clock too, so its request limit passes only when the test advances
    // it.
    ManualClock clock;
    CoreController controller({*env.service, clock, env.secret, env.dir.filePath(QStringLiteral("home"))});
    ControllerDelayTester core(controller);
    UnhandledMethodChannel channel(NativeTcpPing::kChannelName);
    ServiceEnv s(core, channel, clock);
    QList<ProxyNode> nodes;
    // One full batch and a rest of 5, the smallest shape in which the second batch has to wait for
    // the first.
    for (int i = 0; i < 25; ++i)
        nodes << nodeAt(QStringLiteral("n%1").arg(i), QStringLiteral("n%1.example.net").arg(i), 443);

    auto run = launch(s.service.testAll(nodes, false, true));
    ASSERT_TRUE(server.waitForRequests(20));
    // Time for a 21st request to arrive if the barrier leaked; checking right after the 20th would
    // miss it.
    testutil::processEvents(200ms);
    EXPECT_EQ(server.requestCount(), 20);
    EXPECT_EQ(server.openConnectionCount(), 20);
    // Ends all 20 pending requests together, which lets the remaining 5 start. They need the limit
    // once more, so the run is not done yet.
    clock.advance(kCoreDelayLimit);
    ASSERT_TRUE(server.waitForRequests(25));
    EXPECT_FALSE(run->done);
    clock.advance(kCoreDelayLimit);
    ASSERT_TRUE(testutil::waitUntil([&] { return run->done; }));
    EXPECT_EQ(run->value, true);
    // Still 25, so a request that timed out is not sent again.
    EXPECT_EQ(server.requestCount(), 25);
    EXPECT_EQ(s.service.results().size(), 25);
    for (const auto &entry : s.service.results().entries())
        EXPECT_EQ(entry.delay, -1) << entry.name.toStdString();
    // The start, the batch of 20, the batch of 5 and the end.
    EXPECT_EQ(s.callbacks, 4);
}

// Each refusal must leave exactly one log line and no other trace, while the two accepted cases
// show that the same setup can run.
TEST(DelayTestService, RefusedRunsStoreNothingAndNotifyNothing)
{
    ManualClock clock;
    ScriptedChannel channel(clock, portAsDelay);
    FailingTester failing;
    CountingTester core(failing);
    const QList<ProxyNode> nodes{nodeAt(QStringLiteral("A"), QStringLiteral("a.example.net"), 12)};

    // The first three cases also meet the conditions of later refusals, so the line logged reveals
    // the order of the checks: `enabled`, then `autoTest` for automatic runs, then an empty list,
    // and only then the core. The case without nodes has no ready core either, yet it must report
    // the missing nodes.
    const struct {
        const char *name;
        bool enabled;
        bool autoTest;
        DelayTestMethodType type;
        bool automatic;
        bool coreReady;
        bool empty;
        QString log;  // empty: the run takes place
    } cases[] = {
        {"switched off, before every other refusal", false, false, DelayTestMethodType::http, true, false, true,
         "[DelayTestService] 📴 OSS delayTest.enabled=false → 跳过批量测速"},
        {"an automatic run with autoTest off", true, false, DelayTestMethodType::http, true, false, true,
         "[DelayTestService] 📴 OSS delayTest.autoTest=false → 跳过自动批量测速"},
        {"no nodes", true, true, DelayTestMethodType::http, true, false, true, "[DelayTestService] 没有可测试的节点"},
        {"http without a ready core", true, true, DelayTestMethodType::http, false, false, false,
         "[DelayTestService] 内核未就绪，无法测试延迟（method=http）"},
        {"https without a ready core", true, true, DelayTestMethodType::https, false, false, false,
         "[DelayTestService] 内核未就绪，无法测试延迟（method=https）"},
        {"a run the user asked for with autoTest off", true, false, DelayTestMethodType::ping, false, false, false, {}},
        {"ping without a ready core", true, true, DelayTestMethodType::ping, true, false, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The channel is shared by all cases, so calls from a case that did run would spoil the
        // check for an empty list in a later one.
        channel.calls.clear();
        ServiceEnv s(core, channel, clock);
        s.settings.config.enabled = c.enabled;
        s.settings.config.autoTest = c.autoTest;
        s.settings.config.method = methodOf(c.type);
        LogCapture logs;
        const bool ran = runSync(s.service.testAll(c.empty ? QList<ProxyNode>{} : nodes, c.automatic, c.coreReady));
        if (c.log.isEmpty()) {
            EXPECT_TRUE(ran);
            // The node's port is 12 and the channel answers with the port.
            EXPECT_EQ(s.service.results().value(QStringLiteral("A")), 12);
            // A single batch: start, batch and end.
            EXPECT_EQ(s.callbacks, 3);
            continue;
        }
        EXPECT_FALSE(ran);
        EXPECT_EQ(logs.lines(), QStringList{c.log});
        EXPECT_TRUE(s.service.results().isEmpty());
        EXPECT_EQ(s.callbacks, 0);
        EXPECT_FALSE(s.service.isTesting());
        EXPECT_TRUE(channel.calls.empty());
    }
    // Holds over all cases, since http and https are refused without a ready core and the accepted
    // runs use ping.
    EXPECT_EQ(core.started, 0);
}

// A refused single test returns -1, the same value as a failed measurement. What tells them apart
// is that nothing is stored, no busy mark is left and no callback fires.
TEST(DelayTestService, RefusedSingleTestsStoreNothing)
{
    ManualClock clock;
    ScriptedChannel channel(clock, portAsDelay);
    FailingTester core;
    const struct {
        const char *name;
        bool singleNodeEnabled;
        DelayTestMethodType type;
        ProxyNode node;
        QString log;
    } cases[] = {
        {"switched off", false, DelayTestMethodType::ping, nodeAt(QStringLiteral("A"), QStringLiteral("a.example"), 1),
         "[DelayTestService] 📴 OSS delayTest.singleNodeEnabled=false → 跳过单节点测速"},
        {"a loopback placeholder", true, DelayTestMethodType::ping,
         nodeAt(QStringLiteral("官网"), QStringLiteral("127.0.0.1"), 80),
         "[DelayTestService] ⏭️ 单测跳过信息占位节点: 官网 (127.0.0.1:80)"},
        {"a placeholder without port", true, DelayTestMethodType::ping,
         nodeAt(QStringLiteral("到期"), QStringLiteral("a.example"), 0),
         "[DelayTestService] ⏭️ 单测跳过信息占位节点: 到期 (a.example:0)"},
        {"http without a ready core", true, DelayTestMethodType::http,
         nodeAt(QStringLiteral("A"), QStringLiteral("a.example"), 1),
         "[DelayTestService] 内核未就绪，无法测试延迟（method=http）"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceEnv s(core, channel, clock);
        s.settings.config.singleNodeEnabled = c.singleNodeEnabled;
        s.settings.config.method = methodOf(c.type);
        LogCapture logs;
        // The core is reported as not ready throughout, which matters to the http case only; the
        // ping cases have to be refused for their own reason.
        EXPECT_EQ(runSync(s.service.testSingle(c.node, false)), -1);
        EXPECT_EQ(logs.lines(), QStringList{c.log});
        EXPECT_TRUE(s.service.results().isEmpty());
        EXPECT_TRUE(s.service.testingNodes().isEmpty());
        EXPECT_EQ(s.callbacks, 0);
    }
    EXPECT_TRUE(channel.calls.empty());
    EXPECT_EQ(core.calls, 0);
}

// The delayed channel keeps the first run open while the second is requested.
TEST(DelayTestService, ASecondRunWhileOneRunsStartsNothing)
{
    ManualClock clock;
    ScriptedChannel channel(clock, portAsDelay);
    channel.answerAfter = 100ms;
    FailingTester core;
    ServiceEnv s(core, channel, clock);
    s.settings.config.method = methodOf(DelayTestMethodType::ping);
    const QList<ProxyNode> nodes{nodeAt(QStringLiteral("A"), QStringLiteral("a.example"), 11),
                                 nodeAt(QStringLiteral("B"), QStringLiteral("b.example"), 12)};

    auto first = launch(s.service.testAll(nodes, false, false));
    // Both calls are already out when `launch` returns, because the run proceeds until its first
    // real wait.
    ASSERT_EQ(channel.calls.size(), 2u);
    EXPECT_TRUE(s.service.isTesting());
    // The second call returns true although it starts nothing. It also returns before the clock
    // moves, so it does not wait for the first run.
    EXPECT_TRUE(runSync(s.service.testAll(nodes, true, true)));
    EXPECT_EQ(channel.calls.size(), 2u);
    // Just the start of the first run; the second call adds no notification.
    EXPECT_EQ(s.callbacks, 1);
    clock.advance(100ms);
    // Advancing the clock resumes the sleeping calls directly, so the run is done without waiting
    // for further events.
    ASSERT_TRUE(first->done);
    EXPECT_EQ(first->value, true);
    EXPECT_FALSE(s.service.isTesting());
    EXPECT_EQ(s.service.results().size(), 2);
}

TEST(DelayTestService, ListeningRefusedAndSilentNodesByTheCore)
{
    conntest::CoreStandinEnv env;
    testutil::ClosingListener listener(kListening);
    testutil::SilentListener silent(kSilent);
    ASSERT_TRUE(listener.ok());
    ASSERT_NE(silent.port(), 0);
    const QList<ProxyNode> known{
        nodeAt(QStringLiteral("listening"), kListening.toString(), listener.port()),
        nodeAt(QStringLiteral("refused"), kRefused.toString(), testutil::refusedPort(kRefused)),
        nodeAt(QStringLiteral("silent"), QString::fromLatin1(kSilent), silent.port())};
    ASSERT_EQ(env.startCore(proxiesYaml(known)), QString());
    ControllerDelayTester core(*env.controller);
    SystemClock clock;
    UnhandledMethodChannel channel(NativeTcpPing::kChannelName);
    ServiceEnv s(core, channel, clock);
    QList<ProxyNode> nodes = known;
    // Added after the core was started, so its name is missing from the core's configuration.
    nodes << nodeAt(QStringLiteral("unknown to the core"), QStringLiteral("x.example"), 443);

    // The silent node takes the core's own 5 s limit.
    EXPECT_TRUE(runSync(s.service.testAll(nodes, true, true), 30s));
    const DelayResults &results = s.service.results();
    EXPECT_EQ(results.size(), 4);
    // A missing entry counts as -1 here and fails the check like a failed measurement would.
    EXPECT_GT(results.value(QStringLiteral("listening")).value_or(-1), 0);
    EXPECT_EQ(results.value(QStringLiteral("refused")), -1);
    EXPECT_EQ(results.value(QStringLiteral("silent")), -1);
    EXPECT_EQ(results.value(QStringLiteral("unknown to the core")), -1);
    // The default method is http, and it must not touch the ping path at all.
    EXPECT_EQ(env.logs.count(QStringLiteral("[NativeTcpPing]")), 0);
}

// The channel has no handler, so each ping falls back to an ordinary socket connect. The clock is
// manual but the connects are real, so the test waits on events for the outcomes and advances the
// clock only for the timeout.
TEST(DelayTestService, WithoutANativeHandlerPingTakesTheSocket)
{
    testutil::ClosingListener listener(kListening);
    testutil::SilentListener silent(kSilent);
    ASSERT_TRUE(listener.ok());
    ASSERT_NE(silent.port(), 0);
    const quint16 refused = testutil::refusedPort(kRefused);
    ManualClock clock;
    UnhandledMethodChannel channel(NativeTcpPing::kChannelName);
    FailingTester core;
    ServiceEnv s(core, channel, clock);
    s.settings.config.method = methodOf(DelayTestMethodType::ping);
    s.settings.percent = 30;
    const QList<ProxyNode> nodes{nodeAt(QStringLiteral("listening"), kListening.toString(), listener.port()),
                                 nodeAt(QStringLiteral("refused"), kRefused.toString(), refused),
                                 nodeAt(QStringLiteral("silent"), QString::fromLatin1(kSilent), silent.port())};
    LogCapture logs;

    // The core is not ready and the tester would throw if asked; a ping run needs neither.
    auto run = launch(s.service.testAll(nodes, true, false));
    // A reference, not a copy, so it follows the results as they come in.
    const DelayResults &results = s.service.results();
    // Each result is stored as soon as its node is done and not at the end of the batch: two are
    // visible while the silent node still holds the run open.
    ASSERT_TRUE(testutil::waitUntil([&] { return results.size() == 2; }));
    testutil::processEvents(100ms);
    EXPECT_FALSE(results.contains(QStringLiteral("silent")));
    // Stops 1 ms short of the limit and then adds the last one, which pins the timeout exactly:
    // after 4999 ms the run is pending, after 5000 ms it ends.
    clock.advance(Millis(DelayTestService::kPingTimeoutMs - 1));
    testutil::processEvents(20ms);
    EXPECT_FALSE(run->done);
    clock.advance(1ms);
    ASSERT_TRUE(testutil::waitUntil([&] { return run->done; }));
    EXPECT_EQ(run->value, true);

    // The manual clock stood still while the loopback connect succeeded.
    EXPECT_EQ(results.value(QStringLiteral("listening")), 1);
    EXPECT_EQ(results.value(QStringLiteral("refused")), -1);
    EXPECT_EQ(results.value(QStringLiteral("silent")), -1);
    // The reduction of 30 percent leaves the failure value alone.
    EXPECT_EQ(s.service.adjustedResults().value(QStringLiteral("refused")), -1);
    EXPECT_EQ(logs.count(QStringLiteral(
                  "[DelayTestService] ⚠️ native ping 在 windows 不可用 → 降级 OS socket（TUN "
                  "启用时数值可能受代理干扰）")),
              3);
    EXPECT_EQ(logs.count(QStringLiteral("[NativeTcpPing] ⚠️ native handler 未注册")), 3);
    const QString l = kListening.toString() + u':' + QString::number(listener.port());
    const QString r = kRefused.toString() + u':' + QString::number(refused);
    const QString q = QString::fromLatin1(kSilent) + u':' + QString::number(silent.port());
    const QStringList lines = logs.lines();
    for (const QString &line :
         {QStringLiteral("[NativeTcpPing] → tcpPing ") + l + " (timeout=5000ms, platform=windows)",
          QStringLiteral("[NativeTcpPing] ← ") + l + " = 1ms (fallback OS socket)",
          QStringLiteral("[NativeTcpPing] ✗ ") + r + " fallback OS socket 失败: Connection refused",
          QStringLiteral("[NativeTcpPing] ✗ ") + q + " fallback OS socket 失败: connection timed out after 5000ms"})
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();
}

// Ports 0 and 70000 lie outside 1 to 65535 and are turned down with a log line of their own and
// the result -1.
TEST(NativeTcpPing, SocketPingMeasuresRealTime)
{
    testutil::ClosingListener listener(kListening);
    SystemClock clock;
    UnhandledMethodChannel channel(NativeTcpPing::kChannelName);
    NativeTcpPing ping(channel, clock);
    LogCapture logs;
    EXPECT_GE(runSync(ping.socketPing(kListening.toString(), listener.port(), 5000)), 1);
    EXPECT_EQ(runSync(ping.socketPing(kListening.toString(), 0, 5000)), -1);
    EXPECT_EQ(runSync(ping.socketPing(kListening.toString(), 70000, 5000)), -1);
    EXPECT_EQ(logs.count(QStringLiteral("fallback OS socket 失败: invalid port")), 2);
}

// Puts every kind of handler answer through two calls: `tcpPing`, which reports what the channel
// gave, and `pingNode`, which decides whether to fall back to the socket.
TEST(NativeTcpPing, HandlerAnswers)
{
    testutil::ClosingListener listener(kListening);
    const QString host = kListening.toString();
    const int port = listener.port();
    const QString where = host + u':' + QString::number(port);
    SystemClock clock;
    FailingTester core;
    const struct {
        const char *name;
        // A function and not a stored answer, because each case needs it twice and one of them has
        // to throw.
        std::function<MethodCallAnswer()> answer;
        // `kNoHandler` is kept apart from -1. The first says that nobody measured and makes
        // `pingNode` use the socket; the second is a finished, failed measurement.
        int tcpPing;
        QString log;  // the line after the call's own
        bool fallsBack;
    } cases[] = {
        {"a value", [] { return MethodCallAnswer::ofValue(42); }, 42,
         "[NativeTcpPing] ← " + where + " = 42ms (channel)", false},
        {"an empty answer", [] { return MethodCallAnswer::ofEmpty(); }, -1,
         "[NativeTcpPing] ← " + where + " = -1ms (channel)", false},
        {"an error answer",
         [] { return MethodCallAnswer::ofError(QStringLiteral("E_TIMEOUT"), QStringLiteral("no route")); }, -1,
         "[NativeTcpPing] ⚠️ native handler 返回错误: code=E_TIMEOUT, message=no route", false},
        {"a text answer", [] { return MethodCallAnswer::ofValue("fast"); }, -1,
         "[NativeTcpPing] ⚠️ 未知异常: the handler answered \"fast\", not an integer", false},
        {"a real number", [] { return MethodCallAnswer::ofValue(12.5); }, -1,
         "[NativeTcpPing] ⚠️ 未知异常: the handler answered 12.5, not an integer", false},
        {"a channel that fails", []() -> MethodCallAnswer { throw std::runtime_error("channel closed"); }, -1,
         "[NativeTcpPing] ⚠️ 未知异常: channel closed", false},
        {"no handler", [] { return MethodCallAnswer::ofNotImplemented(); }, NativeTcpPing::kNoHandler,
         "[NativeTcpPing] ⚠️ native handler 未注册 → 降级 OS socket（请在 windows runner 注册 channel "
         "qorv.tesmer.app/native_tcp_ping）",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedChannel channel(clock, [&c](const Json &) { return c.answer(); });
        ServiceEnv s(core, channel, clock);
        LogCapture logs;
        EXPECT_EQ(runSync(s.ping.tcpPing(host, port, 5000)), c.tcpPing);
        EXPECT_EQ(logs.lines(),
                  (QStringList{"[NativeTcpPing] → tcpPing " + where + " (timeout=5000ms, platform=windows)", c.log}));
        ASSERT_EQ(channel.calls.size(), 1u);
        EXPECT_EQ(channel.calls[0].first, QStringLiteral("tcpPing"));
        // Pins the arguments a native handler receives, including the key names and the numbers
        // being sent as numbers.
        EXPECT_EQ(dumpCompactText(channel.calls[0].second),
                  QStringLiteral(R"({"host":"%1","port":%2,"timeoutMs":5000})").arg(host).arg(port));

        // Drops the lines of the first call, so the search for the fallback text covers `pingNode`
        // alone.
        logs.clear();
        const int delay = runSync(s.service.pingNode(nodeAt(QStringLiteral("A"), host, port)));
        if (c.fallsBack) {
            EXPECT_GE(delay, 1);
            EXPECT_TRUE(logs.contains(QStringLiteral("(fallback OS socket)")));
        } else {
            EXPECT_EQ(delay, c.tcpPing);
            // The listener would accept a connect, so a -1 here shows that errors and odd answers
            // from an existing handler are final and do not lead to the socket.
            EXPECT_FALSE(logs.contains(QStringLiteral("降级 OS socket")));
        }
    }
}

// Uses the real configuration classes in place of FixedSettings, to check which percent wins and
// how it is rounded.
TEST(DelayTestService, ReductionFromTheConfiguration)
{
    const struct {
        const char *name;
        const char *record;
        // The amount taken off is rounded with halves going up, and at least 1 ms is left. At 30
        // percent, 5 ms loses 1.5, rounded to 2, and shows 3. At 50 percent, 3 ms loses 2 and
        // shows 1. At 60 percent, 1 ms would lose all of itself and stays at 1. A -1 passes
        // through unchanged.
        std::vector<std::pair<int, int>> delays;  // measured, shown
    } cases[] = {
        {"the top-level percent", R"({"delayReductionPercent": 30})", {{100, 70}, {1, 1}, {-1, -1}, {5, 3}}},
        {"the section's percent over the top-level one",
         R"({"delayReductionPercent": 10, "delayTest": {"delayReductionPercent": 60}})",
         {{1, 1}, {100, 40}, {7, 3}}},
        {"halves go up", R"({"delayTest": {"delayReductionPercent": 50}})", {{3, 1}, {5, 2}, {100, 50}}},
        {"a section percent of 0 switches it off",
         R"({"delayReductionPercent": 30, "delayTest": {"delayReductionPercent": 0}})",
         {{100, 100}, {-1, -1}}},
        {"all of it still leaves 1 ms", R"({"delayReductionPercent": 100})", {{250, 1}}},
        {"no percent", R"({})", {{100, 100}, {1, 1}}},
    };
    ManualClock clock;
    ScriptedChannel channel(clock, [](const Json &arguments) {
        const int port = arguments.at("port").get<int>();
        // A port cannot be -1, so 9999 stands for a node whose measurement fails; no measured
        // value in the table comes near it.
        return port == 9999 ? MethodCallAnswer::ofEmpty() : MethodCallAnswer::ofValue(port);
    });
    FailingTester core;
    AppConfigService config;
    AppDelayTestSettings settings(config);
    NativeTcpPing ping(channel, clock);
    DelayTestService service({settings, core, ping, clock});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Json raw = parseJson(std::string_view(c.record));
        // Indexing creates the missing objects, so every record now has a `delayTest` section. A
        // section without a percent must therefore still let the top-level one apply.
        raw["delayTest"]["method"]["type"] = "ping";
        config.setLoaded(AppConfig::fromJson(raw), raw);
        QList<ProxyNode> nodes;
        DelayResults raws;
        DelayResults shown;
        for (const auto &[measured, reduced] : c.delays) {
            const QString name = QStringLiteral("d%1").arg(measured);
            nodes << nodeAt(name, QStringLiteral("n.example"), measured < 0 ? 9999 : measured);
            raws.set(name, measured);
            shown.set(name, reduced);
            EXPECT_EQ(service.applyDelayReduction(measured), reduced) << measured;
        }
        // One service serves all cases, and entries of an earlier case would otherwise remain
        // beside the new ones.
        service.clearResults();
        ASSERT_TRUE(runSync(service.testAll(nodes, false, false)));
        // The stored values stay as measured; the reduction is applied when they are read.
        EXPECT_EQ(service.results(), raws);
        EXPECT_EQ(service.adjustedResults(), shown);
    }
    // Results already stored follow a change of the configuration.
    const Json half = parseJson(std::string_view(R"({"delayReductionPercent": 50})"));
    // No new run happens here. The last case left d100 and d1 stored, and only the percent
    // changes, so 100 now reads as 50 and 1 stays 1.
    config.setLoaded(AppConfig::fromJson(half), half);
    DelayResults halved;
    halved.set(QStringLiteral("d100"), 50);
    halved.set(QStringLiteral("d1"), 1);
    EXPECT_EQ(service.adjustedResults(), halved);
}

// A quick single test is stretched to the floor so that its busy mark can be seen; one slower than
// the floor ends as soon as its answer is there.
TEST(DelayTestService, ASingleTestHoldsItsBusyMarkForAtLeast300Ms)
{
    const struct {
        const char *name;
        Millis measuring;
    } cases[] = {
        {"a quick answer waits out the floor", 40ms},
        {"a slow answer does not wait", 450ms},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        ScriptedChannel channel(clock, [](const Json &) { return MethodCallAnswer::ofValue(100); });
        channel.answerAfter = c.measuring;
        FailingTester core;
        ServiceEnv s(core, channel, clock);
        s.settings.config.method = methodOf(DelayTestMethodType::ping);
        s.settings.percent = 30;
        LogCapture logs;
        const ProxyNode node = nodeAt(QStringLiteral("香港 01"), QStringLiteral("hk.example"), 443);

        auto single = launch(s.service.testSingle(node, false));
        EXPECT_TRUE(s.service.testingNodes().contains(node.name));
        EXPECT_EQ(s.callbacks, 1);
        EXPECT_EQ(logs.lines().value(0),
                  QStringLiteral("[DelayTestService] 🟡 单测开始: 香港 01 (method=ping) → notify"));
        clock.advance(c.measuring);
        // The time the whole test should take: 300 ms for an answer after 40 ms, and 450 ms for
        // one after 450 ms.
        const Millis total = std::max(c.measuring, DelayTestService::kSingleTestFloor);
        if (c.measuring < DelayTestService::kSingleTestFloor) {
            EXPECT_FALSE(single->done);
            // For the quick case this adds 259 ms and stops at 299. Mark, missing result and
            // callback count must all be unchanged there; the last millisecond then releases
            // everything together.
            clock.advance(total - c.measuring - 1ms);
            EXPECT_FALSE(single->done);
            EXPECT_TRUE(s.service.testingNodes().contains(node.name));
            EXPECT_FALSE(s.service.results().contains(node.name));
            EXPECT_EQ(s.callbacks, 1);
            clock.advance(1ms);
        }
        ASSERT_TRUE(single->done);
        // The caller gets the reduced value, while the stored result keeps the measured 100.
        EXPECT_EQ(single->value, 70);
        EXPECT_EQ(s.service.results().value(node.name), 100);
        EXPECT_EQ(s.service.adjustedResults().value(node.name), 70);
        EXPECT_TRUE(s.service.testingNodes().isEmpty());
        EXPECT_EQ(s.callbacks, 2);
        EXPECT_EQ(logs.lines().last(),
                  QStringLiteral(
                      "[DelayTestService] 🟢 单测完成: 香港 01 raw=100ms → UI 显示=70ms (reduction=30%) "
                      "[method=ping, 测速耗时 %1ms, 含 spinner 保底总耗时 %2ms] → notify")
                      .arg(c.measuring.count())
                      .arg(total.count()));
    }
}

TEST(DelayTestService, ASingleTestRunsBesideABatch)
{
    ManualClock clock;
    ScriptedChannel channel(clock, portAsDelay);
    channel.answerAfter = 100ms;
    FailingTester core;
    ServiceEnv s(core, channel, clock);
    s.settings.config.method = methodOf(DelayTestMethodType::ping);
    const QList<ProxyNode> nodes{nodeAt(QStringLiteral("A"), QStringLiteral("a.example"), 11),
                                 nodeAt(QStringLiteral("B"), QStringLiteral("b.example"), 12)};

    auto batch = launch(s.service.testAll(nodes, false, false));
    // Accepted while the batch is running, unlike a second batch: the channel sees a third call at
    // once.
    auto single = launch(s.service.testSingle(nodeAt(QStringLiteral("C"), QStringLiteral("c.example"), 13), false));
    EXPECT_EQ(channel.calls.size(), 3u);
    EXPECT_TRUE(s.service.isTesting());
    EXPECT_TRUE(s.service.testingNodes().contains(QStringLiteral("C")));
    // All three answers arrive now. The batch ends with them, but the single test is held back
    // until 300 ms have passed, which is why C is stored last.
    clock.advance(100ms);
    EXPECT_TRUE(batch->done);
    EXPECT_FALSE(single->done);
    clock.advance(200ms);
    ASSERT_TRUE(single->done);
    EXPECT_EQ(single->value, 13);
    EXPECT_EQ(namesOf(s.service.results()),
              (QList<QString>{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
}

// Results are keyed by name, so two nodes with the same name are both measured but leave one
// entry.
TEST(DelayTestService, EqualNamesShareOneEntryAndTheLaterResultWins)
{
    ManualClock clock;
    ScriptedChannel channel(clock, portAsDelay);
    FailingTester core;
    ServiceEnv s(core, channel, clock);
    s.settings.config.method = methodOf(DelayTestMethodType::ping);
    // Has to be connected before the run, as it records only what is emitted from then on.
    QSignalSpy stored(&s.service, &DelayTestService::resultStored);
    const QList<ProxyNode> nodes{nodeAt(QStringLiteral("dup"), QStringLiteral("a.example"), 10),
                                 nodeAt(QStringLiteral("other"), QStringLiteral("b.example"), 20),
                                 nodeAt(QStringLiteral("dup"), QStringLiteral("c.example"), 30)};

    ASSERT_TRUE(runSync(s.service.testAll(nodes, false, false)));
    DelayResults expected;
    expected.set(QStringLiteral("dup"), 30);
    expected.set(QStringLiteral("other"), 20);
    EXPECT_EQ(s.service.results(), expected);
    ASSERT_EQ(stored.size(), 3);
    const int delays[] = {10, 20, 30};
    // Three signals for two entries: every measurement is announced, even one that is overwritten
    // later. The channel answers without delay, so they come in the order of the list.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stored[i][0].toString(), nodes[i].name);
        EXPECT_EQ(stored[i][1].toInt(), delays[i]);
    }
    s.service.clearResults();
    EXPECT_TRUE(s.service.results().isEmpty());
}

// An exception from the core must not escape a run; it becomes a logged failure and a stored -1,
// in a batch and in a single test alike.
TEST(DelayTestService, AFailingMeasurementIsStoredAsMinusOne)
{
    ManualClock clock;
    UnhandledMethodChannel channel(NativeTcpPing::kChannelName);
    FailingTester core;
    ServiceEnv s(core, channel, clock);
    const ProxyNode node = nodeAt(QStringLiteral("A"), QStringLiteral("a.example"), 443);
    LogCapture logs;

    EXPECT_TRUE(runSync(s.service.testAll({node}, false, true)));
    EXPECT_EQ(s.service.results().value(QStringLiteral("A")), -1);
    EXPECT_TRUE(
        logs.lines().contains(QStringLiteral("[DelayTestService] 批量测试节点 A 失败 (method=http): controller gone")));

    s.service.clearResults();
    logs.clear();
    auto single = launch(s.service.testSingle(node, true));
    EXPECT_EQ(logs.lines().value(1),
              QStringLiteral("[DelayTestService] 🔴 单测失败: A (method=http, 测速耗时 0ms): controller gone"));
    // A failure holds the busy mark for the full floor too, just as a quick success does.
    EXPECT_FALSE(single->done);
    EXPECT_TRUE(s.service.testingNodes().contains(QStringLiteral("A")));
    clock.advance(DelayTestService::kSingleTestFloor);
    ASSERT_TRUE(single->done);
    EXPECT_EQ(single->value, -1);
    EXPECT_EQ(s.service.results().value(QStringLiteral("A")), -1);
    EXPECT_TRUE(s.service.testingNodes().isEmpty());
    // Three from the batch and two from the single test; clearing the results in between adds
    // none.
    EXPECT_EQ(s.callbacks, 3 + 2);
}
