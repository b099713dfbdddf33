/*
 * Drives the payment page from loading through checkout and polling to its end, with the panel,
 * browser, dialogs and clock all under the test's control. The scenario must be complete before
 * ShopEnv is built, and the user signed in and fetched before openPayment(). That helper pushes
 * the route, and ShopEnv answers the push by creating a PaymentState and keeping it in env.pages.
 * Launched addresses are only recorded, and poll ticks come only when a test advances env.clock.
 * Outcomes are read from the toasts, the purchase counter and the page's own flags.
 */
#include "ShopEnv.h"

#include <gtest/gtest.h>

namespace {

using namespace testscreens;

// Opens the payment page of an order as its opener does and waits for its load.
PaymentState &openPayment(ShopEnv &env, const OrderInfo &order)
{
    // The pushed task ends only when the page is closed, so it runs detached; waiting for it here
    // would block the test.
    runDetached(env.navigator.push(QStringLiteral("/payment"), {{"order", PaymentState::mapOf(order)}}),
                QStringLiteral("[test] "));
    env.settle();
    // page() is null when the push created no payment page. Throwing fails the test at once
    // instead of dereferencing null.
    if (!env.page())
        throw std::runtime_error("no payment page");
    // The page belongs to env.pages, so the reference is valid only while its entry stays there.
    return *env.page();
}

// Builds the order as an opener would hand it over. A total or plan left out stays unset, which is
// different from zero.
OrderInfo orderOf(const char *tradeNo, std::optional<qint64> total = std::nullopt,
                  std::optional<qint64> plan = std::nullopt)
{
    OrderInfo o;
    o.tradeNo = QString::fromLatin1(tradeNo);
    o.totalAmount = total;
    o.planId = plan;
    return o;
}

Json withOrders(const char *orders, const char *checkout = nullptr)
{
    Json s = v2boardShop();
    s["orders"] = parseJson(std::string_view(orders));
    // v2boardShop() already contains a checkout reply with a payment link. Without an argument it
    // is removed, so that a test does not depend on it unnoticed.
    if (checkout)
        s["checkout"] = parseJson(std::string_view(checkout));
    else
        s.erase("checkout");
    return s;
}

TEST(PaymentPage, AmountsDeductionsAndTheZeroOrder)
{
    struct Row {
        const char *name;
        const char *order;
        std::optional<qint64> givenTotal;
        const char *json;
    };
    // In the first row 1490 plus the 500 paid from balance gives ¥19.90 before deductions, and the
    // surplus of 0 adds no line. In the refund row the opener's total of 1 gives way to the
    // panel's 1000. In the last row the panel does not know T1, so the amount is unknown and must
    // not be taken for a free order, which would change the button to "Confirm Payment".
    const Row rows[] = {
        {"deductions",
         R"({"trade_no": "T1", "plan_id": 2, "total_amount": 1490, "balance_amount": 500, "surplus_amount": 0, "status": 0})",
         std::nullopt,
         R"({"loading":false,"amount":"¥14.90","undiscounted":"¥19.90","deductions":["-¥5.00"],"refund":null,"zero":false,"methods":[{"id":1,"name":"余额","selected":true}],"pay":{"enabled":true,"label":"Pay Now ¥14.90"},"waiting":false,"polling":false})"},
        {"refund", R"({"trade_no": "T1", "plan_id": 2, "total_amount": 1000, "refund_amount": 250, "status": 0})", 1,
         R"({"loading":false,"amount":"¥10.00","undiscounted":null,"deductions":[],"refund":"+¥2.50","zero":false,"methods":[{"id":1,"name":"余额","selected":true}],"pay":{"enabled":true,"label":"Pay Now ¥10.00"},"waiting":false,"polling":false})"},
        {"zero", R"({"trade_no": "T1", "plan_id": 2, "total_amount": 0, "status": 0})", std::nullopt,
         R"({"loading":false,"amount":"¥0.00","undiscounted":null,"deductions":[],"refund":null,"zero":true,"methods":[{"id":1,"name":"余额","selected":true}],"pay":{"enabled":true,"label":"Confirm Payment"},"waiting":false,"polling":false})"},
        {"no detail and no amount is no ¥0", R"({"trade_no": "OTHER", "total_amount": 0})", std::nullopt,
         R"({"loading":false,"amount":"¥ --","undiscounted":null,"deductions":[],"refund":null,"zero":false,"methods":[{"id":1,"name":"余额","selected":true}],"pay":{"enabled":true,"label":"Pay Now ¥ --"},"waiting":false,"polling":false})"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ShopEnv env(withOrders((std::string("[") + row.order + "]").c_str()), Json::object(), QStringLiteral("en"));
        env.user.signIn();
        env.user.fetch();
        PaymentState &page = openPayment(env, orderOf("T1", row.givenTotal));
        EXPECT_EQ(dumpCompact(page.toJson()), row.json);
    }
}

TEST(PaymentPage, EachFailedPaymentLeavesThePageUsable)
{
    struct Row {
        const char *name;
        const char *checkout;
        const char *routes;
        const char *toast;
    };
    // The first two rows fail on the reply itself, through an unknown type or a missing address.
    // The next two have a usable type, but their address is not a web address, so it must not
    // reach the launcher. The last row has no checkout reply and uses a route that answers with
    // status 500.
    const Row rows[] = {
        {"unsupported type", R"({"type": 0, "data": "x"})", "[]", "text: Unsupported payment type"},
        {"url without data", R"({"type": "url"})", "[]", "text: Unsupported payment type"},
        {"not a web page", R"({"type": 1, "data": "file:///usr/share/applications/evil.desktop"})", "[]",
         "text: Cannot open the payment page"},
        {"custom scheme", R"({"type": "redirect", "data": "alipays://platformapi/startapp?x=1"})", "[]",
         "text: Cannot open the payment page"},
        {"checkout refused", nullptr,
         R"([{"method": "POST", "path": "api/v1/user/order/checkout", "replies": [{"status": 500, "json": {"message": "no"}}]}])",
         "text: Failed to initiate payment"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Json s = withOrders(R"([{"trade_no": "T1", "plan_id": 4, "total_amount": 3000, "status": 0}])", row.checkout);
        s["routes"] = parseJson(std::string_view(row.routes));
        ShopEnv env(s, Json::object(), QStringLiteral("en"));
        env.user.signIn();
        env.user.fetch();
        PaymentState &page = openPayment(env, orderOf("T1"));
        testutil::runSync(page.payNow());
        // Only the last toast is compared, since earlier steps may have shown others.
        EXPECT_EQ(env.ui.toastLines().back(), QString::fromUtf8(row.toast));
        EXPECT_TRUE(env.urls.launched().isEmpty());
        // After a failure the page must be idle again with its button enabled, so that the person
        // can retry. Polling must not have begun, as there is no payment to wait for.
        EXPECT_FALSE(page.isPaying());
        EXPECT_TRUE(page.payEnabled());
        EXPECT_FALSE(page.isPolling());
        EXPECT_EQ(env.purchased, 0);
    }
}

TEST(PaymentPage, WithoutMethodsThePageAsksForOne)
{
    Json s = withOrders(R"([{"trade_no": "T1", "plan_id": 4, "total_amount": 3000, "status": 0}])");
    s["paymentMethods"] = Json::array();
    ShopEnv env(s, Json::object(), QStringLiteral("en"));
    env.user.signIn();
    env.user.fetch();
    PaymentState &page = openPayment(env, orderOf("T1"));
    EXPECT_FALSE(page.isLoading());
    EXPECT_FALSE(page.payEnabled());
    EXPECT_EQ(env.ui.toastLines().back(), QStringLiteral("text: Select Payment Method"));
    // Calls payNow() directly, past the disabled button, so the method itself has to stop before
    // it sends a checkout.
    testutil::runSync(page.payNow());
    EXPECT_TRUE(env.bodies(QStringLiteral("api/v1/user/order/checkout")).isEmpty());
}

TEST(PaymentPage, CancelEndsThePollingAndTwoPaidAnswersGiveOneSuccess)
{
    Json s = withOrders(R"([{"trade_no": "T1", "plan_id": 4, "total_amount": 3000, "status": 0}])",
                        R"({"type": 1, "data": "https://pay.example.com/T1"})");
    // One check is enough for the panel to report the order paid, so a poll that survived the
    // cancel would complete the purchase and be noticed.
    s["paidAfterPolls"] = 1;
    ShopEnv env(s, Json::object(), QStringLiteral("en"));
    env.user.signIn();
    env.user.fetch();
    PaymentState &page = openPayment(env, orderOf("T1"));
    QSignalSpy finished(&page, &PaymentState::finished);

    testutil::runSync(page.payNow());
    ASSERT_TRUE(page.isPolling());
    const auto waiting = env.ui.openNamed(QStringLiteral("payment.waiting"));
    ASSERT_TRUE(waiting);
    // The dialog cannot be dismissed from outside, so waiting ends through one of its buttons or
    // through the page.
    EXPECT_FALSE(waiting->request().dismissible);
    waiting->viewClosed(QStringLiteral("cancel"));
    env.settle();
    EXPECT_FALSE(page.isPolling());
    EXPECT_TRUE(page.payEnabled());
    // The count is taken after settling, so that a check already under way is included. A timer
    // still running would add to it when the clock moves on by three intervals.
    const qsizetype checks = env.bodies(QStringLiteral("api/v1/user/order/detail")).size();
    env.clock.advance(PaymentState::kPollInterval * 3);
    env.settle();
    EXPECT_EQ(env.bodies(QStringLiteral("api/v1/user/order/detail")).size(), checks);

    // Paying again on the same page also shows that a cancelled attempt leaves nothing behind that
    // blocks the next one.
    testutil::runSync(page.payNow());
    ASSERT_TRUE(page.isWaiting());
    // The button and the tick both find the order paid.
    page.confirmPaid();
    env.clock.advance(PaymentState::kPollInterval);
    env.settle();
    // Both checks may see the order paid, but the purchase event and the finished signal must each
    // come once; a second one would announce the same purchase twice.
    EXPECT_EQ(env.purchased, 1);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.front().front().toBool(), true);
    EXPECT_FALSE(page.isWaiting());
    EXPECT_EQ(env.ui.toastLines().back(), QStringLiteral("success: Payment successful"));
}

TEST(PaymentPage, IHavePaidBeforeThePanelKnowsKeepsWaiting)
{
    Json s = withOrders(R"([{"trade_no": "T1", "plan_id": 4, "total_amount": 3000, "status": 0}])",
                        R"({"type": 1, "data": "https://pay.example.com/T1"})");
    // With five checks needed, the single one made here still finds the order unpaid. The clock is
    // not advanced, so no tick adds to it.
    s["paidAfterPolls"] = 5;
    ShopEnv env(s, Json::object(), QStringLiteral("en"));
    env.user.signIn();
    env.user.fetch();
    PaymentState &page = openPayment(env, orderOf("T1"));
    testutil::runSync(page.payNow());
    testutil::runSync(page.confirmPaidNow());
    EXPECT_EQ(env.ui.toastLines().back(), QStringLiteral("text: Payment not completed yet"));
    EXPECT_TRUE(page.isWaiting());
    EXPECT_TRUE(page.isPolling());
    // Leaving the page has to stop the polling and also close the waiting dialog, which would
    // otherwise outlive its page.
    page.back();
    EXPECT_FALSE(page.isPolling());
    EXPECT_FALSE(env.ui.openNamed(QStringLiteral("payment.waiting")));
}

TEST(PaymentPage, APaymentThePanelConfirmedFinishesAfterThePersonLeft)
{
    Json s = withOrders(R"([{"trade_no": "T1", "plan_id": 4, "total_amount": 3000, "status": 0}])",
                        R"({"type": 1, "data": "https://pay.example.com/T1"})");
    s["paidAfterPolls"] = 1;
    // Once the order is paid the user's new plan comes slowly, so that the person can leave first.
    Json paidUser = s["user"];
    paidUser["plan_id"] = 4;
    Json routes = s.value("routes", Json::array());
    // The replies are given in order: the first fetch sees the old plan, the next one sees plan 4
    // after 1500 ms. That delay is the gap in which the page is closed.
    routes.push_back(Json::object(
        {{"method", "GET"},
         {"path", "api/v1/user/info"},
         {"replies",
          Json::array(
              {Json::object({{"status", 200}, {"json", Json::object({{"data", s["user"]}})}}),
               Json::object({{"status", 200}, {"json", Json::object({{"data", paidUser}})}, {"delayMs", 1500}})})}}));
    s["routes"] = routes;
    ShopEnv env(s, Json::object(), QStringLiteral("en"));
    env.user.signIn();
    env.user.fetch();
    PaymentState &page = openPayment(env, orderOf("T1"));
    testutil::runSync(page.payNow());
    ASSERT_TRUE(page.isPolling());
    const int infos = env.user.requests(QStringLiteral("api/v1/user/info"));
    // One tick makes the check that finds the order paid and starts the wait for the new plan.
    env.clock.advance(PaymentState::kPollInterval);
    // The panel reports the order paid; the person leaves during the wait for the new plan.
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return !env.ui.toasts().isEmpty() && env.ui.toasts().back().text == QStringLiteral("Confirming..."); }));
    page.back();
    // Destroys the PaymentState, so page must not be used from here on. What is left of the
    // completion has to run without it.
    env.pages.pop_back();
    ASSERT_TRUE(testutil::waitUntil([&] { return env.purchased > 0; }, std::chrono::seconds(20)));
    env.settle();
    EXPECT_EQ(env.purchased, 1) << "the cache cleared and the purchase announced, once";
    EXPECT_GT(env.user.requests(QStringLiteral("api/v1/user/info")), infos) << "the user reloaded";
    ASSERT_TRUE(env.user.user().user());
    EXPECT_EQ(env.user.user().user()->planId, 4);
    EXPECT_TRUE(env.ui.toasts().back().dismissed);
    // The progress toast must still be dismissed, but there is no success message once the person
    // has left the page.
    EXPECT_FALSE(env.ui.toastLines().contains(QStringLiteral("success: Payment successful")));
}

TEST(PaymentPage, ATopUpWaitsForOneFreshUserNotForAPlanChange)
{
    Json s = withOrders("[]");
    s["paidAfterPolls"] = 1;
    ShopEnv env(s, Json::object(), QStringLiteral("en"));
    env.user.signIn();
    env.user.fetch();
    // The order is created through the API so that the panel knows it as a deposit. A deposit
    // leaves the plan unchanged, so waiting for a new plan would run through every try.
    const ApiResult<OrderInfo> created = testutil::runSync(env.services.planApi.createDepositOrder(1000));
    ASSERT_TRUE(created.success && created.data);
    const qsizetype infos = env.bodies(QStringLiteral("api/v1/user/info")).size();
    PaymentState &page = openPayment(env, *created.data);
    EXPECT_EQ(page.amountText(), QStringLiteral("¥10.00"));
    testutil::runSync(page.payNow());
    env.settle();
    // The clock was never advanced, so this purchase completes without a poll tick.
    EXPECT_EQ(env.purchased, 1);
    EXPECT_TRUE(testutil::runSync(env.services.payment.isOrderPaid(created.data->tradeNo)));
    // This fetch is counted too, so the limit of 2 below leaves one for the payment itself.
    env.user.fetch();
    EXPECT_EQ(env.user.user().user()->balance, 1250 + 1000);
    // One user fetch, not twenty tries 47 s apart.
    EXPECT_LE(env.bodies(QStringLiteral("api/v1/user/info")).size() - infos, 2);
}

}  // namespace
