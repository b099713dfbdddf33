/*
 * Checks how the shop API reads a scripted panel's answers, builds plans from them and encodes its
 * own requests, with the user and ticket APIs joining in for the table errors. Plans come from the
 * configured classes when there are some and otherwise from the panel's shops, grouped by level
 * and period. Most tests list cases in a table, serve the matching replies through MetronFixture
 * as a signed-in user, and compare result, message and log. Several replies on one route are used
 * up in order, so calls must follow the order of the table.
 */
#include "net/metron/MetronFixture.h"
#include "net/metron/SSPanelMetronShopApi.h"
#include "net/metron/SSPanelMetronTicketApi.h"
#include "net/metron/SSPanelMetronUserApi.h"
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

// Builds a shop with the least the tests need. A discarded content leaves the key out altogether,
// which is a different case from an empty text.
Json shopWithContent(qint64 id, Json content)
{
    Json s = Json::object();
    s["id"] = id;
    s["name"] = "s";
    s["price"] = 1;
    if (!content.is_discarded())
        s["content"] = std::move(content);
    return s;
}

}  // namespace

TEST(MetronShop, ReadsTheShopContentInItsForms)
{
    // The content field is a text that may hold JSON. An object fills the fields, with numbers
    // also taken from text ("100" gives 100) and fractions cut off (12.9 gives 12). Text that is
    // no JSON object is kept whole as the extra, except for the empty text and "null", which give
    // nothing.
    struct Case {
        const char *name;
        Json content;  // as the scenario gives it; an object goes out as its JSON text
        qint64 bandwidth;
        // An object without the key gives 0, while content that is no object leaves this empty.
        // The same holds for userClass.
        std::optional<qint64> expire;
        std::optional<qint64> userClass;
        // When content_extra is not a text, the whole content text stands in for it, and the other
        // fields are still read from the object.
        std::optional<QString> extra;
    } cases[] = {
        {"object", reply(R"({"bandwidth":"100","expire":30,"class":2,"content_extra":"a;b"})"), 100, 30, 2,
         QStringLiteral("a;b")},
        {"object with a real bandwidth and no keys", reply(R"({"bandwidth":12.9})"), 12, 0, 0, std::nullopt},
        {"empty text", Json(""), 0, std::nullopt, std::nullopt, std::nullopt},
        {"absent", Json(Json::value_t::discarded), 0, std::nullopt, std::nullopt, std::nullopt},
        {"JSON null", Json("null"), 0, std::nullopt, std::nullopt, std::nullopt},
        {"no JSON", Json("100G 不限时"), 0, std::nullopt, std::nullopt, QStringLiteral("100G 不限时")},
        {"JSON but no object", Json("[1]"), 0, std::nullopt, std::nullopt, QStringLiteral("[1]")},
        {"content_extra of another kind", reply(R"({"bandwidth":5,"expire":"7","class":1,"content_extra":[1]})"), 5, 7,
         1, QStringLiteral(R"({"bandwidth":5,"expire":"7","class":1,"content_extra":[1]})")},
    };
    Json s = testmetron::metronScenario();
    s["shops"] = Json::array();
    for (size_t i = 0; i < std::size(cases); ++i)
        s["shops"].push_back(shopWithContent(qint64(i), cases[i].content));
    // One more shop with loosely typed fields: the id and the price come as text, the name is null
    // and the status is no number. None of this may spoil the list.
    s["shops"].push_back(reply(R"({"id":"9","name":null,"price":"9.90","status":"x"})"));
    MetronFixture f;
    f.serveSignedIn(s);
    SSPanelMetronShopApi api(f.services, f.metronSettings);
    const auto shops = runSync(api.getShops());
    ASSERT_TRUE(shops.success) << shops.message.value_or(QString()).toStdString();
    ASSERT_EQ(shops.data->size(), qsizetype(std::size(cases)) + 1);
    // The shops are matched to the cases by position, so this also needs getShops to keep the
    // panel's order.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const SSPanelMetronShop &shop = shops.data->at(qsizetype(i));
        EXPECT_EQ(shop.bandwidth, c.bandwidth);
        EXPECT_EQ(shop.expire, c.expire);
        EXPECT_EQ(shop.userClass, c.userClass);
        EXPECT_EQ(shop.contentExtra, c.extra);
    }
    const SSPanelMetronShop &loose = shops.data->back();
    EXPECT_EQ(loose.id, 9);
    EXPECT_EQ(loose.name, QString());
    EXPECT_DOUBLE_EQ(loose.price, 9.9);
}

