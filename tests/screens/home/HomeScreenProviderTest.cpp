// The home tab's state holder over the application's connection service on
// the stand-in core and tesmer-fakepanel: restoring the last node, the
// automatic node, the busy floor of a toggle, failed loads and the offer to
// fetch through the proxy, the reload after a purchase, the connect gate, and
// a forced reload that keeps the offline copy.

#include "screens/home/HomeEnv.h"

#include "connection/SubscriptionService.h"
#include "l10n/LookupS.h"
#include "net/v2board/AppEventBus.h"
#include "screens/home/ModeNodeCardModel.h"
#include "storage/SecureStorage.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testscreens;
using namespace testutil;
using namespace std::chrono_literals;

namespace {

const std::string kNodes = shareLinks({{"A", "10.20.30.40"}, {"B", "10.20.30.41"}, {"剩余流量：10G", "127.0.0.1"}});

DelayResults delays(std::initializer_list<std::pair<const char *, int>> entries)
{
    DelayResults results;
    for (const auto &[name, delay] : entries)
        results.set(QString::fromUtf8(name), delay);
    return results;
}

}  // namespace

TEST(HomeScreenProvider, TheFastestPositiveDelayWinsAndEqualOnesGoToTheFirstRecorded)
{
    const struct {
        DelayResults results;
        std::optional<QString> pick;
    } cases[] = {
        {delays({{"A", 0}, {"B", 120}, {"C", 80}, {"D", 80}}), QStringLiteral("C")},
        {delays({{"A", -1}, {"B", 0}}), std::nullopt},
        {delays({}), std::nullopt},
        {delays({{"B", 300}, {"A", 300}}), QStringLiteral("B")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HomeScreenProvider::fastestNode(c.results), c.pick);
}

TEST(HomeScreenProvider, TheAutomaticGroupIsFoundByNameThenTypeThenTheNamedFallbacks)
{
    const struct {
        const char *groups;
        std::optional<QString> now;
    } cases[] = {
        // A name that merely contains the word beats a url-test group written in capitals.
        {R"({"UT": {"type": "URL-Test", "now": "B"}, "🚀 自动选择": {"type": "Selector", "now": "A"}})", "A"},
        {R"({"UT": {"type": "URL-Test", "now": "B"}, "GLOBAL": {"type": "Selector", "now": "G"}})", "B"},
        {R"({"F": {"type": "fallback", "now": "F1"}})", "F1"},
        // Without either: the named groups in their order, only with a "now".
        {R"({"GLOBAL": {"type": "Selector", "now": "G"}, "🔰国外流量": {"type": "Selector", "now": "O"}})", "O"},
        {R"({"🔰国外流量": {"type": "Selector"}, "GLOBAL": {"type": "Selector", "now": "G"}})", "G"},
        {R"({"Proxy": {"type": "Selector", "now": ""}})", std::nullopt},
        {R"({"proxies": {"代理": {"type": "Selector", "now": "P"}}})", "P"},
        {R"({"A": {"type": "Shadowsocks"}})", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.groups);
        EXPECT_EQ(HomeScreenProvider::automaticGroupNow(json(c.groups)), c.now);
    }
}

// With the setting on the last node comes back unless it is gone or is an
// information entry; with it off the automatic choice always starts.
TEST(HomeScreenProvider, TheLastNodeIsRestoredUnlessItIsGoneOrAPlaceholder)
{
    const struct {
        const char *last;
        bool remember;
        const char *selected;
    } cases[] = {
        {"B", true, "B"},         {"剩余流量：10G", true, "自动选择"},
        {"Z", true, "自动选择"},  {"自动选择", true, "自动选择"},
        {"B", false, "自动选择"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.last) + (c.remember ? " remembered" : " not remembered"));
        HomeEnv env(homeScenario(kNodes));
        env.service.flags.rememberLastNode = c.remember;
        runSync(env.service.service->selectNode(QString::fromUtf8(c.last)));
        HomeScreenProvider &home = env.start();
        EXPECT_EQ(home.nodeCount(), 3);
        EXPECT_EQ(home.selectedNode(), QString::fromUtf8(c.selected));
        // A node that does not come back is rewritten in the connection.
        EXPECT_EQ(env.service.service->selectedNode(), QString::fromUtf8(c.selected));
        EXPECT_FALSE(home.isLoading());
        EXPECT_EQ(home.failureCount(), 0);
    }
}

