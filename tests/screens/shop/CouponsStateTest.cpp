/*
 * Checks the coupon page in two layers: static helpers that turn a coupon into texts, colours and
 * prices, and whole pages run against a scripted panel. The page tests build a scenario with
 * couponsPanel, start the page through startCoupons, act on it, and then read toJson, the toasts
 * or the requests sent. Actions that wait for the panel are followed by settle before their
 * outcome is checked. The coupon dates in the scenarios are placed around kNow, some just one
 * second away, so the two have to be changed together.
 */
#include "OrdersEnv.h"

#include "screens/shop/CouponsState.h"
#include "util/DateText.h"

#include <gtest/gtest.h>

namespace {

using namespace testscreens;

// The manual clock's start, in seconds.
constexpr qint64 kNow = 1'700'000'000;
constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 86400;

// The offset is relative to kNow and may be negative; -kNow gives an end of 0, which stands for a
// coupon without an end.
CouponInfo endingIn(qint64 seconds)
{
    CouponInfo c;
    c.endedAt = kNow + seconds;
    return c;
}

// For type 1 the value is an amount in hundredths, so 500 takes off ¥5.00; for type 2 it is the
// percentage taken off, so 15 leaves 85%.
CouponInfo coupon(qint64 type, qint64 value)
{
    CouponInfo c;
    c.type = type;
    c.value = value;
    return c;
}

// The language is named explicitly because the expected texts below are English.
const S &english()
{
    return lookupS(QStringLiteral("en"), QString());
}

TEST(CouponsPage, ValidityAtEachUnitBoundary)
{
    struct Row {
        qint64 ended;
        const char *text;
        QRgb colour;
    };
    // Made with the page's formatter instead of being written out, so the expected text follows
    // whatever form that formatter gives a date.
    const QString date = formatDateTime(kNow + 31 * kDay, false);
    // Units round down: 59 seconds is 0 min, and an hour short of three days is 2 days. The text
    // loses its clock at exactly three days, but the orange lasts through that second and turns
    // grey one second later. Day counts run to the last second of day 30; from 31 days on, the
    // date is shown. A null text marks that row.
    const Row rows[] = {
        {-1, "Expired", 0xB3F44336},
        {-kNow, "Expired", 0xB3F44336},
        {59, "⏰ Expires in 0 min", 0xFFFF9800},
        {kHour - 1, "⏰ Expires in 59 min", 0xFFFF9800},
        {kHour, "⏰ Expires in 1 hrs", 0xFFFF9800},
        {kDay - 1, "⏰ Expires in 23 hrs", 0xFFFF9800},
        {kDay, "⏰ Expires in 1 days", 0xFFFF9800},
        {3 * kDay - kHour, "⏰ Expires in 2 days", 0xFFFF9800},
        {3 * kDay, "Expires in 3 days", 0xFFFF9800},
        {3 * kDay + 1, "Expires in 3 days", 0xFF9E9E9E},
        {30 * kDay + kDay - 1, "Expires in 30 days", 0xFF9E9E9E},
        {31 * kDay, nullptr, 0xFF9E9E9E},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.ended);
        const CouponsState::Validity v = CouponsState::validity(endingIn(row.ended), kNow, english());
        EXPECT_EQ(v.text, row.text ? QString::fromUtf8(row.text) : QStringLiteral("Expires ") + date);
        EXPECT_EQ(v.colour.rgba(), row.colour);
        // Emphasis goes with the orange colour, not with the clock in the text: the row of exactly
        // three days is emphasised without one.
        EXPECT_EQ(v.emphasised, row.colour == 0xFFFF9800);
    }
}

TEST(CouponsPage, BadgesAndBoundedPrices)
{
    // Whole amounts drop their decimals (1000 is ¥10) while others keep two (1050 is ¥10.50). A
    // percentage off becomes tenths of the price left: 20 gives (100 - 20) / 10 = 8.0. An unknown
    // type gives two empty texts.
    const struct {
        qint64 type, value;
        const char *kind, *badge;
    } badges[] = {
        {1, 1000, "Instant Discount", "¥10"},
        {1, 1050, "Instant Discount", "¥10.50"},
        {2, 20, "Discount", "8.0/10 price"},
        {2, 15, "Discount", "8.5/10 price"},
        {3, 5, "", ""},
    };
    for (const auto &b : badges) {
        SCOPED_TRACE(b.badge);
        EXPECT_EQ(CouponsState::badgeKind(coupon(b.type, b.value), english()), QString::fromUtf8(b.kind));
        EXPECT_EQ(CouponsState::badgeValue(coupon(b.type, b.value), english()), QString::fromUtf8(b.badge));
    }
    EXPECT_EQ(CouponsState::badgeValue(coupon(2, 15), lookupS(QStringLiteral("zh"), QStringLiteral("CN"))),
              QStringLiteral("8.5折"));
    // The result stays between 0 and the full price. 300 - 500 and 150% off both end at 0, and
    // negative values, which would raise 1000 to 1500 or 1100, leave it at 1000. Fractions are
    // dropped: 85% of 1999 is 1699.15, so 1699.
    const struct {
        qint64 type, value, price, discounted;
    } prices[] = {
        {1, 500, 300, 0}, {2, 15, 1999, 1699}, {2, 150, 1000, 0}, {2, -50, 1000, 1000}, {1, -100, 1000, 1000}};
    for (const auto &p : prices)
        EXPECT_EQ(CouponsState::boundedPrice(coupon(p.type, p.value), p.price), p.discounted)
            << p.type << " " << p.value << " " << p.price;
}

