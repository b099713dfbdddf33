/*
 * Runs a connection manager and a TUN manager through whole sessions and checks what each step
 * leaves behind. Most tests build one environment that holds the core, the shared state, the
 * storage, the system proxy settings and the heartbeat; one TUN test wires its services by hand
 * against an HTTP server. Asynchronous calls are either run to their end or launched side by side
 * when their overlap is the point. Results are read from several sides: the return value, the
 * state, the proxy settings, the stored values and the log. Steps inside a test build on each
 * other, so counters and stored values carry over and their order matters.
 */
#include "connection/ConnectEnv.h"
#include "connection/PendingTask.h"
#include "connection/ProxyFetch.h"
#include "connection/ProxySystemManager.h"
#include "core/CoreHome.h"
#include "core/ProfileEnv.h"
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"

#include <QNetworkProxy>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace tamsel;
using namespace testutil;
using namespace std::chrono_literals;
using conntest::ConnectEnv;
using conntest::ssNode;
using conntest::subscriptionOf;

namespace {

// Expected log lines are put together from this prefix and the message text, so changing either in
// the manager breaks these checks.
const QString kTag = QStringLiteral("[ProxyConnectionManager] ");

// The names matter more than the rest: later tests select these nodes by name, and "新加坡 03" must
// stay out of this list because its appearance proves an update.
Subscription twoNodes()
{
    return subscriptionOf({ssNode(QStringLiteral("香港 01")), ssNode(QStringLiteral("日本 02"), "10.20.30.41")});
}

// The main group of the fallback template.
QString mainGroupOf(ConnectEnv &env)
{
    // Asks the running core for its groups, so it needs a core that answers. With no main group
    // found the result is an empty string rather than an exception.
    return ProxyGroupManager::findMainGroup(runSync(env.core.controller->getProxies())).value_or(QString());
}

User usableUser()
{
    User user;
    user.email = QStringLiteral("demo@example.com");
    user.planId = 1;
    // Seconds since the epoch, one day ahead. The refused case in the failure table overrides this
    // with 1000, a moment in 1970.
    user.expiredAt = QDateTime::currentSecsSinceEpoch() + 86400;
    user.transferEnable = 1000;
    return user;
}

}  // namespace

TEST(ProxyConnectionManager, ConnectDisconnectAndTheRunningCoreBranch)
{
    // One environment serves three connects: the first starts the core, the second meets it
    // running, the third meets it running with a changed port.
    ConnectEnv env;
    testutil::HttpFixtureServer site;
    site.route("GET", "/page", testutil::HttpFixtureReply::text("through the core"));
    env.account.user = usableUser();

    ASSERT_TRUE(env.connect(twoNodes()));
    EXPECT_EQ(env.status(), ProxyState::running);
    EXPECT_TRUE(env.state.coreReady);
    EXPECT_TRUE(env.heartbeat.isRunning());
    EXPECT_EQ(env.preProxy.closed, 1) << "the pre-proxy learns that the core is ours";
    EXPECT_EQ(env.networkUpdates, 1);
    EXPECT_TRUE(env.core.logs.contains("内核未运行，开始启动..."));
    const Json values = env.proxySettings();
    EXPECT_EQ(values["ProxyEnable"]["data"], 1);
    EXPECT_EQ(values["ProxyServer"]["data"],
              QStringLiteral("127.0.0.1:%1").arg(env.portService.currentPort()).toStdString());
    EXPECT_EQ(values["ProxyOverride"]["data"], SystemProxyService::kBypassList.toStdString());
    // The settings alone would not show that the core listens there, so a page is fetched through
    // the port as well.
    EXPECT_TRUE(
        conntest::fetchThroughProxy(env.portService.currentPort(), site.url("/page")).endsWith("through the core"));
    EXPECT_TRUE(
        env.core.logs.contains(kTag + "步骤2: 选择代理组: " + mainGroupOf(env) + ", 节点: ♻️ 自动选择"));

    ASSERT_TRUE(env.disconnect());
    EXPECT_EQ(env.status(), ProxyState::stopped);
    EXPECT_FALSE(env.state.coreReady);
    EXPECT_FALSE(env.heartbeat.isRunning());
    EXPECT_FALSE(env.proxyOn());
    // Disconnecting removes the server entry and does not merely switch the proxy off.
    EXPECT_FALSE(env.proxySettings().contains("ProxyServer"));
    // coreReady is already false here although the process lives. The next connect therefore has
    // to find the running core by asking for it, not by trusting that flag.
    EXPECT_TRUE(runSync(env.manager->system().isCoreRunning())) << "the core outlives the connection";

    // the next connect puts its configuration on the running core
    env.core.logs.clear();
    ASSERT_TRUE(env.connect(twoNodes()));
    // The log was emptied before this connect, so these lines cannot be left over from the first
    // one.
    EXPECT_TRUE(env.core.logs.contains(kTag + "内核已运行，重新加载配置以确保设置正确..."));
    EXPECT_TRUE(env.core.logs.contains(kTag + "重启核心应用新配置..."));
    EXPECT_EQ(env.preProxy.closed, 2);

    // a new mixed port restarts the core on it
    ASSERT_TRUE(env.disconnect());
    const int newPort = int(standintest::freePort());
    // Changed while disconnected, so nothing restarts yet. The change stays pending until the next
    // connect restarts the core and clears portChanged().
    runSync(env.portService.setPort(newPort));
    env.core.logs.clear();
    ASSERT_TRUE(env.connect(twoNodes()));
    EXPECT_TRUE(env.core.logs.contains(kTag + "端口已变更，重启核心..."));
    EXPECT_FALSE(env.portService.portChanged());
    EXPECT_EQ(env.proxySettings()["ProxyServer"]["data"], QStringLiteral("127.0.0.1:%1").arg(newPort).toStdString());
    EXPECT_TRUE(conntest::fetchThroughProxy(newPort, site.url("/page")).endsWith("through the core"));
    ASSERT_TRUE(env.disconnect());
}

