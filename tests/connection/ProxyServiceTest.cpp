/*
 * Drives the whole connection service through a ServiceEnv, which supplies storage, account, core,
 * logs and a record of the system proxy. Tests put stored values or a user in place first, then
 * call init, connect or another entry point and compare status, flags, log lines and the core
 * process. Much of the work ends after the call returns, so such results are awaited with
 * waitUntil. The cases cover restoring settings, pausing the subscription check, failures while
 * connected, pre-starting the core, the IPv6 switch and delay tests.
 */
#include "connection/ProxyService.h"
#include "connection/ConnectEnv.h"
#include "connection/ConnectionFlags.h"
#include "connection/DelayTestPeers.h"
#include "connection/NativeTcpPing.h"
#include "connection/PendingTask.h"
#include "connection/ProxyStatePersistence.h"
#include "connection/ProxySystemManager.h"
#include "connection/ServiceEnv.h"
#include "platform/UnhandledMethodChannel.h"
#include "support/TestUtil.h"

#include <QTcpServer>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;
using namespace std::chrono_literals;
using conntest::CountingAccount;
using conntest::FixedDelaySettings;
using conntest::ServiceEnv;
using conntest::ssNode;
using conntest::subscriptionOf;
using conntest::usableUser;

namespace {

Subscription twoNodes()
{
    return subscriptionOf({ssNode(QStringLiteral("香港 01")), ssNode(QStringLiteral("日本 02"), "10.20.30.41")});
}

}  // namespace