TEST(HomeScreenProvider, AnEmptyNodeListLeavesNoSubscriptionAndNoSelection)
{
    HomeEnv env(homeScenario(""));
    HomeScreenProvider &home = env.start();
    EXPECT_FALSE(home.hasSubscription());
    EXPECT_EQ(home.nodeCount(), -1);
    EXPECT_EQ(home.selectedNode(), QString());
    EXPECT_EQ(env.service.service->selectedNode(), QString());
    EXPECT_FALSE(home.showsNode());
    EXPECT_EQ(home.toJson()["nodeCount"], nullptr);
}

// A connect and a disconnect through the stand-in core each stay busy for at
// least a second on the tab's clock, however fast the connection answers.
TEST(HomeScreenProvider, AToggleStaysBusyForASecond)
{
    HomeEnv env(homeScenario(kNodes));
    HomeScreenProvider &home = env.start();
    ASSERT_TRUE(home.hasSubscription());
    for (const bool connecting : {true, false}) {
        SCOPED_TRACE(connecting ? "connect" : "disconnect");
        auto toggle = home.toggleConnection(*home.subscription());
        EXPECT_TRUE(home.isBusy());
        EXPECT_EQ(home.wasConnected(), !connecting);
        EXPECT_EQ(home.toJson()["chip"], connecting ? "connecting" : "disconnecting");
        const ProxyState done = connecting ? ProxyState::running : ProxyState::stopped;
        ASSERT_TRUE(waitUntil([&] { return env.service.status() == done; }, 60s));
        // The connection has answered; the status mirror waits for the toggle.
        EXPECT_TRUE(waitUntil([&] { return env.clock.pendingTimers() > 0; }));
        EXPECT_TRUE(home.isBusy());
        EXPECT_EQ(home.isConnected(), !connecting);
        env.clock.advance(999ms);
        EXPECT_TRUE(home.isBusy());
        env.clock.advance(1ms);
        EXPECT_TRUE(runSync(std::move(toggle)));
        EXPECT_FALSE(home.isBusy());
        EXPECT_FALSE(home.wasConnected());
        EXPECT_EQ(home.isConnected(), connecting);
        EXPECT_EQ(home.buttonState(), connecting ? "connected" : "idle");
        EXPECT_EQ(env.service.proxyOn(), connecting);
    }
}

// The first failed load shows a toast; the second in a row offers fetching
// through the proxy, unless that is on already; confirming stores the setting,
// resets the count and reloads with force.
TEST(HomeScreenProvider, FailedLoadsToastThenOfferTheProxyFetch)
{
    HomeEnv env(homeScenario(kNodes));
    HomeScreenProvider &home = env.start();
    QSignalSpy offered(&home, &HomeScreenProvider::proxyFetchOffered);
    env.messages.clear();
    home.onLoadFailed(1);
    EXPECT_EQ(env.messages, QStringList({"节点加载失败"}));
    EXPECT_EQ(offered.size(), 0);
    home.onLoadFailed(2);
    EXPECT_EQ(offered.size(), 1);
    EXPECT_EQ(env.messages.size(), 1);

    const int fetches = env.subscriptionFetches();
    runSync(home.proxyFetchAccepted(), 60s);
    EXPECT_TRUE(env.service.flags.fetchSubscriptionViaProxy);
    EXPECT_EQ(runSync(env.user.store.storage->read(QStringLiteral("proxy_update_subscription"))),
              QStringLiteral("true"));
    EXPECT_EQ(home.failureCount(), 0);
    EXPECT_EQ(env.messages.last(), QStringLiteral("已开启，正在重新加载..."));
    EXPECT_EQ(env.subscriptionFetches(), fetches + 1) << "the forced reload fetched again";

    // With fetching through the proxy on, a later failure only shows the toast.
    home.onLoadFailed(3);
    EXPECT_EQ(offered.size(), 1);
    EXPECT_EQ(env.messages.last(), QStringLiteral("节点加载失败"));
}

