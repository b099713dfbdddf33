#include "connection/ConnectAccount.h"
#include "connection/ProxyHeartbeatManager.h"
#include "connection/ProxySubscriptionChecker.h"
#include "connection/TokenConnectAccount.h"
#include "platform/PreferenceStore.h"
#include "storage/PanelKindSource.h"
#include "storage/StorageFixture.h"
#include "storage/TokenService.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <stdexcept>

using namespace tamsel;
using namespace testutil;
using namespace std::chrono_literals;

namespace {

// The liveness check's answers, one per call: true, false, a failure, or an
// answer that comes only when the test releases it.
struct ScriptedCheck {
    enum class Kind { alive, dead, fails, waitsThenDead };
    std::deque<Kind> answers;
    int calls = 0;
    ManualClock release;  // moved on by the test to let a waiting answer come

    QCoro::Task<bool> operator()()
    {
        ++calls;
        const Kind kind = answers.empty() ? Kind::alive : answers.front();
        if (!answers.empty())
            answers.pop_front();
        switch (kind) {
        case Kind::alive:
            co_return true;
        case Kind::dead:
            co_return false;
        case Kind::fails:
            throw std::runtime_error("boom");
        case Kind::waitsThenDead:
            co_await release.sleep(60s);
            co_return false;
        }
        co_return true;
    }
};

struct HeartbeatEnv {
    ManualClock clock;
    ScriptedCheck check;
    int deaths = 0;
    LogCapture logs;
    ProxyHeartbeatManager heartbeat{clock, [this] { return check(); },
                                    [this]() -> QCoro::Task<> {
                                        ++deaths;
                                        co_return;
                                    }};

    void tick() { clock.advance(ProxyHeartbeatManager::kInterval); }
    int failureLines(const QString &fragment) const { return logs.count(fragment); }
};

const QString kNotRunning = QStringLiteral("[ProxyHeartbeatManager] Core not running (consecutive failures: ");

User userWith(std::optional<qint64> planId, qint64 expiredAt, qint64 used)
{
    User user;
    user.email = QStringLiteral("demo@example.com");
    user.planId = planId;
    user.expiredAt = expiredAt;
    user.transferEnable = 1000;
    user.u = used;
    user.d = 0;
    return user;
}

struct FakeAccount final : ConnectAccount {
    bool loggedIn = true;
    std::optional<User> user;
    bool panelDown = false;
    int userRequests = 0;
    bool forced = false;

    QCoro::Task<bool> isLoggedIn() override { co_return loggedIn; }
    QCoro::Task<std::optional<User>> getUser(bool force) override
    {
        ++userRequests;
        forced = force;
        if (panelDown)
            throw std::runtime_error("Connection refused");
        co_return user;
    }
};

struct CheckerEnv {
    ManualClock clock;
    FakeAccount account;
    int refusals = 0;
    LogCapture logs;
    ProxySubscriptionChecker checker{clock, account, [this]() -> QCoro::Task<> {
                                         ++refusals;
                                         co_return;
                                     }};

    qint64 nowSeconds() const { return clock.nowMs() / 1000; }
};

}  // namespace

TEST(ProxyHeartbeatManager, TicksEveryTenSecondsAndADeadCoreIsReportedOnEachTick)
{
    HeartbeatEnv env;
    env.check.answers.assign(12, ScriptedCheck::Kind::dead);
    env.heartbeat.start();
    env.clock.advance(ProxyHeartbeatManager::kInterval - 1ms);
    EXPECT_EQ(env.check.calls, 0);
    env.clock.advance(1ms);
    EXPECT_EQ(env.check.calls, 1);
    EXPECT_EQ(env.deaths, 1);

    for (int i = 2; i <= 12; ++i)
        env.tick();
    EXPECT_EQ(env.check.calls, 12);
    EXPECT_EQ(env.deaths, 12);
    EXPECT_EQ(env.heartbeat.consecutiveFailures(), 12);
    // Logged at the first failure and then every fifth.
    EXPECT_EQ(env.failureLines(kNotRunning), 3);
    for (const char *count : {"1)", "5)", "10)"})
        EXPECT_EQ(env.failureLines(kNotRunning + QString::fromLatin1(count)), 1) << count;

    env.tick();  // alive again
    EXPECT_EQ(env.heartbeat.consecutiveFailures(), 0);
    EXPECT_EQ(env.deaths, 12);

    // Stopped: no tick; the count stays until the next start, which sets it to 0 and does not tick.
    env.check.answers.assign(1, ScriptedCheck::Kind::dead);
    env.tick();
    env.heartbeat.stop();
    env.tick();
    env.tick();
    EXPECT_EQ(env.check.calls, 14);
    EXPECT_EQ(env.heartbeat.consecutiveFailures(), 1);
    EXPECT_FALSE(env.heartbeat.isRunning());
    env.heartbeat.start();
    EXPECT_EQ(env.heartbeat.consecutiveFailures(), 0);
    EXPECT_EQ(env.check.calls, 14);
}

