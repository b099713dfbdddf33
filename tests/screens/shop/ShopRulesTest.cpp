/*
 * Checks the shop's pure rules one by one, without a panel, a window or a clock: price and traffic
 * texts, plan lists, reset card, coupons, plan descriptions, Metron prices and payment links. Most
 * tests walk a table of inputs and expected results, and name the failing row in the message.
 * Plans are built from panel-style JSON by one helper, so they also pass through the real parsing
 * in Plan::fromJson. Prices are whole cents and traffic is in GB throughout. No state is shared
 * between tests, so a row can be added or moved freely.
 */
#include "screens/shop/ShopRules.h"
#include "l10n/LookupS.h"
#include "net/metron/SSPanelMetronShop.h"
#include "screens/shop/PlanContent.h"

#include <gtest/gtest.h>

namespace {

using namespace tamsel;

// Fixed to English, so the expected texts don't depend on the language of the machine that runs
// the tests.
const S &en()
{
    return lookupS(QStringLiteral("en"), QString());
}

// Builds a plan that has just the listed prices. A key left out stays absent from the JSON, which
// is not the same as a price of 0: initialPeriod accepts a 0 as offered but skips a missing price.
Plan planWith(std::initializer_list<std::pair<const char *, qint64>> prices, qint64 traffic = 100)
{
    Json j = Json::object({{"id", 1}, {"name", "P"}, {"transfer_enable", traffic}});
    for (const auto &[key, cents] : prices)
        j[key] = cents;
    return Plan::fromJson(j);
}

TEST(ShopRules, PriceAndTransferTexts)
{
    struct Row {
        Plan plan;
        const char *price;
    };
    // The text shows the lowest recurring price, so 1999 a month and 1500 a year give "¥15 up".
    // Cents appear when they aren't zero. A one-time price stands alone without "up", prices of 0
    // count as none here, and the reset price of 100 must not undercut the 3000 of the month.
    const Row rows[] = {
        {planWith({{"month_price", 1500}}), "¥15 up"},
        {planWith({{"month_price", 1550}}), "¥15.50 up"},
        {planWith({{"month_price", 1999}, {"year_price", 1500}}), "¥15 up"},
        {planWith({{"onetime_price", 990}}), "¥9.90"},
        {planWith({{"month_price", 0}, {"quarter_price", 0}}), "N/A"},
        {planWith({{"month_price", 3000}, {"reset_price", 100}}), "¥30 up"},
        {planWith({}), "N/A"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ShopRules::priceText(row.plan, en()), QString::fromUtf8(row.price)) << row.price;
    // The unit changes at 1024 GB exactly: 1023 stays in GB, 1024 becomes 1.0 TB, and 1536 / 1024
    // gives 1.5 TB.
    for (const auto &[gb, text] : {std::pair{1023, "1023 GB"}, {1024, "1.0 TB"}, {1536, "1.5 TB"}, {0, "0 GB"}})
        EXPECT_EQ(planWith({}, gb).transferText(), QString::fromUtf8(text));
}

TEST(ShopRules, ListsKeepLoadedOrderAndKeywordsMoveMatchesFirst)
{
    auto named = [](const char *name, bool onetime) {
        Plan p = onetime ? planWith({{"onetime_price", 100}}) : planWith({{"month_price", 100}});
        p.name = QString::fromUtf8(name);
        return p;
    };
    // The last two plans, both named "P", have a reset price alone and no price at all. They must
    // turn up in neither list, since there is no period or one-time price to sell them by.
    const QList<Plan> loaded{named("Basic", false),     named("Pro Max", false),          named("Once", true),
                             named("Basic VIP", false), planWith({{"reset_price", 100}}), planWith({})};
    auto names = [](const QList<Plan> &plans) {
        QStringList out;
        for (const Plan &p : plans)
            out << p.name;
        return out.join(u',');
    };
    EXPECT_EQ(names(ShopRules::periodicPlans(loaded)), QStringLiteral("Basic,Pro Max,Basic VIP"));
    EXPECT_EQ(names(ShopRules::onetimePlans(loaded)), QStringLiteral("Once"));
    // Matches follow the order of the keywords, then the rest keeps its loaded order: "Pro" brings
    // Pro Max, "VIP" brings Basic VIP, and Basic is left for last.
    EXPECT_EQ(names(ShopRules::sortByKeywords(ShopRules::periodicPlans(loaded), {"Pro", "VIP"})),
              QStringLiteral("Pro Max,Basic VIP,Basic"));
    // Keywords are case-sensitive: "pro" doesn't match "Pro Max", so nothing moves.
    EXPECT_EQ(names(ShopRules::sortByKeywords(ShopRules::periodicPlans(loaded), {"pro"})),
              QStringLiteral("Basic,Pro Max,Basic VIP"));
}

TEST(ShopRules, BothResetRules)
{
    struct Row {
        const char *mode;
        // The threshold is a percentage while the ratio is a fraction of 1, so 80 is compared with
        // 0.80.
        qint64 threshold;
        bool hasReset;
        double ratio;
        bool card;
        bool tip;
    };
    // The threshold itself counts as reached: 0.80 shows the card and 0.79 does not. In "always"
    // mode the tip appears even at 0.10, but the card still waits for the threshold. A plan
    // without a reset price shows neither, whatever the mode, and a threshold of 0 is met by a
    // ratio of 0.
    const Row rows[] = {
        {"threshold", 80, true, 0.80, true, true}, {"threshold", 80, true, 0.79, false, false},
        {"hidden", 80, true, 1.0, false, false},   {"always", 80, true, 0.10, false, true},
        {"always", 80, true, 0.90, true, true},    {"threshold", 80, false, 1.0, false, false},
        {"always", 80, false, 1.0, false, false},  {"threshold", 0, true, 0.0, true, true},
    };
    for (const Row &r : rows) {
        const ShopModeConfig mode{QString::fromLatin1(r.mode), r.threshold};
        SCOPED_TRACE(std::string(r.mode) + " " + std::to_string(r.ratio));
        EXPECT_EQ(ShopRules::shouldShowResetTrafficCard(mode, r.hasReset, r.ratio), r.card);
        EXPECT_EQ(ShopRules::shouldShowResetTrafficTip(mode, r.hasReset, r.ratio), r.tip);
    }
}

TEST(ShopRules, CouponUsableAtBothBoundarySeconds)
{
    CouponInfo c;
    c.startedAt = 1000;
    c.endedAt = 2000;
    // Both ends belong to the valid span: the coupon works at 1000 and at 2000, and fails one
    // second outside, at 999 and 2001.
    for (const auto &[now, usable] : {std::pair{999, false}, {1000, true}, {1500, true}, {2000, true}, {2001, false}})
        EXPECT_EQ(ShopRules::isCouponUsable(c, now), usable) << now;
}

TEST(ShopRules, DetectTypeAndStrictFeatures)
{
    using T = PlanContent::Type;
    // Detection looks at the shape and not at validity: "[not json]" is json because of its
    // brackets, and "a < b > c" is html because of its angle brackets. A heading counts at the
    // very start or after a line break, but a list marker counts only after a line break, so "-
    // only at the start" stays plain text.
    const std::pair<const char *, T> rows[] = {
        {"", T::text},
        {"  [{\"feature\": \"A\"}]  ", T::json},
        {"[not json]", T::json},
        {"fast <b>and</b> safe", T::html},
        {"a < b > c", T::html},
        {"# Title", T::markdown},
        {"intro\n- one", T::markdown},
        {"intro\n* one", T::markdown},
        {"intro\n1. one", T::markdown},
        {"intro\n## two", T::markdown},
        {"- only at the start", T::text},
        {"plain words", T::text},
    };
    for (const auto &[text, type] : rows)
        EXPECT_EQ(PlanContent::detectType(QString::fromUtf8(text)), type) << text;

    using F = PlanContent::Feature;
    // A missing "support" means supported, and in the next check a missing "feature" gives an
    // empty name instead of dropping the entry.
    EXPECT_EQ(PlanContent::features(QStringLiteral("  [{\"feature\": \"A\"}]  ")), QList<F>({F{"A", true}}));
    EXPECT_EQ(PlanContent::features(QStringLiteral("[{\"feature\": \"A\", \"support\": false}, {}]")),
              QList<F>({F{"A", false}, F{"", true}}));
    // A missing key gets a default, but a value of the wrong type doesn't: a numeric feature or a
    // "yes" for support empties the whole result. "[not json]" shows that text detected as json
    // may still hold no features.
    for (const char *bad : {"[not json]", "[1, 2]", "[{\"feature\": 3}]", "[{\"support\": \"yes\"}]", "plain"})
        EXPECT_TRUE(PlanContent::features(QString::fromUtf8(bad)).isEmpty()) << bad;
}

TEST(ShopRules, PanelContentNeverCarriesScript)
{
    const char *rows[] = {
        "<p onclick=\"steal()\">x</p><script>steal()</script>",
        "<iframe src=\"https://x\"></iframe><style>p{}</style><object></object><form><input></form>ok",
        "<a href=\"javascript:steal()\">link</a> <a href=\"file:///etc/passwd\">f</a>",
        "# Title\n\n<script>steal()</script>\n\n[x](javascript:steal())",
        "# Title\n- [x](javascript:steal())\n- [y](file:///etc/passwd)",
    };
    // The rows reach the page both as HTML and as Markdown, so the two ways of rendering have to
    // drop scripts, embedded frames, forms and links with javascript or file addresses.
    for (const char *text : rows) {
        PlanContent content;
        content.setContent(QString::fromUtf8(text));
        // Lower case makes the search below find a tag or attribute in any spelling.
        const QString html = content.html().toLower();
        SCOPED_TRACE(text);
        // An empty result would pass every search below, so the harmless text has to survive.
        EXPECT_FALSE(html.isEmpty());
        for (const char *banned :
             {"<script", "onclick", "<iframe", "<style", "<object", "<form", "href=\"javascript", "href=\"file"})
            EXPECT_FALSE(html.contains(QLatin1String(banned))) << banned << " in " << html.toStdString();
    }
}

TEST(ShopRules, MetronCycleOf)
{
    // Only five price keys have a Metron cycle of their own. The two- and three-year keys, the
    // reset price and unknown keys all fall back to "month", so callers can't tell a real month
    // from the fallback.
    const std::pair<const char *, const char *> rows[] = {
        {"month_price", "month"},      {"quarter_price", "quarter"}, {"half_year_price", "half_year"},
        {"year_price", "year"},        {"onetime_price", "onetime"}, {"two_year_price", "month"},
        {"three_year_price", "month"}, {"reset_price", "month"},     {"anything", "month"},
    };
    for (const auto &[key, cycle] : rows)
        EXPECT_EQ(metronCycleOf(QString::fromLatin1(key)), QString::fromLatin1(cycle)) << key;
}

TEST(ShopRules, MetronPlanPricesShopIdsAndTraffic)
{
    SSPanelMetronPlan p;
    p.classId = 2;
    p.name = QStringLiteral("Std");
    p.maxTraffic = 50;
    // The arguments are the period, its price in cents, the shop id to buy it by, and its own
    // traffic. The year has no traffic of its own, to reach the fallback to maxTraffic.
    p.setPeriod(SSPanelMetronPlan::Period::month, 990, 11, 100);
    p.setPeriod(SSPanelMetronPlan::Period::year, 9900, 14, std::nullopt);
    EXPECT_EQ(p.priceFor(QStringLiteral("year")), 9900);
    EXPECT_EQ(p.shopIdFor(QStringLiteral("month")), 11);
    EXPECT_EQ(p.priceFor(QStringLiteral("quarter")), std::nullopt);
    EXPECT_EQ(p.shopIdFor(QStringLiteral("week")), std::nullopt);
    EXPECT_EQ(p.trafficFor(QStringLiteral("year")), 50);
    // An unset period has no price and no shop id, yet it still answers with the plan's default
    // traffic. Its traffic therefore doesn't show that the period is on offer.
    EXPECT_EQ(p.trafficFor(QStringLiteral("week")), 50);
    // The month counts 100 and the year falls back to 50, so the periods differ.
    EXPECT_FALSE(p.hasUniformTraffic());
    // The generic plan takes its id from classId, and its traffic is 50 even though the month
    // alone offers 100. Periods that were never set stay without a price.
    const Plan plan = p.toPlan();
    EXPECT_EQ(plan.id, 2);
    EXPECT_EQ(plan.transferEnable, 50);
    EXPECT_EQ(plan.monthPrice, 990);
    EXPECT_EQ(plan.yearPrice, 9900);
    EXPECT_FALSE(plan.twoYearPrice || plan.resetPrice);

    SSPanelMetronPlan none;
    none.maxTraffic = 70;
    // With no period set there is nothing to differ, so the traffic counts as uniform and toPlan
    // uses maxTraffic.
    EXPECT_TRUE(none.hasUniformTraffic());
    EXPECT_EQ(none.toPlan().transferEnable, 70);
}

TEST(ShopRules, BothDiscountRulesStayWithinZeroAndThePrice)
{
    struct Row {
        std::optional<qint64> type, value;
        qint64 price, expected;
    };
    // Type 1 takes off an amount in cents and type 2 a percentage. 1990 less 500 is 1490, while
    // 3000 off 1990 stops at 0. 15 % off 1990 is 1691.5 and comes out as 1691. 150 % stops at 0,
    // and -10 % leaves the price as it was instead of raising it. An unknown type, a missing type
    // or a missing value leaves the full price.
    const Row rows[] = {
        {1, 3000, 1990, 0},  {1, 500, 1990, 1490}, {1, std::nullopt, 1990, 1990},
        {2, 15, 1990, 1691}, {2, 150, 1990, 0},    {2, -10, 1000, 1000},
        {2, 0, 1990, 1990},  {3, 10, 1990, 1990},  {std::nullopt, 10, 1990, 1990},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ShopRules::discountedPrice(r.price, CouponCheckResult{r.type, r.value}), r.expected)
            << r.type.value_or(-1) << "/" << r.value.value_or(-1);
    EXPECT_EQ(ShopRules::discountedPrice(1990, std::nullopt), 1990);
    // The badge names the coupon's full 3000 cents; it knows no price, so it isn't cut down as
    // discountedPrice would do.
    EXPECT_EQ(ShopRules::discountText(CouponCheckResult{1, 3000}, en()), QStringLiteral("Save ¥30.00"));
    // Chinese counts the share paid: 15 % off is 8.5折, never 15折.
    const S &zh = lookupS(QStringLiteral("zh"), QStringLiteral("CN"));
    const struct {
        qint64 percent;
        const char *zh, *en;
    } badges[] = {{15, "8.5折", "15% off"}, {20, "8折", "20% off"}, {50, "5折", "50% off"}, {100, "免费", "100% off"}};
    for (const auto &b : badges) {
        EXPECT_EQ(ShopRules::discountText(CouponCheckResult{2, b.percent}, zh), QString::fromUtf8(b.zh)) << b.percent;
        EXPECT_EQ(ShopRules::discountText(CouponCheckResult{2, b.percent}, en()), QString::fromUtf8(b.en)) << b.percent;
    }
    EXPECT_EQ(ShopRules::discountText(CouponCheckResult{2, std::nullopt}, en()), QString());
    // The first run of digits is the percentage: "8.5" stops at the point and gives 8, and text
    // before the digits is skipped. Without digits the result is 0, which takes nothing off.
    for (const auto &[credit, percent] : {std::pair{"8.5", 8}, {"10", 10}, {"折扣 20%", 20}, {"none", 0}, {"", 0}})
        EXPECT_EQ(ShopRules::metronCredit(QString::fromUtf8(credit)), percent) << credit;
}

TEST(ShopRules, InitialPeriodIsAnOfferedChipAndInitialPaymentType)
{
    struct Row {
        const char *name;
        Plan plan;
        // `reset` asks for the reset period to be preselected; `showReset` tells whether its chip
        // is on show at all.
        bool reset, showReset;
        std::optional<QString> expected;
    };
    // A price of 0 still counts as offered, unlike in priceText. Reset mode falls back to a normal
    // period when the plan has no reset price. A reset price whose chip isn't shown gives no
    // period, so nobody buys something they can't see selected.
    const Row rows[] = {
        {"first priced", planWith({{"year_price", 100}, {"quarter_price", 50}}), false, false, "quarter_price"},
        {"0 counts", planWith({{"month_price", 0}, {"year_price", 10}}), false, false, "month_price"},
        {"reset mode", planWith({{"month_price", 10}, {"reset_price", 5}}), true, true, "reset_price"},
        {"reset mode without reset price", planWith({{"month_price", 10}}), true, true, "month_price"},
        {"unshown reset is not bought", planWith({{"reset_price", 5}}), false, false, std::nullopt},
        {"shown reset", planWith({{"reset_price", 5}}), false, true, "reset_price"},
        {"nothing", planWith({}), false, true, std::nullopt},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ShopRules::initialPeriod(r.plan, r.reset, r.showReset), r.expected) << r.name;

    const QList<SSPanelPaymentMethod> configured{{QStringLiteral("pay_wx"), QStringLiteral("WeChat"), std::nullopt}};
    // With 1 as the first argument the choice is "balance" even though another method is
    // configured. With 0 the first configured method is taken, and "pay_alipay" when there is
    // none.
    EXPECT_EQ(ShopRules::initialPaymentType(1, configured), QStringLiteral("balance"));
    EXPECT_EQ(ShopRules::initialPaymentType(0, configured), QStringLiteral("pay_wx"));
    EXPECT_EQ(ShopRules::initialPaymentType(0, {}), QStringLiteral("pay_alipay"));
}

TEST(ShopRules, ChipRows)
{
    // One column per chip up to three, after which the chips wrap; no chips give 0 columns, so a
    // caller must not divide by the result unchecked.
    for (const auto &[count, columns] : {std::pair{1, 1}, {2, 2}, {3, 3}, {4, 3}, {6, 3}, {0, 0}})
        EXPECT_EQ(ShopRules::chipColumns(count), columns) << count;
}

TEST(ShopRules, OnlyWebPagesArePaymentPages)
{
    const std::pair<const char *, bool> rows[] = {
        {"https://pay.example.com/p?x=1", true},
        {"http://pay.example.com/", true},
        {"HTTPS://PAY.EXAMPLE.COM/", true},
        {"file:///usr/share/applications/x.desktop", false},
        {"/usr/share/applications/x.desktop", false},
        {"mailto:pay@example.com", false},
        {"tg://resolve?domain=x", false},
        {"alipays://platformapi/startapp", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"", false},
    };
    for (const auto &[url, allowed] : rows)
        EXPECT_EQ(ShopRules::isPaymentUrl(QString::fromUtf8(url)), allowed) << url;
}

}  // namespace
