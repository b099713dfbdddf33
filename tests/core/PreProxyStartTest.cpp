/*
 * Takes PreProxyService through start, health checks, switching and stop, and compares its own
 * view with the core's: number of starts, process id and whether the port answers. Nodes and
 * scripted delays are set first, then ensureStarted ranks them and starts the core, and health
 * checks run as the test moves the clock. The core is shared, so the later tests let another
 * configuration take it over and check that the pre-proxy gives up its claim without stopping it.
 */
#include "connection/PreProxyFetchAdapter.h"
#include "connection/ProxyServiceState.h"
#include "connection/SilentCoreStart.h"
#include "core/PreProxyService.h"
#include "core/PreProxyTestEnv.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <utility>

using namespace tamsel;
using coretest::preProxyNode;
using testutil::runSync;
using testutil::waitUntil;
using namespace std::chrono_literals;

namespace {

const auto kStartLimit = standintest::deadline(30s);

// Proxies come as a JSON object keyed by name. Finding PreProxy or Vorla among the keys tells
// which configuration the core has loaded.
QStringList proxyNames(const Json &proxies)
{
    QStringList names;
    for (auto it = proxies.begin(); it != proxies.end(); ++it)
        names << QString::fromStdString(it.key());
    return names;
}

// Counts calls, so a test can tell a silent start that took effect from one that was refused or
// not needed.
struct Forcing final : ProxyForcing {
    int calls = 0;
    void forceEnableProxy() override { ++calls; }
};

// Two nodes that answer (a faster than b) and one that does not.
void threeNodes(coretest::PreProxyEnv &env)
{
    env.setNodes({preProxyNode("a", "127.0.0.2", 8388), preProxyNode("b", "127.0.0.3", 8388),
                  preProxyNode("c", "127.0.0.4", 8388)});
    env.prober.delays = {{"127.0.0.2", 5}, {"127.0.0.3", 9}};
}

TEST(PreProxyStart, ConcurrentCallsShareOneStartAndADeadPortRestarts)
{
    coretest::PreProxyEnv env;
    threeNodes(env);
    PreProxyService &preProxy = *env.preProxy;

    // QCoro tasks run as soon as they are called, so the second call meets the first one's start
    // still in progress. Awaiting the first before making the second would test nothing shared.
    // The lambda is a named variable because its captures must outlive the coroutine.
    auto both = [&]() -> QCoro::Task<std::pair<bool, bool>> {
        QCoro::Task<bool> first = preProxy.ensureStarted();
        QCoro::Task<bool> second = preProxy.ensureStarted();
        const bool a = co_await std::move(first);
        const bool b = co_await std::move(second);
        co_return std::make_pair(a, b);
    };
    const auto [first, second] = runSync(both(), kStartLimit);
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(env.coreStarts(), 1);
    EXPECT_TRUE(env.logs.contains(QStringLiteral("⏳ 已有启动任务进行中，等待结果...")));
    // One pair of states for two callers: the second waits for the result and reports nothing of
    // its own.
    EXPECT_EQ(env.statuses, QStringList({"starting", "running"}));
    EXPECT_TRUE(preProxy.isRunning());
    EXPECT_EQ(preProxy.currentNode()->name, "a");
    ASSERT_EQ(preProxy.backupNodes().size(), 1);
    EXPECT_EQ(preProxy.backupNodes().first().name, "b");
    EXPECT_TRUE(env.portAnswers());
    EXPECT_TRUE(proxyNames(runSync(env.controller->getProxies())).contains("PreProxy"));

    // running and answering: no second start
    EXPECT_TRUE(runSync(preProxy.ensureStarted(), kStartLimit));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("✅ 内核已在运行，端口验证通过")));
    EXPECT_EQ(env.coreStarts(), 1);

    // the core went away behind the pre-proxy's back: the next call starts it again
    runSync(env.controller->stop(), kStartLimit);
    EXPECT_TRUE(runSync(preProxy.ensureStarted(), kStartLimit));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("⚠️ 内核标记为运行但端口不可用，重新启动")));
    EXPECT_EQ(env.coreStarts(), 2);
    EXPECT_TRUE(env.portAnswers());

    runSync(preProxy.stop(), kStartLimit);
    EXPECT_FALSE(preProxy.isRunning());
    EXPECT_EQ(preProxy.status(), PreProxyStatus::ready);
    EXPECT_FALSE(env.service->isRunning());
    EXPECT_FALSE(env.portAnswers());
    // The secret gives control of the core, so it must not turn up in any log line of the whole
    // run.
    EXPECT_FALSE(env.logs.contains(env.secret.value()));
}

