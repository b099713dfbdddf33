/*
 * Runs the sign-in and payment services against a scripted panel held by MetronFixture, then
 * checks results, stored tokens, log lines and the requests that reached the panel. A test first
 * chooses the scenario, and where needed the panel type, then serves it and runs the service
 * coroutines to their end with runSync. Replies scripted for a route are taken in order, so the
 * order of the calls in a test matters. The payment wait instead runs beside a hand-driven clock,
 * which the test moves on between tries.
 */
#include "net/metron/MetronFixture.h"
#include "net/v2board/PaymentService.h"
#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;
using testmetron::MetronFixture;
using testmetron::route;
using testutil::runSync;

namespace {

Json reply(const char *json)
{
    return parseJson(QByteArray(json));
}

// A getuserinfo answer whose user has the given class.
Json userReply(int userClass)
{
    // The class given here is what the tests later read back as planId, so userReply(3) leads to
    // plan 3. The content type says HTML although the body is JSON, so the service has to accept
    // that pairing.
    Json info = Json::object();
    info["user"] = Json::object({{"id", 7}, {"email", "demo@example.com"}, {"class", userClass}});
    Json body = Json::object({{"ret", 1}, {"info", info}});
    return Json::object({{"json", body}, {"contentType", "text/html"}});
}

}  // namespace

TEST(AuthService, SignsInToMetronAndFetchesTheUser)
{
    MetronFixture f;
    f.serve(testmetron::metronScenario());
    // The capture has to exist before the sign-in, because the line checked below is logged during
    // it.
    LogCapture logs;
    const AuthResult r = runSync(f.auth.login(QStringLiteral("demo@example.com"), QStringLiteral("demo-pass")));
    EXPECT_TRUE(r.success);
    EXPECT_FALSE(r.message);
    // Just the start of the cookie is compared; the text after "email=" is left open.
    EXPECT_TRUE(f.tokens.sspanelCookie()->startsWith(QStringLiteral("PHPSESSID=sess-demo; uid=1; email=")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[AuthService] SSPanel login success, cookie saved")));
    // The user is not fetched by the sign-in.
    EXPECT_TRUE(f.requestsTo(QStringLiteral("getuserinfo")).isEmpty());
    const std::optional<User> user = runSync(f.auth.getUser());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->planId, 2);

    const AuthResult wrong = runSync(f.auth.login(QStringLiteral("demo@example.com"), QStringLiteral("x")));
    EXPECT_EQ(wrong.message, QStringLiteral("Incorrect password."));
}

TEST(AuthService, RegistersWithTheNameFromTheEmail)
{
    MetronFixture f;
    f.serve(testmetron::metronScenario());
    const AuthResult r = runSync(f.auth.registerAccount(QStringLiteral("new.user@example.com"), std::nullopt,
                                                        std::nullopt, std::nullopt, QStringLiteral("pass-word-1")));
    EXPECT_TRUE(r.success);
    // The name is the part before the @, the address goes out with %40, and the password is sent
    // twice. The three arguments passed as nullopt add no field to the form.
    EXPECT_EQ(f.panel->lastRecord()["body"],
              "name=new.user&email=new.user%40example.com&passwd=pass-word-1&repasswd=pass-word-1");
    EXPECT_TRUE(f.tokens.sspanelCookie()->startsWith(QStringLiteral("PHPSESSID=sess-2")));
}

TEST(AuthService, ConcurrentGetUserSharesOneRequestAndKeepsTheOlderUser)
{
    MetronFixture f;
    Json s = testmetron::metronScenario();
    // The second reply is a 500, so a second request sent by the concurrent pair would show up as
    // a missing user instead of two equal ones.
    s["routes"] = Json::array({route("GET", "getuserinfo", Json::array({userReply(3), reply(R"({"status":500})")}))});
    f.serve(s);
    // The coroutine reaches f through the closure, so the closure is kept in a named variable that
    // outlives the run.
    auto both = [&]() -> QCoro::Task<std::pair<std::optional<User>, std::optional<User>>> {
        // A QCoro task starts running when it is called. Both fetches are therefore under way
        // before the first co_await, which is what makes them overlap; awaiting each call directly
        // would run them one after the other.
        QCoro::Task<std::optional<User>> one = f.auth.getUser();
        QCoro::Task<std::optional<User>> two = f.auth.getUser(true);
        std::optional<User> a = co_await std::move(one);
        std::optional<User> b = co_await std::move(two);
        co_return std::pair{a, b};
    };
    const auto [a, b] = runSync(both());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->planId, 3);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(f.requestsTo(QStringLiteral("getuserinfo")).size(), 1);

    // A failed forced fetch leaves the cached user, which the next plain call answers.
    EXPECT_FALSE(runSync(f.auth.getUser(true)));
    // The request count below stays at 2, one for the pair and one for the failed forced fetch, so
    // this answer came from the cache.
    EXPECT_EQ(runSync(f.auth.getUser())->planId, 3);
    EXPECT_EQ(f.requestsTo(QStringLiteral("getuserinfo")).size(), 2);
}

