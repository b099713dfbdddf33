#include "connection/ProxySystemManager.h"
#include "connection/CoreStandinEnv.h"
#include "connection/PendingTask.h"
#include "connection/ProxyGroupManager.h"
#include "connection/ProxyServiceState.h"
#include "core/CoreApiClient.h"
#include "core/CoreError.h"
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>

using namespace tamsel;
using namespace testutil;
using namespace std::chrono_literals;
using Reply = testutil::HttpFixtureReply;

namespace {

// The manager over the stand-in core (or a fixture server in the controller's
// place). The controller client runs on a clock that never moves, the manager's
// own waits on a recording manual clock.
struct SystemEnv {
    explicit SystemEnv(std::optional<quint16> controllerPort = std::nullopt) : core(controllerPort) {}

    // The order of these members matters. The ones below are built from the ports, controller and
    // storage in core, so it has to come first, and destruction in reverse order takes the manager
    // down before the things it was given.
    conntest::CoreStandinEnv core;
    ManualClock apiClock;
    conntest::RecordingClock clock;
    ProxyServiceState state;
    CoreApiClient api{apiClock, core.ports, core.secret};
    ProxyGroupManager groups{*core.controller, *core.storage.storage};
    ProxySystemManager manager{{state, *core.controller, api, groups, *core.storage.storage, clock}};
};

// Runs the wait, moving the manager's clock on by each pause it starts; the pauses it took.
std::vector<qint64> driveWait(SystemEnv &env, int nodeCount, bool &ready)
{
    // The record is emptied so that the returned list holds the pauses of this wait alone,
    // although the environment is shared between waits.
    env.clock.intervals.clear();
    auto pending = conntest::launch(env.manager.waitForApiReady(nodeCount));
    while (!pending->done) {
        // A longer list means a new pause has begun, and advancing by its exact length ends that
        // pause without overshooting. If neither a pause nor the end shows up before waitUntil
        // gives up, the loop breaks, and a wait with no value counts as not ready.
        const auto started = env.clock.intervals.size();
        EXPECT_TRUE(waitUntil([&] { return pending->done || env.clock.intervals.size() > started; }));
        if (pending->done || env.clock.intervals.size() == started)
            break;
        env.clock.manual.advance(Millis(env.clock.intervals.back()));
    }
    ready = pending->value.value_or(false);
    return env.clock.intervals;
}

// Builds a /proxies answer with the given number of direct entries named p0, p1 and so on; 0 gives
// an empty map, which is still a valid answer.
Reply proxiesWith(int entries)
{
    Json proxies = Json::object();
    // Not "p" + std::to_string(i): GCC 12 at -O3 misreads that as an overlapping copy.
    for (int i = 0; i < entries; ++i)
        proxies[std::string("p").append(std::to_string(i))] = Json{{"type", "Direct"}};
    return Reply::json(QByteArray::fromStdString(dumpCompact(Json{{"proxies", proxies}})));
}

QString modeBody(const HttpFixtureRequest &request)
{
    return QString::fromUtf8(request.body);
}

}  // namespace

TEST(ProxySystemManager, ExpectedCountsLimitsAndPauses)
{
    // Up to four nodes, the expected count is the node count itself; for 5 and 9 nodes it is 2 and
    // 4, half rounded down. Zero or a negative count falls back to 2 entries and the shorter limit
    // of 10 s instead of 30 s.
    const struct {
        int nodes;
        int expected;
        qint64 limitMs;
    } cases[] = {{-1, 2, 10'000}, {0, 2, 10'000}, {1, 1, 30'000}, {4, 4, 30'000}, {5, 2, 30'000}, {9, 4, 30'000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.nodes);
        EXPECT_EQ(ProxySystemManager::expectedProxyCount(c.nodes), c.expected);
        EXPECT_EQ(ProxySystemManager::apiReadyLimit(c.nodes).count(), c.limitMs);
    }
    // Each pause is one and a half times the last, cut to whole milliseconds: 675 gives 1012,
    // which gives 1518. The next would be 2277 and is capped at 2000. A pause that would come out
    // too short is raised to 200, as 10 shows.
    std::vector<qint64> pauses;
    Millis pause = ProxySystemManager::kFirstApiPause;
    for (int i = 0; i < 8; ++i, pause = ProxySystemManager::nextApiPause(pause))
        pauses.push_back(pause.count());
    EXPECT_EQ(pauses, (std::vector<qint64>{200, 300, 450, 675, 1012, 1518, 2000, 2000}));
    EXPECT_EQ(ProxySystemManager::nextApiPause(Millis(10)).count(), 200);
}

