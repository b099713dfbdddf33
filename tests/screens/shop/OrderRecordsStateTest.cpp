/*
 * Checks the records page, whose three tabs load separately: purchases are tab 0, the charge log
 * is tab 1 and payments are tab 2. recordsPanel fills the panel with rows for all of them, and
 * startRecords gives a running page whose models are watched. Some tests compare the finished
 * cards with the expected JSON, others count requests to see which tab was loaded. Two tests build
 * the page by hand, since they need to look at it while its replies are still out. Tab numbers and
 * the order of the expected values have to stay in step.
 */
#include "OrdersEnv.h"

#include "screens/shop/OrderRecordsState.h"

#include <gtest/gtest.h>

namespace {

using namespace testscreens;

// The routes replace the panel's answer for the paths they name; the other tabs keep the rows set
// below.
Json recordsPanel(const char *routes = "[]")
{
    Json s = metronPanel(routes);
    // The price comes once as a number and once as a string, and the second row lacks the renewal
    // and reset fields, which must turn into empty texts. usedd 1 is shown as active and 2 as
    // inactive.
    s["boughtRecords"] = parseJson(std::string_view(R"([
        {"shopname": "标准版月付", "price": 9.9, "datetime": "2025-10-01 10:00:05", "renew": "0", "auto_reset": "不自动重置", "usedd": 1},
        {"shopname": "<b>旧</b>", "price": "19.90", "datetime": "2025-01-01", "usedd": 2}])"));
    // Three of the rows have no time, and type 5 has no word of its own.
    s["chargeLog"] = parseJson(std::string_view(R"([
        {"number": 0.5, "usedatetime": "2025-09-02 11:00:00", "type": 0},
        {"number": 100, "type": 4},
        {"number": 12.5, "type": 5},
        {"number": 20.25, "type": 1}])"));
    // The third record has an empty status and must get the "Unknown" chip.
    s["payRecords"] = parseJson(std::string_view(R"([
        {"id": 3, "tradeno": "P1", "price": "50.00", "status": "已支付", "datetime": "2025-09-01"},
        {"id": 4, "tradeno": "P2", "price": 9.9, "status": "待支付", "datetime": "2025-09-02"},
        {"id": 5, "tradeno": "P3", "price": 1, "status": "", "datetime": ""}])"));
    return s;
}

OrderRecordsState &startRecords(OrdersEnv &env)
{
    auto &records = env.make<OrderRecordsState>();
    // Active and done chips use this colour. QColor takes the value as opaque, so it appears as
    // #FF123456 in the expected cards.
    records.setPrimary(QColor(0x123456));
    for (int i = 0; i < OrderRecordsState::kTabs; ++i)
        env.watch(records.model(i));
    return records;
}

TEST(OrderRecordsPage, EachTabsCards)
{
    OrdersEnv env(recordsPanel(), kMetronConfig);
    auto &records = startRecords(env);
    // Indexed by tab. Purchase and payment prices appear as the panel sent them (¥9.9, ¥19.90,
    // ¥1), while charges are formatted as decimals, so 100 becomes +¥100.0. Tags in a title remain
    // plain characters. A null chip or amount means that the card has none.
    const char *expected[] = {
        R"([{"title":"标准版月付","chip":"Active","chipColor":"#FF123456","amount":null,"rows":[["Purchase Time","2025-10-01 10:00:05"],["Amount","¥9.9"],["Renewal Status","0"],["Reset Traffic","不自动重置"]]},)"
        R"({"title":"<b>旧</b>","chip":"Inactive","chipColor":"#FF9E9E9E","amount":null,"rows":[["Purchase Time","2025-01-01"],["Amount","¥19.90"],["Renewal Status",""],["Reset Traffic",""]]}])",
        R"([{"title":"其他","chip":null,"chipColor":null,"amount":"+¥0.5","rows":[["Time","2025-09-02 11:00:00"]]},)"
        R"({"title":"返利","chip":null,"chipColor":null,"amount":"+¥100.0","rows":[["Time",""]]},)"
        R"({"title":"其他","chip":null,"chipColor":null,"amount":"+¥12.5","rows":[["Time",""]]},)"
        R"({"title":"充值码","chip":null,"chipColor":null,"amount":"+¥20.25","rows":[["Time",""]]}])",
        R"([{"title":"Order #3","chip":"已支付","chipColor":"#FF123456","amount":null,"rows":[["Order No.","P1"],["Time","2025-09-01"],["Amount","¥50.00"]]},)"
        R"({"title":"Order #4","chip":"待支付","chipColor":"#FFFF9800","amount":null,"rows":[["Order No.","P2"],["Time","2025-09-02"],["Amount","¥9.9"]]},)"
        R"({"title":"Order #5","chip":"Unknown","chipColor":"#FFFF9800","amount":null,"rows":[["Order No.","P3"],["Time",""],["Amount","¥1"]]}])",
    };
    for (int tab = 0; tab < OrderRecordsState::kTabs; ++tab) {
        SCOPED_TRACE(tab);
        // The tab has to be selected before toJson, which gives the items of the current tab.
        records.selectTab(tab);
        const Json j = records.toJson();
        EXPECT_EQ(j["tab"], tab);
        EXPECT_EQ(dumpCompact(j["items"]), expected[tab]);
    }
    EXPECT_TRUE(env.toasts().isEmpty());
}

TEST(OrderRecordsPage, ShortestDecimalsAndDoneWords)
{
    // Whole numbers keep one decimal, and others get the fewest digits that still identify the
    // double, so 0.1 + 0.2 shows its full tail instead of 0.3.
    const std::pair<double, const char *> numbers[] = {
        {0.5, "0.5"}, {100, "100.0"}, {10, "10.0"}, {12.5, "12.5"}, {0.1 + 0.2, "0.30000000000000004"}, {-3, "-3.0"}};
    for (const auto &[n, text] : numbers)
        EXPECT_EQ(OrderRecordsState::shortestDecimal(n), QString::fromLatin1(text)) << n;
    for (const char *word : {"已完成", "已支付", "完成"})
        EXPECT_TRUE(OrderRecordsState::isDoneStatus(QString::fromUtf8(word)));
    // The match is exact: a space before or after a done word is enough to make it not done.
    for (const char *word : {"待支付", "", " 已支付", "已完成 "})
        EXPECT_FALSE(OrderRecordsState::isDoneStatus(QString::fromUtf8(word)));
    // Types 1 to 4 have words of their own; 0, 5 and -1 share the word for other.
    const std::pair<qint64, const char *> types[] = {{0, "其他"}, {1, "充值码"}, {2, "支付宝"}, {3, "微信"},
                                                     {4, "返利"}, {5, "其他"},   {-1, "其他"}};
    for (const auto &[type, word] : types)
        EXPECT_EQ(OrderRecordsState::chargeTypeWord(type), QString::fromUtf8(word));
}

TEST(OrderRecordsPage, ATabFailsAloneAndSilentlyAndAMissingListIsEmpty)
{
    // The payment list answers 200 with a page in place of JSON, which is a failure despite the
    // status. The shop reply is valid JSON without a list, which counts as an empty tab and not as
    // a failed one.
    const char *routes = R"([
        {"method": "GET", "path": "user/ajax_data/table/paylist", "replies": [{"status": 200, "page": "cdn502"}]},
        {"method": "GET", "path": "user/ajax_data/table/shop", "replies": [{"status": 200, "json": {"total": 0}}]}])";
    OrdersEnv env(recordsPanel(routes), kMetronConfig);
    auto &records = startRecords(env);
    // Tab 1 still has its four rows, so the trouble in its neighbours didn't reach it.
    EXPECT_EQ(dumpCompact(records.toJson()["tabs"]),
              R"([{"loading":false,"failed":false,"count":0},{"loading":false,"failed":false,"count":4},)"
              R"({"loading":false,"failed":true,"count":0}])");
    EXPECT_TRUE(env.toasts().isEmpty());
    EXPECT_TRUE(env.shop.ui.dialogs().empty());
}