TEST(AuthService, A401SignsOutThroughTheService)
{
    MetronFixture f;
    Json s = testmetron::metronScenario();
    s["routes"] = Json::array({route("GET", "getuserinfo", Json::array({reply(R"({"status":401,"json":{}})")}))});
    f.serve(s);
    runSync(f.tokens.setSspanelCookie(QStringLiteral("PHPSESSID=sess-demo")));
    // Something must be stored under the key first, or the check that it is gone would prove
    // nothing.
    runSync(f.store.storage->write(AuthService::kCachedUserKey, QStringLiteral("{}")));
    EXPECT_FALSE(runSync(f.auth.fetchUser()));
    // The count is polled, so the test does not need the sign-out to be finished when fetchUser
    // returns. The checks after it do not wait again and rely on their steps being done by then.
    ASSERT_TRUE(testutil::waitUntil([&] { return f.subscription.calls == 1; }));
    EXPECT_EQ(f.signOut.calls, 1);
    EXPECT_EQ(f.proxy.calls, 1);
    EXPECT_FALSE(f.tokens.sspanelCookie());
    EXPECT_FALSE(runSync(f.store.storage->read(AuthService::kCachedUserKey)));
}

TEST(AuthService, LogoutGoesOnAfterAFailingStep)
{
    MetronFixture f;
    f.serve(testmetron::metronScenario());
    runSync(f.auth.login(QStringLiteral("demo@example.com"), QStringLiteral("demo-pass")));
    // Fills the user cache, so that finding it empty after the logout means something.
    ASSERT_TRUE(runSync(f.auth.getUser()));
    // Set after the sign-in, so that the failure falls into the logout. The token, the cached user
    // and the subscription must still be dealt with.
    f.proxy.fail = true;
    LogCapture logs;
    runSync(f.auth.logout());
    EXPECT_TRUE(logs.contains(QStringLiteral("[AuthService] ProxyService cleanup failed: core does not stop")));
    EXPECT_FALSE(f.tokens.sspanelCookie());
    EXPECT_FALSE(f.auth.cachedUser());
    EXPECT_TRUE(testutil::waitUntil([&] { return f.subscription.calls == 1; }));
    EXPECT_FALSE(runSync(f.tokens.isLoggedIn()));
}

TEST(AuthService, ResetGoesToTheV2boardPathOnMetron)
{
    MetronFixture f;
    f.serve(testmetron::metronScenario());
    const AuthResult r = runSync(
        f.auth.resetPassword(QStringLiteral("demo@example.com"), QStringLiteral("1"), QStringLiteral("pass-word-2")));
    EXPECT_FALSE(r.success);
    ASSERT_TRUE(r.message);
    // The fixture is left on its own panel type here, yet the request goes to the v2board path.
    // The call ends as a failure with a message.
    EXPECT_EQ(f.panel->lastRecord()["panelPath"], "api/v1/passport/auth/forget");
}

// The payment wait on a clock of its own: the plan changes at the third try, or never.
TEST(PaymentService, WaitsForThePlanChange)
{
    struct Case {
        int changesAt;  // 0: never
        bool expected;
        // Counted in whole steps of 1000 ms as the loop below advances the clock, so a timer due
        // between two steps counts up to the next one.
        qint64 waitedMs;
        int tries;
    } cases[] = {{3, true, 2000, 3}, {0, false, 47000, 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.changesAt);
        MetronFixture f;
        Json replies = Json::array();
        // Counts from 1 like changesAt: for 3 the classes run 1, 1, 5, 1 and so on, while for 0 no
        // n matches and all twenty stay at 1.
        for (int n = 1; n <= 20; ++n)
            replies.push_back(userReply(n == c.changesAt ? 5 : 1));
        Json s = testmetron::metronScenario();
        s["routes"] = Json::array({route("GET", "getuserinfo", replies)});
        f.serve(s);
        ManualClock payClock;
        PaymentService payment(f.planApi, f.auth, f.subscription, f.bus, payClock);
        LogCapture logs;
        AuthService *auth = &f.auth;
        // Reads the cached user without fetching. The plan can change here just because the wait
        // itself refreshes the user, once per try as the request count at the end shows.
        PaymentService::CurrentPlan current = [auth]() -> QCoro::Task<std::optional<qint64>> {
            co_return auth->cachedUser() ? auth->cachedUser()->planId : std::nullopt;
        };
        // Stays empty while the wait runs, which is how the loop tells "not finished" from a
        // finished false.
        auto result = std::make_shared<std::optional<bool>>();
        // Everything is passed as a parameter, since a coroutine keeps its parameters but not the
        // captures of its lambda. The service is held by reference and must outlive the task.
        auto run = [](PaymentService &p, PaymentService::CurrentPlan cb,
                      std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            *out = co_await p.waitForPlanChange(std::move(cb), 5);
        };
        QCoro::Task<> task = run(payment, current, result);
        qint64 waited = 0;
        while (!*result) {
            // The panel answers in real time while the pause between tries hangs on payClock, so
            // the clock may move only once a timer is waiting on it.
            ASSERT_TRUE(testutil::waitUntil([&] { return bool(*result) || payClock.pendingTimers() > 0; }));
            // The wait may have ended without a further timer; advancing anyway would add a second
            // to the total.
            if (*result)
                break;
            payClock.advance(Millis(1000));
            waited += 1000;
        }
        EXPECT_EQ(**result, c.expected);
        EXPECT_EQ(waited, c.waitedMs);
        EXPECT_EQ(logs.count(QStringLiteral("[PaymentService] 当前套餐 ID: ")), c.tries);
        EXPECT_TRUE(logs.contains(QStringLiteral("(尝试 %1/20)").arg(c.tries)));
        EXPECT_EQ(logs.contains(QStringLiteral("[PaymentService] 套餐变更确认超时，但订单已支付成功")), !c.expected);
        EXPECT_EQ(f.requestsTo(QStringLiteral("getuserinfo")).size(), c.tries);
    }
}