TEST(ProxyConnectionManager, EachFailureEndsWithTheSystemProxyOff)
{
    User expired = usableUser();
    expired.expiredAt = 1000;
    // The first two cases are turned down with a plain message and end stopped; the other three
    // fail with an exception and end in error. Where a line stops after a colon, the reason that
    // follows is left open.
    const struct {
        const char *name;
        std::function<void(ConnectEnv &)> arrange;
        Subscription subscription;
        ProxyState status;
        QString line;
    } cases[] = {
        {"refused permission", [&](ConnectEnv &env) { env.account.user = expired; }, twoNodes(), ProxyState::stopped,
         kTag + "连接被阻止: "},
        {"empty subscription", [](ConnectEnv &) {}, subscriptionOf({}), ProxyState::stopped, kTag + "❌ 订阅无可用节点"},
        {"refused configuration",
         [](ConnectEnv &env) { env.source.yaml = QStringLiteral("mixed-port: 1\nproxies: [broken\n"); }, twoNodes(),
         ProxyState::error, kTag + "✗ 代理连接失败: Exception: "},
        {"no main group",
         [](ConnectEnv &env) {
             // This text is well formed but has no proxy groups. It gets past the point where the
             // unclosed bracket of the case before fails, and the connect breaks only when a group
             // is looked for.
             env.source.yaml = QStringLiteral(
                 "mixed-port: 1\nexternal-controller: 127.0.0.1:1\nproxies:\n  - {name: a, type: ss, server: 10.1.1.1, "
                 "port: 1, cipher: aes-128-gcm, password: x}\nrules:\n  - MATCH,a\n");
         },
         twoNodes(), ProxyState::error, kTag + "✗ 代理连接失败: Exception: 未找到可用的代理组"},
        {"failed enable", [](ConnectEnv &env) { env.failRegistry("add ProxyServer\n"); }, twoNodes(), ProxyState::error,
         kTag + "✗ 代理连接失败: Exception: 系统代理设置失败"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh environment for each case keeps its log, registry failure and YAML from leaking
        // into the next. The arrangement has to come before the connect that it spoils.
        ConnectEnv env;
        c.arrange(env);
        EXPECT_FALSE(env.connect(c.subscription));
        EXPECT_EQ(env.status(), c.status);
        EXPECT_TRUE(env.core.logs.contains(c.line)) << env.core.logs.lines().join("\n").toStdString();
        // In the last case the failure falls within the setting of the system proxy itself, and
        // the proxy must still end up off.
        EXPECT_FALSE(env.proxyOn());
        EXPECT_FALSE(env.heartbeat.isRunning());
    }
}

TEST(ProxyConnectionManager, NodeChoiceFallsBackAndIsSaved)
{
    // An empty storedNode means that the choice is left alone. For "美国 09" the group is given "♻️
    // 自动选择", while the state and the storage receive "自动选择" without the symbol.
    const struct {
        const char *name;
        QString selected;
        QString expectedNow;  // empty: the automatic group
        QString storedNode;
        QString line;
    } cases[] = {
        {"kept", "日本 02", "日本 02", "", ""},
        {"missing", "美国 09", "", "自动选择", kTag + "已选节点 \"美国 09\" 不在当前订阅中，回退到自动选择"},
        {"placeholder", "剩余流量：10 GB", "", "自动选择",
         kTag + "已选节点 \"剩余流量：10 GB\" 是信息占位节点，回退到自动选择"},
        {"automatic name", "♻️ 自动选择", "♻️ 自动选择", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ConnectEnv env;
        // Set directly in the state, not through setNode, so nothing has been written to storage
        // before the connect.
        env.state.selectedNode = c.selected;
        Subscription subscription = twoNodes();
        // The placeholder is added in every case, so that selecting it is refused for being a
        // placeholder and not for being absent from the subscription.
        subscription.nodes << ssNode(QStringLiteral("剩余流量：10 GB"), QStringLiteral("127.0.0.1"), 1);
        ASSERT_TRUE(env.connect(subscription));
        const QString expected = c.expectedNow.isEmpty() ? QStringLiteral("♻️ 自动选择") : c.expectedNow;
        EXPECT_TRUE(env.core.logs.contains(kTag + "步骤2: 选择代理组: " + mainGroupOf(env) + ", 节点: " + expected));
        // Only the plain node is also checked in the core itself; the other cases rely on the log
        // line above.
        if (c.expectedNow == QStringLiteral("日本 02")) {
            EXPECT_EQ(env.groupNow(mainGroupOf(env)), expected);
        }
        const std::optional<QString> stored =
            runSync(env.core.storage.storage->read(ProxySystemManager::kSelectedNodeKey));
        // A valid choice is not written again by connecting, so the storage stays without an
        // entry. A fallback is written to both places, so that it outlasts this connection.
        if (c.storedNode.isEmpty()) {
            EXPECT_EQ(env.state.selectedNode, c.selected);
            EXPECT_FALSE(stored.has_value());
        } else {
            EXPECT_EQ(env.state.selectedNode, c.storedNode);
            EXPECT_EQ(stored.value_or(QString()), c.storedNode);
            EXPECT_TRUE(env.core.logs.contains(c.line));
        }
        ASSERT_TRUE(env.disconnect());
    }
}

TEST(ProxyConnectionManager, PreStartSharesOneStartAndHotUpdateRollsBack)
{
    ConnectEnv env;
    // Taken before the launches because only the difference counts. Two separate starts would
    // raise it by two.
    const int handOvers = env.core.controller->handOverCount();
    auto first = conntest::launch(env.manager->ensureCoreReady(twoNodes()));
    // Launched while the first call is still waiting, so it has to join that start. Both callers
    // get true, yet the configuration is generated once.
    auto second = conntest::launch(env.manager->ensureCoreReady(twoNodes()));
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }, 60s));
    EXPECT_TRUE(*first->value);
    EXPECT_TRUE(*second->value);
    EXPECT_EQ(env.core.controller->handOverCount(), handOvers + 1) << "one start for both callers";
    EXPECT_EQ(env.source.generated, 1);
    EXPECT_TRUE(env.state.coreReady);
    // Ready and running are separate facts: the core is up, but the user has not connected.
    EXPECT_EQ(env.status(), ProxyState::stopped);
    EXPECT_EQ(env.preProxy.closed, 1);
    EXPECT_FALSE(env.proxyOn()) << "a pre-start leaves the system proxy alone";
    const QString goodText = env.manager->lastConfigYaml().value_or(QString());
    EXPECT_TRUE(goodText.contains(QLatin1String("enable: false")) || !goodText.contains(QLatin1String("tun:")));

    // a ready core gets the new subscription in place
    Subscription three = twoNodes();
    three.nodes << ssNode(QStringLiteral("新加坡 03"), QStringLiteral("10.20.30.42"));
    EXPECT_TRUE(runSync(env.manager->ensureCoreReady(three), 60s));
    EXPECT_TRUE(env.core.logs.contains(kTag + "✅ 订阅配置热更新完成"));
    EXPECT_TRUE(runSync(env.core.controller->getProxies()).contains("新加坡 03"));
    // Kept as the text that the rollback further down has to bring back.
    const QString threeText = *env.manager->lastConfigYaml();

    // a configuration the core refuses puts the previous one back
    env.source.yaml = QStringLiteral("mixed-port: 1\nproxies: [broken\n");
    // The refusal is dealt with inside the update. An exception here would fail the test, so the
    // outcome is read from the log and the state.
    runSync(env.manager->hotUpdateConfig(three), 60s);
    EXPECT_TRUE(env.core.logs.contains(kTag + "↩️ 已回滚到旧配置"))
        << env.core.logs.lines().join("\n").toStdString();
    EXPECT_EQ(env.manager->lastConfigYaml().value_or(QString()), threeText);
    EXPECT_TRUE(runSync(env.manager->system().isCoreRunning()));
    // The third node tells a rollback to the latest good configuration from one to the first,
    // which had two nodes.
    EXPECT_TRUE(runSync(env.core.controller->getProxies()).contains("新加坡 03"));
    EXPECT_TRUE(env.state.coreReady);
    EXPECT_EQ(env.status(), ProxyState::stopped);

    // skipped while TUN switches
    env.state.tunSwitching = true;
    const int generated = env.source.generated;
    runSync(env.manager->hotUpdateConfig(three));
    // The counter shows that the update stops before it generates anything, not merely before it
    // reaches the core.
    EXPECT_EQ(env.source.generated, generated);
    env.state.tunSwitching = false;
}