TEST(ProxyHeartbeatManager, AFailingCheckIsDeadOnlyAtTheThirdInARow)
{
    using K = ScriptedCheck::Kind;
    HeartbeatEnv env;
    env.check.answers = {K::fails, K::fails, K::alive, K::fails, K::fails, K::fails, K::fails, K::fails};
    env.heartbeat.start();
    const std::vector<int> deathsAfter = {0, 0, 0, 0, 0, 1, 2, 3};
    const std::vector<int> failuresAfter = {1, 2, 0, 1, 2, 3, 4, 5};
    for (size_t i = 0; i < deathsAfter.size(); ++i) {
        SCOPED_TRACE(i);
        env.tick();
        EXPECT_EQ(env.deaths, deathsAfter[i]);
        EXPECT_EQ(env.heartbeat.consecutiveFailures(), failuresAfter[i]);
    }
    const QString line = QStringLiteral("[ProxyHeartbeatManager] Heartbeat check error: boom (consecutive failures: ");
    EXPECT_EQ(env.logs.count(line), 3);  // the first of each run, then the fifth
    EXPECT_EQ(env.logs.count(line + QStringLiteral("1)")), 2);
    EXPECT_EQ(env.logs.count(line + QStringLiteral("5)")), 1);
    EXPECT_EQ(env.failureLines(kNotRunning), 0);
}

TEST(ProxyHeartbeatManager, ATickDuringAWaitingCheckIsDroppedNotQueued)
{
    using K = ScriptedCheck::Kind;
    HeartbeatEnv env;
    env.check.answers = {K::waitsThenDead, K::alive};
    env.heartbeat.start();
    env.tick();
    EXPECT_TRUE(env.heartbeat.isBusy());
    env.tick();
    env.tick();
    EXPECT_EQ(env.check.calls, 1);

    env.check.release.advance(60s);
    EXPECT_FALSE(env.heartbeat.isBusy());
    EXPECT_EQ(env.deaths, 1);
    EXPECT_EQ(env.check.calls, 1);  // the dropped ticks are not made up
    env.tick();
    EXPECT_EQ(env.check.calls, 2);
    EXPECT_EQ(env.heartbeat.consecutiveFailures(), 0);
}