TEST(MetronShop, ShopListAnswersOfOtherShapes)
{
    // An empty second value means success with an empty list. That covers arr being a list, shops
    // being null and arr missing. A shops value of the wrong kind, or one unusable shop in the
    // list, fails the whole answer; an HTML page and a dropped connection have messages of their
    // own.
    const std::pair<const char *, QString> answers[] = {
        {R"({"json":{"ret":1,"arr":[{"id":1}]}})", QString()},
        {R"({"json":{"ret":1,"arr":{"shops":null}}})", QString()},
        {R"({"json":{"ret":1}})", QString()},
        {R"({"json":{"ret":1,"arr":{"shops":"x"}}})", QStringLiteral("服务器返回了无效的数据格式")},
        {R"({"json":{"ret":1,"arr":{"shops":[{"auto_renew":"1"}]}}})", QStringLiteral("服务器返回了无效的数据格式")},
        {R"({"json":{"ret":1,"arr":{"shops":[{"content":{}}]}}})", QStringLiteral("服务器返回了无效的数据格式")},
        {R"({"body":"<!DOCTYPE html><html></html>"})", QStringLiteral("服务器返回了 HTML 页面，请检查服务器配置")},
        {R"({"delivery":"drop"})", QStringLiteral("获取套餐列表失败，请稍后重试")},
    };
    // One reply per answer in the same order, because the loop further down takes one with each
    // getShops call.
    Json replies = Json::array();
    for (const auto &[r, _] : answers)
        replies.push_back(reply(r));
    Json s = testmetron::metronScenario();
    s["routes"] = Json::array({route("GET", "getusershops", replies)});
    MetronFixture f;
    f.serveSignedIn(s);
    SSPanelMetronShopApi api(f.services, f.metronSettings);
    for (const auto &[r, failure] : answers) {
        SCOPED_TRACE(r);
        const auto shops = runSync(api.getShops());
        EXPECT_EQ(shops.success, failure.isEmpty());
        if (failure.isEmpty()) {
            EXPECT_TRUE(shops.data->isEmpty());
        } else {
            EXPECT_EQ(shops.message, failure);
        }
    }
}