TEST(ProxyConnectionManager, DisconnectClearsAPendingPreStart)
{
    // The core opens its controller late, so the pre-start is still waiting when the disconnect clears it.
    coretest::EnvValue slowStart("TAMSEL_STANDIN_START_DELAY_MS", QStringLiteral("3000"));
    // Built after the delay variable, so the core process inherits it. The variable is also
    // destroyed last, after the environment that uses it.
    ConnectEnv env;
    auto pending = conntest::launch(env.manager->ensureCoreReady(twoNodes()));
    EXPECT_TRUE(env.disconnect());
    ASSERT_TRUE(waitUntil([&] { return pending->done; }, 60s));
    EXPECT_FALSE(*pending->value) << "the waiter hears false at once";
    EXPECT_FALSE(env.state.coreInitCompleter.isRunning());
    // The start itself goes on to its end (its network update follows the disconnect's);
    // it must end before the test's services go.
    ASSERT_TRUE(
        waitUntil([&] { return env.networkUpdates >= 2 || env.core.logs.contains(kTag + "确保内核就绪失败: "); }, 60s));
    // The condition above can turn true before the start has run its last steps, so the event loop
    // gets a little longer to finish them.
    processEvents(std::chrono::milliseconds(50));
}

TEST(ProxyConnectionManager, DisconnectAskedDuringAConnectRunsAfterIt)
{
    ConnectEnv env;
    auto connecting = conntest::launch(env.manager->connect(twoNodes()));
    // Asked before the connect is done. Both return true and the end state is stopped, so the
    // disconnect neither cancels the connect nor overtakes it.
    auto disconnecting = conntest::launch(env.manager->disconnect());
    ASSERT_TRUE(waitUntil([&] { return connecting->done && disconnecting->done; }, 60s));
    EXPECT_TRUE(*connecting->value);
    EXPECT_TRUE(*disconnecting->value);
    EXPECT_EQ(env.status(), ProxyState::stopped);
    EXPECT_FALSE(env.proxyOn());

    // reconnect: a second one and outside connects are refused meanwhile
    ASSERT_TRUE(env.connect(twoNodes()));
    auto reconnecting = conntest::launch(env.manager->reconnect());
    // Both refusals have to arrive while the first reconnect is under way. It still ends running
    // with the proxy on, so the refused calls did not disturb it.
    EXPECT_FALSE(runSync(env.manager->reconnect()));
    EXPECT_FALSE(runSync(env.manager->connect(twoNodes())));
    EXPECT_TRUE(env.core.logs.contains(kTag + "正在重连中，忽略外部 connect 请求"));
    ASSERT_TRUE(waitUntil([&] { return reconnecting->done; }, 60s));
    EXPECT_TRUE(*reconnecting->value);
    EXPECT_EQ(env.status(), ProxyState::running);
    EXPECT_TRUE(env.proxyOn());
    ASSERT_TRUE(env.disconnect());
}

