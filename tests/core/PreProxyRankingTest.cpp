/*
 * Checks how PreProxyService orders nodes by delay and how it moves on when the current one fails.
 * Tests pass a list to rankNodesByDelay, then read currentNode and backupNodes; PreProxyEnv
 * supplies a prober with scripted delays and a clock moved by hand. Cool-downs and the failure
 * count live in the service, so table cases get a new environment, while the step-by-step tests
 * rely on what earlier steps left behind. No core is started, so switching is seen on a stopped
 * service.
 */
#include "core/PreProxyService.h"
#include "core/PreProxyTestEnv.h"
#include "core/TcpProber.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <QHostAddress>
#include <QMap>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

using namespace tamsel;
using testutil::runSync;

namespace {

PreProxyNode node(const QString &name, const QString &server, int port)
{
    PreProxyNode n;
    n.name = name;
    n.server = server;
    n.port = port;
    return n;
}

QStringList names(const QList<PreProxyNode> &nodes)
{
    QStringList out;
    for (const auto &n : nodes)
        out << n.name;
    return out;
}

TEST(PreProxyRanking, RealSocketsDropTheRefusedNode)
{
    coretest::PreProxyEnv env;
    env.prober.realNodes = true;
    // The third listener exists to obtain a port from the system; once closed, the port is known
    // and connections to it are refused.
    QTcpServer a, b, gone;
    ASSERT_TRUE(a.listen(QHostAddress(QStringLiteral("127.0.0.2"))));
    ASSERT_TRUE(b.listen(QHostAddress(QStringLiteral("127.0.0.3"))));
    ASSERT_TRUE(gone.listen(QHostAddress(QStringLiteral("127.0.0.4"))));
    const int gonePort = gone.serverPort();
    gone.close();

    PreProxyService &service = *env.preProxy;
    runSync(service.rankNodesByDelay({node("refused", "127.0.0.4", gonePort), node("a", "127.0.0.2", a.serverPort()),
                                      node("b", "127.0.0.3", b.serverPort())}));
    ASSERT_TRUE(service.currentNode());
    // Real delays for a and b vary, so the test checks who is left and not in which order.
    const QStringList ranked = QStringList{service.currentNode()->name} + names(service.backupNodes());
    EXPECT_EQ(ranked.size(), 2);
    EXPECT_FALSE(ranked.contains("refused"));
}

TEST(PreProxyRanking, OrderTiesCooldownsAndFallbacks)
{
    // In the first case delays of 30, 10 and 20 for s1, s2 and s3 give n2, then n3, then n1. When
    // all are cooling down, the list is cleared and the delays 3, 2 and 1 decide again, giving n3,
    // n2, n1.
    const struct {
        const char *what;
        // Keyed by server, in milliseconds; -1 or no entry at all counts as no answer.
        QMap<QString, qint64> delays;
        QStringList coolDown;  // servers put into cool-down first
        QString current;
        QStringList backups;
        const char *log;
    } cases[] = {
        {"by delay", {{"s1", 30}, {"s2", 10}, {"s3", 20}}, {}, "n2", {"n3", "n1"}, "✅ 最优节点: n2 (10ms)"},
        {"ties keep order", {{"s1", 10}, {"s2", 5}, {"s3", 5}}, {}, "n2", {"n3", "n1"}, "📋 备用节点: 2 个"},
        {"silent dropped", {{"s1", -1}, {"s2", 7}, {"s3", 9}}, {}, "n2", {"n3"}, "n1: ❌ 超时"},
        {"all fail", {}, {}, "n1", {"n2", "n3"}, "所有节点测速失败，使用第一个节点兜底"},
        {"cool-down skips",
         {{"s1", 1}, {"s2", 9}, {"s3", 5}},
         {"s1"},
         "n3",
         {"n2"},
         "🧊 跳过 1 个冷却中的节点"},
        {"all cooling",
         {{"s1", 3}, {"s2", 2}, {"s3", 1}},
         {"s1", "s2", "s3"},
         "n3",
         {"n2", "n1"},
         "所有节点在冷却中，临时清空冷却列表以保底可用"},
    };
    for (const auto &c : cases) {
        coretest::PreProxyEnv env;
        const LogCapture &logs = env.logs;
        coretest::ScriptedProber &prober = env.prober;
        prober.delays = c.delays;
        PreProxyService &service = *env.preProxy;
        // The name x matches no ranked node, so the server alone must decide who is skipped.
        for (const QString &server : c.coolDown)
            service.coolDown(node("x", server, 1));
        runSync(service.rankNodesByDelay({node("n1", "s1", 1), node("n2", "s2", 1), node("n3", "s3", 1)}));
        ASSERT_TRUE(service.currentNode()) << c.what;
        EXPECT_EQ(service.currentNode()->name, c.current) << c.what;
        EXPECT_EQ(names(service.backupNodes()), c.backups) << c.what;
        EXPECT_TRUE(logs.contains(QString::fromUtf8(c.log))) << c.what;
    }
}

TEST(PreProxyRanking, SingleNodeIsNotProbedAndCooldownsExpire)
{
    coretest::PreProxyEnv env;
    ManualClock &clock = env.clock;
    coretest::ScriptedProber &prober = env.prober;
    prober.delays = {{"s1", 1}, {"s2", 2}};
    PreProxyService &service = *env.preProxy;
    runSync(service.rankNodesByDelay({node("only", "s1", 1)}));
    // With one node there is nothing to compare, so it is taken without a probe.
    EXPECT_TRUE(prober.probed.isEmpty());
    EXPECT_EQ(service.currentNode()->name, "only");

    // two nodes on one server share one cool-down entry, which ends after five minutes
    service.coolDown(node("a", "s1", 1));
    runSync(service.rankNodesByDelay({node("a", "s1", 1), node("a2", "s1", 2), node("b", "s2", 1)}));
    // Nodes a and a2 differ in port yet are both skipped, which leaves s2 as the one server
    // probed.
    EXPECT_EQ(prober.probed, QStringList({"s2"}));
    // One millisecond past the limit, so the result doesn't hang on how the exact end is treated.
    clock.advance(PreProxyService::kCooldown + Millis(1));
    runSync(service.rankNodesByDelay({node("a", "s1", 1), node("b", "s2", 1)}));
    EXPECT_EQ(service.currentNode()->name, "a");

    // An empty list clears the current node instead of keeping the last one.
    runSync(service.rankNodesByDelay({}));
    EXPECT_FALSE(service.currentNode());
}

}  // namespace