TEST(AuthService, AV2boardSignInWithoutAuthDataStoresNothing)
{
    MetronFixture f;
    f.settings.type = PanelType::v2board;
    Json s = testmetron::metronScenario();
    // The first sign-in gets a token but an empty auth_data, which counts as a failure and stores
    // nothing. The second gets a 422, whose message reaches the caller unchanged.
    s["routes"] = Json::array({route("POST", "api/v1/passport/auth/login",
                                     Json::array({reply(R"({"json":{"data":{"token":"t","auth_data":""}}})"),
                                                  reply(R"({"status":422,"json":{"message":"邮箱或密码错误"}})")}))});
    f.serve(s);
    const AuthResult empty = runSync(f.auth.login(QStringLiteral("demo@example.com"), QStringLiteral("p")));
    EXPECT_EQ(empty.message, QStringLiteral("登录失败：未获取到 Token"));
    EXPECT_FALSE(f.tokens.authData());
    const AuthResult refused = runSync(f.auth.login(QStringLiteral("demo@example.com"), QStringLiteral("p")));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.message, QStringLiteral("邮箱或密码错误"));
}

TEST(PaymentService, PlainValuesOfTheOrderCalls)
{
    // Status 3 counts as paid, while 0, 1 and a failed request do not. A surplus or a balance
    // amount alone is enough for hasDeductions, and a missing total is logged as null.
    struct Case {
        const char *detail;  // the order-detail reply
        bool paid;
        // Expected in the log of loadOrderDetail; the empty text marks the case in which no detail
        // comes back.
        const char *logged;
    } cases[] = {
        {R"({"json":{"data":{"trade_no":"T","status":3,"total_amount":1500}}})", true,
         "totalAmount=1500, hasDeductions=false"},
        {R"({"json":{"data":{"trade_no":"T","status":0,"surplus_amount":500}}})", false,
         "totalAmount=null, hasDeductions=true"},
        {R"({"json":{"data":{"trade_no":"T","status":1,"balance_amount":1}}})", false, "hasDeductions=true"},
        {R"({"status":500,"json":{}})", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.detail);
        MetronFixture f;
        f.settings.type = PanelType::v2board;
        Json s = testmetron::metronScenario();
        s["routes"] = Json::array(
            {route("GET", "api/v1/user/order/detail", Json::array({reply(c.detail)})),
             route("GET", "api/v1/user/order/getPaymentMethod", Json::array({reply(R"({"json":{"data":[]}})")}))});
        f.serve(s);
        ManualClock clock;
        PaymentService payment(f.planApi, f.auth, f.subscription, f.bus, clock);
        EXPECT_EQ(runSync(payment.isOrderPaid(QStringLiteral("T"))), c.paid);
        // Begins after isOrderPaid, so the lines checked come from loadOrderDetail alone.
        LogCapture logs;
        const std::optional<OrderDetail> detail = runSync(payment.loadOrderDetail(QStringLiteral("T")));
        EXPECT_EQ(detail.has_value(), *c.logged != 0);
        if (*c.logged) {
            EXPECT_TRUE(logs.contains(QString::fromUtf8(c.logged))) << logs.lines().join(u'\n').toStdString();
        }
        EXPECT_TRUE(runSync(payment.loadPaymentMethods()).isEmpty());
    }
    // The success notice is tried without serving a scenario: it has to publish one "purchased"
    // event and call the subscription service once.
    MetronFixture f;
    ManualClock clock;
    PaymentService payment(f.planApi, f.auth, f.subscription, f.bus, clock);
    QStringList events;
    f.bus.subscribe([&](const AppEvent &e) { events.append(valueName(e.type)); });
    payment.onPaymentSuccess();
    EXPECT_EQ(events, QStringList{QStringLiteral("purchased")});
    EXPECT_EQ(f.subscription.calls, 1);
}