TEST(HomeScreenProvider, APurchaseReloadsTheSubscriptionAndTheUser)
{
    HomeEnv env(homeScenario(kNodes));
    HomeScreenProvider &home = env.start();
    ASSERT_TRUE(home.hasSubscription());
    // The test waits for the reload's end (the tray's node menu), so no part
    // of it (the core's hot update) outlives the connection.
    const int refreshes = env.trayRefreshes;
    const int fetches = env.subscriptionFetches();
    const int userLoads = env.user.requests(QStringLiteral("api/v1/user/info"));
    env.user.stack->bus.send(AppEvent{SubscriptionEventType::tokenExpired});
    env.user.stack->bus.send(AppEvent{SubscriptionEventType::purchased});
    EXPECT_TRUE(waitUntil(
        [&] {
            return env.trayRefreshes == refreshes + 1
                   && env.user.requests(QStringLiteral("api/v1/user/info")) == userLoads + 1
                   && !env.user.user().isLoading();
        },
        60s));
    EXPECT_EQ(env.subscriptionFetches(), fetches + 1);
    EXPECT_EQ(home.nodeCount(), 3);
    EXPECT_FALSE(home.isFirstInit());
}

// A forced reload while the panel cannot be reached keeps the stored copy, so
// the user can still connect; a fetch with nodes replaces it.
TEST(HomeScreenProvider, AForcedReloadKeepsTheOfflineCopyUntilANewOneArrives)
{
    HomeEnv env(homeScenario(kNodes));
    HomeScreenProvider &home = env.start();
    ASSERT_EQ(home.nodeCount(), 3);
    const auto stored = [&] {
        return runSync(env.user.store.storage->read(SubscriptionService::kCachedConfigKey)).value_or(QString());
    };
    EXPECT_EQ(stored(), QString::fromStdString(kNodes));

    ASSERT_TRUE(env.user.panel.stop());
    runSync(home.loadSubscription(true), 60s);
    EXPECT_EQ(home.nodeCount(), 3) << "the offline copy";
    EXPECT_EQ(stored(), QString::fromStdString(kNodes));
    EXPECT_EQ(home.failureCount(), 0);
    // The connection's generation reads the cached text.
    EXPECT_EQ(env.user.stack->subscriptions.cachedConfig(), QString::fromStdString(kNodes));
}

// With the user's information loaded and no plan, the connect button says so
// and opens the shop without connecting.
TEST(HomeScreenProvider, TheConnectGateSendsAUserWithoutAPlanToTheShop)
{
    HomeEnv env(homeScenario(kNodes, json(R"({"plan_id": 0})")));
    MainState main;
    main.start(*env.context);
    HomeScreenProvider &home = env.start();
    home.setMainState(&main);
    runSync(home.refreshUserInfo());
    ASSERT_FALSE(home.isFirstInit());
    ASSERT_FALSE(env.user.user().hasValidSubscription());
    env.messages.clear();
    runSync(home.connectTapped());
    EXPECT_EQ(env.messages, QStringList({"您还没有订阅套餐，请先购买套餐"}));
    EXPECT_EQ(main.currentTab(), "shop");
    EXPECT_EQ(env.service.status(), ProxyState::stopped);
    EXPECT_FALSE(home.isBusy());
}

// The card as the tab binds it, for users without a usable plan: the panel's
// plan_id 0 is no plan, as its null is; an expired plan is one that cannot be used.
TEST(HomeScreenProvider, ThePanelsPlanZeroGivesTheCardsNoPlanText)
{
    const S &zh = lookupS(u"zh", u"CN");
    const struct {
        const char *name;
        const char *user;
        QString text;
    } cases[] = {
        {"plan_id null", R"({"plan_id": null})", zh.pleasePurchasePlan()},
        {"plan_id 0", R"({"plan_id": 0})", zh.pleasePurchasePlan()},
        {"an expired plan", R"({"plan_id": 2, "expired_at": 1})", zh.planUnavailable()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HomeEnv env(homeScenario(kNodes, json(c.user)));
        HomeScreenProvider &home = env.start();
        runSync(home.refreshUserInfo());
        ASSERT_FALSE(home.hasValidSubscription());
        ModeNodeCardModel card;
        card.setModeLabel(home.modeLabel());
        card.setShowsNode(home.showsNode());
        card.setSelectedNode(home.selectedNode());
        card.setAutoSelectedNode(home.autoSelectedNodeText());
        card.setIsLoading(home.isLoading());
        card.setIsUserLoading(home.isUserLoading());
        card.setIsFirstInit(home.isFirstInit());
        card.setHasValidSubscription(home.hasValidSubscription());
        card.setPlanId(home.planId());
        EXPECT_EQ(card.nodeText(), c.text);
        EXPECT_EQ(card.textColor(), QStringLiteral("warning"));
    }
}
