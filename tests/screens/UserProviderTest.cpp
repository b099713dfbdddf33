// The user state holder over the application's panel stack and tesmer-fakepanel:
// joined loads, the merged user, statuses, failures, plan names, the account
// actions and the clean-up on sign-out, for both panel families.
#include "screens/UserEnv.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace tamsel;
using testscreens::UserEnv;
using namespace std::chrono_literals;

namespace {

// Request counts are read per path. Signing in already fetches user/info once, so tests compare
// that path's count with one taken after sign-in.
const QString kInfo = QStringLiteral("api/v1/user/info");
const QString kSubscribe = QStringLiteral("api/v1/user/getSubscribe");
const QString kComm = QStringLiteral("api/v1/user/comm/config");
const QString kPlans = QStringLiteral("api/v1/user/plan/fetch");
// The kind that offers every account function (check-in, renewal, Telegram).
const Json kV3board = Json::object({{"panelType", "v3board"}});

// The traffic, plan and expiry differ from those in subscription(): transfer_enable is 1 here and
// 1000000 there, plan_id 2 against 9. An assertion on the merged user therefore shows which reply
// a member came from. There is no uuid, token or link here.
Json infoUser()
{
    return parseJson(std::string_view(R"({"id": 7, "email": "demo@example.com", "transfer_enable": 1, "u": 1, "d": 1,
        "plan_id": 2, "expired_at": 4102444800, "balance": 1250, "banned": 0, "remind_expire": 1})"));
}

// Without withPlan the reply has no plan object and so names no plan, while plan_id 9 stays. That
// is how a test makes the holder look for a name elsewhere.
Json subscription(bool withPlan, const char *planName = "订阅套餐")
{
    Json s = parseJson(std::string_view(R"({"email": "demo@example.com", "uuid": "uuid-from-subscribe",
        "transfer_enable": 1000000, "u": 100, "d": 200, "plan_id": 9, "expired_at": 4000000000,
        "token": "sub-token", "subscribe_url": "https://sub.example.com/s?token=sub-token", "allow_new_period": 1})"));
    if (withPlan)
        s["plan"] = Json::object({{"id", 2}, {"name", planName}, {"transfer_enable", 100}, {"month_price", 1500}});
    return s;
}

// The shop calls plan 2 标准版 while subscription() calls it 订阅套餐, so the resulting plan name tells
// its source. The scenario is built anew on each call, and a test may change its copy before
// handing it to UserEnv.
Json v2boardScenario()
{
    Json s = parseJson(std::string_view(R"({"family": "v2board", "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "token": "tok-demo",
                      "authData": "Bearer demo-auth"}],
        "userConfig": {"is_telegram": 1, "currency": "CNY", "currency_symbol": "¥"},
        "plans": [{"id": 2, "name": "标准版", "transfer_enable": 100, "month_price": 1500, "show": 1}],
        "giftcards": [{"code": "GIFT10", "type": 1, "value": 1000}]})"));
    s["user"] = infoUser();
    s["subscription"] = subscription(true);
    return s;
}

// A route on one panel path whose replies are taken in turn, the last repeating.
Json route(const char *method, const char *path, Json replies)
{
    return Json::object({{"method", method}, {"path", path}, {"replies", std::move(replies)}});
}

// Wraps the payload in the panel's data envelope and gives no status, unlike statusReply().
Json dataReply(Json data)
{
    return Json::object({{"json", Json::object({{"data", std::move(data)}})}});
}

// The body carries only a message and no data member, as a refusal from the panel does.
Json statusReply(int status, const char *message)
{
    return Json::object({{"status", status}, {"json", Json::object({{"message", message}})}});
}

QStringList calls(RecordingCustomerService &service)
{
    return service.calls();
}

}  // namespace

