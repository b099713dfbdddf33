/*
 * Drives OrdersState against a scripted panel and checks its list, order sheet, cancel and pay
 * flows, and its redirect on a metron panel. Apart from the status table, the tests shape the
 * panel's replies in a Json scenario and build an OrdersEnv from it, which signs in; make() then
 * starts the state and waits for its first load. Dialog answers are queued on the recording UI
 * host before openOrder() runs, since the dialogs use them up in order. Results are read from the
 * state's JSON, the toasts and the requests the panel recorded.
 */
#include "OrdersEnv.h"

#include "screens/shop/OrdersState.h"
#include "util/DateText.h"

#include <gtest/gtest.h>

namespace {

using namespace testscreens;

// T1 carries an amount and a creation time; T2 has neither, and its status has no word of its own,
// so one load covers both the normal item and the fallbacks.
const char kTwoOrders[] = R"([
    {"trade_no": "T1", "plan_id": 2, "period": "month_price", "total_amount": 5, "status": 0, "created_at": 1700000000},
    {"trade_no": "T2", "plan_id": 2, "period": "month_price", "status": 7}])";

TEST(OrdersPage, StatusWordsAndColours)
{
    struct Row {
        qint64 status;
        const char *word;
        QRgb colour;
    };
    // Only status 3 takes the colour passed in: QColor(0x123456) is opaque, hence 0xFF123456. A
    // status outside the known ones, negative included, reads "Unknown" in the same grey as a
    // cancelled order.
    const Row rows[] = {{0, "Pending", 0xFFFF9800},   {1, "Processing", 0xFF2196F3}, {2, "Cancelled", 0xFF9E9E9E},
                        {3, "Completed", 0xFF123456}, {4, "Credited", 0xFF9C27B0},   {7, "Unknown", 0xFF9E9E9E},
                        {-1, "Unknown", 0xFF9E9E9E}};
    const S &texts = lookupS(QStringLiteral("en"), QString());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.status);
        EXPECT_EQ(OrdersState::orderStatusText(row.status, texts), QString::fromUtf8(row.word));
        EXPECT_EQ(OrdersState::orderStatusColor(row.status, QColor(0x123456)).rgba(), row.colour);
    }
    // A theme without a usable primary colour.
    EXPECT_EQ(OrdersState::orderStatusColor(3, QColor()), QColor(0x4ADE80));
}

