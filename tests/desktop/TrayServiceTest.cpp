/*
 * Drives the tray service from both sides: notifications from the connection service go in, and so
 * do icon and menu clicks through onTrayEvent. The results are read back from a recording plugin,
 * the log and a few counters. The tray's timers run on a manual clock, so delays are tested to the
 * millisecond, while coroutines still need the event loop to finish. For that reason the tests mix
 * clock steps with runSync and waitUntil. Later steps of the long first test depend on the state
 * left by earlier ones.
 */
#include "desktop/TrayService.h"

#include "connection/ServiceEnv.h"
#include "desktop/PrivateTempFolder.h"
#include "desktop/RecordingTrayPlugin.h"
#include "desktop/TrayIconImages.h"
#include "desktop/WindowsAdminStartup.h"
#include "l10n/LookupS.h"
#include "support/TestUtil.h"
#include "util/Async.h"
#include "util/Clock.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tamsel;
using namespace testutil;
using namespace std::chrono_literals;

namespace {

// The tray over the real connection service and stand-in core; its own timers
// on a manual clock, the window, reload and exit as counters.
struct TrayEnv {
    TrayEnv()
    {
        // Built in the body, once all the members exist. The callbacks hold this, so a TrayEnv
        // must stay where it was made.
        tray = std::make_unique<TrayService>(TrayService::Dependencies{
            clock, *proxy.service, plugin, icons, autoStart, []() -> const S & { return lookupS(u"zh"); },
            [this]() -> QCoro::Task<> {
                ++windowShows;
                co_return;
            },
            [this]() -> QCoro::Task<> {
                // Counted before the throw, so a reload that fails still shows as one attempt.
                ++reloads;
                if (reloadFails)
                    throw std::runtime_error("boom");
                co_return;
            },
            [this] {
                // Counts the attempt even when it reports that there is no navigator.
                ++navigations;
                return hasNavigator;
            },
            [this](QString reason) -> QCoro::Task<> {
                // Recorded before the wait, so a test can see that the exit began while the
                // clean-up hangs.
                exitReasons << reason;
                if (exitHangs)
                    co_await exitGate->wait(std::chrono::hours(24));
            },
            [this] { ++forcedExits; }});
    }

    // Searches the menu last handed to the plugin, so tests call it again after each step instead
    // of keeping the reference.
    const TrayMenuItem &item(const char *id) const
    {
        const TrayMenuItem *found = TrayMenuModel::find(plugin.menu(), QString::fromLatin1(id));
        static const TrayMenuItem none;
        EXPECT_NE(found, nullptr) << id;
        return found ? *found : none;
    }
    // Waits for the whole handler, so a test can look at its effects straight away. The identifier
    // is not checked first, which lets a test send an unknown one.
    void click(const char *id)
    {
        runSync(tray->onTrayEvent({TrayEvent::Kind::menuClick, QString::fromLatin1(id)}), 60s);
    }
    QString wincmd() const { return proxy.core.dir.filePath(QStringLiteral("wincmd")); }

    // The order of the members matters: autoStart is built from proxy and dir, icons from dir, and
    // exitGate from clock. The tray comes last, so it is destroyed before everything it uses.
    conntest::ServiceEnv proxy;
    ManualClock clock;
    QTemporaryDir dir;
    RecordingTrayPlugin plugin;
    TrayIconImages icons{PrivateTempFolder(PrivateTempFolder::locate(QString(), dir.path()))};
    WindowsAdminStartup autoStart{proxy.core.commands,
                                  PrivateTempFolder(PrivateTempFolder::locate(QString(), dir.path())),
                                  QStringLiteral("Tamsel"), QStringLiteral("/opt/tamsel/tesmer")};
    std::shared_ptr<OneShotGate> exitGate = std::make_shared<OneShotGate>(clock);
    int windowShows = 0;
    int reloads = 0;
    bool reloadFails = false;
    int navigations = 0;
    bool hasNavigator = true;
    QStringList exitReasons;
    bool exitHangs = false;
    int forcedExits = 0;
    std::unique_ptr<TrayService> tray;
};

// The first entry's name is a notice about remaining traffic, not a real node. The subscription
// counts three nodes, but the tray lists only the other two.
Subscription nodesWithPlaceholder()
{
    return conntest::subscriptionOf({conntest::ssNode(QStringLiteral("剩余流量：10 GB"), QStringLiteral("127.0.0.1")),
                                     conntest::ssNode(QStringLiteral("香港 01")),
                                     conntest::ssNode(QStringLiteral("R&D 02"), QStringLiteral("10.20.30.41"))});
}

}  // namespace