TEST(MetronShop, PlansFromTheConfiguredClasses)
{
    const auto period = [](const char *cycle, double price, qint64 shopId, qint64 bandwidth) {
        SSPanelShopPeriod p;
        p.cycle = QString::fromUtf8(cycle);
        p.price = price;
        p.shopId = shopId;
        p.bandwidth = bandwidth;
        return p;
    };
    MetronFixture f;
    // Class 2 stands before class 1 to show that the result is sorted. Of the two month entries
    // the later one wins, so the price is 9.9 and the shop 11. The weekly cycle has no place in a
    // plan, and its 5000 must not reach maxTraffic either.
    f.metronSettings.shops = {
        {2,
         QStringLiteral("标准"),
         {period("month", 8, 10, 50), period("month", 9.9, 11, 100), period("weekly", 1, 99, 5000),
          period("year", 99, 14, 1200), period("quarter", 0.125, 12, 0)}},
        {1, QStringLiteral("单次"), {period("onetime", 5, 21, 0)}},
    };
    Json s = testmetron::metronScenario();
    // A panel answer that getShops would turn into a failure. The plans still have to succeed, as
    // the configured classes are enough for them.
    s["routes"] = Json::array({route("GET", "getusershops", Json::array({reply(R"({"body":"<html>x</html>"})")}))});
    f.serveSignedIn(s);
    LogCapture logs;
    // The temporary API object lives until the end of the full expression, so it outlasts the
    // coroutine that runSync drives to its end.
    const auto r = runSync(SSPanelMetronShopApi(f.services, f.metronSettings).getPlans());
    ASSERT_TRUE(r.success);
    ASSERT_EQ(r.data->size(), 2);
    const SSPanelMetronPlan &one = r.data->at(0);
    const SSPanelMetronPlan &two = r.data->at(1);
    EXPECT_EQ(one.classId, 1);
    // Plan prices are whole cents: 5 becomes 500, and 9.9 below becomes 990.
    EXPECT_EQ(one.onetimePrice, 500);
    // A configured bandwidth of 0 leaves the traffic of the period empty, while maxTraffic falls
    // back to 0 and is not optional here.
    EXPECT_EQ(one.onetimeTraffic, std::nullopt);
    EXPECT_EQ(one.maxTraffic, 0);
    EXPECT_EQ(two.classId, 2);
    EXPECT_EQ(two.content, std::nullopt);
    EXPECT_EQ(two.monthPrice, 990);
    EXPECT_EQ(two.monthShopId, 11);
    EXPECT_EQ(two.monthTraffic, 100);
    EXPECT_EQ(two.yearPrice, 9900);
    EXPECT_EQ(two.yearShopId, 14);
    EXPECT_EQ(two.quarterPrice, 13);  // half a cent rounds away from zero
    EXPECT_EQ(two.quarterTraffic, std::nullopt);
    EXPECT_EQ(two.halfYearPrice, std::nullopt);
    // The largest traffic among the periods that were taken over: 100 for the month, 1200 for the
    // year and 0 for the quarter give 1200.
    EXPECT_EQ(two.maxTraffic, 1200);
    // Pins the whole log line, including the word null for a missing price, id or traffic.
    EXPECT_TRUE(
        logs.contains(QStringLiteral("[SSPanelMetronShopApi] 从配置创建套餐: 标准, class=2, 月=990 (id=11, "
                                     "流量=100GB), 季=13 (id=12, 流量=nullGB), 半年=null (id=null, 流量=nullGB), "
                                     "年=9900 (id=14, 流量=1200GB)")))
        << logs.lines().join(u'\n').toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("[SSPanelMetronShopApi] 使用配置文件创建了 2 个套餐")));
}

// With no classes configured, the plans are made from the scenario's shops.
TEST(MetronShop, PlansFromThePanelsShops)
{
    MetronFixture f;
    f.serveSignedIn(testmetron::metronScenario());
    LogCapture logs;
    const auto r = runSync(SSPanelMetronShopApi(f.services, f.metronSettings).getPlans());
    ASSERT_TRUE(r.success);
    ASSERT_EQ(r.data->size(), 3);
    // The plans come sorted by class, so the traffic package with class 0 stands first.
    const SSPanelMetronPlan &extra = r.data->at(0);
    EXPECT_EQ(extra.classId, 0);
    EXPECT_EQ(extra.name, QStringLiteral("流量包"));
    EXPECT_EQ(extra.onetimePrice, 500);
    EXPECT_EQ(extra.onetimeShopId, 21);
    EXPECT_EQ(extra.content, QStringLiteral("不限时 100GB"));
    const SSPanelMetronPlan &standard = r.data->at(1);
    EXPECT_EQ(standard.classId, 2);
    EXPECT_EQ(standard.name, QStringLiteral("标准版"));
    EXPECT_EQ(standard.monthPrice, 990);
    EXPECT_EQ(standard.monthShopId, 11);
    EXPECT_EQ(standard.yearPrice, 9900);
    EXPECT_EQ(standard.yearShopId, 14);
    // Plans built from the panel's shops leave the traffic of the single period empty and carry
    // just the maximum, unlike the plans from the configuration.
    EXPECT_EQ(standard.monthTraffic, std::nullopt);
    EXPECT_EQ(standard.maxTraffic, 1200);
    EXPECT_EQ(standard.content, QStringLiteral("check-全球节点;check-不限速"));
    EXPECT_EQ(r.data->at(2).quarterPrice, 2990);
    EXPECT_EQ(r.data->at(2).maxTraffic, 300);
    EXPECT_TRUE(logs.contains(QStringLiteral("[SSPanelMetronShopApi] 使用 API 数据创建了 3 个套餐（配置文件为空）")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[SSPanelMetronShopApi] 从 API 合并套餐: 标准版, class=2, 月=990 (id=11), "
                                             "季=null (id=null), 半年=null (id=null), 年=9900 (id=14)")));

    // Without shops and without classes: an empty list, still a success.
    Json s = testmetron::metronScenario();
    s["shops"] = Json::array();
    f.serveSignedIn(s);
    const auto none = runSync(SSPanelMetronShopApi(f.services, f.metronSettings).getPlans());
    EXPECT_TRUE(none.success);
    EXPECT_TRUE(none.data->isEmpty());
}