TEST(ProxySystemManager, WaitForApiReadyCountsTheCoreEntriesOnTheManualClock)
{
    HttpFixtureServer server;
    SystemEnv env(server.port());
    server.route("GET", "/version", Reply::json(R"({"version":"v1"})"));

    const struct {
        const char *name;
        int nodes;
        int entries;
        bool ready;
        const char *log;
    } cases[] = {
        {"no node: 2 entries", 0, 2, true, "Clash API ready in 0ms, 2 proxies loaded (expected >= 2)"},
        {"one node: 1 entry", 1, 1, true, "Clash API ready in 0ms, 1 proxies loaded (expected >= 1)"},
        {"nine nodes: 4 entries", 9, 4, true, "Clash API ready in 0ms, 4 proxies loaded (expected >= 4)"},
        {"no node: 1 entry is not enough", 0, 1, false, "Clash API ready timeout (10s)"},
        {"nine nodes: 3 entries are not enough", 9, 3, false, "Clash API ready timeout (30s)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        env.core.logs.clear();
        server.route("GET", "/proxies", proxiesWith(c.entries));
        // The clock is not reset between cases, so the elapsed time is measured from here.
        const qint64 start = env.clock.nowMs();
        bool ready = false;
        const std::vector<qint64> pauses = driveWait(env, c.nodes, ready);
        EXPECT_EQ(ready, c.ready);
        EXPECT_TRUE(env.core.logs.contains(QStringLiteral("[ProxyConnectionManager] ") + QString::fromUtf8(c.log)))
            << env.core.logs.lines().join(u'\n').toStdString();
        if (c.ready) {
            // Enough entries at the first try means no pause at all, which is also why the log
            // says 0ms.
            EXPECT_TRUE(pauses.empty());
            continue;
        }
        // The pauses grow by half up to 2 s; the wait ends at the first check past the limit.
        const qint64 limit = ProxySystemManager::apiReadyLimit(c.nodes).count();
        std::vector<qint64> expected;
        qint64 total = 0;
        // Without nodes the first eight pauses add up to 8155 ms, still under 10 s, so a ninth
        // brings the total to 10155. With the 30 s limit the sum passes at 30155 after nineteen
        // pauses.
        for (Millis p = ProxySystemManager::kFirstApiPause; total < limit; p = ProxySystemManager::nextApiPause(p)) {
            expected.push_back(p.count());
            total += p.count();
        }
        EXPECT_EQ(pauses, expected);
        EXPECT_EQ(env.clock.nowMs() - start, total);
    }

    // The core comes up after three tries: the elapsed time is the sum of the pauses so far.
    env.core.logs.clear();
    server.clearRequests();
    server.route("GET", "/version", Reply::json(R"({"version":"v1"})"));
    // An empty map, a 503 and a single entry each count as not ready yet, and none of them ends
    // the wait. The fourth answer has the 2 entries needed, after 200 + 300 + 450 = 950 ms.
    server.routeQueue("GET", "/proxies", {proxiesWith(0), Reply::json("{}", 503), proxiesWith(1), proxiesWith(2)});
    bool ready = false;
    EXPECT_EQ(driveWait(env, 0, ready), (std::vector<qint64>{200, 300, 450}));
    EXPECT_TRUE(ready);
    EXPECT_TRUE(env.core.logs.contains(
        QStringLiteral("[ProxyConnectionManager] Clash API ready in 950ms, 2 proxies loaded (expected >= 2)")));

    // An empty version answer is no answer: the proxies are not asked for.
    server.clearRequests();
    server.route("GET", "/version", Reply::json(""));
    server.route("GET", "/proxies", proxiesWith(2));
    // Nine pauses are what it takes to pass 10 s. There is one version request before each pause
    // and none after the last, as the limit has been passed by then.
    EXPECT_EQ(driveWait(env, 0, ready).size(), 9u);
    EXPECT_FALSE(ready);
    EXPECT_TRUE(server.requestsTo("/proxies").isEmpty());
    EXPECT_EQ(server.requestsTo("/version").size(), 9);
}

TEST(ProxySystemManager, IsCoreRunningFollowsTheStandinCore)
{
    SystemEnv env;
    // Not started: no request at all.
    EXPECT_FALSE(runSync(env.manager.isCoreRunning()));
    // A core that was never started is simply not running; it does not count as an API failure.
    EXPECT_EQ(env.manager.apiFailureCount(), 0);

    env.core.logs.clear();
    ASSERT_EQ(env.core.startCore(conntest::kTwoNodeGroups), QString());
    EXPECT_TRUE(runSync(env.manager.isCoreRunning()));
    EXPECT_EQ(env.manager.apiFailureCount(), 0);

    const std::optional<qint64> pid = env.core.service->pid();
    // Killing the process directly, instead of stopping it through the service, leaves the manager
    // expecting a core whose API is gone. That takes the failure path, unlike the case before the
    // start.
    ASSERT_TRUE(pid);
    ::kill(pid_t(*pid), SIGKILL);
    // The service has to notice the exit before the manager is asked, or the first check could
    // race with the dying process.
    ASSERT_TRUE(waitUntil([&] { return !env.core.service->isRunning(); }));
    EXPECT_FALSE(runSync(env.manager.isCoreRunning()));
    EXPECT_FALSE(runSync(env.manager.isCoreRunning()));
    EXPECT_EQ(env.manager.apiFailureCount(), 2);
    // Logged once, at the first failure of a run of them.
    EXPECT_EQ(env.core.logs.count(QStringLiteral("[ProxyConnectionManager] 桌面平台 API 检查失败: ")), 1);
}

TEST(ProxySystemManager, IsCoreRunningGivesUpOnASilentControllerAfterThreeSeconds)
{
    HttpFixtureServer server;
    // The server accepts the request but never answers it, so nothing but the client's own limit
    // can end the check.
    server.setDefaultReply(Reply::silent());
    SystemEnv env(server.port());
    runSync(env.core.controller->start());
    // Without a started controller isCoreRunning returns false and sends no request, so the time
    // limit would not be exercised.
    ASSERT_TRUE(env.core.controller->isStarted());

    auto pending = conntest::launch(env.manager.isCoreRunning());
    // The clock may move only once the request is under way, so that the time added below counts
    // against its limit.
    ASSERT_TRUE(server.waitForRequests(1));
    // One millisecond short of the limit the check must still be pending, and the last millisecond
    // ends it. The timeout comes back as false with one failure counted, not as an exception.
    env.apiClock.advance(ProxySystemManager::kLivenessLimit - Millis(1));
    processEvents(20ms);
    EXPECT_FALSE(pending->done);
    env.apiClock.advance(Millis(1));
    ASSERT_TRUE(waitUntil([&] { return pending->done; }));
    EXPECT_EQ(pending->value, false);
    EXPECT_EQ(env.manager.apiFailureCount(), 1);
    EXPECT_TRUE(env.core.logs.contains(QStringLiteral("[ProxyConnectionManager] 桌面平台 API 检查失败: ")));
}

TEST(ProxySystemManager, ApplyModeAndSetNodeOverAFixtureController)
{
    HttpFixtureServer server;
    SystemEnv env(server.port());
    // The map holds one Selector group named Proxy, which the manager takes as the main group, and
    // one plain node in it.
    server.route("GET", "/proxies",
                 Reply::json(R"({"proxies": {"Proxy": {"type": "Selector", "all": ["n"]}, "n": {"type": "Vmess"}}})"));
    server.route("PUT", "/proxies/GLOBAL", Reply::text("", 204));

    // An unknown label falls back to rule. An answer with status 400 still counts as success if
    // its body carries code 0, with or without a blank after the colon; another code raises an
    // error made of the status and the body.
    const struct {
        const char *name;
        QString label;
        Reply answer;
        QString mode;
        std::optional<QString> error;
    } cases[] = {
        {"no content", QStringLiteral("智能"), Reply::text("", 204), "rule", std::nullopt},
        {"success code without a blank", QStringLiteral("直连"), Reply::json(R"({"code":0})", 400), "direct",
         std::nullopt},
        {"success code with a blank", QStringLiteral("anything"), Reply::json(R"({"code": 0})", 400), "rule",
         std::nullopt},
        {"another code", QStringLiteral("直连"), Reply::json(R"({"code":1})", 400), "direct",
         QStringLiteral(R"(400: {"code":1})")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.route("PATCH", "/configs", c.answer);
        // Stays empty when nothing is thrown, so one comparison covers both the cases that succeed
        // and the one that fails.
        std::optional<QString> error;
        try {
            runSync(env.manager.applyMode(c.label));
        } catch (const CoreError &e) {
            error = e.message();
        }
        EXPECT_EQ(error, c.error);
        ASSERT_EQ(server.requestsTo("/configs").size(), 1);
        EXPECT_EQ(modeBody(server.requestsTo("/configs").first()), QStringLiteral(R"({"mode":"%1"})").arg(c.mode));
        // Outside global mode the GLOBAL group must not be touched.
        EXPECT_TRUE(server.requestsTo("/proxies/GLOBAL").isEmpty());
    }

    // Global: GLOBAL goes to the main group; the answer is not examined, so the node is not tried.
    server.route("PATCH", "/configs", Reply::text("", 204));
    // The refusal must not surface as an exception from applyMode, and exactly one request may go
    // out.
    server.route("PUT", "/proxies/GLOBAL", Reply::json(R"({"message":"no"})", 400));
    server.clearRequests();
    runSync(env.manager.applyMode(QStringLiteral("全局")));
    EXPECT_EQ(modeBody(server.requestsTo("/configs").first()), QStringLiteral(R"({"mode":"global"})"));
    ASSERT_EQ(server.requestsTo("/proxies/GLOBAL").size(), 1);
    EXPECT_EQ(modeBody(server.requestsTo("/proxies/GLOBAL").first()), QStringLiteral(R"({"name":"Proxy"})"));

    // No main group in the map: the fallback name, while the map still names the automatic group.
    server.route(
        "GET", "/proxies",
        Reply::json(
            R"({"proxies": {"♻️ 自动选择": {"type": "URLTest", "all": ["n"]}, "n": {"type": "Vmess"}}})"));
    server.route("PUT", "/proxies/Tamsel", Reply::text("", 204));
    server.clearRequests();
    runSync(env.manager.applyMode(QStringLiteral("全局")));
    ASSERT_EQ(server.requestsTo("/proxies/GLOBAL").size(), 1);
    EXPECT_EQ(modeBody(server.requestsTo("/proxies/GLOBAL").first()), QStringLiteral(R"({"name":"Tamsel"})"));
    // Group and node are resolved separately. The group falls back to Tamsel because the map has
    // no main group, while the automatic word is still translated into the name of the URLTest
    // group found there.
    runSync(env.manager.setNode(QStringLiteral("自动选择")));
    ASSERT_EQ(server.requestsTo("/proxies/Tamsel").size(), 1);
    EXPECT_EQ(modeBody(server.requestsTo("/proxies/Tamsel").first()),
              QStringLiteral(R"({"name":"♻️ 自动选择"})"));

    // The controller unreachable: the fallback name and the plain automatic word.
    server.close();
    std::optional<QString> error;
    try {
        runSync(env.manager.setNode(QStringLiteral("自动选择")));
    } catch (const CoreError &e) {
        error = e.message();
    }
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith(QStringLiteral("节点切换被内核拒绝（组=Tamsel, 节点=自动选择）：")))
        << error->toStdString();
}

TEST(ProxySystemManager, CoreStepsAgainstTheStandinCore)
{
    SystemEnv env;

    // Refused bytes fail the start with the core's reason.
    std::optional<QString> error;
    try {
        // These bytes are refused in the preValidate stage, whose name is part of the message. The
        // valid start that follows shows that a refused one leaves the manager usable.
        runSync(env.manager.startCoreAndListener(QByteArray("mode: rule\n")), 60s);
    } catch (const CoreError &e) {
        error = e.message();
    }
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith(QStringLiteral("Clash配置解析失败: [preValidate] "))) << error->toStdString();
    EXPECT_TRUE(env.core.logs.contains(QStringLiteral("[ProxySystemManager] 启动Clash核心失败: Clash配置解析失败: ")));

    runSync(env.manager.startCoreAndListener(env.core.handoff(conntest::kTwoNodeGroups)), 60s);
    EXPECT_TRUE(env.core.logs.contains(QStringLiteral("[ProxySystemManager] 桌面平台: 启动核心进程...")));
    EXPECT_TRUE(env.core.logs.contains(QStringLiteral("[ProxySystemManager] 桌面平台: startListener 结果: true")));
    EXPECT_TRUE(runSync(env.manager.isCoreRunning()));
    bool ready = false;
    driveWait(env, 2, ready);
    EXPECT_TRUE(ready);

    // The automatic choice goes to the automatic group, inside the main group.
    runSync(env.manager.setNode(QStringLiteral("自动选择")));
    EXPECT_TRUE(env.core.logs.contains(QStringLiteral(
        "[ProxyConnectionManager] 设置节点: 自动选择 -> ♻️ 自动选择 (组: 🚀 节点选择)")));
    // Read back from the core, because the log line alone would not prove that the group changed.
    // The field now names the member a group currently uses.
    EXPECT_EQ(runSync(env.groups.getGroups())["🚀 节点选择"]["now"], "♻️ 自动选择");
    runSync(env.manager.setNode(QStringLiteral("node-b")));
    EXPECT_EQ(runSync(env.groups.getGroups())["🚀 节点选择"]["now"], "node-b");

    error.reset();
    try {
        // No group has a node of this name, so the core answers 400, and setNode passes the core's
        // own reason on in its error.
        runSync(env.manager.setNode(QStringLiteral("gone")));
    } catch (const CoreError &e) {
        error = e.message();
    }
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith(QStringLiteral("节点切换被内核拒绝（组=🚀 节点选择, 节点=gone）：400: ")))
        << error->toStdString();
    EXPECT_TRUE(error->contains(QStringLiteral("proxy not exist"))) << error->toStdString();

    // Global mode with a chosen node: GLOBAL takes the main group.
    env.state.selectedNode = QStringLiteral("node-a");
    runSync(env.manager.applyMode(QStringLiteral("全局")));
    EXPECT_EQ(runSync(env.groups.getGroups())["GLOBAL"]["now"], "🚀 节点选择");

    // The choice is stored under its two keys.
    env.state.modeLabel = QStringLiteral("全局");
    runSync(env.manager.saveState());
    SecureStorage &stored = env.core.storage.restart();
    // The keys are spelled out here instead of using the constants, so renaming one, which would
    // lose choices already stored, makes the test fail.
    EXPECT_EQ(runSync(stored.read(QStringLiteral("selected_node"))), QStringLiteral("node-a"));
    EXPECT_EQ(runSync(stored.read(QStringLiteral("selected_mode"))), QStringLiteral("全局"));
}
