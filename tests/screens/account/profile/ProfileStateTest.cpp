// The profile tab's state holder over the application's panel stack and
// tesmer-fakepanel: what the cards show, the shop buttons, the menu rows,
// the sign-out, the traffic renewal and the first-use guide's flags.
#include "screens/account/profile/ProfileEnv.h"

#include "net/v2board/PaymentService.h"
#include "screens/main/MainState.h"
#include "screens/shop/ShopState.h"
#include "util/Clock.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tamsel;
using testscreens::ProfileEnv;
using testscreens::scenario;
using testscreens::UserEnv;

namespace {

// Given to ProfileEnv by the tests that depend on the panel type. The menu test expects a
// userSettings row with it and none with sspanelMetron, and the renewal test counts requests to
// this panel's newPeriod path.
const Json kV3board = Json::object({{"panelType", "v3board"}});

// A subscription whose plan has a traffic-reset price; its traffic is the user's.
Json resetPlanSubscription(qint64 used, qint64 limit)
{
    // The reset_price is what matters here: with it, used-up traffic is expected to give the
    // "reset" hint and a reset button, where a plan without one gives "shop". 4102444800 is
    // 2100-01-01 00:00 UTC in seconds, so the subscription does not run out while the tests live.
    Json s = parseJson(std::string_view(R"({"email": "demo@example.com", "plan_id": 2, "expired_at": 4102444800,
        "allow_new_period": 1, "plan": {"id": 2, "name": "标准版", "transfer_enable": 100, "reset_price": 500}})"));
    // All of the used traffic goes into one field and the other stays 0, so the ratio is simply
    // used / limit: 800 of 1000 gives 0.8.
    s["u"] = used;
    s["d"] = 0;
    s["transfer_enable"] = limit;
    return s;
}

}  // namespace