TEST(MetronShop, GroupedShopsNamePeriodAndReplace)
{
    // The price equals the id, so the price of a plan tells which shop it was taken from: shop 6
    // gives 600. The level defaults to 3, and nullopt stands for a shop without one.
    const auto shop = [](qint64 id, const char *name, qint64 days, std::optional<qint64> level = 3) {
        SSPanelMetronShop s;
        s.id = id;
        s.name = QString::fromUtf8(name);
        s.price = double(id);
        s.expire = days;
        s.userClass = level;
        return s;
    };
    // Each name is paired with the plan name left after the period ending is cut. The longer
    // ending has to be tried first, or "Pro半年付" would become "Pro半". A space before the ending
    // stays, and a name that is nothing but an ending is kept whole, so that a plan is never left
    // without a name.
    const std::pair<const char *, const char *> names[] = {
        {"Pro月付", "Pro"}, {"Pro半年付", "Pro"}, {"Pro半年", "Pro"}, {"Pro 年付", "Pro "},
        {"月付", "月付"},   {"年", "年"},         {"Pro季", "Pro"},   {"Pro", "Pro"},
    };
    for (const auto &[name, stem] : names)
        EXPECT_EQ(SSPanelMetronShopApi::plansFromShops({shop(1, name, 30)}).at(0).name, QString::fromUtf8(stem))
            << name;

    using P = SSPanelMetronPlan::Period;
    // Both sides of each limit: 0 days or fewer is a one-time purchase, 1 to 31 a month, 32 to 93
    // a quarter, 94 to 186 half a year and 187 or more a year.
    const std::pair<qint64, P> days[] = {{-5, P::onetime},  {0, P::onetime},    {1, P::month},
                                         {31, P::month},    {32, P::quarter},   {93, P::quarter},
                                         {94, P::halfYear}, {186, P::halfYear}, {187, P::year}};
    for (const auto &[d, p] : days)
        EXPECT_EQ(SSPanelMetronPlan::periodOfDays(d), p) << d;

    // A later shop of the same period replaces the earlier; levels keep the order of first sight, then sort.
    const QList<SSPanelMetronPlan> plans = SSPanelMetronShopApi::plansFromShops(
        {shop(5, "B月付", 30), shop(7, "A", 10, std::nullopt), shop(6, "B月付2", 28), shop(8, "B年付", 365)});
    ASSERT_EQ(plans.size(), 2);
    // Shop 7 has no level and is filed under class 0, which puts its plan before the one of level
    // 3 although shop 5 came first.
    EXPECT_EQ(plans[0].classId, 0);
    EXPECT_EQ(plans[1].name, QStringLiteral("B"));
    // Shops 5 and 6 last 30 and 28 days, so both count as a month and the later one takes the
    // place. Shop 8 with 365 days fills the year of the same plan.
    EXPECT_EQ(plans[1].monthShopId, 6);
    EXPECT_EQ(plans[1].monthPrice, 600);
    EXPECT_EQ(plans[1].yearShopId, 8);
}