TEST(OrderRecordsPage, TheTabsStartTogetherAndAPullReloadsOnlyItsTab)
{
    OrdersEnv env(recordsPanel(), kMetronConfig);
    // Made by hand because the loading flags must be read before any reply is handled. The env's
    // holder owns the page, which keeps the raw pointer valid, also inside the busy check.
    auto *records = new OrderRecordsState();
    env.holder.reset(records);
    env.busy = [records] { return records->isBusy(); };
    records->start(env.shop.services);
    // All three are under way before any answer is in.
    for (int i = 0; i < OrderRecordsState::kTabs; ++i)
        EXPECT_TRUE(records->isTabLoading(i)) << i;
    env.settle();
    // Counts are listed in tab order: purchases, charges, payments.
    const auto counts = [&env] {
        return std::vector<int>{env.requests(QStringLiteral("user/ajax_data/table/shop")),
                                env.requests(QStringLiteral("getChargeLog")),
                                env.requests(QStringLiteral("user/ajax_data/table/paylist"))};
    };
    EXPECT_EQ(counts(), (std::vector<int>{1, 1, 1}));
    records->selectTab(2);
    // Tab 2 is selected while tab 1 is refreshed, so the reload must follow the argument and not
    // the selection: its count alone goes from 1 to 2.
    records->refreshTab(1);
    env.settle();
    EXPECT_EQ(counts(), (std::vector<int>{1, 2, 1}));
    records->refreshAll();
    env.settle();
    EXPECT_EQ(counts(), (std::vector<int>{2, 3, 2}));
    EXPECT_EQ(records->tab(), 2) << "reloading picks no tab";
}

TEST(OrderRecordsPage, TheNewestLoadOfATabWins)
{
    // The first answer is slow and old; the second, quick one is the fresher list.
    const char *routes = R"([{"method": "POST", "path": "getChargeLog", "replies": [
        {"delayMs": 4000, "json": {"ret": 1, "codes": {"data": [{"number": 1, "type": 1}]}}},
        {"json": {"ret": 1, "codes": {"data": [{"number": 2, "type": 2}, {"number": 3, "type": 3}]}}}]}])";
    OrdersEnv env(recordsPanel(routes), kMetronConfig);
    auto *records = new OrderRecordsState();
    env.holder.reset(records);
    env.busy = [records] { return records->isBusy(); };
    env.watch(records->charges());
    records->start(env.shop.services);
    // The other two tabs finish while the charge log waits for its 4000 ms reply, so tab 1 is the
    // one with a load under way when it is refreshed.
    ASSERT_TRUE(testutil::waitUntil([&] { return !records->isTabLoading(0) && !records->isTabLoading(2); }));
    // The panel answers in the order requests arrive: the slow first load must be there before the refresh.
    ASSERT_TRUE(testutil::waitUntil([&] { return env.requests(QStringLiteral("getChargeLog")) == 1; }));
    records->refreshTab(1);
    env.settle();
    EXPECT_EQ(env.requests(QStringLiteral("getChargeLog")), 2);
    EXPECT_FALSE(records->isTabLoading(1));
    // The newer list has two rows and the older one has one, so the count tells which was kept. An
    // old reply applied late would leave a single row of +¥1.0.
    ASSERT_EQ(records->charges()->count(), 2);
    EXPECT_EQ(records->charges()->rows()[0].value("amount").toString(), QStringLiteral("+¥2.0"));
}

}  // namespace