// Both calls are made before anything is awaited, so the second finds the first one's load still
// open and joins it.
TEST(UserProviderV2board, CallsInOneTurnShareOneLoadAndALaterCallStartsAnother)
{
    UserEnv env(v2boardScenario());
    env.signIn();
    // Taken after sign-in, whose own user/info request must not count as part of the load.
    const int before = env.requests(kInfo);
    QSignalSpy changed(&env.user(), &UserProvider::changed);
    LogCapture logs;

    auto first = env.user().fetchUserInfo();
    auto second = env.user().fetchUserInfo();
    // True before either call is awaited: the load starts with the call itself, not with the first
    // wait on it.
    EXPECT_TRUE(env.user().isLoading());
    EXPECT_TRUE(env.user().isLoadInFlight());
    testutil::runSync(std::move(first));
    // The joined call has to finish too; a waiter that the shared load forgot would hang or fail
    // here.
    testutil::runSync(std::move(second));

    EXPECT_EQ(env.requests(kInfo) - before, 1);
    // No earlier count is subtracted for these two paths, so this also shows that signing in does
    // not request them.
    EXPECT_EQ(env.requests(kSubscribe), 1);
    EXPECT_EQ(env.requests(kComm), 1);
    // Logged by the joining call alone, hence once for two calls.
    EXPECT_EQ(logs.count(QStringLiteral("[UserProvider] fetchUserInfo 已在进行中，复用现有请求")), 1);
    EXPECT_FALSE(env.user().isLoading());
    EXPECT_FALSE(env.user().isLoadInFlight());
    // Told at the start and at the end.
    EXPECT_GE(changed.count(), 2);

    // A finished load must not be handed out again. If it were still held as the current one, this
    // call would join it and the counts below would stay at 1.
    env.fetch();
    EXPECT_EQ(env.requests(kInfo) - before, 2);
    EXPECT_EQ(env.requests(kSubscribe), 2);
}

// The merge has a direction for each member. Limit, usage, token and link come from getSubscribe,
// while plan, expiry and balance stay with user/info even where getSubscribe has its own values.
TEST(UserProviderV2board, TheUserTakesTrafficAndLinksFromTheSubscriptionAndTheRestFromInfo)
{
    UserEnv env(v2boardScenario(), kV3board);
    env.signIn();
    env.fetch();

    const UserProvider &p = env.user();
    ASSERT_TRUE(p.user());
    const User &u = *p.user();
    EXPECT_EQ(u.transferEnable, 1000000);
    EXPECT_EQ(u.u, 100);
    EXPECT_EQ(u.d, 200);
    EXPECT_EQ(u.token, QStringLiteral("sub-token"));
    EXPECT_EQ(u.subscribeUrl, QStringLiteral("https://sub.example.com/s?token=sub-token"));
    // user/info has none: the subscription's.
    EXPECT_EQ(u.uuid, QStringLiteral("uuid-from-subscribe"));
    // getSubscribe says plan 9 and expiry 4000000000; both lose to user/info.
    EXPECT_EQ(u.planId, 2);
    EXPECT_EQ(u.expiredAt, 4102444800);
    EXPECT_EQ(u.balance, 1250);
    EXPECT_TRUE(u.remindExpire);

    EXPECT_EQ(p.planName(), QStringLiteral("订阅套餐"));
    // The subscription named its plan, so the shop's list is not requested.
    EXPECT_EQ(env.requests(kPlans), 0);
    EXPECT_TRUE(p.canBindTelegram());
    EXPECT_TRUE(p.canRenewTraffic());
    EXPECT_EQ(p.subscriptionStatus(), SubscriptionStatus::valid);
    EXPECT_EQ(p.errorMessage(), std::nullopt);
    // One start of the chat client for one load, with the user's id 7.
    EXPECT_EQ(calls(env.customerService), QStringList({"initialize:7"}));

    // The exported state is compared as an ordered list of keys. Adding, renaming or moving a
    // member fails here even if its value is right.
    const Json state = env.state();
    std::vector<std::string> keys;
    for (const auto &[key, value] : state.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"user", "isLoading", "errorMessage", "hasNetworkError", "userConfig",
                                              "subscribeInfo", "planName", "loadInFlight", "subscriptionStatus",
                                              "canRenewTraffic", "canBindTelegram", "hasValidSubscription",
                                              "statusMessage", "isV3boardPanel", "hasCheckedInToday", "signedIn"}));
    EXPECT_EQ(state["user"], u.toJson());
    EXPECT_EQ(state["subscriptionStatus"], "valid");
    EXPECT_EQ(state["signedIn"], true);
    EXPECT_EQ(state["isV3boardPanel"], true);
}