TEST(TrayService, FollowsTheConnection)
{
    TrayEnv env;
    LogCapture &logs = env.proxy.core.logs;
    ProxyService &proxy = *env.proxy.service;
    // The connection service is initialised before the tray that reads its state.
    runSync(proxy.init());
    runSync(env.tray->init());
    EXPECT_TRUE(logs.contains(QStringLiteral("[TrayService] 🚀 托盘服务初始化开始, 平台: windows")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[TrayService] 暂无可用节点")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[TrayService] ✅ 托盘服务初始化完成")));
    EXPECT_TRUE(env.plugin.icon().endsWith(QStringLiteral("/tray_icon_gray.ico"))) << env.plugin.icon().toStdString();
    EXPECT_EQ(env.plugin.toolTip(), QStringLiteral("Tamsel"));
    EXPECT_EQ(env.item("nodes").items.size(), 1);
    EXPECT_EQ(env.item("nodes.none").label, QStringLiteral("暂无节点"));

    // The first notification always updates the icon; one without a change of state does not.
    EXPECT_EQ(logs.count(QStringLiteral("[TrayService] 更新托盘图标: ")), 1);
    // Still stopped, yet this first notification sets the icon again, which takes the count from 1
    // to 2. The next one finds the same state and adds nothing.
    emit proxy.changed();
    EXPECT_EQ(logs.count(QStringLiteral("[TrayService] 更新托盘图标: 灰度")), 2);
    emit proxy.changed();
    EXPECT_EQ(logs.count(QStringLiteral("[TrayService] 更新托盘图标: ")), 2);

    // Connecting: the first notification with a subscription or a running core loads the nodes.
    ASSERT_TRUE(runSync(proxy.connect(nodesWithPlaceholder()), 60s));
    // The nodes are loaded by the tray's reaction to a notification and not by connect itself, so
    // they may arrive after connect has returned.
    ASSERT_TRUE(waitUntil([&] { return !env.tray->nodeNames().isEmpty(); }));
    EXPECT_TRUE(logs.contains(QStringLiteral("[TrayService] 更新托盘图标: 彩色")));
    EXPECT_EQ(env.plugin.icon(), env.icons.buildColourIcon());

    // While running, a refresh takes the members of the core's main group.
    runSync(env.tray->refreshNodes(), 30s);
    const Json groups = runSync(proxy.getGroups());
    const std::optional<QString> main = ProxyService::findMainGroup(groups);
    ASSERT_TRUE(main.has_value());
    // Taken in the core's own order, which the tray's list must keep.
    QStringList members;
    for (const Json &m : groups[toStd(*main)]["all"])
        members << fromStd(m.get<std::string>());
    EXPECT_EQ(env.tray->nodeNames(), members);
    EXPECT_TRUE(logs.contains(QStringLiteral("[TrayService] 从内核获取 %1 个节点").arg(members.size())));
    // The fallback is the wrong answer on purpose: an item without a mark fails the check. The
    // EXPECT_FALSE checks use value_or(true) for the same reason.
    EXPECT_TRUE(env.item("proxy").checked.value_or(false));
    EXPECT_EQ(env.item("proxy").label, QStringLiteral("关闭代理"));
    // The automatic item names the core's current pick.
    EXPECT_TRUE(env.item("nodes.auto").label.startsWith(QStringLiteral("自动选择 -> ")))
        << env.item("nodes.auto").label.toStdString();

    // Twenty notifications in 140 ms give one rebuild, 200 ms after the last. Rebuilds started
    // by the connect's own notifications settle first.
    processEvents(200ms);
    const int before = env.tray->menusHandedOver();
    for (int i = 0; i < 20; ++i) {
        emit proxy.changed();
        env.clock.advance(7ms);
    }
    // The loop already moved the clock 7 ms past the last notification, so 192 ms more makes 199.
    // The single millisecond that follows reaches the 200.
    env.clock.advance(199ms - 7ms);
    EXPECT_EQ(env.tray->menusHandedOver(), before);
    env.clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return env.tray->menusHandedOver() == before + 1; }));
    // Had each notification left a timer of its own, further rebuilds would appear in these five
    // seconds.
    env.clock.advance(5s);
    processEvents(100ms);
    EXPECT_EQ(env.tray->menusHandedOver(), before + 1);

    // The proxy item acts on the state its menu was built with: it disconnects though the state changed since.
    ASSERT_TRUE(runSync(proxy.disconnect(), 30s));
    // Cleared so that the check for a connect attempt covers only the click.
    logs.clear();
    env.click("proxy");
    EXPECT_EQ(env.proxy.status(), ProxyState::stopped);
    EXPECT_FALSE(logs.contains(QStringLiteral("尝试开启代理")));
    // The clock has not moved, so the new menu comes from the click itself and not from the
    // delayed rebuild.
    EXPECT_FALSE(env.item("proxy").checked.value_or(true));
    EXPECT_EQ(env.item("proxy").label, QStringLiteral("开启代理"));

    // Stopped, a refresh takes the subscription's nodes again; a click on the stopped switch connects.
    runSync(env.tray->refreshNodes(), 30s);
    EXPECT_EQ(env.tray->nodeNames(), (QStringList{QStringLiteral("香港 01"), QStringLiteral("R&D 02")}));
    env.click("proxy");
    // The log counts the whole subscription, the notice included, hence 3 here against 2 names
    // above.
    EXPECT_TRUE(logs.contains(QStringLiteral("[TrayService] 尝试开启代理，订阅: 3 个节点")));
    EXPECT_EQ(env.proxy.status(), ProxyState::running);
    EXPECT_TRUE(env.item("proxy").checked.value_or(false));

    // A node pick and a mode go through the connection service and show in the next menu.
    env.click("node.1");
    EXPECT_EQ(proxy.selectedNode(), QStringLiteral("R&D 02"));
    EXPECT_TRUE(env.item("node.1").checked.value_or(false));
    env.click("mode.global");
    EXPECT_EQ(proxy.selectedMode(), QStringLiteral("全局"));
    EXPECT_TRUE(env.item("mode.global").checked.value_or(false));
    ASSERT_TRUE(runSync(proxy.disconnect(), 30s));

    // Icon clicks: left shows the window, right pops the menu up, releases do nothing.
    runSync(env.tray->onTrayEvent({TrayEvent::Kind::leftDown, {}}));
    runSync(env.tray->onTrayEvent({TrayEvent::Kind::leftUp, {}}));
    runSync(env.tray->onTrayEvent({TrayEvent::Kind::rightDown, {}}));
    runSync(env.tray->onTrayEvent({TrayEvent::Kind::rightUp, {}}));
    EXPECT_EQ(env.windowShows, 1);
    EXPECT_EQ(env.plugin.popUps(), 1);
    // An unknown item does nothing.
    const int menus = env.tray->menusHandedOver();
    env.click("no such item");
    EXPECT_EQ(env.tray->menusHandedOver(), menus);
}