// What each operation sends, byte for byte.
TEST(MetronShop, PurchaseCouponAndChargeForms)
{
    // The body is compared as one text, so the order of the fields and their encoding count too.
    // The coupon separates nullopt, which leaves the field out, from an empty QString, which sends
    // "coupon=" with nothing after it.
    struct Case {
        const char *name;
        // Brings the differing result types down to their success flag. The lambdas capture
        // nothing, so their coroutines depend on no closure staying alive.
        std::function<QCoro::Task<bool>(SSPanelMetronShopApi &)> call;
        const char *path;
        const char *body;
    } cases[] = {
        {"buy without a coupon",
         [](SSPanelMetronShopApi &a) -> QCoro::Task<bool> { co_return (co_await a.buyShop(std::nullopt, 11)).success; },
         "user/buy", "shop=11&autorenew=0"},
        {"buy with the empty coupon",
         [](SSPanelMetronShopApi &a) -> QCoro::Task<bool> { co_return (co_await a.buyShop(QString(), 11)).success; },
         "user/buy", "shop=11&coupon=&autorenew=0"},
        {"buy with a coupon",
         [](SSPanelMetronShopApi &a) -> QCoro::Task<bool> {
             co_return (co_await a.buyShop(QStringLiteral("SAVE10"), 14)).success;
         },
         "user/buy", "shop=14&coupon=SAVE10&autorenew=0"},
        {"traffic package",
         [](SSPanelMetronShopApi &a) -> QCoro::Task<bool> { co_return (co_await a.buyTrafficPackage(21)).success; },
         "user/buy_traffic_package", "shop=21"},
        {"payment of 9.9",
         [](SSPanelMetronShopApi &a) -> QCoro::Task<bool> {
             // The price always carries two decimals, so 9.9 goes out as 9.90. Without a coupon
             // this form still sends an empty shopcoupon, unlike buyShop.
             co_return (co_await a.purchaseWithPayment(QStringLiteral("pay_alipay"), 11, 9.9)).success;
         },
         "user/payment/purchase", "price=9.90&type=pay_alipay&client=app&shopid=11&shopauto=0&shopcoupon="},
        {"top-up of 50 with a coupon",
         [](SSPanelMetronShopApi &a) -> QCoro::Task<bool> {
             // Shop id 0 goes with a top-up that buys no shop. The space in the coupon must be
             // sent as %20 and not as a plus sign.
             co_return (co_await a.purchaseWithPayment(QStringLiteral("pay_wx"), 0, 50, QStringLiteral("A B"))).success;
         },
         "user/payment/purchase", "price=50.00&type=pay_wx&client=app&shopid=0&shopauto=0&shopcoupon=A%20B"},
        {"coupon check",
         [](SSPanelMetronShopApi &a) -> QCoro::Task<bool> {
             co_return (co_await a.checkCoupon(QStringLiteral("SAVE10"), 11)).success;
         },
         "user/coupon_check", "coupon=SAVE10&shop=11"},
        {"charge log",
         [](SSPanelMetronShopApi &a) -> QCoro::Task<bool> { co_return (co_await a.getChargeLogs()).success; },
         "getChargeLog", "current=1"},
    };
    MetronFixture f;
    f.serveSignedIn(testmetron::metronScenario());
    SSPanelMetronShopApi api(f.services, f.metronSettings);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(runSync(c.call(api)));
        // The last record has to belong to the call just made, so an operation that sent a further
        // request afterwards would fail here.
        const Json rec = f.panel->lastRecord();
        EXPECT_EQ(rec["method"], "POST");
        EXPECT_EQ(rec["panelPath"], c.path);
        EXPECT_EQ(rec["body"], c.body);
        EXPECT_EQ(testnet::recordedHeader(rec, QStringLiteral("Cookie")), QStringLiteral("PHPSESSID=sess-demo"));
    }
}