TEST(PreProxyStart, NothingStartsWithoutAnActiveSectionOrAPort)
{
    // The two refusals come at different points: a disabled section is turned down before the
    // status changes, while port 65536 is found after starting and so ends in failed.
    const struct {
        const char *what;
        bool enabled;
        int mixedPort;  // 0: the env's
        const char *log;
        QStringList statuses;
    } cases[] = {
        {"disabled", false, 0, "⚠️ 前置代理未启用", {}},
        {"no port above 65535", true, 65535, "❌ 前置代理端口无效: 65536", {"starting", "failed"}},
    };
    for (const auto &c : cases) {
        coretest::PreProxyEnv env;
        env.setNodes({preProxyNode("a", "127.0.0.2", 8388)});
        env.settings.config.enabled = c.enabled;
        if (c.mixedPort)
            env.settings.port = c.mixedPort;
        EXPECT_FALSE(runSync(env.preProxy->ensureStarted(), kStartLimit)) << c.what;
        EXPECT_TRUE(env.logs.contains(QString::fromUtf8(c.log))) << c.what;
        EXPECT_EQ(env.statuses, c.statuses) << c.what;
        EXPECT_EQ(env.coreStarts(), 0) << c.what;
        EXPECT_FALSE(env.service->pid()) << c.what;

        ProxyServiceState state;
        Forcing forcing;
        // Gives the same unusable settings to the silent start, which must refuse as well, without
        // forcing the proxy on or leaving a process.
        SilentCoreStart silent(
            {env.clock, *env.controller, env.configManager, env.secret, env.settings, state, *env.preProxy, forcing});
        EXPECT_FALSE(runSync(silent.startCoreForSubscriptionFetch(), kStartLimit)) << c.what;
        EXPECT_EQ(forcing.calls, 0) << c.what;
        EXPECT_FALSE(env.service->pid()) << c.what;
    }
}

TEST(PreProxyHealth, TheThirdFailureInARowSwitchesAndRestarts)
{
    coretest::PreProxyEnv env;
    threeNodes(env);
    PreProxyService &preProxy = *env.preProxy;
    PreProxyFetchAdapter fetchSide(preProxy);
    ASSERT_TRUE(runSync(preProxy.ensureStarted(), kStartLimit));
    // Kept to show later that the switch replaced the process instead of reloading the old one.
    const std::optional<qint64> firstPid = env.service->pid();

    // Moves the clock by exactly one health interval, which sets off one check.
    const auto tick = [&] { env.clock.advance(PreProxyService::kHealthInterval); };
    // Without its delay the current node goes silent for the prober, while the core itself keeps
    // running.
    env.prober.delays.remove("127.0.0.2");
    tick();
    EXPECT_EQ(preProxy.failureCount(), 1);
    EXPECT_TRUE(env.logs.contains(QStringLiteral("健康检查失败，尝试切换节点")));
    env.prober.delays.insert("127.0.0.2", 5);
    tick();
    // One good check clears the count, so the two failures that follow make 2 and not 3.
    EXPECT_EQ(preProxy.failureCount(), 0);

    env.prober.delays.remove("127.0.0.2");
    tick();
    tick();
    EXPECT_EQ(preProxy.failureCount(), 2);
    EXPECT_EQ(preProxy.currentNode()->name, "a");
    // a failed fetch through the pre-proxy counts as the third
    fetchSide.recordFailure();
    // recordFailure returns nothing to wait on, so the test polls until the second start is
    // through.
    EXPECT_TRUE(waitUntil([&] { return env.coreStarts() == 2 && preProxy.isRunning(); }, kStartLimit));
    EXPECT_EQ(preProxy.currentNode()->name, "b");
    // b was the only backup and is now in use; a, just left, is not put back on the list.
    EXPECT_TRUE(preProxy.backupNodes().isEmpty());
    EXPECT_TRUE(env.logs.contains(QStringLiteral("🔄 切换节点: a → b")));
    EXPECT_NE(env.service->pid(), firstPid);
    // The ready in the middle is the stop between the two starts, which shows the switch as a full
    // restart.
    EXPECT_EQ(env.statuses, QStringList({"starting", "running", "ready", "starting", "running"}));
    EXPECT_TRUE(env.portAnswers());

    // stopped: ticks do nothing
    runSync(preProxy.stop(), kStartLimit);
    // Makes all nodes silent, so a check that still ran after the stop would raise the count.
    env.prober.delays.clear();
    tick();
    EXPECT_EQ(preProxy.failureCount(), 0);
}