TEST(ProxyConnectionManager, CoreKilledWhileConnected)
{
    ConnectEnv env;
    ASSERT_TRUE(env.connect(twoNodes()));
    ASSERT_TRUE(env.proxyOn());
    const std::optional<qint64> pid = env.core.service->pid();
    ASSERT_TRUE(pid);
    ::kill(pid_t(*pid), SIGKILL);
    // The end of the process is noticed with some delay, so the test waits for it before it lets a
    // heartbeat fall due.
    ASSERT_TRUE(waitUntil([&] { return !runSync(env.manager->system().isCoreRunning()); }, 10s));
    // Moving the clock by one interval makes a tick due without a real wait. That tick finds the
    // core gone, sets the error state and takes the system proxy down.
    env.beatClock.advance(ProxyHeartbeatManager::kInterval);
    ASSERT_TRUE(waitUntil([&] { return env.status() == ProxyState::error; }, 10s));
    EXPECT_FALSE(env.proxyOn());
    EXPECT_TRUE(env.heartbeat.isRunning()) << "later ticks repeat the handling";

    // a disconnect with the core gone still ends stopped
    env.state.tunEnabled = true;
    EXPECT_TRUE(env.disconnect());
    EXPECT_EQ(env.status(), ProxyState::stopped);
    EXPECT_TRUE(env.core.logs.contains(kTag + "关闭 TUN 失败（忽略）: "));
}