TEST(MetronShop, PurchaseBuyAndCouponAnswers)
{
    MetronFixture f;
    // Six purchase replies and three buy replies, used up in the order of the calls below. The
    // coupon check has no route here and is answered by the scenario itself.
    Json s = testmetron::metronScenario();
    s["routes"] = Json::array(
        {route("POST", "user/payment/purchase",
               Json::array({reply(R"({"json":{"ret":1,"data":{"type":"url","tradeno":"T1","url":"https://p/1"}}})"),
                            reply(R"({"json":{"ret":1,"type":"url","msg":"ok"}})"),
                            reply(R"({"json":{"ret":1,"data":{"ret":0,"msg":"余额不足"}}})"),
                            reply(R"({"json":{"ret":1,"data":{"tradeno":5}}})"),
                            reply(R"({"json":{"ret":0,"msg":"金额错误"}})"),
                            reply(R"({"body":"<html></html>","status":200})")})),
         route("POST", "user/buy",
               Json::array({reply(R"({"json":{"ret":1,"msg":"购买成功","url":"/user","order_id":[1]}})"),
                            reply(R"({"json":{"ret":1,"url":3}})"), reply(R"({"delivery":"drop"})")}))});
    f.serveSignedIn(s);
    SSPanelMetronShopApi api(f.services, f.metronSettings);

    // "success" says that the answer could be read and was not refused; "ok" says whether the
    // payment itself went through. The third reply shows the difference: its outer ret is 1 but
    // the ret inside data is 0, so the call succeeds with ok false, and the inner text does not
    // become the message.
    struct Purchase {
        bool success;
        bool ok;
        bool isUrl;
        std::optional<QString> message;
    } purchases[] = {
        {true, true, true, std::nullopt},
        {true, true, false, QStringLiteral("ok")},
        {true, false, false, std::nullopt},
        {false, false, false, QStringLiteral("服务器返回了无效的数据格式")},
        {false, false, false, QStringLiteral("金额错误")},
        {false, false, false, QStringLiteral("服务器返回了 HTML 页面，请检查服务器配置")},
    };
    for (const Purchase &p : purchases) {
        const auto r = runSync(api.purchaseWithPayment(QStringLiteral("pay_alipay"), 11, 1));
        EXPECT_EQ(r.success, p.success);
        EXPECT_EQ(r.message, p.message);
        // The data is read on success alone; the failing rows are judged by their message.
        if (r.success) {
            EXPECT_EQ(r.data->ok, p.ok);
            EXPECT_EQ(r.data->isUrlPayment(), p.isUrl);
        }
    }

    // The first buy reply carries an order_id that is a list, which must not get in the way. The
    // second has a number for url and is refused as invalid, and the third is a dropped
    // connection.
    const auto bought = runSync(api.buyShop(std::nullopt, 11));
    EXPECT_TRUE(bought.data->ok);
    EXPECT_EQ(bought.data->msg, QStringLiteral("购买成功"));
    EXPECT_EQ(runSync(api.buyShop(std::nullopt, 11)).message, QStringLiteral("服务器返回了无效的数据格式"));
    // Started just before the dropped request, so the error line cannot stem from the two earlier
    // calls.
    LogCapture logs;
    EXPECT_EQ(runSync(api.buyShop(std::nullopt, 11)).message, QStringLiteral("购买失败，请稍后重试"));
    EXPECT_TRUE(logs.contains(QStringLiteral("[SSPanelMetronShopApi] Buy shop error: ")));

    const auto coupon = runSync(api.checkCoupon(QStringLiteral("SAVE10"), 11));
    ASSERT_TRUE(coupon.success);
    EXPECT_TRUE(coupon.data->ok);
    EXPECT_EQ(coupon.data->name, QStringLiteral("九折"));
    // The credit is kept as text, not as a number.
    EXPECT_EQ(coupon.data->credit, QStringLiteral("10"));
    const auto unknown = runSync(api.checkCoupon(QStringLiteral("NOPE"), 11));
    EXPECT_FALSE(unknown.success);
    EXPECT_EQ(unknown.message, QStringLiteral("优惠码无效"));
}

TEST(MetronShop, RecordTablesAndTheirErrors)
{
    MetronFixture f;
    f.serveSignedIn(testmetron::metronScenario());
    SSPanelMetronShopApi api(f.services, f.metronSettings);
    LogCapture logs;
    const auto pay = runSync(api.getPayRecords());
    ASSERT_TRUE(pay.success);
    ASSERT_EQ(pay.data->size(), 2);
    // Price and status are held as text, so a status can be a number such as "1" or a word for it.
    EXPECT_EQ(pay.data->at(0).price, QStringLiteral("9.9"));
    EXPECT_EQ(pay.data->at(0).status, QStringLiteral("1"));
    EXPECT_EQ(pay.data->at(1).status, QStringLiteral("已支付"));
    // The target is compared with everything the path constant holds, after the "/a" prefix of the
    // panel address. The header checked next marks the call as an XMLHttpRequest.
    EXPECT_EQ(QString::fromStdString(f.panel->lastRecord()["target"].get<std::string>()),
              QStringLiteral("/a") + SSPanelMetronShopApi::kPayRecordsPath);
    EXPECT_EQ(testnet::recordedHeader(f.panel->lastRecord(), QStringLiteral("X-Requested-With")),
              QStringLiteral("XMLHttpRequest"));
    EXPECT_TRUE(logs.contains(QStringLiteral("[SSPanelMetronShopApi] 成功解析 2 条支付记录")));
    const auto bought = runSync(api.getBoughtRecords());
    ASSERT_TRUE(bought.success);
    EXPECT_EQ(bought.data->at(0).shopName, QStringLiteral("标准版月付"));
    EXPECT_EQ(bought.data->at(0).price, QStringLiteral("9.9"));
    EXPECT_EQ(bought.data->at(0).usedd, 1);
    const auto charge = runSync(api.getChargeLogs());
    ASSERT_TRUE(charge.success);
    EXPECT_DOUBLE_EQ(charge.data->at(0).number, 20.5);
    EXPECT_EQ(charge.data->at(0).usedAt, QStringLiteral("2025-09-02 11:00:00"));

    // One unusable row fails the whole table. A pay row without an id is read, for instance, while
    // one whose id is a text gives the general failure message. For the charge log, codes as a
    // plain list counts as no rows, but a data object inside codes is refused.
    struct Case {
        const char *table;  // "pay", "bought" or "charge"
        const char *reply;
        QString message;  // empty: success with no rows
    } cases[] = {
        {"pay", R"({"json":{"data":[{"price":10,"tradeno":null}]}})", QString()},
        {"pay", R"({"json":{"error":{"message":"无权限"}}})", QStringLiteral("无权限")},
        {"pay", R"({"json":{"data":null}})", QString()},
        {"pay", R"({"json":{"data":[{"id":"1"}]}})", QStringLiteral("获取支付记录失败，请稍后重试")},
        {"pay", R"({"body":"<html></html>"})", QStringLiteral("服务器返回了 HTML 页面")},
        {"pay", R"({"status":500})", QStringLiteral("服务器内部错误")},
        {"bought", R"({"json":{"data":[{"renew":0}]}})", QStringLiteral("获取购买记录失败，请稍后重试")},
        {"bought", R"({"json":{"data":[1]}})", QStringLiteral("获取购买记录失败，请稍后重试")},
        {"bought", R"({"json":{"error":{"message":3}}})", QStringLiteral("获取购买记录失败，请稍后重试")},
        {"charge", R"({"json":{"ret":1,"codes":[{"number":1}]}})", QString()},
        {"charge", R"({"json":{"ret":1,"codes":{"data":{}}}})", QStringLiteral("服务器返回了无效的数据格式")},
        {"charge", R"({"json":{"ret":1,"codes":{"data":[{"number":"1"}]}}})",
         QStringLiteral("服务器返回了无效的数据格式")},
        {"charge", R"({"delivery":"drop"})", QStringLiteral("获取充值记录失败，请稍后重试")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        Json s = testmetron::metronScenario();
        const QString table = QString::fromUtf8(c.table);
        const char *path = table == u"pay"      ? "user/ajax_data/table/paylist"
                           : table == u"bought" ? "user/ajax_data/table/shop"
                                                : "getChargeLog";
        // The charge log is fetched by POST and the other two tables by GET, so the route has to
        // be registered under the matching method.
        s["routes"] = Json::array({route(table == u"charge" ? "POST" : "GET", path, Json::array({reply(c.reply)}))});
        // Serves a new scenario on the same fixture for each case, while the API object made at
        // the top stays in use.
        f.serveSignedIn(s);
        bool success = false;
        std::optional<QString> message;
        // Stands for "no data at all", so that a success without data is not mistaken for an empty
        // table.
        qsizetype rows = -1;
        if (table == u"pay") {
            const auto r = runSync(api.getPayRecords());
            success = r.success, message = r.message, rows = r.data ? r.data->size() : -1;
            // Holds for the first pay case, the one success that brings a row: the number 10
            // becomes the text "10" and the null trade number an empty text. The count is then set
            // to 0 so that the shared check below fits this case as well.
            if (r.data && !r.data->isEmpty()) {
                EXPECT_EQ(r.data->at(0).price, QStringLiteral("10"));
                EXPECT_EQ(r.data->at(0).tradeNo, QString());
                rows = 0;
            }
        } else if (table == u"bought") {
            const auto r = runSync(api.getBoughtRecords());
            success = r.success, message = r.message, rows = r.data ? r.data->size() : -1;
        } else {
            const auto r = runSync(api.getChargeLogs());
            success = r.success, message = r.message, rows = r.data ? r.data->size() : -1;
        }
        EXPECT_EQ(success, c.message.isEmpty());
        if (c.message.isEmpty()) {
            EXPECT_EQ(rows, 0);
        } else {
            EXPECT_EQ(message, c.message);
        }
    }
}

TEST(MetronShop, TheErrorKeyDecidesForEveryCheckedTable)
{
    MetronFixture f;
    // The API objects are made before a scenario is served, and the loop serves a new one for each
    // pair of table and reply.
    SSPanelMetronShopApi shop(f.services, f.metronSettings);
    SSPanelMetronUserApi user(f.services);
    SSPanelMetronTicketApi tickets(f.services);
    // The ticket list has no error check: the key means nothing there.
    struct Table {
        const char *path;
        // These callbacks capture by reference, so the API objects and the rows helper must stay
        // declared before the table and outlive it.
        std::function<SSPanelMetronResult<qsizetype>()> fetch;
        bool checked;
    };
    // The four calls return different row types. Reducing each to a row count, or to its message
    // on failure, lets one loop compare them all.
    const auto rows = [](const auto &r) {
        return r.success ? SSPanelMetronResult<qsizetype>::ok(r.data->size())
                         : SSPanelMetronResult<qsizetype>::failure(r.message.value_or(QString()));
    };
    const Table tables[] = {
        {"user/ajax_data/table/paylist", [&] { return rows(runSync(shop.getPayRecords())); }, true},
        {"user/ajax_data/table/shop", [&] { return rows(runSync(shop.getBoughtRecords())); }, true},
        {"user/ajax_data/table/traffic_log", [&] { return rows(runSync(user.getTrafficLogs())); }, true},
        {"user/ajax_data/table/ticket", [&] { return rows(runSync(tickets.fetch())); }, false},
    };
    // Every reply has an empty data list, so the error key alone makes the difference. Its
    // presence is what counts: null and an empty object fail too, with the general text, and a
    // message inside the error replaces that text.
    struct Case {
        const char *reply;
        const char *checkedMessage;  // null: success with no rows
    } cases[] = {
        {R"({"json":{"error":null,"data":[]}})", "请求失败"},
        {R"({"json":{"error":{"message":"无权限"},"data":[]}})", "无权限"},
        {R"({"json":{"error":{},"data":[]}})", "请求失败"},
        {R"({"json":{"data":[]}})", nullptr},
    };
    for (const Table &t : tables) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(t.path) + " " + c.reply);
            Json s = testmetron::metronScenario();
            s["routes"] = Json::array({route("GET", t.path, Json::array({reply(c.reply)}))});
            f.serveSignedIn(s);
            const auto r = t.fetch();
            // The ticket table takes the other branch for all four replies and has to give a
            // success with no rows even when an error key is there.
            if (t.checked && c.checkedMessage) {
                EXPECT_FALSE(r.success);
                EXPECT_EQ(r.message, QString::fromUtf8(c.checkedMessage));
            } else {
                ASSERT_TRUE(r.success) << r.message.value_or(QString()).toStdString();
                // The fallback of -1 keeps a missing count apart from a count of 0.
                EXPECT_EQ(r.data.value_or(-1), 0);
            }
        }
    }
}