TEST(ProxyService, RestoreReadsOnlyTheExactTextTrue)
{
    {
        ServiceEnv env;
        // Nothing is stored and no user is set, so init must leave the defaults alone, and it logs
        // that the subscription checker was skipped.
        runSync(env.service->init());
        EXPECT_EQ(env.service->selectedNode(), QStringLiteral("自动选择"));
        EXPECT_EQ(env.service->selectedMode(), QStringLiteral("智能"));
        EXPECT_FALSE(env.service->isTunEnabled());
        EXPECT_EQ(env.service->tunInterfaceName(), QString());
        EXPECT_FALSE(env.service->ipv6Enabled());
        EXPECT_EQ(env.status(), ProxyState::stopped);
        EXPECT_EQ(env.customRuleLoads, 1) << "the restore waits for the custom rules";
        EXPECT_FALSE(env.service->checker().isRunning());
        EXPECT_TRUE(env.core.logs.contains("[ProxyService] 用户未登录，跳过订阅检查定时器"));
    }
    const struct {
        const char *stored;
        bool on;
    } cases[] = {{"true", true}, {"TRUE", false}, {"1", false}, {"yes", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        // A new environment for each text, because the values are read during init and must be
        // stored before it. The two switches share the text under test, while node, mode and
        // interface name must come back unchanged whichever way the switches go.
        ServiceEnv env;
        env.store(ProxyTunManager::kTunEnabledKey, c.stored);
        env.store(ProxyStatePersistence::kIpv6Key, c.stored);
        env.store(ProxySystemManager::kSelectedNodeKey, QStringLiteral("日本 02"));
        env.store(ProxySystemManager::kSelectedModeKey, QStringLiteral("全局"));
        env.store(ProxyTunManager::kInterfaceNameKey, QStringLiteral("eth1"));
        runSync(env.service->init());
        EXPECT_EQ(env.service->isTunEnabled(), c.on);
        EXPECT_EQ(env.service->ipv6Enabled(), c.on);
        EXPECT_EQ(env.service->selectedNode(), QStringLiteral("日本 02"));
        EXPECT_EQ(env.service->selectedMode(), QStringLiteral("全局"));
        EXPECT_EQ(env.service->tunInterfaceName(), QStringLiteral("eth1"));
    }

    // the two process-wide switches
    ServiceEnv env;
    EXPECT_TRUE(env.flags.rememberLastNode) << "kept until a stored value says otherwise";
    env.store(ProxyStatePersistence::kRememberLastNodeKey, QStringLiteral("false"));
    env.store(ProxyStatePersistence::kFetchViaProxyKey, QStringLiteral("true"));
    // The service's init is not run in this environment: loadProxySettings alone fills the flags
    // from storage.
    runSync(loadProxySettings(*env.core.storage.storage, env.flags));
    EXPECT_FALSE(env.flags.rememberLastNode);
    EXPECT_TRUE(env.flags.fetchSubscriptionViaProxy);
    runSync(setFetchSubscriptionViaProxy(*env.core.storage.storage, env.flags, false));
    EXPECT_FALSE(env.flags.fetchSubscriptionViaProxy);
    // The setter has to change the stored text as well as the flag, or the next load would bring
    // the old value back. A missing key reads as "" here and fails the comparison.
    EXPECT_EQ(runSync(env.core.storage.storage->read(ProxyStatePersistence::kFetchViaProxyKey)).value_or(""), "false");
}

TEST(ProxyService, PauseAndResumeTheSubscriptionCheck)
{
    ServiceEnv env;
    env.account.user = usableUser();
    runSync(env.service->init());
    ASSERT_TRUE(env.service->checker().isRunning());
    // Starting the checker asks for the user once. Waiting for that request settles the count at
    // 1, so the request after the resume is known to be the second.
    ASSERT_TRUE(waitUntil([&] { return env.account.userRequests == 1; }));
    env.service->pauseTimers();
    // Pausing twice must not stack: the single resume below has to be enough to start the checker
    // again.
    env.service->pauseTimers();
    EXPECT_FALSE(env.service->checker().isRunning());
    env.service->resumeTimers();
    EXPECT_TRUE(env.service->checker().isRunning());
    ASSERT_TRUE(waitUntil([&] { return env.account.userRequests == 2; }));
    env.service->resumeTimers();
    // There is no event to wait for when nothing should happen, so the loop runs for 100 ms to
    // give an unwanted third request time to arrive.
    processEvents(100ms);
    EXPECT_EQ(env.account.userRequests, 2) << "showing without a hide does nothing";
    EXPECT_EQ(env.core.logs.count("[ProxyService] ▶️ 定时器已恢复（窗口显示）"), 1);

    // signed out: the checker stays stopped
    ServiceEnv signedOut;
    runSync(signedOut.service->init());
    signedOut.service->pauseTimers();
    // With no user, init never started the checker, and a resume after a pause must not start it
    // either.
    signedOut.service->resumeTimers();
    EXPECT_FALSE(signedOut.service->checker().isRunning());
}

TEST(ProxyService, NativeVpnReportsByStatus)
{
    // A report acts only when it contradicts a settled status: off while running gives stopped, on
    // while stopped gives running and starts the heartbeat. An off report during starting is
    // ignored, so it cannot cut short a start in progress.
    const struct {
        ProxyState before;
        bool report;
        ProxyState after;
        bool heartbeat;
    } cases[] = {
        {ProxyState::running, false, ProxyState::stopped, false},
        {ProxyState::stopped, true, ProxyState::running, true},
        {ProxyState::starting, false, ProxyState::starting, false},
        {ProxyState::running, true, ProxyState::running, false},
    };
    for (const auto &c : cases) {
        ServiceEnv env;
        // The status is written straight into the state, so no connection is made and no heartbeat
        // runs beforehand. That is why the last row expects none: a repeated on report is not a
        // transition and starts nothing.
        const_cast<ProxyServiceState &>(env.service->state()).setStatus(ProxyStateRecord(c.before));
        env.service->onNativeVpnStateChanged(c.report);
        EXPECT_EQ(env.status(), c.after);
        EXPECT_EQ(env.service->heartbeat().isRunning(), c.heartbeat);
    }
}

TEST(ProxyService, RefusalCrashAndDispose)
{
    ServiceEnv env;
    env.account.user = usableUser();
    ASSERT_TRUE(runSync(env.service->connect(twoNodes()), 60s));
    ASSERT_TRUE(env.proxyOn());

    // the periodic check refuses: error at once, stopped once the disconnect ends
    env.account.user->expiredAt = 1000;
    runSync(env.service->checker().runCheck());
    // Both values are accepted because the disconnect that follows the refusal may or may not have
    // ended when runCheck returns. The wait below then insists on stopped.
    EXPECT_TRUE(env.status() == ProxyState::error || env.status() == ProxyState::stopped);
    ASSERT_TRUE(waitUntil([&] { return env.status() == ProxyState::stopped; }, 30s));
    EXPECT_FALSE(env.proxyOn());

    // a dead core: the proxy off and error
    env.account.user = usableUser();
    ASSERT_TRUE(runSync(env.service->connect(twoNodes()), 60s));
    runSync(env.service->onCoreCrashed());
    EXPECT_EQ(env.status(), ProxyState::error);
    EXPECT_FALSE(env.proxyOn());

    // dispose in error runs no disconnect but still stops the core
    env.core.logs.clear();
    runSync(env.service->dispose(), 30s);
    EXPECT_FALSE(env.core.logs.contains("[ProxyConnectionManager] 开始断开连接..."));
    EXPECT_FALSE(env.coreAlive());
    EXPECT_FALSE(env.service->currentSubscription());
    EXPECT_FALSE(env.service->isCoreReady());
    EXPECT_GE(env.preProxy.closed, 1);
    EXPECT_TRUE(env.core.logs.contains("[ProxyService] ✅ 资源已清理"));
}

TEST(ProxyService, APreStartAnnouncesTheReadyCore)
{
    ServiceEnv env;
    runSync(env.service->init());
    QList<bool> heard;  // coreReady at each notification
    // Each notification records coreReady as a listener would see it at that moment, which shows
    // whether the flag was set before the signal went out.
    QObject::connect(env.service.get(), &ProxyService::changed, [&] { heard.append(env.service->state().coreReady); });
    ASSERT_TRUE(runSync(env.service->ensureCoreReady(twoNodes()), 60s));
    ASSERT_FALSE(heard.isEmpty());
    EXPECT_TRUE(heard.back()) << "a listener sees the ready core without another change";
    // Together with the check on the last entry, this means exactly one notification carries the
    // ready core and none follows it. The status stays stopped because a pre-start is not a
    // connection.
    EXPECT_EQ(heard.count(true), 1);
    EXPECT_EQ(env.status(), ProxyState::stopped);
}

TEST(ProxyService, Ipv6AtItsValueWithAPreStartedCoreAndConnected)
{
    ServiceEnv env;
    runSync(env.service->init());
    // Counted after init, so notifications sent during the restore do not matter here.
    const int before = env.notifications;
    runSync(env.service->setIpv6Enabled(false));
    EXPECT_EQ(env.notifications, before) << "the current value changes nothing";

    // only pre-started: the core stops, the status stays
    ASSERT_TRUE(runSync(env.service->ensureCoreReady(twoNodes()), 60s));
    // The switch is part of the YAML the core is given, as the checks on lastConfigYaml below
    // show. A core started with the old value is therefore stopped, and the next connect starts
    // one with the new value.
    runSync(env.service->setIpv6Enabled(true));
    EXPECT_TRUE(env.service->ipv6Enabled());
    EXPECT_FALSE(env.service->isCoreReady());
    EXPECT_FALSE(env.coreAlive());
    EXPECT_EQ(env.status(), ProxyState::stopped);
    EXPECT_EQ(runSync(env.core.storage.storage->read(ProxyStatePersistence::kIpv6Key)).value_or(""), "true");

    // connected: the core restarts with the switch and the connection comes back
    ASSERT_TRUE(runSync(env.service->connect(twoNodes()), 60s));
    // The switch was set before this connect, so finding it here shows that the kept value reaches
    // a newly built configuration.
    EXPECT_TRUE(env.service->connection().lastConfigYaml()->contains(QLatin1String("ipv6: true")));
    runSync(env.service->setIpv6Enabled(false), 60s);
    EXPECT_EQ(env.status(), ProxyState::running);
    EXPECT_TRUE(env.core.logs.contains("[ProxyService] ✅ 已重启并恢复连接，IPv6=false 生效"));
    EXPECT_FALSE(env.service->connection().lastConfigYaml()->contains(QLatin1String("ipv6: true")));

    // a reconnect that fails is not reported as success; the switch stays saved
    env.source.yaml = QStringLiteral("mixed-port: 1\nproxies: [broken\n");
    env.core.logs.clear();
    runSync(env.service->setIpv6Enabled(true), 60s);
    EXPECT_EQ(env.status(), ProxyState::error);
    EXPECT_FALSE(env.core.logs.contains("[ProxyService] ✅ 已重启并恢复连接"));
    EXPECT_TRUE(env.core.logs.contains("[ProxyService] ⚠️ IPv6=true 已保存，但重启后重新连接失败"));
    // The setting is not rolled back when the reconnect fails; status and system proxy carry the
    // failure instead.
    EXPECT_TRUE(env.service->ipv6Enabled());
    EXPECT_FALSE(env.proxyOn());
}

TEST(ProxyService, DelayTestsPreStartTheCoreForAKnownSubscription)
{
    // A real listener on a loopback address gives the node a port that accepts connections.
    QTcpServer listening;
    ASSERT_TRUE(listening.listen(QHostAddress(QStringLiteral("127.0.0.2"))));
    const ProxyNode reachable = ssNode(QStringLiteral("近"), QStringLiteral("127.0.0.2"), listening.serverPort());
    const Subscription subscription = subscriptionOf({reachable});
    ServiceEnv env;
    runSync(env.service->init());

    // no subscription known: the http method needs a core
    EXPECT_FALSE(runSync(env.service->testAllDelays(subscription.nodes)));
    EXPECT_FALSE(env.coreAlive());

    // Connecting and disconnecting leaves the service with a known subscription but no ready core,
    // the one combination in which a delay test has to start the core itself.
    ASSERT_TRUE(runSync(env.service->connect(subscription), 60s));
    ASSERT_TRUE(runSync(env.service->disconnect()));
    ASSERT_FALSE(env.service->isCoreReady());
    env.core.logs.clear();
    EXPECT_TRUE(runSync(env.service->testAllDelays(subscription.nodes), 60s));
    EXPECT_TRUE(env.core.logs.contains("[ProxyService] 核心未就绪，尝试自动初始化..."));
    EXPECT_TRUE(env.service->isCoreReady());
    // Results are keyed by node name. A missing or empty result becomes -1 and fails the check
    // just as a delay of 0 would.
    EXPECT_GT(env.service->delayResults().value(QStringLiteral("近")).value_or(-1), 0);
    EXPECT_EQ(runSync(env.service->testNodeDelay(reachable), 30s) > 0, true);
    env.service->clearDelayResults();
    EXPECT_TRUE(env.service->delayResults().isEmpty());
}