// The panel itself allows both functions, with allow_new_period 1 and is_telegram 1. The two false
// results therefore come from the configuration's switches alone, and subscribeInfo() still
// reports what the panel said.
TEST(UserProviderV2board, SwitchedOffFeaturesHideRenewalAndTelegram)
{
    UserEnv env(v2boardScenario(),
                parseJson(std::string_view(
                    R"({"panelType": "v3board", "features": {"newPeriod": false}, "telegram": {"binding": false}})")));
    env.signIn();
    env.fetch();
    ASSERT_TRUE(env.user().subscribeInfo());
    EXPECT_TRUE(env.user().subscribeInfo()->allowNewPeriod);
    EXPECT_FALSE(env.user().canRenewTraffic());
    EXPECT_FALSE(env.user().canBindTelegram());
}

// The rows fix the order of the checks: no plan comes first, then expiry, then traffic.
TEST(UserProviderV2board, StatusFollowsPlanExpiryAndTraffic)
{
    struct Row {
        const char *name;
        Json user;  // user/info's members over the default
        bool subscriptionAnswers;
        SubscriptionStatus status;
        std::optional<QString> planName;
    };
    // With a limit of 1000, 400 up and 600 down make exactly 1000, which already counts as used
    // up. A limit of 0 means no limit, so 10000 used is still valid. In the last row 1000 plus the
    // default 1 is over the limit as well, yet the past expiry is what gets reported. Plan id 0
    // and null both mean no plan, even when getSubscribe names one.
    const Row rows[] = {
        {"no plan, even with a plan named", Json::object({{"plan_id", 0}}), true, SubscriptionStatus::none,
         std::nullopt},
        {"plan absent", Json::object({{"plan_id", nullptr}}), false, SubscriptionStatus::none, std::nullopt},
        {"no traffic limit", Json::object({{"transfer_enable", 0}, {"u", 5000}, {"d", 5000}}), false,
         SubscriptionStatus::valid, QStringLiteral("标准版")},
        {"traffic used up", Json::object({{"transfer_enable", 1000}, {"u", 400}, {"d", 600}}), false,
         SubscriptionStatus::trafficExhausted, QStringLiteral("标准版")},
        {"expired wins", Json::object({{"transfer_enable", 1000}, {"u", 1000}, {"expired_at", 1000000000}}), false,
         SubscriptionStatus::expired, QStringLiteral("标准版")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Json scenario = v2boardScenario();
        // Members are replaced one at a time, so those a row leaves out keep infoUser()'s values.
        // A null stays in the object as null.
        for (const auto &[key, value] : row.user.items())
            scenario["user"][key] = value;
        // getSubscribe's traffic would replace the row's own numbers, so the rows that test
        // traffic make it fail. The name then comes from the shop, 标准版.
        if (!row.subscriptionAnswers)
            scenario["routes"] =
                Json::array({route("GET", "api/v1/user/getSubscribe", Json::array({statusReply(500, "服务器错误")}))});
        UserEnv env(scenario);
        env.signIn();
        env.fetch();
        EXPECT_EQ(env.user().subscriptionStatus(), row.status);
        EXPECT_EQ(env.user().planName(), row.planName);
        EXPECT_EQ(env.user().hasValidSubscription(), row.status == SubscriptionStatus::valid);
        // There is a message for each status but valid, which needs none.
        EXPECT_EQ(env.user().statusMessage().has_value(), row.status != SubscriptionStatus::valid);
        // A failed getSubscribe alone does not fail the load.
        EXPECT_FALSE(env.user().hasNetworkError());
        if (!row.subscriptionAnswers) {
            // The fallback 1 is infoUser()'s limit, for the row that does not set one.
            EXPECT_EQ(env.user().user()->transferEnable, row.user.value("transfer_enable", Json(1)).get<qint64>());
        }
    }
}

// The status code decides: 401 and 403 end the session, while 500 and 502 leave the account in
// place and mark a network error.
TEST(UserProviderV2board, RejectedCredentialsSignOutWhileOtherFailuresKeepTheUser)
{
    struct Row {
        int status;
        bool signedOut;
    };
    // Each status gets its own environment, since a sign-out in one row would spoil the next.
    for (const Row row : {Row{401, true}, Row{403, true}, Row{500, false}, Row{502, false}}) {
        SCOPED_TRACE(row.status);
        Json scenario = v2boardScenario();
        // The sign-in's own user fetch takes the first answer, the first load the second.
        scenario["routes"] = Json::array(
            {route("GET", "api/v1/user/info",
                   Json::array({dataReply(infoUser()), dataReply(infoUser()), statusReply(row.status, "面板拒绝")}))});
        UserEnv env(scenario);
        env.signIn();
        env.fetch();
        // These must hold before the failing load. Otherwise the empty members checked after a
        // sign-out would prove nothing.
        ASSERT_TRUE(env.user().isSignedIn());
        ASSERT_TRUE(env.user().planName());
        ASSERT_TRUE(env.user().userConfig());

        // This load takes the third user/info answer, the row's failure.
        env.fetch();
        const UserProvider &p = env.user();
        EXPECT_TRUE(p.errorMessage().has_value());
        EXPECT_FALSE(p.isLoading());
        if (row.signedOut) {
            EXPECT_FALSE(p.isSignedIn());
            // A refusal is an answer from the panel, so it sets the message but not the network
            // flag.
            EXPECT_FALSE(p.hasNetworkError());
            // The stored credentials go too, not just the user held in memory.
            EXPECT_FALSE(testutil::runSync(env.tokens.isLoggedIn()));
            // Nothing of this account stays for the next one.
            EXPECT_EQ(p.userConfig(), std::nullopt);
            EXPECT_EQ(p.subscribeInfo(), std::nullopt);
            EXPECT_EQ(p.planName(), std::nullopt);
            EXPECT_FALSE(p.canBindTelegram());
            EXPECT_EQ(calls(env.customerService), QStringList({"initialize:7", "disconnect"}));
        } else {
            // The user and the plan name are those of the earlier load. The chat client is neither
            // stopped nor started again, because this load never got a user.
            EXPECT_TRUE(p.isSignedIn());
            EXPECT_EQ(p.user()->id, 7);
            EXPECT_TRUE(p.hasNetworkError());
            EXPECT_EQ(p.planName(), QStringLiteral("订阅套餐"));
            EXPECT_EQ(calls(env.customerService), QStringList({"initialize:7"}));
        }
    }
}

// user/info decides whether a load succeeds; the other two replies may fail without an error being
// shown. Their last good values stay in the holder, but the user is merged anew from this load's
// replies alone.
TEST(UserProviderV2board, AFailedSubscriptionOrSettingsAloneKeepsWhatWasRead)
{
    Json scenario = v2boardScenario();
    // In each list the first reply serves the first load and the 500 serves the second one.
    scenario["routes"] = Json::array(
        {route("GET", "api/v1/user/getSubscribe", Json::array({dataReply(subscription(true)), statusReply(500, "x")})),
         route("GET", "api/v1/user/comm/config",
               Json::array({dataReply(Json::object({{"is_telegram", 1}})), statusReply(500, "x")}))});
    UserEnv env(scenario, kV3board);
    env.signIn();
    env.fetch();
    ASSERT_TRUE(env.user().subscribeInfo());
    ASSERT_TRUE(env.user().userConfig());
    // Set after the first load, so only the second start of the chat client fails.
    env.customerService.setInitializeFailure(QStringLiteral("inbox unreachable"));
    LogCapture logs;

    env.fetch();
    const UserProvider &p = env.user();
    EXPECT_FALSE(p.hasNetworkError());
    EXPECT_EQ(p.errorMessage(), std::nullopt);
    // user/info unchanged: its own traffic, no subscription link.
    EXPECT_EQ(p.user()->transferEnable, 1);
    // The kept subscribeInfo() is not merged into the new user, so the link from the first load is
    // gone from the user although the old subscription is still held.
    EXPECT_EQ(p.user()->subscribeUrl, std::nullopt);
    EXPECT_TRUE(p.subscribeInfo());
    // Rests on the settings kept from the first load, as this load's comm/config failed.
    EXPECT_TRUE(p.canBindTelegram());
    // This load found no name: the shop's.
    EXPECT_EQ(p.planName(), QStringLiteral("标准版"));
    // A chat client that cannot start is only logged.
    EXPECT_TRUE(logs.contains(QStringLiteral("[UserProvider] CustomerService 初始化失败: inbox unreachable")));
    // The client is started again on a second successful load, and the failed attempt is recorded
    // as well.
    EXPECT_EQ(env.customerService.calls(), QStringList({"initialize:7", "initialize:7"}));
}

// The first reply names 旧套餐 and the second has no plan object. A name carried over between loads
// would show up as 旧套餐 after the second one.
TEST(UserProviderV2board, APlanNameFromTheShopWhenTheSubscriptionNamesNone)
{
    Json scenario = v2boardScenario();
    scenario["routes"] =
        Json::array({route("GET", "api/v1/user/getSubscribe",
                           Json::array({dataReply(subscription(true, "旧套餐")), dataReply(subscription(false))}))});
    UserEnv env(scenario);
    env.signIn();
    env.fetch();
    EXPECT_EQ(env.user().planName(), QStringLiteral("旧套餐"));
    EXPECT_EQ(env.requests(kPlans), 0);

    // The next load names no plan: the shop's name, not the one kept from before.
    env.fetch();
    EXPECT_EQ(env.user().planName(), QStringLiteral("标准版"));
    // The shop is asked only by the load that needs it, so the total is one after two loads.
    EXPECT_EQ(env.requests(kPlans), 1);
}

TEST(UserProviderV2board, LogoutForgetsTheUserAndWhatCameWithIt)
{
    UserEnv env(v2boardScenario(), kV3board);
    env.signIn();
    env.fetch();
    // Checks in first, so that there is a mark for the logout to clear.
    ASSERT_TRUE(testutil::runSync(env.user().normalCheckin()));
    ASSERT_TRUE(env.user().hasCheckedInToday());
    // Created after the load and the check-in, so it counts the logout's signals only.
    QSignalSpy changed(&env.user(), &UserProvider::changed);

    testutil::runSync(env.user().logout());
    const UserProvider &p = env.user();
    EXPECT_FALSE(p.isSignedIn());
    EXPECT_EQ(p.errorMessage(), std::nullopt);
    EXPECT_EQ(p.userConfig(), std::nullopt);
    EXPECT_EQ(p.subscribeInfo(), std::nullopt);
    EXPECT_EQ(p.planName(), std::nullopt);
    EXPECT_FALSE(p.hasCheckedInToday());
    EXPECT_EQ(p.subscriptionStatus(), SubscriptionStatus::none);
    EXPECT_FALSE(testutil::runSync(env.tokens.isLoggedIn()));
    // Only the last call is compared, because the check-in loads the user again and with it starts
    // the client again.
    EXPECT_EQ(env.customerService.calls().back(), QStringLiteral("disconnect"));
    // All the members are cleared under a single signal, so a listener does not see a half-cleared
    // account.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(env.state()["user"], Json());
    EXPECT_EQ(env.state()["signedIn"], false);
}

// A successful check-in, gift card or renewal is followed by one new user/info request. The
// counter loads moves along with the expected total, so a surplus or missing request shows at the
// next comparison.
TEST(UserProviderV2board, ActionsEndWithAFreshUser)
{
    UserEnv env(v2boardScenario(), kV3board);
    env.signIn();
    env.fetch();
    int loads = env.requests(kInfo);

    const std::optional<CheckinResult> checkin = testutil::runSync(env.user().normalCheckin());
    ASSERT_TRUE(checkin);
    EXPECT_TRUE(checkin->success);
    EXPECT_TRUE(env.user().hasCheckedInToday());
    EXPECT_EQ(env.requests(kInfo), ++loads);
    // The panel refuses a second one the same day.
    const std::optional<CheckinResult> again = testutil::runSync(env.user().normalCheckin());
    ASSERT_TRUE(again);
    // A refusal still gives a result, with success false. It starts no load either: the gift card
    // below brings the total up by just one.
    EXPECT_FALSE(again->success);

    const GiftCardResult gift = testutil::runSync(env.user().redeemGiftCard(QStringLiteral("GIFT10")));
    EXPECT_TRUE(gift.success);
    EXPECT_EQ(env.requests(kInfo), ++loads);
    const GiftCardResult wrong = testutil::runSync(env.user().redeemGiftCard(QStringLiteral("NOPE")));
    EXPECT_FALSE(wrong.success);
    // The unknown code changed nothing on the account, so no request follows.
    EXPECT_EQ(env.requests(kInfo), loads);

    EXPECT_TRUE(testutil::runSync(env.user().renewTrafficPeriod()));
    EXPECT_EQ(env.requests(kInfo), ++loads);

    // Deleting the account ends the session as well: both the user and the stored credentials are
    // gone.
    EXPECT_TRUE(testutil::runSync(env.user().deleteAccount()));
    EXPECT_FALSE(env.user().isSignedIn());
    EXPECT_FALSE(testutil::runSync(env.tokens.isLoggedIn()));
}

// renewTrafficPeriod() returns only a bool, so the panel's reason reaches the screen through
// errorMessage(), in the panel's own words.
TEST(UserProviderV2board, AFailedRenewalLandsInTheErrorMessage)
{
    Json scenario = v2boardScenario();
    scenario["routes"] =
        Json::array({route("POST", "api/v1/user/newPeriod", Json::array({statusReply(400, "当前无法续期")}))});
    UserEnv env(scenario, kV3board);
    env.signIn();
    env.fetch();
    // Created after the load, so the signal counted below belongs to the renewal.
    QSignalSpy changed(&env.user(), &UserProvider::changed);
    EXPECT_FALSE(testutil::runSync(env.user().renewTrafficPeriod()));
    EXPECT_EQ(env.user().errorMessage(), QStringLiteral("当前无法续期"));
    EXPECT_GE(changed.count(), 1);
}

TEST(UserProviderV2board, StartUpLoadsOnlyWhenSignedIn)
{
    UserEnv env(v2boardScenario());
    testutil::runSync(env.stack->userStartup.loadCheckinState());
    // Without stored credentials init() must not touch the network, hence zero requests in total.
    testutil::runSync(env.user().init());
    EXPECT_EQ(env.requests(kInfo), 0);

    env.signIn();
    const int before = env.requests(kInfo);
    testutil::runSync(env.user().init());
    // The load may still be running when init() returns, so the test waits for it. No load in
    // flight would also be true before one began, which is why a signed-in user is required too.
    EXPECT_TRUE(testutil::waitUntil([&] { return !env.user().isLoadInFlight() && env.user().isSignedIn(); }, 20s));
    EXPECT_EQ(env.requests(kInfo) - before, 1);
}

// --- SSPanel-Metron ---

namespace {

// userMembers replaces or adds single members of the inner user object. The id and d are strings
// while u is a number, so both forms have to be read. Usage is 6442450944 of 107374182400 bytes,
// within the limit.
Json metronScenario(Json shops, Json userMembers = Json::object())
{
    Json s = parseJson(std::string_view(R"({"family": "sspanelMetron", "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "session": "sess-demo"}],
        "userInfo": {"user": {"id": "7", "email": "demo@example.com", "user_name": "demo", "class": 2,
            "class_expire": "2099-12-31 23:59:59", "money": "12.34", "transfer_enable": 107374182400,
            "u": 1073741824, "d": "5368709120", "uuid": "1b2c3d4e", "isAbleToCheckin": true},
            "ssrSubToken": "AbCdEf123", "baseUrl": "https://sub.example.com/"}})"));
    s["shops"] = std::move(shops);
    for (const auto &[key, value] : userMembers.items())
        s["userInfo"]["user"][key] = value;
    return s;
}

