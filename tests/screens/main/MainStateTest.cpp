// The main screen's state: the tabs with and without the shop, the bar's
// geometry, the message banner (formatted, replaced, suppressed, dismissed
// after 5 s), back twice to exit, and the watch that returns a user who lost
// the sign-in to "/login" while a failure before the first load stays.

#include "screens/home/HomeEnv.h"

#include "l10n/LookupS.h"
#include "util/Log.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testscreens;
using namespace testutil;
using namespace std::chrono_literals;

namespace {

// An empty string in types gives an attachment map with no file_type key, the form the tests use
// for an attachment whose kind cannot be read. A null content and an empty one stay different
// inputs, and a missing sender stays null instead of becoming an empty name.
CustomerServiceMessage chat(std::optional<QString> content, QStringList types, std::optional<QString> sender = {})
{
    CustomerServiceMessage message;
    message.content = std::move(content);
    message.senderName = std::move(sender);
    for (const QString &type : types)
        message.attachments << (type.isEmpty() ? QVariantMap() : QVariantMap{{QStringLiteral("file_type"), type}});
    return message;
}

// The main screen's services over a panel stack; no core is needed.
struct MainEnv {
    explicit MainEnv(Json configExtra = Json::object(), Json scenario = homeScenario(""))
        : home(scenario, std::move(configExtra))
    {}
    MainState &start()
    {
        state.start(*home.context);
        return state;
    }
    // Declared before the state so that it is destroyed after it: the state is started on this
    // environment's context.
    HomeEnv home;
    MainState state;
};

}  // namespace

TEST(MainState, TheBarIsCappedAndSplitIntoSlots)
{
    // The rows fit a bar of 80% of the window capped at 400 for three tabs, and 50% capped at 240
    // for two. A slot is the width less 32, divided by the tabs: (400 - 32) / 3, (240 - 32) / 2 =
    // 104, (320 - 32) / 3 = 96, (200 - 32) / 2 = 84. No tabs must give 0 for both, not a division
    // by zero.
    const struct {
        int items;
        qreal window;
        qreal width;
        qreal slot;
    } cases[] = {
        {3, 1000, 400, 368.0 / 3}, {2, 1000, 240, 104}, {3, 400, 320, 96}, {2, 400, 200, 84}, {0, 1000, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.items);
        EXPECT_DOUBLE_EQ(MainState::barWidthFor(c.items, c.window), c.width);
        EXPECT_DOUBLE_EQ(MainState::slotWidthFor(c.width, c.items), c.slot);
    }
    EXPECT_NEAR(MainState::slotWidthFor(400, 3), 122.67, 0.005);
}

TEST(MainState, TheShopSwitchDecidesTheTabsAndTheJumps)
{
    {
        MainEnv env;
        MainState &main = env.start();
        // The geometry below rests on this width: 1000 is wide enough for three tabs to reach the
        // 400 cap.
        main.setWindowWidth(1000);
        EXPECT_EQ(main.tabs(), QStringList({"home", "shop", "profile"}));
        main.openResetTraffic();
        EXPECT_EQ(main.currentTab(), "shop");
        // Tapping the third tab slides the indicator over two slots.
        main.tapTab(2);
        EXPECT_DOUBLE_EQ(main.indicatorX(), main.slotWidth());
        // Halfway from slot 1 to slot 2 the indicator stands at 1 + 0.5 × (2 - 1) = 1.5 slots.
        main.setIndicatorProgress(0.5);
        EXPECT_DOUBLE_EQ(main.indicatorX(), 1.5 * main.slotWidth());
        main.setIndicatorProgress(1);
        const Json j = main.toJson();
        EXPECT_EQ(j["tab"], "profile");
        EXPECT_DOUBLE_EQ(j["navBar"]["width"].get<double>(), 400);
        EXPECT_DOUBLE_EQ(j["navBar"]["indicatorX"].get<double>(), 2 * 368.0 / 3);
        EXPECT_EQ(j["banner"], nullptr);
    }
    {
        // Without the shop the profile tab moves from index 2 to index 1, so indexes mean
        // different tabs in the two blocks.
        MainEnv env(json(R"({"features": {"shop": {"enable": false}}})"));
        MainState &main = env.start();
        EXPECT_EQ(main.tabs(), QStringList({"home", "profile"}));
        EXPECT_FALSE(main.shopEnabled());
        main.switchTab(1);
        EXPECT_EQ(main.currentTab(), "profile");
        main.switchTab(0);
        // Captured only from here, so the line checked below must come from one of the two refused
        // jumps.
        LogCapture log;
        main.openResetTraffic();
        main.openShopForPlanId(2);
        EXPECT_EQ(main.currentTab(), "home");
        EXPECT_TRUE(log.contains("[MainScreen] 商店功能已关闭，无法跳转"));
    }
}