// The text must be a JSON array; it becomes the coupon list of the usual shop scenario.
Json couponsPanel(const char *coupons)
{
    Json s = v2boardShop();
    s["coupons"] = parseJson(std::string_view(coupons));
    return s;
}

// Usable (two), expired (one a second ago, one without an end) and one not started.
const char kCoupons[] = R"([
    {"id": 1, "code": "SAVE15", "name": "九折", "type": 2, "value": 15, "started_at": 1, "ended_at": 4102444800},
    {"id": 2, "code": "OLD", "type": 1, "value": 500, "started_at": 1, "ended_at": 1699999999},
    {"id": 3, "code": "LATER", "type": 1, "value": 500, "started_at": 1700000001, "ended_at": 4102444800},
    {"id": 4, "code": "NOEND", "type": 1, "value": 500, "started_at": 1},
    {"id": 5, "code": "Q500", "name": "季付立减", "type": 1, "value": 500, "started_at": 1, "ended_at": 1700086400,
     "limit_plan_ids": ["2"], "limit_period": ["quarter_price"]}])";

// The reference belongs to a page owned by env, so it must not outlive it. The tests read the
// state right after this returns and count on the load being over.
CouponsState &startCoupons(OrdersEnv &env)
{
    auto &coupons = env.make<CouponsState>();
    env.watch(coupons.usable());
    env.watch(coupons.expired());
    env.watch(coupons.chooserPlans());
    return coupons;
}

TEST(CouponsPage, SectionsHideWhatHasNotStarted)
{
    OrdersEnv env(couponsPanel(kCoupons));
    auto &coupons = startCoupons(env);
    const Json j = coupons.toJson();
    ASSERT_FALSE(j["loading"].get<bool>());
    std::vector<qint64> usable, expired;
    for (const Json &c : j["usable"])
        usable.push_back(c["id"]);
    for (const Json &c : j["expired"])
        expired.push_back(c["id"]);
    // Coupon 3 starts one second after kNow and is in neither list. Coupon 4 has no end and counts
    // as expired, not as endless.
    EXPECT_EQ(usable, (std::vector<qint64>{1, 5}));
    EXPECT_EQ(expired, (std::vector<qint64>{2, 4}));
    // 1700086400 is kNow plus 86400 seconds, exactly one day, hence the day unit rather than 23
    // hours.
    EXPECT_EQ(j["usable"][1]["validity"], "⏰ Expires in 1 days");
    EXPECT_EQ(j["usable"][0]["name"], "九折");
    EXPECT_EQ(j["expired"][0]["name"], "Coupons") << "a coupon without a name";
    // Expired coupons never open.
    coupons.toggleCoupon(2);
    EXPECT_FALSE(coupons.expandedCoupon());
    EXPECT_TRUE(coupons.toJson()["chooser"].is_null());
}

TEST(CouponsPage, OnlyNotStartedCouponsShowNeitherSectionNorEmptyCard)
{
    OrdersEnv env(couponsPanel(R"([{"id": 3, "code": "LATER", "started_at": 1700000001, "ended_at": 4102444800}])"));
    auto &coupons = startCoupons(env);
    // The page still shows its list although both sections are empty: the panel did send a coupon,
    // so the card for having none would be wrong.
    EXPECT_TRUE(coupons.showsList());
    EXPECT_EQ(coupons.usable()->count() + coupons.expired()->count(), 0);
}

TEST(CouponsPage, TheChooserFiltersPlansAndPeriodsWithDiscountAndSaving)
{
    OrdersEnv env(couponsPanel(kCoupons));
    auto &coupons = startCoupons(env);
    coupons.toggleCoupon(5);
    // Coupon 5 is limited to plan 2 and the quarterly period, so one button is left: ¥40.00 less
    // ¥5.00. The panel sends the plan id as the string "2", and it still matches the numeric id.
    // The whole text is compared, so key order matters too.
    EXPECT_EQ(dumpCompact(coupons.toJson()["chooser"]),
              R"({"periods":["Quarterly"],"label":"Applicable Plans","plans":[{"id":2,"name":"标准版","buttons":[)"
              R"({"key":"quarter_price","name":"Quarterly","was":"¥40.00","price":"¥35.00","save":"Save ¥5.00"}]}]})");
    // Opening another closes the first.
    coupons.toggleCoupon(1);
    const Json j = coupons.toJson();
    EXPECT_TRUE(j["usable"][0]["expanded"].get<bool>());
    EXPECT_FALSE(j["usable"][1]["expanded"].get<bool>());
    // Coupon 1 has no limits, which gives the general label and an empty period list rather than a
    // list of every period.
    EXPECT_EQ(j["chooser"]["label"], "Applicable to all plans");
    EXPECT_EQ(j["chooser"]["periods"].size(), 0u);
    // Plan 6 is hidden from the list, 5 is one-time only.
    std::vector<qint64> plans;
    for (const Json &p : j["chooser"]["plans"])
        plans.push_back(p["id"]);
    EXPECT_EQ(plans, (std::vector<qint64>{2, 4, 5}));
    // 15% of ¥15.00 is ¥2.25, leaving ¥12.75.
    EXPECT_EQ(dumpCompact(j["chooser"]["plans"][0]["buttons"][0]),
              R"({"key":"month_price","name":"Monthly","was":"¥15.00","price":"¥12.75","save":"Save ¥2.25"})");
    coupons.toggleCoupon(1);
    EXPECT_TRUE(coupons.toJson()["chooser"].is_null());
}