// Only content.class links a shop to a user: it is compared with the user's own class. Price,
// bandwidth and duration are the same for all shops built here.
Json shop(qint64 id, const char *name, qint64 level)
{
    return Json::object({{"id", id},
                         {"name", name},
                         {"price", "9.90"},
                         {"content", Json::object({{"bandwidth", 100}, {"expire", 30}, {"class", level}})}});
}

const Json kMetronConfig = Json::object({{"panelType", "sspanelMetron"}});

}  // namespace

// The name is looked for in the configured shops first, then in the panel's shop list, and last
// comes a default made from the level. Level 0 means no plan and skips the search.
TEST(UserProviderMetron, PlanNamesFromTheConfigurationThenThePanelsShops)
{
    struct Row {
        const char *name;
        Json shops;
        Json configShops;
        qint64 level;
        std::optional<QString> planName;
        int shopRequests;
    };
    // A shop's name loses one billing suffix, the longest that fits: 高级年付 becomes 高级, not 高级年.
    // Only one is cut, so 包年月 becomes 包年 and stops there. A name that is nothing but a suffix,
    // such as 月付, is kept, as cutting it would leave an empty name. For level 2 the shop of level
    // 3 is passed over and the first match, 基础季, gives 基础.
    const Row rows[] = {
        {"a word and 月付", Json::array({shop(11, "标准版月付", 2)}), Json(), 2, QStringLiteral("标准版"), 1},
        {"月付 alone stays", Json::array({shop(11, "月付", 2)}), Json(), 2, QStringLiteral("月付"), 1},
        {"年付 goes whole", Json::array({shop(11, "高级年付", 2)}), Json(), 2, QStringLiteral("高级"), 1},
        {"半年", Json::array({shop(11, "尊享半年", 2)}), Json(), 2, QStringLiteral("尊享"), 1},
        {"one suffix at most", Json::array({shop(11, "包年月", 2)}), Json(), 2, QStringLiteral("包年"), 1},
        {"first shop of the level", Json::array({shop(10, "其他季付", 3), shop(11, "基础季", 2), shop(12, "x", 2)}),
         Json(), 2, QStringLiteral("基础"), 1},
        {"configured class wins", Json::array({shop(11, "标准版月付", 2)}),
         Json::array({Json::object({{"classId", 2}, {"name", "Gold"}})}), 2, QStringLiteral("Gold"), 0},
        {"configured by id", Json::array({shop(11, "标准版月付", 2)}),
         Json::array({Json::object({{"id", 2}, {"name", "Silver"}})}), 2, QStringLiteral("Silver"), 0},
        {"no shop of the level", Json::array({shop(10, "其他季付", 3)}), Json(), 2, QStringLiteral("等级 2"), 1},
        {"level 0", Json::array({shop(11, "标准版月付", 2)}), Json(), 0, std::nullopt, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Json config = kMetronConfig;
        // A null leaves the key out of the configuration altogether.
        if (!row.configShops.is_null())
            config["sspanelMetronShop"] = row.configShops;
        UserEnv env(metronScenario(row.shops, Json::object({{"class", row.level}})), config);
        env.signIn();
        env.fetch();
        ASSERT_TRUE(env.user().isSignedIn());
        EXPECT_EQ(env.user().planName(), row.planName);
        // Zero where the configuration names the level or the level is 0: the panel is not asked
        // for what is already settled.
        EXPECT_EQ(env.requests(QStringLiteral("getusershops")), row.shopRequests);
        // The user's class serves as the plan id, and class 0 becomes no id rather than 0.
        EXPECT_EQ(env.user().user()->planId, row.level >= 1 ? std::optional<qint64>(row.level) : std::nullopt);
    }
}

// This family sends money as a decimal string, so "12.34" becomes 1234 in hundredths.
// isAbleToCheckin false is turned round into having checked in today.
TEST(UserProviderMetron, TheUserConvertsMoneyExpiryAndTheCheckInDay)
{
    UserEnv env(metronScenario(Json::array({shop(11, "标准版月付", 2)}), Json::object({{"isAbleToCheckin", false}})),
                kMetronConfig, QStringLiteral("en"));
    env.signIn();
    env.fetch();
    const UserProvider &p = env.user();
    ASSERT_TRUE(p.user());
    EXPECT_EQ(p.user()->balance, 1234);
    // class_expire names no time zone. QDateTime reads such text as local time, so the expected
    // seconds are worked out the same way and hold in whatever zone the test runs.
    EXPECT_EQ(p.user()->expiredAt,
              QDateTime::fromString(QStringLiteral("2099-12-31T23:59:59"), Qt::ISODate).toSecsSinceEpoch());
    EXPECT_TRUE(p.hasCheckedInToday());
    EXPECT_EQ(p.subscriptionStatus(), SubscriptionStatus::valid);
    EXPECT_FALSE(p.hasNetworkError());
    // This family starts no chat client.
    EXPECT_EQ(calls(env.customerService), QStringList());
}

// With no shops at all the name falls to the default for class 2, whose text depends on the locale
// given to UserEnv.
TEST(UserProviderMetron, TheDefaultPlanNameFollowsTheLocale)
{
    UserEnv env(metronScenario(Json::array()), kMetronConfig, QStringLiteral("en"));
    env.signIn();
    env.fetch();
    EXPECT_EQ(env.user().planName(), QStringLiteral("Level 2"));
}

TEST(UserProviderMetron, AFailedLoadIsANetworkErrorAndKeepsTheUser)
{
    Json scenario = metronScenario(Json::array({shop(11, "标准版月付", 2)}));
    UserEnv env(scenario, kMetronConfig);
    env.signIn();
    env.fetch();
    // Needs a loaded user first, or there would be nothing for the failed load to keep.
    ASSERT_TRUE(env.user().isSignedIn());
    // The panel goes away.
    ASSERT_TRUE(env.panel.stop());
    env.fetch();
    // With the server gone there is no status code to judge by; the load counts as a network error
    // and the session stays.
    EXPECT_TRUE(env.user().hasNetworkError());
    EXPECT_TRUE(env.user().errorMessage().has_value());
    EXPECT_TRUE(env.user().isSignedIn());
    EXPECT_FALSE(env.user().isLoading());
}

TEST(PanelStack, ThePaymentServiceAnnouncesAPurchaseOnTheStacksBusAndClearsTheCachedSubscription)
{
    Json scenario = v2boardScenario();
    scenario["paymentMethods"] = Json::array({Json::object({{"id", 3}, {"name", "支付宝"}})});
    UserEnv env(scenario);
    env.signIn();
    // Written straight into storage, so its later absence can only come from the purchase.
    ASSERT_TRUE(testutil::runSync(env.store.storage->write(QStringLiteral("subscription_cached_config"), "cached")));
    QStringList events;
    // The handler writes to a local list by reference, so it is unsubscribed at the end, before
    // that list goes out of scope. The stack lives longer than the list.
    const int subscription = env.stack->bus.subscribe([&](const AppEvent &e) { events << valueName(e.type); });

    const QList<PaymentMethod> methods = testutil::runSync(env.stack->payment.loadPaymentMethods());
    ASSERT_EQ(methods.size(), 1);
    EXPECT_EQ(methods[0].id, 3);

    env.stack->payment.onPaymentSuccess();
    // Checked without waiting: the event has been delivered by the time onPaymentSuccess()
    // returns, and only once.
    EXPECT_EQ(events, QStringList{"purchased"});
    // The cached entry is removed in the background, so its absence is polled for.
    EXPECT_TRUE(testutil::waitUntil([&] {
        return !testutil::runSync(env.store.storage->read(QStringLiteral("subscription_cached_config"))).has_value();
    }));
    env.stack->bus.unsubscribe(subscription);
}