TEST(ProxyConnectionManager, NodeAndModeChanges)
{
    ConnectEnv env;
    // not running: saved only
    runSync(env.manager->setNode(QStringLiteral("日本 02")));
    runSync(env.manager->setSelectedMode(ProxyServiceState::kGlobalModeLabel));
    EXPECT_EQ(runSync(env.core.storage.storage->read(ProxySystemManager::kSelectedNodeKey)).value_or(""), "日本 02");
    EXPECT_EQ(runSync(env.core.storage.storage->read(ProxySystemManager::kSelectedModeKey)).value_or(""), "全局");
    ASSERT_TRUE(env.connect(twoNodes()));
    const QString main = mainGroupOf(env);
    // The node and mode saved before the start are applied by the connect.
    EXPECT_EQ(env.groupNow(main), QStringLiteral("日本 02"));
    // Global mode sends traffic through the GLOBAL group. Pointing it at the main group keeps the
    // chosen node in effect there.
    EXPECT_EQ(env.groupNow(QStringLiteral("GLOBAL")), main);

    // running: the core first, then the state
    runSync(env.manager->setNode(QStringLiteral("香港 01")));
    EXPECT_EQ(env.groupNow(main), QStringLiteral("香港 01"));
    EXPECT_EQ(env.state.selectedNode, QStringLiteral("香港 01"));
    // An unknown node does not throw: the core refuses it first, so neither the state nor the node
    // in use changes.
    runSync(env.manager->setNode(QStringLiteral("不存在")));
    EXPECT_EQ(env.state.selectedNode, QStringLiteral("香港 01")) << "a refused node changes nothing";
    EXPECT_TRUE(env.core.logs.contains("设置节点失败: "));
    runSync(env.manager->setSelectedMode(ProxyServiceState::kDirectModeLabel));
    EXPECT_EQ(env.state.modeLabel, ProxyServiceState::kDirectModeLabel);
    EXPECT_TRUE(env.core.logs.contains(kTag + "✅ 模式已同步到内核并保存: 直连"));
    ASSERT_TRUE(env.disconnect());
}

// ---- TUN ----

TEST(ProxyTunManager, SectionShapes)
{
    const QString device = appDataDirName();
    // Compared as a whole, so that an unexpected key fails too: switched off, there is no "dns"
    // part and no "interface-name".
    EXPECT_EQ(ProxyTunManager::buildTunSection(false),
              Json::parse(R"({"tun": {"enable": false, "stack": "gvisor", "auto-route": true, "dns-hijack": ["any:53"],
                              "device": ")"
                          + device.toStdString() + R"(", "auto-detect-interface": true}})"));
    const Json on = ProxyTunManager::buildTunSection(true, QStringLiteral("宽带连接"));
    EXPECT_EQ(on["tun"]["device"], device.toStdString()) << "the adapter name never names the device";
    // A given adapter name and automatic detection exclude each other, so naming one turns the
    // detection off.
    EXPECT_EQ(on["tun"]["interface-name"], "宽带连接");
    EXPECT_EQ(on["tun"]["auto-detect-interface"], false);
    EXPECT_EQ(on["dns"],
              Json::parse(R"({"enable": true, "enhanced-mode": "fake-ip", "fake-ip-range": "198.18.0.1/16"})"));
    std::vector<std::string> keys;
    for (auto it = on["tun"].begin(); it != on["tun"].end(); ++it)
        keys.push_back(it.key());
    // Looking up single values says nothing about order, hence this list. Sorted keys would begin
    // with "auto-detect-interface", so the JSON type has to keep insertion order.
    EXPECT_EQ(keys, (std::vector<std::string>{"enable", "stack", "auto-route", "dns-hijack", "device", "interface-name",
                                              "auto-detect-interface"}));
}