TEST(CouponsPage, CopyPutsTheCodeOnTheClipboard)
{
    OrdersEnv env(couponsPanel(kCoupons));
    auto &coupons = startCoupons(env);
    // The code is that of an expired coupon: copying works for it even though it can't be opened.
    coupons.copyCode(QStringLiteral("OLD"));
    EXPECT_EQ(env.clipboard.writes(), QStringList{QStringLiteral("OLD")});
    EXPECT_EQ(env.toasts(), QStringList{QStringLiteral("text: Copied")});
}

TEST(CouponsPage, UseMakesOneOrderPaysAndClosesWithTrue)
{
    OrdersEnv env(couponsPanel(kCoupons));
    // The page needs a route of its own here, so that closing it can hand back a result, which is
    // read from env.popped further down.
    env.open(QStringLiteral("/coupons"));
    auto &coupons = startCoupons(env);
    Plan plan;
    plan.id = 2;
    plan.name = QStringLiteral("标准版");
    // A second tap while the first runs makes no second order.
    runDetached(coupons.useCouponNow(plan, QStringLiteral("quarter_price"), QStringLiteral("Q500")),
                QStringLiteral("[test] "));
    // The flag is already set when the first call has merely been started, before any reply. The
    // second call depends on that to be turned away.
    EXPECT_TRUE(coupons.isUsing());
    runDetached(coupons.useCouponNow(plan, QStringLiteral("quarter_price"), QStringLiteral("Q500")),
                QStringLiteral("[test] "));
    env.settle();
    const QStringList sent = env.bodies(QStringLiteral("api/v1/user/order/save"));
    ASSERT_EQ(sent.size(), 1);
    const Json body = parseJson(sent[0]);
    EXPECT_EQ(body["plan_id"], 2);
    EXPECT_EQ(body["period"], "quarter_price");
    EXPECT_EQ(body["coupon_code"], "Q500");
    ASSERT_EQ(env.shop.navigator.currentRoute(), QStringLiteral("/payment"));
    EXPECT_EQ(env.toasts().first(), QStringLiteral("loading: Creating order..."));
    EXPECT_TRUE(env.shop.ui.toasts().first().dismissed);
    // Popping the payment page with true is its report of a paid order; the waiting use of the
    // coupon then goes on, shows the success toast and closes the coupon page.
    env.shop.navigator.pop(true);
    env.settle();
    EXPECT_EQ(env.toasts().last(), QStringLiteral("success: Payment successful"));
    EXPECT_EQ(*env.popped, QVariant(true));
    EXPECT_FALSE(coupons.isUsing());
}

TEST(CouponsPage, AFailedOrderOrAnUnpaidOneLeavesThePage)
{
    const char *refused =
        R"([{"method": "POST", "path": "api/v1/user/order/save", "replies": [{"status": 500, "json": {"message": "优惠券已用完"}}]}])";
    // Two ways to end without a purchase: the panel refuses the order, so no payment page opens,
    // or the order is made and the payment page is left with false.
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails);
        Json s = couponsPanel(kCoupons);
        s["routes"] = parseJson(std::string_view(fails ? refused : "[]"));
        OrdersEnv env(s);
        env.open(QStringLiteral("/coupons"));
        auto &coupons = startCoupons(env);
        coupons.toggleCoupon(1);
        // This call takes the plan's id instead of a Plan; the page finds plan 4 among those it
        // has loaded.
        coupons.useCoupon(4, QStringLiteral("month_price"), QStringLiteral("SAVE15"));
        env.settle();
        if (fails) {
            EXPECT_EQ(env.toasts().last(), QStringLiteral("text: 优惠券已用完"));
            EXPECT_EQ(env.shop.navigator.currentRoute(), QStringLiteral("/coupons"));
        } else {
            ASSERT_EQ(env.shop.navigator.currentRoute(), QStringLiteral("/payment"));
            env.shop.navigator.pop(false);
            env.settle();
        }
        EXPECT_EQ(env.shop.navigator.currentRoute(), QStringLiteral("/coupons"));
        // An invalid value means that the coupon page hasn't been closed with a result.
        EXPECT_FALSE(env.popped->isValid());
        EXPECT_FALSE(coupons.isUsing());
        EXPECT_TRUE(coupons.expandedCoupon()) << "the page is unchanged";
    }
}

}  // namespace