TEST(ProfileState, TheCardsShowTheUserTheTrafficAndTheMoney)
{
    // A row lays a few user fields over the shared scenario and lists what the cards must then
    // show; fields it does not name keep the scenario's values.
    struct Row {
        const char *name;
        Json user;
        const char *shownName;
        const char *subtitle;
        double ratio;
        Json warning;  // {"level", "hint", "text"} or null
        const char *balance;
        bool hasExpiry;
    };
    // The expected ratios only hold while the shared scenario's limit is 1000: 800 gives 0.8 and
    // 853 gives 0.853, shown as 85%. Balances are in hundredths, so 1234 becomes ¥12.34, while
    // 1200 drops its decimals and a null balance reads ¥0. An expired_at of 0 means no expiry
    // date, and a transfer_enable of 0 must give ratio 0 whatever was used.
    const Row rows[] = {
        {"username and no traffic used", Json::object(), "Demo", "demo@example.com", 0, nullptr, "余额: ¥12.50", true},
        {"no username: the e-mail before the @",
         Json::object({{"username", nullptr}, {"email", "a.b@example.com"}, {"u", 800}, {"balance", 1234}}), "a.b",
         "a.b@example.com", 0.8, Json::object({{"level", "orange"}, {"hint", "percent"}, {"text", "80%"}}),
         "余额: ¥12.34", true},
        {"0.853 rounds to 85", Json::object({{"u", 853}, {"balance", 1200}}), "Demo", "demo@example.com", 0.853,
         Json::object({{"level", "orange"}, {"hint", "percent"}, {"text", "85%"}}), "余额: ¥12", true},
        {"used up without a reset price: the shop hint",
         Json::object({{"u", 1000}, {"balance", nullptr}, {"expired_at", 0}}), "Demo", "demo@example.com", 1.0,
         Json::object({{"level", "red"}, {"hint", "shop"}, {"text", "流量已用尽，请升级套餐后继续使用。"}}), "余额: ¥0",
         false},
        {"no limit: no ratio", Json::object({{"transfer_enable", 0}, {"u", 5000}}), "Demo", "demo@example.com", 0,
         nullptr, "余额: ¥12.50", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ProfileEnv env(scenario(row.user));
        // ProfileEnv::start() hands back a state that already has its user. Tests that need a
        // state without one build a ProfileState themselves and start it on env.context.
        ProfileState &s = env.start();
        // All expectations read one snapshot, so they describe the same moment of the state.
        const Json j = s.toJson();
        EXPECT_EQ(j["name"], row.shownName);
        EXPECT_EQ(j["subtitle"], row.subtitle);
        EXPECT_EQ(j["card"], "user");
        EXPECT_NEAR(j["ratio"].get<double>(), row.ratio, 1e-9);
        // A row's nullptr is a JSON null here, so the rows without a warning also fail if a strip
        // does appear.
        EXPECT_EQ(j["warning"], row.warning);
        EXPECT_EQ(j["balance"], row.balance);
        EXPECT_EQ(j["expiry"], row.hasExpiry ? "到期时间: 2100年1月1日" : "到期时间: 长期有效");
        EXPECT_EQ(j["versionLine"], "Tamsel v1.2.3");
    }
}

TEST(ProfileState, TheHintOfUsedUpTrafficAndTheButtonsFollowThePlanAndTheShop)
{
    // A null hint only rules out the red strip; the orange one may still show. A nullopt
    // subscription passes none to scenario().
    struct Row {
        const char *name;
        Json config;
        std::optional<Json> subscription;
        Json user;
        const char *hint;  // of the red strip; null for none
        std::vector<std::string> buttons;
    };
    const Json shopOff = parseJson(std::string_view(R"({"features": {"shop": false}})"));
    // The rows walk through the choices in turn. A reset price adds the reset button already at
    // 800 / 1000, but the "reset" hint needs 1000 / 1000. With the shop switched off no button is
    // left and the hint falls to "other". A null plan_id leaves only "buy", since there is nothing
    // to renew.
    const Row rows[] = {
        {"a reset price: reset hint and button",
         Json::object(),
         resetPlanSubscription(1000, 1000),
         Json::object(),
         "reset",
         {"reset", "renew"}},
        {"0.8 with a reset price: the reset button, no red strip",
         Json::object(),
         resetPlanSubscription(800, 1000),
         Json::object(),
         nullptr,
         {"reset", "renew"}},
        {"shop off: no buttons, the third hint", shopOff, std::nullopt, Json::object({{"u", 1000}}), "other", {}},
        {"no plan: buy", Json::object(), std::nullopt, Json::object({{"plan_id", nullptr}}), nullptr, {"buy"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ProfileEnv env(scenario(row.user, row.subscription), row.config);
        const Json j = env.start().toJson();
        // The 0.8 row takes the second branch: its warning exists but must be orange. The row
        // without a plan may have no warning at all.
        if (row.hint) {
            EXPECT_EQ(j["warning"]["hint"], row.hint);
        } else if (!j["warning"].is_null()) {
            EXPECT_EQ(j["warning"]["level"], "orange");
        }
        // The whole list is compared, so the order counts too: reset stands before renew.
        EXPECT_EQ(j["buttons"], Json(row.buttons));
    }
}

TEST(ProfileState, NameFallsBackWhenNoUserIsLoaded)
{
    ProfileEnv env(scenario(Json::object()));
    // Started directly on the context instead of through env.start(), which would load the user
    // and hide the fallback texts.
    ProfileState state;
    state.start(env.context);
    EXPECT_EQ(state.name(), QStringLiteral("未登录"));
    EXPECT_EQ(state.subtitle(), QStringLiteral("欢迎使用 Tamsel"));
    EXPECT_EQ(state.card(), QStringLiteral("empty"));
    EXPECT_TRUE(state.buttons().isEmpty());
    // The app version is still loading when start() returns. Waiting for it lets that work end
    // before the state and the environment leave scope.
    EXPECT_TRUE(testutil::waitUntil([&] { return !state.appVersion().isEmpty(); }));
}

TEST(ProfileState, TheMenuRowsFollowThePanelAndTheTheme)
{
    const Json metron = Json::object({{"panelType", "sspanelMetron"}});
    {
        ProfileEnv env(scenario(Json::object()), kV3board);
        ProfileState &s = env.start();
        // The tester is attached before the theme tap, so it also checks the change signals the
        // model sends then. In Fatal mode a broken model contract aborts the run instead of
        // passing unnoticed.
        QAbstractItemModelTester tester(s.menu(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        QStringList rows;
        for (const auto &r : s.menu()->rows())
            rows << r.row;
        EXPECT_EQ(rows, QStringList({"theme", "orders", "trafficLog", "invite", "userSettings", "moreOptions"}));
        EXPECT_EQ(s.menu()->rows().front().subtitle, QStringLiteral("当前：跟随系统"));
        // The theme row is the first one, hence front() below. Its subtitle moves from "follow the
        // system" to "dark mode" some time after the tap, so the test polls for it.
        s.tapMenuRow(QStringLiteral("theme"));
        ASSERT_TRUE(
            testutil::waitUntil([&] { return s.menu()->rows().front().subtitle == QStringLiteral("当前：深色模式"); }));
        s.tapMenuRow(QStringLiteral("orders"));
        // Read without waiting: the tap on a row must have navigated by the time it returns.
        EXPECT_EQ(env.navigator.currentRoute(), QStringLiteral("/orders"));
    }
    {
        // The SSPanel-Metron panel has no user settings; the rows never ask it for its user here.
        ProfileEnv env(scenario(Json::object()), metron);
        ProfileState state;
        state.start(env.context);
        QStringList rows;
        for (const auto &r : state.menu()->rows())
            rows << r.row;
        EXPECT_FALSE(rows.contains(QStringLiteral("userSettings")));
        EXPECT_TRUE(rows.contains(QStringLiteral("moreOptions")));
        EXPECT_TRUE(testutil::waitUntil([&] { return !state.appVersion().isEmpty(); }));
    }
}

TEST(ProfileState, TheMainButtonsOpenTheShopsSheetForThePlan)
{
    // With subscription false the sheet has to find its plan through the user's plan id alone;
    // reset says which of the two buttons is tapped.
    struct Row {
        const char *name;
        bool subscription;
        bool reset;
    };
    const Row rows[] = {
        {"renew with the subscription's plan", true, false},
        {"renew with only the plan id, while the shop's first load runs", false, false},
        {"reset traffic", true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ProfileEnv env(row.subscription ? scenario(Json::object(), resetPlanSubscription(900, 1000))
                                        : scenario(Json::object()));
        ProfileState &s = env.start();
        ManualClock clock;
        // The shop gets the same panel stack, user, UI host and navigator as the profile tab, so
        // both states act on one account. The shop itself is declared last and is therefore
        // destroyed before the clock and the MainState it was started with.
        ShopContext::Services shopServices{clock,
                                           env.user.config,
                                           env.user.user(),
                                           env.user.stack->registry.planApi(),
                                           env.user.stack->metronShopApi,
                                           env.user.stack->payment,
                                           env.ui,
                                           env.launcher,
                                           env.navigator,
                                           [&env]() -> const S & { return *env.user.texts; }};
        MainState main;
        ShopState shop;
        // The shop's plans are still on their way when the tap comes.
        shop.start(shopServices, &main);
        // This holds the premise of the test: had the plans arrived already, the tap would no
        // longer meet a shop that is still loading.
        ASSERT_TRUE(shop.isLoading());
        // Both states share this MainState, which is the link between them: a tap on the profile
        // tab ends as a tab change and an open sheet in the shop.
        s.setMainState(&main);
        s.tapButton(row.reset ? QStringLiteral("reset") : QStringLiteral("renew"));
        // The sheet can only be complete once the running load has ended, so the wait asks for the
        // sheet and for an idle shop together.
        EXPECT_TRUE(testutil::waitUntil([&] { return shop.sheet() != nullptr && !shop.isBusy(); }));
        EXPECT_EQ(main.currentTab(), QStringLiteral("shop"));
        EXPECT_EQ(shop.openDialogName(), QStringLiteral("purchase.sheet"));
        ASSERT_TRUE(shop.sheet());
        EXPECT_EQ(shop.sheet()->planId(), 2);
        EXPECT_EQ(shop.sheet()->resetMode(), row.reset);
    }
}

TEST(ProfileState, SignOutIsGuardedDismissesItsToastAndEndsOnLoginEvenWhenAStepFails)
{
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "the panel's sign-out fails" : "all steps succeed");
        ProfileEnv env(scenario(Json::object()));
        env.signOut.fails = failing;
        ProfileState &s = env.start();
        // The capture has to exist before logout() runs, or the failure line would be written
        // unseen.
        LogCapture logs;
        // A QCoro task runs up to its first suspension as soon as it is called, so the first call
        // has set the busy flag before the second one begins. That flag is what turns the second
        // call away.
        auto first = s.logout();
        auto second = s.logout();
        EXPECT_TRUE(s.isLoggingOut());
        // The second task is finished first, which shows that it ends by itself while the first is
        // still held.
        testutil::runSync(std::move(second));
        testutil::runSync(std::move(first));
        EXPECT_FALSE(s.isLoggingOut());
        EXPECT_EQ(env.navigator.currentRoute(), QStringLiteral("/login"));
        EXPECT_FALSE(env.user.user().user());
        // Exactly one toast for two calls: the rejected call must not show its own. The assert
        // also guards the front() reads after it.
        ASSERT_EQ(env.ui.toasts().size(), 1);
        EXPECT_EQ(env.ui.toasts().front().text, QStringLiteral("正在退出登录..."));
        EXPECT_TRUE(env.ui.toasts().front().dismissed);
        // The comparison works both ways: the failure is logged when the step fails, and nothing
        // is logged when it succeeds. In both cases the user is gone and the login route is open.
        EXPECT_EQ(logs.contains(QStringLiteral("[ProfileScreen] 退出登录失败: panel down")), failing);
        EXPECT_EQ(env.signOut.calls, 1);
    }
}

TEST(ProfileState, RenewalRunsOnlyAfterAConfirm)
{
    const QString renew = QStringLiteral("api/v1/user/newPeriod");
    // The invalid QVariant is what a dialog gives when it is closed without a choice. It must
    // count as a refusal just like an explicit false.
    struct Row {
        const char *name;
        QVariant answer;
        int renewals;
    };
    const Row rows[] = {
        {"cancel", false, 0},
        {"tap outside", QVariant(), 0},
        {"confirm", true, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ProfileEnv env(scenario(Json::object(), resetPlanSubscription(1000, 1000)), kV3board);
        ProfileState &s = env.start();
        EXPECT_TRUE(s.renewalBanner());
        // The answer is queued before the renewal starts, because the dialog asks for it while
        // renewTraffic() is running.
        env.ui.answerNext(row.answer);
        // Counting the difference keeps requests made during start-up out of the result.
        const int before = env.user.requests(renew);
        testutil::runSync(s.renewTraffic());
        EXPECT_EQ(env.user.requests(renew) - before, row.renewals);
        ASSERT_FALSE(env.ui.dialogs().empty());
        EXPECT_EQ(env.ui.dialogs().back()->request().name, QStringLiteral("profile.renewalDialog"));
        if (row.renewals) {
            // At least two toasts: the progress one comes first and must be dismissed, and another
            // follows it.
            ASSERT_GE(env.ui.toasts().size(), 2);
            EXPECT_EQ(env.ui.toasts().front().text, QStringLiteral("正在续期..."));
            EXPECT_TRUE(env.ui.toasts().front().dismissed);
        } else {
            // No toast at all, so the progress message may only appear after the confirm.
            EXPECT_TRUE(env.ui.toasts().isEmpty());
        }
    }
}

TEST(ProfileState, TheGuideFlagsAreStoredBeforeTheTourAndItRunsOnce)
{
    // The website id gives the app a customer service to point at, so only that guide is due and
    // the tour lists a single step.
    const Json config = parseJson(std::string_view(R"({"customerService": {"crisp": {"websiteId": "site-1"}}})"));
    ProfileEnv env(scenario(Json::object()), config);
    ProfileState &s = env.start();
    QSignalSpy tours(&s, &ProfileState::tourRequested);
    s.firstFrameShown();
    s.pageVisible();
    s.pageVisible();
    // wait() counts only signals sent while it runs, so the request has to come from the event
    // loop and not from inside pageVisible().
    ASSERT_TRUE(tours.wait(2000));
    EXPECT_EQ(tours.first().first().toStringList(), QStringList({"customerService"}));
    EXPECT_EQ(env.user.preferences.getBool(ProfileState::kCustomerServiceGuideKey), true);
    // nullopt means the key was never written, which differs from a stored false: a guide that was
    // not shown must stay open for later.
    EXPECT_EQ(env.user.preferences.getBool(ProfileState::kQuickLinksGuideKey), std::nullopt);

    // Stored already: a later page does not offer it again.
    ProfileState again;
    again.start(env.context);
    QSignalSpy laterTours(&again, &ProfileState::tourRequested);
    again.firstFrameShown();
    // Running the check to its end is what gives the count of 0 its meaning; without that the
    // signal might just not have come yet.
    testutil::runSync(again.checkCustomerServiceGuide());
    EXPECT_EQ(laterTours.count(), 0);
    EXPECT_TRUE(testutil::waitUntil([&] { return !again.appVersion().isEmpty(); }));
}

TEST(ProfileState, CustomerServiceGetsTheUserBeforeItOpens)
{
    ProfileEnv env(scenario(Json::object()));
    ProfileState &s = env.start();
    testutil::runSync(s.openCustomerService());
    EXPECT_EQ(env.user.customerService.openCount(), 1);
    // The assert comes first because the next line dereferences the user.
    ASSERT_TRUE(env.user.customerService.user());
    EXPECT_EQ(env.user.customerService.user()->email, QStringLiteral("demo@example.com"));
}