TEST(PreProxyShared, AnotherHandOverOrAClosedCoreIsLeftAlone)
{
    coretest::PreProxyEnv env;
    threeNodes(env);
    PreProxyService &preProxy = *env.preProxy;
    ASSERT_TRUE(runSync(preProxy.ensureStarted(), kStartLimit));

    // someone else's configuration goes onto the running core
    const std::optional<QString> other = ProxyConfigManager::buildPreProxyMinimalConfig(
        env.settings.config, env.settings.port, env.settings.controller, env.secret.value(), {});
    ASSERT_TRUE(other);
    // Goes straight to the controller, so the pre-proxy is not told. An empty string back means
    // the core took the configuration.
    ASSERT_EQ(runSync(env.controller->setupConfig({env.configManager.prepareHandoff(*other)}), kStartLimit), "");
    const std::optional<qint64> pid = env.service->pid();

    // Succeeds and moves on to b, but must not restart: the core now carries a configuration the
    // pre-proxy didn't hand over. The start count therefore stays at 1 below.
    EXPECT_TRUE(runSync(preProxy.switchNow(), kStartLimit));
    EXPECT_EQ(preProxy.currentNode()->name, "b");
    EXPECT_FALSE(preProxy.isRunning());
    EXPECT_EQ(preProxy.status(), PreProxyStatus::ready);
    EXPECT_TRUE(env.logs.contains(QStringLiteral("🔄 外部关闭了共享核心，重置前置代理状态")));
    runSync(preProxy.stop(), kStartLimit);
    EXPECT_TRUE(env.service->isRunning());
    // The same process id rules out a stop followed by a new start, which a plain running check
    // would miss.
    EXPECT_EQ(env.service->pid(), pid);
    EXPECT_EQ(env.coreStarts(), 1);
    EXPECT_TRUE(proxyNames(runSync(env.controller->getProxies())).contains("Vorla"));
}

TEST(PreProxyShared, SilentStartForTheFetch)
{
    coretest::PreProxyEnv env;
    threeNodes(env);
    ProxyServiceState state;
    Forcing forcing;
    SilentCoreStart silent(
        {env.clock, *env.controller, env.configManager, env.secret, env.settings, state, *env.preProxy, forcing});

    // the user's core is ready: nothing to start
    state.coreReady = true;
    EXPECT_TRUE(runSync(silent.startCoreForSubscriptionFetch(), kStartLimit));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("📡 内核已就绪，可直接使用代理")));
    EXPECT_FALSE(env.service->pid());
    EXPECT_EQ(forcing.calls, 0);
    state.coreReady = false;

    // over a running pre-proxy: the minimal configuration takes the core over
    ASSERT_TRUE(runSync(env.preProxy->ensureStarted(), kStartLimit));
    // The fetch takes over the core of a running pre-proxy. Afterwards the pre-proxy counts as
    // stopped, yet the same port still answers, now served under the minimal configuration.
    EXPECT_TRUE(runSync(silent.startCoreForSubscriptionFetch(), kStartLimit));
    EXPECT_EQ(forcing.calls, 1);
    EXPECT_FALSE(env.preProxy->isRunning());
    EXPECT_TRUE(env.portAnswers());
    // its controller answers at the run's port with the run's secret
    const QStringList names = proxyNames(runSync(env.controller->getProxies()));
    EXPECT_TRUE(names.contains("Vorla")) << names.join(',').toStdString();
    EXPECT_TRUE(env.logs.contains(QStringLiteral("✅ 内核已静默启动，代理端口就绪（临时模式）")));
    EXPECT_FALSE(env.logs.contains(env.secret.value()));

    // the pre-proxy no longer acts on the core
    runSync(env.preProxy->stop(), kStartLimit);
    // Stopping the pre-proxy after the takeover must leave the core up, or it would cut off the
    // fetch.
    EXPECT_TRUE(env.service->isRunning());
}

}  // namespace