TEST(OrdersPage, TheListTheEmptyAndTheErrorBodies)
{
    struct Row {
        const char *name;
        const char *orders;
        const char *routes;
        const char *json;
        const char *toast;
    };
    // Amounts are in hundredths, so 5 becomes ¥0.05, while T2 without an amount gives ¥0 and a
    // null date. The payHint flag is set just for the pending order. The failed row still has two
    // orders on the panel, which shows that the error reply alone empties the items.
    const Row rows[] = {
        {"list", kTwoOrders, "[]",
         R"({"loading":false,"error":false,"retry":false,"items":[)"
         R"({"tradeNo":"T1","status":0,"statusText":"Pending","color":"#FFFF9800","amount":"¥0.05","date":"%DATE%","payHint":true},)"
         R"({"tradeNo":"T2","status":7,"statusText":"Unknown","color":"#FF9E9E9E","amount":"¥0","date":null,"payHint":false}]})",
         nullptr},
        {"empty", "[]", "[]", R"({"loading":false,"error":false,"retry":false,"items":[]})", nullptr},
        {"failed", kTwoOrders,
         R"([{"method": "GET", "path": "api/v1/user/order/fetch", "replies": [{"status": 500, "json": {"message": "down"}}]}])",
         R"({"loading":false,"error":true,"retry":true,"items":[]})", "text: Failed to load"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Json s = v2boardOrders(row.orders);
        s["routes"] = parseJson(std::string_view(row.routes));
        OrdersEnv env(s);
        auto &orders = env.make<OrdersState>();
        env.watch(orders.orders());
        // The whole JSON text is compared, so the order of the fields counts too. The date is
        // filled in with formatDateTime() to keep the table free of a fixed date text.
        QString expected = QString::fromUtf8(row.json);
        expected.replace(QStringLiteral("%DATE%"), formatDateTime(1700000000, false));
        EXPECT_EQ(QString::fromStdString(dumpCompact(orders.toJson())), expected);
        // A null toast means that no toast may appear at all, not that its text is ignored.
        if (row.toast) {
            EXPECT_EQ(env.toasts(), QStringList{QString::fromUtf8(row.toast)});
        } else {
            EXPECT_TRUE(env.toasts().isEmpty());
        }
    }
}

TEST(OrdersPage, AFailedReloadHidesTheOldListUntilTheNextSuccess)
{
    Json s = v2boardOrders(kTwoOrders);
    // The replies are used in order: make() gets T9, the first loadOrders() gets the 500 and the
    // second gets an empty list.
    s["routes"] = parseJson(std::string_view(
        R"([{"method": "GET", "path": "api/v1/user/order/fetch", "replies": [{"status": 200, "json": {"data": [{"trade_no": "T9", "status": 3}]}}, {"status": 500}, {"status": 200, "json": {"data": []}}]}])"));
    OrdersEnv env(s);
    auto &orders = env.make<OrdersState>();
    env.watch(orders.orders());
    EXPECT_TRUE(orders.showsList());
    testutil::runSync(orders.loadOrders());
    EXPECT_FALSE(orders.showsList());
    EXPECT_EQ(orders.toJson()["items"].size(), 0u);
    EXPECT_TRUE(orders.hasError());
    testutil::runSync(orders.loadOrders());
    EXPECT_FALSE(orders.hasError());
    // The error is gone, yet the list stays hidden because the last reply held no orders. T9 must
    // not come back.
    EXPECT_FALSE(orders.showsList());
}

TEST(OrdersPage, TheSheetOffersWhatTheStatusAndTheShopAllow)
{
    struct Row {
        const char *name;
        qint64 status;
        bool shop;
        const char *buttons;
        bool notice;
    };
    // Only a pending order can be paid or cancelled. Turning the shop off removes the pay button
    // and shows the notice instead, but cancelling stays possible; for the other statuses the shop
    // setting changes nothing.
    const Row rows[] = {
        {"pending", 0, true, R"(["orders.sheet.pay","orders.sheet.cancel"])", false},
        {"pending with the shop off", 0, false, R"(["orders.sheet.cancel"])", true},
        {"completed", 3, true, R"(["orders.sheet.close"])", false},
        {"cancelled with the shop off", 2, false, R"(["orders.sheet.close"])", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The order leaves out created_at on purpose, so that the row count below can show that a
        // missing time adds no empty row.
        const std::string orders =
            R"([{"trade_no": "T1", "total_amount": 1500, "status": )" + std::to_string(row.status) + "}]";
        Json config = Json::object();
        config["features"]["shop"]["enable"] = row.shop;
        OrdersEnv env(v2boardOrders(orders.c_str()), config);
        auto &orders_ = env.make<OrdersState>();
        orders_.openOrder(QStringLiteral("T1"));
        const auto sheet = env.shop.ui.openNamed(QStringLiteral("orders.sheet"));
        ASSERT_TRUE(sheet);
        const Json j = orders_.sheetJson();
        EXPECT_EQ(dumpCompact(j["buttons"]), row.buttons);
        EXPECT_EQ(j["notice"], row.notice);
        EXPECT_EQ(dumpCompact(j["rows"][0]), R"(["Order No.","T1"])");
        EXPECT_EQ(j["rows"].size(), 3u) << "no creation time, no row";
        // A button the sheet did not show does nothing.
        sheet->viewClosed(row.status == 0 ? QStringLiteral("close") : QStringLiteral("cancel"));
        env.settle();
        // The pending order was answered with "close" and the others with "cancel", neither of
        // which their sheet offered. No confirmation may open, and the sheet's data must still be
        // dropped.
        EXPECT_FALSE(env.shop.ui.openNamed(QStringLiteral("orders.confirm")));
        EXPECT_TRUE(orders_.sheetJson().is_null());
    }
}

TEST(OrdersPage, CancelConfirmedRefusedDismissedAndFailed)
{
    struct Row {
        const char *name;
        QVariant answer;
        const char *routes;
        int cancels;
        int fetches;
        const char *toast;
    };
    const char *refused =
        R"([{"method": "POST", "path": "api/v1/user/order/cancel", "replies": [{"status": 500, "json": {"message": "订单已支付"}}]}])";
    // The first load already counts as one fetch, so 2 means that a reload followed. Only an
    // accepted cancel reloads: when the panel refuses, the request was sent but the list is not
    // fetched again, and the panel's own message becomes the toast. An invalid QVariant stands for
    // a dialog closed without an answer and counts as a refusal.
    const Row rows[] = {
        {"confirmed", true, "[]", 1, 2, "text: Order cancelled"},
        {"refused by the user", false, "[]", 0, 1, nullptr},
        {"dismissed", QVariant(), "[]", 0, 1, nullptr},
        {"refused by the panel", true, refused, 1, 1, "text: 订单已支付"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Json s = v2boardOrders(kTwoOrders);
        s["routes"] = parseJson(std::string_view(row.routes));
        OrdersEnv env(s);
        auto &orders = env.make<OrdersState>();
        // The first answer closes the order sheet with its cancel button, the second goes to the
        // confirmation. Both must be queued before openOrder(), in this order.
        env.shop.ui.answerNext(QStringLiteral("cancel"));
        env.shop.ui.answerNext(row.answer);
        orders.openOrder(QStringLiteral("T1"));
        env.settle();
        // Index 0 is the order sheet and index 1 the confirmation, so a missing second dialog has
        // to stop the test before it is read.
        ASSERT_GE(env.shop.ui.dialogs().size(), 2u);
        const auto &confirm = env.shop.ui.dialogs()[1]->request();
        EXPECT_EQ(confirm.name, QStringLiteral("orders.confirm"));
        EXPECT_EQ(confirm.properties.value("confirmName").toString(), QStringLiteral("orders.confirm.ok"));
        EXPECT_EQ(confirm.properties.value("destructive").toBool(), true);
        EXPECT_EQ(confirm.properties.value("title").toString(), QStringLiteral("Cancel Order"));
        const QStringList sent = env.bodies(QStringLiteral("api/v1/user/order/cancel"));
        EXPECT_EQ(sent.size(), row.cancels);
        if (row.cancels) {
            EXPECT_EQ(parseJson(sent[0])["trade_no"], "T1");
        }
        EXPECT_EQ(env.requests(QStringLiteral("api/v1/user/order/fetch")), row.fetches);
        if (row.toast) {
            EXPECT_EQ(env.toasts(), QStringList{QString::fromUtf8(row.toast)});
        } else {
            EXPECT_TRUE(env.toasts().isEmpty());
        }
        // Only the confirmed row gets here: one cancel and two fetches. Status 2 comes from the
        // panel's second answer, so the change has passed through the panel.
        if (row.cancels && row.fetches == 2) {
            EXPECT_EQ(orders.list()[0].status, 2) << "the reload shows the cancelled order";
        }
    }
}

TEST(OrdersPage, PayingOpensThePaymentPageAndReloadsOnlyAfterSuccess)
{
    for (const bool paid : {true, false}) {
        SCOPED_TRACE(paid);
        OrdersEnv env(v2boardOrders(kTwoOrders));
        // Gives the payment page something to return to; the last check expects to be back on this
        // route.
        env.shop.navigator.pushRoute(QStringLiteral("/orders"));
        auto &orders = env.make<OrdersState>();
        env.shop.ui.answerNext(QStringLiteral("pay"));
        orders.openOrder(QStringLiteral("T1"));
        env.settle();
        ASSERT_EQ(env.shop.navigator.currentRoute(), QStringLiteral("/payment"));
        ASSERT_TRUE(env.shop.page());
        EXPECT_EQ(env.shop.page()->tradeNo(), QStringLiteral("T1"));
        // Closes the payment page with the result that the orders page is waiting for. With true
        // the fetch count goes from 1 to 2 and the success toast appears; with false both stay as
        // they were.
        env.shop.navigator.pop(paid);
        env.settle();
        EXPECT_EQ(env.requests(QStringLiteral("api/v1/user/order/fetch")), paid ? 2 : 1);
        EXPECT_EQ(env.toasts().contains(QStringLiteral("text: Payment successful")), paid);
        EXPECT_EQ(env.shop.navigator.currentRoute(), QStringLiteral("/orders"));
    }
}

TEST(OrdersPage, OnMetronNothingIsAskedAndTheRecordsTakeThePagesPlace)
{
    OrdersEnv env(metronPanel(), kMetronConfig);
    env.shop.navigator.pushRoute(QStringLiteral("/orders"));
    const int depth = env.shop.navigator.depth();
    // The spies are set up before make(), so a navigation made while the state starts would be
    // counted as well.
    QSignalSpy replaced(&env.shop.navigator, &Navigator::replaceRequested);
    QSignalSpy pushed(&env.shop.navigator, &Navigator::pushRequested);
    auto &orders = env.make<OrdersState>();
    // make() has already settled here, and the page still reads as loading, because a redirecting
    // page asks for no orders that could end it.
    EXPECT_TRUE(orders.isLoading());
    EXPECT_TRUE(orders.redirects());
    orders.showRecords();
    orders.showRecords();
    // The second showRecords() must have no effect. The unchanged depth below confirms that the
    // records page took the place of /orders and was not stacked on top of it.
    EXPECT_EQ(replaced.size(), 1);
    EXPECT_EQ(pushed.size(), 0);
    EXPECT_EQ(env.shop.navigator.currentRoute(), QStringLiteral("/order-records"));
    EXPECT_EQ(env.shop.navigator.depth(), depth);
    // Looks for "order" anywhere in each recorded path; a record without a panelPath counts as an
    // empty string and passes.
    for (const Json &r : env.shop.user.panel.records())
        EXPECT_EQ(r.value("panelPath", std::string()).find("order"), std::string::npos) << dumpCompact(r);
}

}  // namespace