TEST(MainState, AttachmentsBecomeLabels)
{
    const S &zh = lookupS(QStringLiteral("zh"), QStringLiteral("CN"));
    // Images are counted apart and come first; other types share one label, so pdf and zip give
    // [附件×2]. The count appears from two upwards. A space joins text and labels, but empty text
    // leaves no leading space, and an attachment without a type adds no label.
    const struct {
        CustomerServiceMessage message;
        const char *text;
    } cases[] = {
        {chat(std::nullopt, {"image", "image"}), "[图片×2]"},
        {chat(QStringLiteral("你好"), {"file"}), "你好 [附件]"},
        {chat(QStringLiteral("你好"), {}), "你好"},
        {chat(QString(), {"image", "pdf", "zip"}), "[图片] [附件×2]"},
        {chat(QString(), {""}), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MainState::formatMessage(c.message, zh), QString::fromUtf8(c.text));
}

TEST(MainState, ANewMessageReplacesTheBannerUnlessTheChatIsOpen)
{
    MainEnv env;
    MainState &main = env.start();
    RecordingCustomerService &service = env.home.user.customerService;
    service.pushMessage(chat(QStringLiteral("第一条"), {}, QStringLiteral("Alice")));
    EXPECT_TRUE(main.hasBanner());
    // The first banner is now 3 s old. The second message starts a new 5 s at this point: at 6 s
    // the banner must still stand, though the first would have ended at 5 s, and at 8 s it must
    // go.
    env.home.clock.advance(3s);
    service.pushMessage(chat(QStringLiteral("第二条"), {}));
    // The second message has no sender, so the default name appears; Alice from the first must not
    // linger.
    EXPECT_EQ(main.bannerSender(), "在线客服");
    EXPECT_EQ(main.bannerText(), "第二条");
    // The second one has its own 5 s.
    env.home.clock.advance(3s);
    EXPECT_TRUE(main.hasBanner());
    env.home.clock.advance(2s);
    EXPECT_FALSE(main.hasBanner());

    // Only an attachment that cannot be read, or nothing at all: the attachment label.
    for (const CustomerServiceMessage &bare : {chat(std::nullopt, {""}), chat(std::nullopt, {}), chat(QString(), {})}) {
        // A new capture for each message, so that each one must log the fallback itself.
        LogCapture logs;
        service.pushMessage(bare);
        EXPECT_EQ(main.bannerText(), "[附件]");
        EXPECT_TRUE(logs.contains(QStringLiteral("[MainScreen] SDK附件解析失败，使用默认 [附件] 标签")));
    }
    // The banner goes at once, while the chat opens asynchronously; hence the wait for the count.
    // It also leaves no banner behind that could blur the suppression check below.
    main.openBanner();
    EXPECT_FALSE(main.hasBanner());
    EXPECT_TRUE(waitUntil([&] { return service.openCount() == 1; }));

    service.setChatPageOpen(true);
    service.pushMessage(chat(QStringLiteral("第三条"), {}));
    EXPECT_FALSE(main.hasBanner());
}

TEST(MainState, BackTwiceWithinTwoSecondsCloses)
{
    MainEnv env;
    MainState &main = env.start();
    QSignalSpy hints(&main, &MainState::message);
    main.requestBack();
    ASSERT_EQ(hints.size(), 1);
    EXPECT_EQ(hints[0][0], "再按一次退出");
    EXPECT_EQ(hints[0][1], 2000);
    // The window excludes its end: at exactly 2 s the second press counts as a first one, gives a
    // new hint and starts a new window. The third press, 1999 ms after that, is still inside and
    // closes.
    env.home.clock.advance(2s);
    main.requestBack();
    EXPECT_EQ(hints.size(), 2) << "2 s later it starts over";
    env.home.clock.advance(1999ms);
    main.requestBack();
    EXPECT_EQ(env.home.closed, 1);
}

// After a user was loaded, a 401 on user/info clears the sign-in and leaves
// "/login" as the only route; a failure before any user was loaded stays.
TEST(MainState, ALostSignInLeavesOnlyTheSignInRoute)
{
    for (const bool loadedFirst : {true, false}) {
        SCOPED_TRACE(loadedFirst ? "after a load" : "before any load");
        Json scenario = homeScenario("");
        Json info = Json::object();
        info["method"] = "GET";
        info["path"] = "api/v1/user/info";
        Json denied = json(R"({"status": 401, "json": {"message": "未登录或登陆已过期"}})");
        // The sign-in reads user/info once.
        const Json ok = Json::object({{"json", Json::object({{"data", scenario["user"]}})}});
        // The replies are used in order. With a load first they are ok (sign-in), ok (first
        // fetch), 401 (second fetch); without it ok (sign-in), 401 (the only fetch).
        Json replies = Json::array({ok});
        if (loadedFirst)
            replies.push_back(ok);
        replies.push_back(denied);
        info["replies"] = replies;
        scenario["routes"].push_back(info);
        MainEnv env(Json::object(), scenario);
        MainState &main = env.start();
        Navigator &navigator = env.home.navigator;
        navigator.replaceAll(QStringLiteral("/main"));
        // Two routes on the stack, so a depth of 1 later shows that the stack was replaced and
        // "/login" not merely pushed.
        navigator.pushRoute(QStringLiteral("/orders"));
        if (loadedFirst) {
            env.home.user.fetch();
            ASSERT_TRUE(env.home.user.user().isSignedIn());
            EXPECT_TRUE(main.hasUserEverLoaded());
        }
        env.home.user.fetch();
        // The sign-in is cleared in both runs; only the navigation differs.
        EXPECT_FALSE(env.home.user.user().isSignedIn());
        if (loadedFirst) {
            EXPECT_EQ(navigator.depth(), 1);
            EXPECT_EQ(navigator.currentRoute(), "/login");
        } else {
            EXPECT_EQ(navigator.currentRoute(), "/orders");
        }
    }
}