TEST(ProxySubscriptionChecker, PermissionFromTheAccount)
{
    CheckerEnv env;
    const qint64 now = env.nowSeconds();
    const struct {
        const char *name;
        bool loggedIn;
        std::optional<User> user;
        bool panelDown;
        bool allowed;
        std::optional<QString> reason;
        int userRequests;
        const char *log;
    } cases[] = {
        {"signed out: no panel request", false, std::nullopt, false, true, std::nullopt, 0, "用户未登录，跳过订阅检查"},
        {"no user from the panel", true, std::nullopt, false, true, std::nullopt, 1, "无法获取用户信息，允许连接"},
        {"a usable plan", true, userWith(1, now + 3600, 10), false, true, std::nullopt, 1, nullptr},
        {"no plan", true, userWith(std::nullopt, 0, 0), false, false, QStringLiteral("您还没有订阅套餐，请先购买套餐"),
         1, nullptr},
        {"plan expired", true, userWith(1, now - 1, 10), false, false, QStringLiteral("您的套餐已过期，请续费"), 1,
         nullptr},
        {"traffic used up", true, userWith(1, now + 3600, 1000), false, false,
         QStringLiteral("您的流量已用完，请购买流量或续费"), 1, nullptr},
        {"panel unreachable: fails open", true, userWith(1, now - 1, 10), true, true, std::nullopt, 1,
         "检查用户订阅失败: Connection refused"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        env.logs.clear();
        env.account.loggedIn = c.loggedIn;
        env.account.user = c.user;
        env.account.panelDown = c.panelDown;
        env.account.userRequests = 0;
        const ConnectPermission permission = runSync(env.checker.checkCanConnect());
        EXPECT_EQ(permission.allowed, c.allowed);
        EXPECT_EQ(permission.reason, c.reason);
        EXPECT_EQ(env.account.userRequests, c.userRequests);
        if (c.userRequests > 0) {
            EXPECT_TRUE(env.account.forced);
        }
        if (c.log) {
            EXPECT_TRUE(env.logs.contains(QStringLiteral("[ProxySubscriptionChecker] ") + QString::fromUtf8(c.log)));
        }
    }
    EXPECT_EQ(env.refusals, 0);  // a direct check never disconnects
}

TEST(ProxySubscriptionChecker, PeriodicChecksDisconnectOnlyOnARefusal)
{
    CheckerEnv env;
    env.account.user = userWith(1, env.nowSeconds() + 1800, 10);
    env.checker.start();
    // One check at once, then every 15 minutes.
    EXPECT_EQ(env.account.userRequests, 1);
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[ProxySubscriptionChecker] 订阅状态定时检查已启动（间隔: 15分钟）")));
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[ProxySubscriptionChecker] 订阅检查通过")));
    env.clock.advance(ProxySubscriptionChecker::kInterval - 1ms);
    EXPECT_EQ(env.account.userRequests, 1);
    env.clock.advance(1ms);
    EXPECT_EQ(env.account.userRequests, 2);
    EXPECT_EQ(env.refusals, 0);

    // A panel outage leaves the connection alone.
    env.account.panelDown = true;
    env.clock.advance(ProxySubscriptionChecker::kInterval);
    EXPECT_EQ(env.account.userRequests, 3);
    EXPECT_EQ(env.refusals, 0);

    // The plan has expired by the next check: refused, and the handler runs.
    env.account.panelDown = false;
    env.clock.advance(ProxySubscriptionChecker::kInterval);
    EXPECT_EQ(env.account.userRequests, 4);
    EXPECT_EQ(env.refusals, 1);
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[ProxySubscriptionChecker] 订阅检查不通过: 您的套餐已过期，请续费")));

    env.checker.stop();
    EXPECT_FALSE(env.checker.isRunning());
    EXPECT_TRUE(env.logs.contains(QStringLiteral("[ProxySubscriptionChecker] 订阅状态定时检查已停止")));
    env.clock.advance(ProxySubscriptionChecker::kInterval * 2);
    EXPECT_EQ(env.account.userRequests, 4);

    // A restart checks at once again; a run gives its permission.
    env.checker.start();
    EXPECT_EQ(env.account.userRequests, 5);
    EXPECT_EQ(env.refusals, 2);
    const ConnectPermission permission = runSync(env.checker.runCheck());
    EXPECT_FALSE(permission.allowed);
    EXPECT_EQ(env.refusals, 3);
}

TEST(ProxySubscriptionChecker, TheCredentialsAloneDecideUntilAUserCanBeFetched)
{
    struct FixedPanelKind final : PanelKindSource {
        bool isSSPanelMetron() const override { return false; }
    };
    StorageFixture store;
    MemoryPreferenceStore prefs;
    FixedPanelKind panel;
    TokenService tokens(*store.storage, prefs, panel);
    TokenConnectAccount account(tokens);
    ManualClock clock;
    LogCapture logs;
    ProxySubscriptionChecker checker(clock, account, {});

    EXPECT_TRUE(runSync(checker.checkCanConnect()).allowed);
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxySubscriptionChecker] 用户未登录，跳过订阅检查")));
    runSync(tokens.setAuthData(QStringLiteral("Bearer token")));
    EXPECT_TRUE(runSync(checker.checkCanConnect()).allowed);
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxySubscriptionChecker] 无法获取用户信息，允许连接")));
}
