// Each shop-side page closed while its request is held by the panel: the
// reply arrives after the holder is gone, and nothing is written to it or
// shown for it (the sanitizer build sees a write into a freed holder).
#include "OrdersEnv.h"

#include "net/HttpClient.h"
#include "screens/shop/CouponsState.h"
#include "screens/shop/DepositState.h"
#include "screens/shop/OrderRecordsState.h"
#include "screens/shop/OrdersState.h"

#include <gtest/gtest.h>

namespace {

using namespace testscreens;

// Every reply to this path waits, so that the page can close first.
Json held(const char *method, const char *path)
{
    // The only scripted reply is a 500 sent after 400 ms, so a page that still handled it would
    // have an error to deal with, and the window for closing the page is those 400 ms.
    return Json::object({{"method", method},
                         {"path", path},
                         {"replies", Json::array({Json::object({{"status", 500}, {"delayMs", 400}})})}});
}

Json withRoutes(Json scenario, std::initializer_list<Json> routes)
{
    // The list is a copy, or an empty array when the scenario has no routes yet. Routes already
    // there stay in front, and the result has to be written back below.
    Json list = scenario.value("routes", Json::array());
    for (const Json &r : routes)
        list.push_back(r);
    scenario["routes"] = list;
    return scenario;
}

// Closes the holder once the panel has the request, then lets its reply and
// any other request of the page come back.
void closeWhileHeld(OrdersEnv &env, std::unique_ptr<QObject> holder, const QString &path,
                    std::optional<QCoro::Task<>> work = std::nullopt)
{
    // Closing before the panel has the request would leave no late reply to test. A failed wait
    // returns from this helper only, not from the calling test.
    ASSERT_TRUE(testutil::waitUntil([&] { return env.requests(path) >= 1; }));
    // Taken before the close, so toasts the page showed while it was alive, such as a loading
    // toast, don't count against it.
    const QStringList before = env.toasts();
    holder.reset();
    // The task is finished after its holder is destroyed, so the coroutine resumes with the page
    // gone. Running it before the reset would test an ordinary reply instead.
    if (work)
        testutil::runSync(std::move(*work));
    // The toasts are compared once no request is in flight; checked earlier, a toast from a reply
    // still on its way would be missed.
    EXPECT_TRUE(testutil::waitUntil([] { return HttpClient::inFlightTotal() == 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(env.toasts(), before) << "nothing shown for a page that is gone";
}

// For pages whose start takes nothing but the services. ShopState and PaymentState need a further
// argument and are started by hand.
template<typename State>
std::unique_ptr<State> started(OrdersEnv &env)
{
    auto state = std::make_unique<State>();
    state->start(env.shop.services);
    return state;
}

TEST(ClosedPages, TheShopsLoadAndPurchase)
{
    {
        OrdersEnv env(withRoutes(v2boardShop(), {held("GET", "api/v1/user/plan/fetch")}));
        auto shop = std::make_unique<ShopState>();
        shop->start(env.shop.services, &env.shop.tabs);
        closeWhileHeld(env, std::move(shop), QStringLiteral("api/v1/user/plan/fetch"));
    }
    {
        OrdersEnv env(withRoutes(v2boardShop(), {held("POST", "api/v1/user/order/save")}));
        auto shop = std::make_unique<ShopState>();
        shop->start(env.shop.services, &env.shop.tabs);
        // The shop's own load ends here, so the close that follows meets the purchase request
        // alone.
        env.shop.settle();
        // The helper waits for the request before it runs this task, which works because a QCoro
        // task starts running when it is called, not when it is awaited.
        auto work = shop->purchase(1, QStringLiteral("P"), QStringLiteral("month_price"), std::nullopt);
        closeWhileHeld(env, std::move(shop), QStringLiteral("api/v1/user/order/save"), std::move(work));
        // Guards back() below. A dismissed toast stays in the list with its flag set, so it can
        // still be inspected.
        ASSERT_FALSE(env.shop.ui.toasts().isEmpty());
        EXPECT_TRUE(env.shop.ui.toasts().back().dismissed) << "the loading toast goes with its request";
    }
}

TEST(ClosedPages, ThePaymentPagesLoadPayAndPoll)
{
    Json orders = v2boardOrders(R"([{"trade_no": "T1", "plan_id": 4, "total_amount": 3000, "status": 0}])");
    orders["checkout"] = parseJson(std::string_view(R"({"type": 1, "data": "https://pay.example.com/T1"})"));
    OrderInfo order;
    order.tradeNo = QStringLiteral("T1");
    {
        OrdersEnv env(withRoutes(orders, {held("GET", "api/v1/user/order/getPaymentMethod")}));
        auto page = std::make_unique<PaymentState>();
        page->start(env.shop.services, order);
        closeWhileHeld(env, std::move(page), QStringLiteral("api/v1/user/order/getPaymentMethod"));
    }
    {
        OrdersEnv env(withRoutes(orders, {held("POST", "api/v1/user/order/checkout")}));
        auto page = std::make_unique<PaymentState>();
        page->start(env.shop.services, order);
        PaymentState *raw = page.get();
        // payNow is called on a page that has finished loading, so the request held next is the
        // checkout. The raw pointer is used before the page is moved away.
        ASSERT_TRUE(testutil::waitUntil([&] { return !raw->isBusy() && !raw->isLoading(); }));
        auto work = page->payNow();
        closeWhileHeld(env, std::move(page), QStringLiteral("api/v1/user/order/checkout"), std::move(work));
    }
    {
        // The status check of a poll tick: the page's own detail load is answered at once.
        Json detail = held("GET", "api/v1/user/order/detail");
        // Replies are used in order: the page's own load takes the immediate 500 and the poll's
        // check takes the delayed one. Polling starts even though that first load failed.
        detail["replies"].insert(detail["replies"].begin(), Json::object({{"status", 500}}));
        OrdersEnv env(withRoutes(orders, {detail}));
        auto page = std::make_unique<PaymentState>();
        page->start(env.shop.services, order);
        PaymentState *raw = page.get();
        ASSERT_TRUE(testutil::waitUntil([&] { return !raw->isBusy() && !raw->isLoading(); }));
        testutil::runSync(page->payNow());
        ASSERT_TRUE(page->isPolling());
        // Counted before the clock moves, so the wait below is met by the tick's request and not
        // by the page's earlier load.
        const int details = env.requests(QStringLiteral("api/v1/user/order/detail"));
        env.shop.clock.advance(PaymentState::kPollInterval);
        ASSERT_TRUE(
            testutil::waitUntil([&] { return env.requests(QStringLiteral("api/v1/user/order/detail")) > details; }));
        // Closed here rather than through closeWhileHeld, whose wait for one request would already
        // be satisfied by the page's own detail load.
        page.reset();
        EXPECT_TRUE(testutil::waitUntil([] { return HttpClient::inFlightTotal() == 0; }, std::chrono::seconds(20)));
        EXPECT_EQ(env.shop.purchased, 0);
    }
}

TEST(ClosedPages, TheOrdersLoad)
{
    OrdersEnv env(withRoutes(v2boardOrders("[]"), {held("GET", "api/v1/user/order/fetch")}));
    closeWhileHeld(env, started<OrdersState>(env), QStringLiteral("api/v1/user/order/fetch"));
}

TEST(ClosedPages, TheOrderRecordsTabs)
{
    Json s = shopFixture("metron-basic.json");
    // This replaces the fixture's routes instead of adding to them. Two tabs are held; the helper
    // waits for the shop request, and its wait for nothing in flight covers the other one too.
    s["routes"] = Json::array({held("GET", "user/ajax_data/table/paylist"), held("GET", "user/ajax_data/table/shop")});
    OrdersEnv env(s, kMetronConfig);
    closeWhileHeld(env, started<OrderRecordsState>(env), QStringLiteral("user/ajax_data/table/shop"));
}

TEST(ClosedPages, TheCouponsLoad)
{
    OrdersEnv env(withRoutes(v2boardShop(), {held("GET", "api/v1/user/coupon/fetch")}),
                  Json::object({{"panelType", "v3board"}}));
    closeWhileHeld(env, started<CouponsState>(env), QStringLiteral("api/v1/user/coupon/fetch"));
}

TEST(ClosedPages, TheTopUpsOrder)
{
    Json config = Json::object();
    config["features"]["depositAmounts"] = Json::array({10, 100});
    OrdersEnv env(withRoutes(v2boardShop(), {held("POST", "api/v1/user/order/save")}), config);
    auto deposit = started<DepositState>(env);
    // An amount has to be chosen first, since a submission without a valid one ends in a toast and
    // sends no order to hold.
    deposit->selectPreset(10);
    auto work = deposit->submitNow();
    closeWhileHeld(env, std::move(deposit), QStringLiteral("api/v1/user/order/save"), std::move(work));
}

}  // namespace