TEST(ProxyTunManager, SwitchWhileConnectedAndWhileOnlyPreStarted)
{
    ConnectEnv env;
    ASSERT_TRUE(env.connect(twoNodes()));
    ASSERT_TRUE(env.proxyOn());
    runSync(env.tun.setTunMode(true));
    EXPECT_TRUE(env.state.tunEnabled);
    EXPECT_FALSE(env.state.tunSwitching);
    // The core's own line reaches the log later than the reply to the switch, so it is waited for.
    EXPECT_TRUE(
        waitUntil([&] { return env.core.logs.contains("[TUN] enabled: stack=gvisor device=" + appDataDirName()); }));
    EXPECT_FALSE(env.proxyOn()) << "TUN replaces the system proxy";
    EXPECT_EQ(runSync(env.core.storage.storage->read(ProxyTunManager::kTunEnabledKey)).value_or(""), "true");

    // the interface name goes to the running core at once; blanks mean automatic
    runSync(env.tun.setTunInterfaceName(QStringLiteral("  PPPoE 宽带  ")));
    // Only the outer blanks go; the one inside the name stays.
    EXPECT_EQ(env.state.tunInterfaceName, QStringLiteral("PPPoE 宽带"));
    EXPECT_TRUE(env.core.logs.contains("[ProxyTunManager] ✅ TUN 接口名已热更新"));
    runSync(env.tun.setTunInterfaceName(QStringLiteral("   ")));
    // The fallback "x" keeps a missing entry from passing for a stored one.
    EXPECT_EQ(runSync(env.core.storage.storage->read(ProxyTunManager::kInterfaceNameKey)).value_or("x"), "");
    EXPECT_TRUE(env.core.logs.contains("[ProxyTunManager] 设置 TUN 接口名: (auto)"));

    // connect with TUN on keeps the system proxy off
    ASSERT_TRUE(env.disconnect());
    // Disconnecting switches TUN off in the core but leaves the setting, which is why the next
    // connect comes up with TUN again.
    EXPECT_TRUE(env.core.logs.contains(kTag + "✅ TUN 已关闭"));
    EXPECT_TRUE(env.state.tunEnabled) << "TUN stays the user's choice";
    ASSERT_TRUE(env.connect(twoNodes()));
    EXPECT_FALSE(env.proxyOn());
    EXPECT_TRUE(env.core.logs.contains(kTag + "步骤4: TUN 模式，确保系统代理已关闭..."));
    runSync(env.tun.setTunMode(false));
    // Switching TUN off during a connection hands the traffic back to the system proxy at once.
    EXPECT_TRUE(env.proxyOn());
    ASSERT_TRUE(env.disconnect());

    // a core started only for delay tests is not switched: the view says stopped
    ASSERT_TRUE(runSync(env.manager->ensureCoreReady(twoNodes()), 60s));
    // Emptied because the log already holds the hot update line from the connected part, which
    // would spoil the checks for its absence.
    env.core.logs.clear();
    runSync(env.tun.setTunMode(true));
    EXPECT_TRUE(env.core.logs.contains("[ProxyTunManager] TUN 设置已保存，连接时生效"));
    EXPECT_FALSE(env.core.logs.contains("[ProxyTunManager] 通过 API 热注入 TUN 配置..."));
    EXPECT_FALSE(env.proxyOn());
    runSync(env.tun.setTunInterfaceName(QStringLiteral("eth9")));
    EXPECT_FALSE(env.core.logs.contains("[ProxyTunManager] ✅ TUN 接口名已热更新"));
    EXPECT_EQ(env.state.tunInterfaceName, QStringLiteral("eth9"));
}

