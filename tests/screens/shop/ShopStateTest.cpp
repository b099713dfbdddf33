/*
 * Runs the shop's state objects against a scripted panel, from loading the list to the finished
 * purchase, for the v2board and SSPanel-Metron families. Each test builds its own ShopEnv from a
 * scenario and a configuration, starts the shop, acts through ShopState, its purchase sheet or the
 * payment page, and then compares the visible state, the requests the panel received and the
 * recorded dialogs, toasts, links and tab switches. Time moves when a test advances the clock. A
 * purchase runs in the background, so a test must settle the environment before it looks at the
 * outcome.
 */
#include "ShopEnv.h"

#include <gtest/gtest.h>

namespace {

using namespace testscreens;

// Flattens the shown plans to "name | subtitle | price" lines, so that order and texts are
// compared in one go.
Json plansOf(const ShopState &shop)
{
    Json out = Json::array();
    // Kept in a variable because the loop below walks a reference into it; looping straight over a
    // temporary's "plans" would leave that reference dangling.
    const Json shown = shop.toJson();
    for (const Json &p : shown["plans"])
        out.push_back(p["name"].get<std::string>() + " | " + p["subtitle"].get<std::string>() + " | "
                      + p["price"].get<std::string>());
    return out;
}

TEST(ShopV2board, ListsTabsAndTheResetCard)
{
    struct Row {
        const char *name;
        const char *shopConfig;
        const char *tabs;
        const char *plans;
        const char *resetCard;
        // Null when the row doesn't switch to the one-time tab; the other columns hold the text
        // "null" where the JSON value itself is null.
        const char *onetimePlans;
    };
    // Without tabs the one-time plan shares the list, and the keyword "包" moves it to the front.
    // The account has used 85 %, so the last row's threshold of 86 hides the reset card just as
    // the "hidden" mode does.
    const Row rows[] = {
        {"tabs and keywords", R"({"priorityKeywords": ["Pro"]})", R"(["Cycle Plans","One-time Plans"])",
         R"(["Pro Max | Traffic: 2.0 TB | ¥30 up","标准版 | Traffic: 100 GB | ¥15 up"])",
         R"({"percent":"85","price":"¥5"})", R"(["流量包 | Total 50 GB traffic | ¥9.90"])"},
        {"one list", R"({"showPeriodCategory": false, "priorityKeywords": ["包"]})", "null",
         R"(["流量包 | Total 50 GB traffic | ¥9.90","标准版 | Traffic: 100 GB | ¥15 up","Pro Max | Traffic: 2.0 TB | ¥30 up"])",
         R"({"percent":"85","price":"¥5"})", nullptr},
        {"reset hidden", R"({"resetTraffic": {"mode": "hidden"}})", R"(["Cycle Plans","One-time Plans"])",
         R"(["标准版 | Traffic: 100 GB | ¥15 up","Pro Max | Traffic: 2.0 TB | ¥30 up"])", "null", nullptr},
        {"threshold above the use", R"({"resetTraffic": {"threshold": 86}})", R"(["Cycle Plans","One-time Plans"])",
         R"(["标准版 | Traffic: 100 GB | ¥15 up","Pro Max | Traffic: 2.0 TB | ¥30 up"])", "null", nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Json config = Json::object();
        // The row's text becomes the features.shop section; settings it leaves out keep their
        // defaults, which is why the first row still has tabs and a reset card.
        config["features"]["shop"] = parseJson(std::string_view(row.shopConfig));
        ShopEnv env(v2boardShop(), config, QStringLiteral("en"));
        ShopState &shop = env.startShop();
        const Json j = shop.toJson();
        EXPECT_FALSE(j["loading"].get<bool>());
        EXPECT_FALSE(j["error"].get<bool>());
        EXPECT_EQ(dumpCompact(j["tabs"]), row.tabs);
        // The longer of the two labels, or an empty string when there are no tabs.
        EXPECT_EQ(shop.widestTab(), j["tabs"].is_null() ? QString() : QStringLiteral("One-time Plans"));
        EXPECT_EQ(dumpCompact(plansOf(shop)), row.plans);
        EXPECT_EQ(dumpCompact(j["resetCard"]), row.resetCard);
        if (row.onetimePlans) {
            shop.selectCategory(1);
            EXPECT_EQ(dumpCompact(plansOf(shop)), row.onetimePlans);
            // The reset card belongs to the periodic tab, so it goes away on the one-time tab even
            // though the use is still over the threshold.
            EXPECT_TRUE(shop.toJson()["resetCard"].is_null());
        }
    }
}

TEST(ShopV2board, AFailedLoadShowsTheGeneralTextAndRetryLoadsAgain)
{
    Json s = v2boardShop();
    // The first fetch gets a 500 and the next one an empty list, so the start fails and the second
    // load succeeds.
    s["routes"] = parseJson(std::string_view(
        R"([{"method": "GET", "path": "api/v1/user/plan/fetch", "replies": [{"status": 500, "json": {"message": "boom"}}, {"status": 200, "json": {"data": []}}]}])"));
    ShopEnv env(s, Json::object(), QStringLiteral("en"));
    ShopState &shop = env.startShop();
    EXPECT_TRUE(shop.hasError());
    // The empty state holds after the failure and after the successful load of no plans; hasError
    // is what tells them apart.
    EXPECT_TRUE(shop.isEmptyState());
    // The panel's own "boom" must not reach the user; the toast carries the general text.
    EXPECT_EQ(env.ui.toastLines().back(), QStringLiteral("text: Failed to load"));
    testutil::runSync(shop.loadShop());
    EXPECT_FALSE(shop.hasError());
    EXPECT_TRUE(shop.isEmptyState());
}

TEST(ShopV2board, ResetDetailOpensTheSheetOnTheResetPeriod)
{
    ShopEnv env(v2boardShop(), Json::object(), QStringLiteral("en"));
    ShopState &shop = env.startShop();
    // Does the work of tapping the reset card: it opens the purchase sheet for the user's plan in
    // reset mode.
    shop.showResetTrafficDetail();
    ASSERT_TRUE(env.ui.openNamed(QStringLiteral("purchase.sheet")));
    ASSERT_TRUE(shop.sheet());
    const Json j = shop.sheet()->toJson();
    EXPECT_TRUE(j["resetMode"].get<bool>());
    // The reset chip comes last and is preselected, so the buy label already shows the reset price
    // of ¥5.00 and not that of a normal period.
    EXPECT_EQ(j["periods"].back()["key"], "reset_price");
    EXPECT_TRUE(j["periods"].back()["selected"].get<bool>());
    EXPECT_EQ(j["buy"]["label"], "Buy Now ¥5.00");
    EXPECT_EQ(shop.openDialogName(), QStringLiteral("purchase.sheet"));
}

TEST(ShopV2board, PurchasePaysPollsAndGoesHome)
{
    ShopEnv env(v2boardShop(), Json::object(), QStringLiteral("en"));
    ShopState &shop = env.startShop();
    shop.openPlan(4);
    PlanPurchaseState *sheet = shop.sheet();
    ASSERT_TRUE(sheet);
    // Watches the model during the whole purchase and aborts the test as soon as its rows and
    // signals disagree.
    QAbstractItemModelTester periods(sheet->periods(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(dumpCompact(sheet->toJson()["content"]["rows"]),
              R"([{"feature":"Fast","support":true},{"feature":"Ads","support":false}])");
    // The spaces are deliberate: the order below has to carry the bare code.
    sheet->setCouponText(QStringLiteral(" SAVE15 "));
    testutil::runSync(sheet->verifyCouponNow());
    EXPECT_TRUE(sheet->couponApplied());
    // 15 % off 3000 cents is 450, which leaves 2550, or ¥25.50. The payment page must show the
    // same amount later.
    EXPECT_EQ(sheet->couponSummary(), QStringLiteral("Applied 15% off ¥30.00 → ¥25.50"));
    sheet->buy();
    env.settle();
    // Placing the order closes the sheet and moves on to the payment page.
    EXPECT_FALSE(env.ui.openNamed(QStringLiteral("purchase.sheet")));
    const QStringList saved = env.bodies(QStringLiteral("api/v1/user/order/save"));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved[0].contains(QStringLiteral("\"coupon_code\":\"SAVE15\""))) << saved[0].toStdString();
    EXPECT_TRUE(saved[0].contains(QStringLiteral("\"plan_id\":4")));

    PaymentState *page = env.page();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->amountText(), QStringLiteral("¥25.50"));
    EXPECT_EQ(page->payLabel(), QStringLiteral("Pay Now ¥25.50"));
    testutil::runSync(page->payNow());
    // The link is recorded and not opened, so no browser is needed.
    EXPECT_EQ(env.urls.launched(), QStringList({QStringLiteral("https://pay.example.com/T1001")}));
    EXPECT_TRUE(page->isWaiting());
    EXPECT_TRUE(page->isPolling());
    EXPECT_TRUE(env.ui.openNamed(QStringLiteral("payment.waiting")));

    // The first check finds the order still unpaid, so nothing is reported; the second finds it
    // paid. That shows both that polling goes on after an unpaid answer and that the success is
    // reported once.
    env.clock.advance(PaymentState::kPollInterval);
    env.settle();
    EXPECT_EQ(env.purchased, 0);
    env.clock.advance(PaymentState::kPollInterval);
    env.settle();
    EXPECT_EQ(env.purchased, 1);
    EXPECT_FALSE(page->isPolling());
    EXPECT_FALSE(env.ui.openNamed(QStringLiteral("payment.waiting")));
    // The account's own state has to show the new plan too, not just the dialog.
    EXPECT_EQ(env.user.user().user()->planId, 4);

    const auto success = env.ui.openNamed(QStringLiteral("shop.success"));
    ASSERT_TRUE(success);
    EXPECT_EQ(success->request().properties.value("planName").toString(), QStringLiteral("Pro Max"));
    // The user has to choose a button, because the move to the home tab hangs on the dialog's
    // answer. Until then no tab is switched.
    EXPECT_FALSE(success->request().dismissible);
    EXPECT_TRUE(env.tabs.switches.empty());
    // Answers the dialog as its "home" button would, which leads to tab 0.
    success->viewClosed(QStringLiteral("home"));
    env.settle();
    EXPECT_EQ(env.tabs.switches, std::vector<int>({0}));
    // No more checks once the page has gone.
    const qsizetype checks = env.bodies(QStringLiteral("api/v1/user/order/detail")).size();
    env.clock.advance(PaymentState::kPollInterval * 3);
    env.settle();
    EXPECT_EQ(env.bodies(QStringLiteral("api/v1/user/order/detail")).size(), checks);
}

TEST(ShopV2board, OnlyAVerifiedCouponReachesTheOrder)
{
    // Each round has its own environment, so exactly one saved order is expected in both.
    for (const bool verify : {true, false}) {
        SCOPED_TRACE(verify);
        ShopEnv env(v2boardShop(), Json::object(), QStringLiteral("en"));
        ShopState &shop = env.startShop();
        shop.openPlan(2);
        ASSERT_TRUE(shop.sheet());
        shop.sheet()->setCouponText(QStringLiteral("SAVE15"));
        if (verify)
            testutil::runSync(shop.sheet()->verifyCouponNow());
        shop.sheet()->buy();
        env.settle();
        const QStringList saved = env.bodies(QStringLiteral("api/v1/user/order/save"));
        ASSERT_EQ(saved.size(), 1);
        // A code that was typed but never verified is left out of the order. Metron behaves
        // differently: there the unverified code is sent along.
        EXPECT_EQ(saved[0].contains(QStringLiteral("coupon_code")), verify) << saved[0].toStdString();
        ASSERT_TRUE(env.page());
        // Leaving the payment page without paying must not count as a purchase, so no success
        // dialog may follow.
        env.page()->back();
        env.settle();
        EXPECT_FALSE(env.ui.openNamed(QStringLiteral("shop.success")));
    }
}

TEST(ShopV2board, CouponErrorsAndTheCouponSurvivesAPeriodChange)
{
    ShopEnv env(v2boardShop(), Json::object(), QStringLiteral("en"));
    ShopState &shop = env.startShop();
    shop.openPlan(2);
    PlanPurchaseState *sheet = shop.sheet();
    ASSERT_TRUE(sheet);
    // A refused code leaves an error and no coupon; the accepted one after it must clear that
    // error.
    sheet->setCouponText(QStringLiteral("NOPE"));
    testutil::runSync(sheet->verifyCouponNow());
    EXPECT_FALSE(sheet->couponApplied());
    EXPECT_FALSE(sheet->couponError().isEmpty());
    sheet->setCouponText(QStringLiteral("SAVE15"));
    testutil::runSync(sheet->verifyCouponNow());
    EXPECT_TRUE(sheet->couponApplied());
    EXPECT_TRUE(sheet->couponError().isEmpty());
    // The discount is worked out again for the new period without another check: 15 % off ¥40.00
    // leaves ¥34.00.
    sheet->selectPeriod(QStringLiteral("quarter_price"));
    EXPECT_TRUE(sheet->couponApplied());
    EXPECT_EQ(sheet->toJson()["buy"]["label"], "Buy Now ¥40.00 → ¥34.00");
    sheet->removeCoupon();
    // Removing the coupon also empties the field, so the old code can't be applied again by
    // mistake.
    EXPECT_EQ(sheet->couponText(), QString());
    EXPECT_EQ(sheet->toJson()["buy"]["label"], "Buy Now ¥40.00");
}

// --- SSPanel-Metron ---

const Json kMetron = Json::object({{"panelType", "sspanelMetron"}});

// The Metron scenario with one coupon. `routes` replaces the panel's answer for chosen paths; left
// empty, the fixture's normal answers apply.
Json metronShop(Json routes = Json::array())
{
    Json s = shopFixture("metron-basic.json");
    s["coupons"] = parseJson(std::string_view(R"([{"code": "HALF", "name": "x", "credit": "8.5", "ret": 1}])"));
    s["routes"] = std::move(routes);
    return s;
}

TEST(ShopMetron, TheListComesFromTheShopsWithTheSmallestTraffic)
{
    ShopEnv env(metronShop(), kMetron, QStringLiteral("en"));
    ShopState &shop = env.startShop();
    ASSERT_FALSE(shop.hasError());
    const Json plans = plansOf(shop);
    // Stops here on an empty list, since reading element 0 of an empty constant array is
    // undefined.
    ASSERT_GE(plans.size(), 1u);
    // The plan list gives no cycle its own traffic: each counts the plan's default.
    EXPECT_EQ(plans[0], "标准版 | Traffic: 1.2 TB | ¥9.90 up") << dumpCompact(plans);
    EXPECT_TRUE(shop.metronPlans().contains(2));
}

TEST(ShopMetron, BalancePurchaseShowsTheResultDialogAndPassesAnUnverifiedCoupon)
{
    ShopEnv env(metronShop(), kMetron, QStringLiteral("en"));
    ShopState &shop = env.startShop();
    shop.openPlan(2);
    PlanPurchaseState *sheet = shop.sheet();
    ASSERT_TRUE(sheet);
    QAbstractItemModelTester types(sheet->payTypes(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Balance is preselected, so buying without touching the payment types pays from the balance.
    EXPECT_EQ(sheet->paymentType(), QStringLiteral("balance"));
    EXPECT_EQ(sheet->toJson()["payTypes"][0]["type"], "balance");
    sheet->setCouponText(QStringLiteral("HALF"));
    sheet->buy();
    env.settle();
    const QStringList bought = env.bodies(QStringLiteral("user/buy"));
    ASSERT_EQ(bought.size(), 1);
    // The code goes out although it was never verified, and no check is made on the way, as the
    // empty list of coupon_check requests shows. The purchase names the shop id 11 of the chosen
    // period, not the plan id 2.
    EXPECT_TRUE(bought[0].contains(QStringLiteral("coupon=HALF"))) << bought[0].toStdString();
    EXPECT_TRUE(bought[0].contains(QStringLiteral("shop=11")));
    EXPECT_TRUE(env.bodies(QStringLiteral("user/coupon_check")).isEmpty());
    const auto dialog = env.ui.openNamed(QStringLiteral("shop.metronResult"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->request().properties.value("title").toString(), QStringLiteral("Purchase successful"));
    dialog->viewClosed(QStringLiteral("confirm"));
    env.settle();
    // Confirming the Metron result closes the dialog and stays on the shop, unlike the "home"
    // answer in the v2board flow.
    EXPECT_TRUE(env.tabs.switches.empty());
}

TEST(ShopMetron, PaymentPurchaseOpensAWebPageOnlyAndNeverPolls)
{
    struct Row {
        const char *name;
        const char *routes;
        QStringList launched;
        // Null when the row expects no particular toast; the check is then skipped.
        const char *toast;
        bool dialog;
    };
    // The first row uses the normal answer, which holds a web link. In the second the panel
    // reports success without a link, so the result dialog appears instead. In the third the link
    // points to a local program: nothing is launched, and the user gets an error toast although
    // the panel answered with ret 1.
    const Row rows[] = {
        {"url",
         "[]",
         {QStringLiteral("https://pay.example.com/P990")},
         "text: Please complete the payment in your browser",
         false},
        {"url type without url but ret 1",
         R"([{"method": "POST", "path": "user/payment/purchase", "replies": [{"json": {"ret": 1, "msg": "ok", "data": {"type": "url"}}}]}])",
         {},
         nullptr,
         true},
        {"a program is no payment page",
         R"([{"method": "POST", "path": "user/payment/purchase", "replies": [{"json": {"ret": 1, "data": {"type": "url", "url": "file:///usr/bin/xterm"}}}]}])",
         {},
         "text: Cannot open the payment link",
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ShopEnv env(metronShop(parseJson(std::string_view(row.routes))), kMetron, QStringLiteral("en"));
        ShopState &shop = env.startShop();
        shop.openPlan(2);
        ASSERT_TRUE(shop.sheet());
        shop.sheet()->selectPayType(QStringLiteral("pay_alipay"));
        shop.sheet()->buy();
        env.settle();
        const QStringList sent = env.bodies(QStringLiteral("user/payment/purchase"));
        ASSERT_EQ(sent.size(), 1);
        // The price is sent in yuan with two decimals, 9.90, and not as the 990 cents used inside
        // the program.
        EXPECT_TRUE(sent[0].contains(QStringLiteral("price=9.90"))) << sent[0].toStdString();
        EXPECT_EQ(env.urls.launched(), row.launched);
        if (row.toast) {
            EXPECT_EQ(env.ui.toastLines().back(), QString::fromUtf8(row.toast));
        }
        EXPECT_EQ(bool(env.ui.openNamed(QStringLiteral("shop.metronResult"))), row.dialog);
        // A polling loop would leave a timer waiting here; this payment route has none.
        EXPECT_EQ(env.clock.pendingTimers(), 0);
    }
}

TEST(ShopMetron, AMissingPlanOrPeriodSendsNothing)
{
    ShopEnv env(metronShop(), kMetron, QStringLiteral("en"));
    ShopState &shop = env.startShop();
    // Calls the purchase directly, because the sheet wouldn't offer plan 99 or the quarter. The
    // two failures have different texts: an unknown plan is a data error, while a known plan
    // without that period is unavailable.
    testutil::runSync(shop.purchaseMetron(99, QString(), QStringLiteral("month_price"), false,
                                          QStringLiteral("balance"), std::nullopt));
    EXPECT_EQ(env.ui.toastLines().back(), QStringLiteral("text: Plan data error"));
    testutil::runSync(shop.purchaseMetron(2, QString(), QStringLiteral("quarter_price"), false,
                                          QStringLiteral("balance"), std::nullopt));
    EXPECT_EQ(env.ui.toastLines().back(), QStringLiteral("text: This period is not available"));
    // Both problems are found before anything is sent, so neither the balance route nor the
    // payment route sees a request.
    EXPECT_TRUE(env.bodies(QStringLiteral("user/buy")).isEmpty());
    EXPECT_TRUE(env.bodies(QStringLiteral("user/payment/purchase")).isEmpty());
}

TEST(ShopMetron, TheCouponCreditIsItsFirstDigitsAsAPercent)
{
    ShopEnv env(metronShop(), kMetron, QStringLiteral("en"));
    ShopState &shop = env.startShop();
    shop.openPlan(2);
    PlanPurchaseState *sheet = shop.sheet();
    ASSERT_TRUE(sheet);
    sheet->setCouponText(QStringLiteral("HALF"));
    testutil::runSync(sheet->verifyCouponNow());
    // The lines below read through the result, so the test has to stop if there is none.
    ASSERT_TRUE(sheet->couponResult());
    EXPECT_EQ(sheet->couponResult()->type, 2);
    // The credit "8.5" is cut at the point, as ShopRules::metronCredit does, and becomes 8 % off.
    EXPECT_EQ(sheet->couponResult()->value, 8);
    const QStringList checked = env.bodies(QStringLiteral("user/coupon_check"));
    ASSERT_EQ(checked.size(), 1);
    // The check also names the shop id of the selected period, the same 11 that a purchase would
    // send.
    EXPECT_TRUE(checked[0].contains(QStringLiteral("shop=11")));
}

}  // namespace
