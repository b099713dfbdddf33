/*
 * Runs reload() against a fake set of targets that writes down the name of every step, so a whole
 * reload can be compared as one ordered list. Each table row sets the connection state and the
 * steps that throw, runs the reload, waits for the starts that are still pending when it returns,
 * and then checks the calls and the log. A last run on a default fake checks which preference keys
 * are removed.
 */
#include "core/ConfigReloadHelper.h"
#include "support/TestUtil.h"
#include "util/Log.h"

#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tamsel;
using namespace testutil;

namespace {

// Records every call in order; the steps named in `failing` fail.
struct FakeTargets final : ReloadTargets {
    bool running = false;
    // What disconnect() returns when it does not throw. A false here is a failure reported by
    // value, while a name in failing is one reported by exception.
    bool disconnectWorks = true;
    QSet<QString> failing;
    QStringList calls;
    QStringList removedPreferences;

    void step(const QString &name)
    {
        // The name is recorded before the throw, so a failing step still shows up in calls. The
        // last table row relies on this to see that the reload went on.
        calls << name;
        // The message is the step name plus " broke", and the last row finds it in the log as
        // "initProxyService broke".
        if (failing.contains(name))
            throw std::runtime_error((name + " broke").toStdString());
    }
    bool isConnectionRunning() const override { return running; }
    QCoro::Task<bool> disconnect() override
    {
        // A throw inside this coroutine is stored in the task and comes out where the caller
        // awaits it. In the plain overrides, such as resetCoreReady(), it leaves the call
        // directly.
        step("disconnect");
        co_return disconnectWorks;
    }
    QCoro::Task<> stopCore() override
    {
        step("stopCore");
        co_return;
    }
    void resetCoreReady() override { step("resetCoreReady"); }
    QCoro::Task<bool> disableSystemProxy() override
    {
        step("disableSystemProxy");
        co_return true;
    }
    void clearImageCache() override { step("clearImageCache"); }
    void removePreference(const QString &key) override
    {
        step("removePreference");
        // Reached only when the step did not throw, so the list holds keys that were really
        // removed.
        removedPreferences << key;
    }
    QCoro::Task<> clearNotices() override
    {
        step("clearNotices");
        co_return;
    }
    QCoro::Task<> clearConfigCache() override
    {
        step("clearConfigCache");
        co_return;
    }
    QCoro::Task<> refreshConfig() override
    {
        step("refreshConfig");
        co_return;
    }
    QCoro::Task<> initAesHelper() override
    {
        step("initAesHelper");
        co_return;
    }
    void initNetwork() override { step("initNetwork"); }
    QCoro::Task<> initTokens() override
    {
        step("initTokens");
        co_return;
    }
    QCoro::Task<> initGeodata() override
    {
        step("initGeodata");
        co_return;
    }
    QCoro::Task<> initRegion() override
    {
        step("initRegion");
        co_return;
    }
    QCoro::Task<> initPorts() override
    {
        step("initPorts");
        co_return;
    }
    QCoro::Task<> loadProxySettings() override
    {
        step("loadProxySettings");
        co_return;
    }
    QCoro::Task<> initProxyService() override
    {
        step("initProxyService");
        co_return;
    }
};

// The fifteen calls that follow the stop phase when none of them fails. removePreference is there
// twice, once for each key. The failing row cannot use this list, because there the first removal
// throws and the second key is never tried.
const QStringList kAfterCore = {"disableSystemProxy", "clearImageCache",   "removePreference", "removePreference",
                                "clearNotices",       "clearConfigCache",  "refreshConfig",    "initAesHelper",
                                "initNetwork",        "initTokens",        "initGeodata",      "initRegion",
                                "initPorts",          "loadProxySettings", "initProxyService"};

}  // namespace

TEST(ConfigReloadHelper, StepsInOrderAndEachFailureStaysLocal)
{
    // Without failures a connected reload makes three calls and then the fifteen of kAfterCore,
    // eighteen in all. A failed disconnect leaves out both stopCore and resetCoreReady, but the
    // rest still runs.
    const struct {
        const char *name;
        bool running;
        bool disconnectWorks;
        QSet<QString> failing;
        QStringList calls;
        QString line;
    } cases[] = {
        {"disconnected: no disconnect, the core still stops",
         false,
         true,
         {},
         QStringList{"stopCore", "resetCoreReady"} + kAfterCore,
         "[ConfigReloadHelper] ✅ 已关闭内核进程"},
        {"connected",
         true,
         true,
         {},
         QStringList{"disconnect", "stopCore", "resetCoreReady"} + kAfterCore,
         "[ConfigReloadHelper] ✅ 已断开代理连接"},
        {"a failed disconnect skips the core stop",
         true,
         false,
         {},
         QStringList{"disconnect"} + kAfterCore,
         "[ConfigReloadHelper] 停止代理/内核失败: "},
        {"every later step fails",
         false,
         true,
         {"disableSystemProxy", "clearImageCache", "removePreference", "clearNotices", "clearConfigCache",
          "refreshConfig", "initAesHelper", "initNetwork", "initTokens", "initGeodata", "initRegion", "initPorts",
          "loadProxySettings", "initProxyService"},
         QStringList{"stopCore", "resetCoreReady", "disableSystemProxy", "clearImageCache", "removePreference",
                     "clearNotices", "clearConfigCache", "refreshConfig", "initAesHelper", "initNetwork", "initTokens",
                     "initGeodata", "initRegion", "initPorts", "loadProxySettings", "initProxyService"},
         "[ConfigReloadHelper] ProxyService 初始化失败: initProxyService broke"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so a line logged by an earlier row cannot satisfy this one.
        LogCapture logs;
        FakeTargets targets;
        targets.running = c.running;
        targets.disconnectWorks = c.disconnectWorks;
        targets.failing = c.failing;
        ConfigReloadHelper helper(targets);
        runSync(helper.reload());
        // reload() can return while starts are still under way. Comparing earlier could see a list
        // that is cut short.
        ASSERT_TRUE(waitUntil([&] { return helper.pendingStarts() == 0; }));
        EXPECT_EQ(targets.calls, c.calls);
        EXPECT_TRUE(logs.contains(c.line));
        // Expected in the failing rows too: a broken step adds its own line but does not hold back
        // the closing one.
        EXPECT_TRUE(logs.contains("[ConfigReloadHelper] 开始重载配置... (clearCache=true)"));
        EXPECT_TRUE(logs.contains("[ConfigReloadHelper] ✅ 所有服务已重新初始化"));
    }
    FakeTargets targets;
    ConfigReloadHelper helper(targets);
    runSync(helper.reload());
    // The order counts here, as the keys are compared as a list.
    EXPECT_EQ(targets.removedPreferences, QStringList({"customer_service_guide_shown", "quick_links_guide_shown"}))
        << "both first-use guides show again";
}