TEST(ProxyTunManager, RefusedInjectionRollsBack)
{
    testutil::HttpFixtureServer controller;
    // The server plays the part of the core's controller and turns down each configuration patch
    // with status 500.
    controller.route("PATCH", "/configs", testutil::HttpFixtureReply::json(R"({"message":"boom"})", 500));
    conntest::CoreStandinEnv core(controller.port());
    ProxyServiceState state;
    ProxyPortService ports{*core.storage.storage, 7890, [] { return false; }};
    SystemProxyService systemProxy{core.commands, ports};
    SystemClock clock;
    ProxyTunManager tun{{state, *core.storage.storage, systemProxy, clock, core.ports, core.secret}};
    // Connected with TUN on is set up by hand. The running status matters, because in a core that
    // is ready but stopped a switch is merely saved.
    state.coreReady = true;
    state.setStatus(ProxyStateRecord::running());
    state.tunEnabled = true;

    try {
        runSync(tun.setTunMode(false));
        FAIL() << "the refusal reaches the caller";
    } catch (const std::exception &e) {
        EXPECT_EQ(errorText(e), QStringLiteral(R"(TUN 配置注入失败: 500 {"message":"boom"})"));
    }
    // The state returns to its value before the attempt, and the storage agrees with it.
    // tunSwitching must be cleared on failure too, or later switches would be ignored.
    EXPECT_TRUE(state.tunEnabled);
    EXPECT_FALSE(state.tunSwitching);
    EXPECT_EQ(runSync(core.storage.storage->read(ProxyTunManager::kTunEnabledKey)).value_or(""), "true");
    // Read before the next call, which sends a patch of its own. Its body switches TUN off, so it
    // carries no "dns" part.
    const HttpFixtureRequest sent = controller.lastRequest();
    EXPECT_EQ(sent.header("Authorization"), "Bearer " + core.secret.value().toUtf8());
    EXPECT_FALSE(parseJson(std::string_view(sent.body.constData(), size_t(sent.body.size()))).contains("dns"));

    // the interface name too
    EXPECT_THROW(runSync(tun.setTunInterfaceName(QStringLiteral("ppp0"))), std::exception);
    EXPECT_EQ(state.tunInterfaceName, QString());
    EXPECT_EQ(runSync(core.storage.storage->read(ProxyTunManager::kInterfaceNameKey)).value_or("x"), "");

    // a second switch while one runs is refused
    controller.route("PATCH", "/configs", testutil::HttpFixtureReply::json("{}", 204).withDelay(300ms));
    auto first = conntest::launch([&]() -> QCoro::Task<bool> {
        co_await tun.setTunMode(false);
        co_return true;
    }());
    // Returns without an exception although it is ignored. It asks for the opposite value, so the
    // final false shows that only the first switch took effect.
    runSync(tun.setTunMode(true));
    EXPECT_TRUE(core.logs.contains("[ProxyTunManager] TUN 切换中，忽略重复请求"));
    ASSERT_TRUE(waitUntil([&] { return first->done; }));
    EXPECT_FALSE(state.tunEnabled);
}

TEST(ProxyTunManager, CoreRefusingThePatchLeavesTheConnectionAsItWas)
{
    // Must be set before the connect, because the core process takes its environment when it
    // starts.
    qputenv("TAMSEL_STANDIN_TUN_PATCH_STATUS", "500");
    ConnectEnv env;
    const bool connected = env.connect(twoNodes());
    // Cleared before the result is asserted, as a failed assertion leaves the test at once and the
    // variable would reach later tests.
    qunsetenv("TAMSEL_STANDIN_TUN_PATCH_STATUS");
    ASSERT_TRUE(connected);
    try {
        runSync(env.tun.setTunMode(true));
        FAIL() << "the refusal reaches the caller";
    } catch (const std::exception &e) {
        EXPECT_EQ(errorText(e), QStringLiteral(R"(TUN 配置注入失败: 500 {"message":"tun patch refused"})"));
    }
    EXPECT_FALSE(env.state.tunEnabled);
    EXPECT_EQ(runSync(env.core.storage.storage->read(ProxyTunManager::kTunEnabledKey)).value_or(""), "false");
    EXPECT_TRUE(env.core.logs.contains("[ProxyTunManager] ❌ TUN 切换失败: "));
    // The system proxy may give way only after the core has accepted TUN; otherwise a refusal
    // would leave the connection with neither.
    EXPECT_TRUE(env.proxyOn()) << "the system proxy stays as it was";
    EXPECT_EQ(env.status(), ProxyState::running);
    ASSERT_TRUE(env.disconnect());
}