// The tray keeps the system's answer about start at login and drops it after a failure. The number
// of query lines in the log shows when it asked again.
TEST(TrayService, AFailedStartAtLoginIsAskedAgain)
{
    TrayEnv env;
    LogCapture &logs = env.proxy.core.logs;
    QDir().mkpath(env.wincmd());
    writeFile(QDir(env.wincmd()).filePath(QStringLiteral("schtasks-fail.txt")), "create\n");
    runSync(env.tray->init());
    EXPECT_EQ(env.tray->autoStartEnabled(), false);
    EXPECT_FALSE(env.item("autoStart").checked.value_or(true));

    const QString query = QStringLiteral("[WindowsAdminStartup] 任务 \"Tamsel_AdminStartup\" 存在: ");
    // Each existence query writes one such line, so the count stands for the number of questions
    // asked.
    const int asked = logs.count(query);
    env.click("autoStart");
    EXPECT_TRUE(logs.contains(QStringLiteral("[TrayService] 当前期望状态: false")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[TrayService] ❌ 启用开机自启失败，计划任务创建失败")));
    EXPECT_FALSE(env.item("autoStart").checked.value_or(true));
    EXPECT_EQ(logs.count(query), asked + 1) << "the rebuild after the failure asked the system again";
    EXPECT_EQ(env.tray->autoStartEnabled(), false);

    // Once the task can be made, the item is checked and the next builds keep the answer.
    QFile::remove(QDir(env.wincmd()).filePath(QStringLiteral("schtasks-fail.txt")));
    env.click("autoStart");
    EXPECT_TRUE(logs.contains(QStringLiteral("[TrayService] ✅ 已启用开机自启")));
    EXPECT_TRUE(env.item("autoStart").checked.value_or(false));
    // A plain rebuild must not raise this count, as the answer from the click is kept.
    const int now = logs.count(query);
    runSync(env.tray->rebuildMenu());
    EXPECT_EQ(logs.count(query), now);
    env.click("autoStart");
    EXPECT_TRUE(logs.contains(QStringLiteral("[TrayService] ✅ 已禁用开机自启")));
    EXPECT_FALSE(env.item("autoStart").checked.value_or(true));
    // Asks the start-up helper directly, so the unchecked item is confirmed by more than the
    // tray's own copy.
    EXPECT_FALSE(runSync(env.autoStart.isEnabled()));
}

TEST(TrayService, ReloadShowsTheWindowAndGoesBackToTheStart)
{
    // The window and the jump to the start come after the reload, so a failed reload leaves both
    // counts at 0. A missing navigator costs only the jump: the window still shows and the attempt
    // is counted.
    const struct {
        const char *name;
        bool fails;
        bool navigator;
        int shows;
        const char *line;
    } cases[] = {
        {"with the views", false, true, 1, "[TrayService] ✅ 已跳转到根路由"},
        {"without a navigator", false, false, 1, "[TrayService] ⚠️ Navigator 不可用"},
        {"a failed reload", true, true, 0, "[TrayService] 重载配置失败: boom"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrayEnv env;
        env.reloadFails = c.fails;
        env.hasNavigator = c.navigator;
        runSync(env.tray->init());
        const int menus = env.tray->menusHandedOver();
        env.click("reload");
        EXPECT_EQ(env.reloads, 1);
        EXPECT_EQ(env.windowShows, c.shows);
        EXPECT_EQ(env.navigations, c.fails ? 0 : 1);
        EXPECT_TRUE(env.proxy.core.logs.contains(QString::fromUtf8(c.line)));
        // Expected in all three cases, so this line marks the end of the attempt and not its
        // success.
        EXPECT_TRUE(env.proxy.core.logs.contains(QStringLiteral("[TrayService] 重载配置完成")));
        EXPECT_EQ(env.tray->menusHandedOver(), menus) << "no rebuild after a reload";
    }
}

TEST(TrayService, ExitGoesThroughTheExitPathWithAThreeSecondBackstop)
{
    for (const bool hangs : {true, false}) {
        SCOPED_TRACE(hangs ? "a clean-up that never ends" : "a clean-up that ends");
        TrayEnv env;
        // Set after construction, which works because the exit callback reads the flag only when
        // it runs.
        env.exitHangs = hangs;
        runSync(env.tray->init());
        env.click("exit");
        // The click returns first; the exit starts on the next turn.
        EXPECT_TRUE(env.exitReasons.isEmpty());
        // A step of zero runs what is already due, here the exit that the click put off.
        env.clock.advance(0ms);
        EXPECT_EQ(env.exitReasons, QStringList{QStringLiteral("tray")});
        EXPECT_TRUE(env.proxy.core.logs.contains(QStringLiteral("[TrayService] 退出应用")));
        // One millisecond short of the limit: 2999 + 1 = 3000 ms.
        env.clock.advance(2999ms);
        EXPECT_EQ(env.forcedExits, 0);
        // The backstop is never cancelled: whichever path is first ends the process.
        env.clock.advance(1ms);
        EXPECT_EQ(env.forcedExits, 1);
        EXPECT_TRUE(env.proxy.core.logs.contains(QStringLiteral("[TrayService] 保底强制退出")));
        // A second exit click arms no second backstop.
        env.click("exit");
        // Well past another three seconds, so a second backstop would have raised the count to 2.
        env.clock.advance(10s);
        EXPECT_EQ(env.forcedExits, 1);
        // Releases the clean-up that is still waiting, so it does not outlive this pass; with no
        // one waiting it changes nothing.
        env.exitGate->open();
    }
}