namespace {

TEST(PreProxySwitching, FailuresCountToThreeAndSwitchNowCoolsTheNodeDown)
{
    coretest::PreProxyEnv env;
    const LogCapture &logs = env.logs;
    coretest::ScriptedProber &prober = env.prober;
    prober.delays = {{"s1", 1}, {"s2", 2}, {"s3", 3}};
    PreProxyService &service = *env.preProxy;
    const QList<PreProxyNode> nodes = {node("n1", "s1", 1), node("n2", "s2", 1), node("n3", "s3", 1)};
    runSync(service.rankNodesByDelay(nodes));

    // two failures, a success, two failures: no switch; the third in a row switches
    for (int i = 0; i < 2; ++i)
        runSync(service.recordFailure());
    service.resetFailureCount();
    for (int i = 0; i < 2; ++i)
        runSync(service.recordFailure());
    EXPECT_EQ(service.currentNode()->name, "n1");
    runSync(service.recordFailure());
    EXPECT_EQ(service.currentNode()->name, "n2");
    // Switching starts the count afresh, so the new node gets three failures of its own.
    EXPECT_EQ(service.failureCount(), 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("🔄 切换节点: n1 → n2")));

    // switchNow while stopped: moves on, cools the node left down, touches no core
    EXPECT_TRUE(runSync(service.switchNow()));
    EXPECT_EQ(service.currentNode()->name, "n3");
    EXPECT_FALSE(service.isRunning());
    // Emptied so that the next check sees the probes of one ranking and not those of the first.
    prober.probed.clear();
    runSync(service.rankNodesByDelay(nodes));
    // s2 is skipped because switchNow cooled it down. s1 is probed again: the switch after three
    // failures on a stopped service left it out of cool-down.
    EXPECT_EQ(prober.probed, QStringList({"s1", "s3"}));

    // no backup left
    coretest::PreProxyEnv singleEnv;
    PreProxyService &single = *singleEnv.preProxy;
    runSync(single.rankNodesByDelay({node("only", "s1", 1)}));
    EXPECT_FALSE(runSync(single.switchNow()));
    EXPECT_TRUE(singleEnv.logs.contains(QStringLiteral("❌ 无备用节点可切换（建议调用方降级直连）")));
    for (int i = 0; i < 3; ++i)
        runSync(single.recordFailure());
    // Without a backup the third failure has nowhere to go, and the node is kept rather than
    // cleared.
    EXPECT_EQ(single.currentNode()->name, "only");
}

}  // namespace
