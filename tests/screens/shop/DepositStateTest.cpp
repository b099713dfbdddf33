/*
 * Checks the top-up page from reading a typed amount, through the choice between preset and typed
 * text, to the two ways of paying. With a v2board panel, submitting creates an order and stays
 * under way until the payment page is popped with its outcome. With the metron panel, the purchase
 * reply carries an address that is handed to the browser, and the page closes without a result.
 * withPresets supplies the amounts that the tests select, and startDeposit gives a running page
 * owned by the env. A submission that fails or isn't paid leaves the chosen amount as it was.
 */
#include "OrdersEnv.h"

#include "screens/shop/DepositState.h"

#include <gtest/gtest.h>

namespace {

using namespace testscreens;

// Other settings in the given config are kept, so this works on an empty config as well as on
// kMetronConfig. The 0 is among the presets to show that it can be selected but not submitted.
Json withPresets(Json config = Json::object())
{
    config["features"]["depositAmounts"] = Json::array({0, 10, 100});
    return config;
}

// The env owns the page, so the reference is good for as long as the env lives.
DepositState &startDeposit(OrdersEnv &env)
{
    auto &deposit = env.make<DepositState>();
    env.watch(deposit.presets());
    return deposit;
}

TEST(DepositPage, TypedAmountsAreWholeDigitsOnly)
{
    // One to six ASCII digits are accepted, with spaces around them and leading zeros allowed; a
    // seventh digit, a sign, a point or an exponent gives no amount. Full-width and Arabic digits
    // are refused although Unicode counts them as digits. 0 is read as 0 here and turned down
    // later, by isValid.
    const std::pair<const char *, std::optional<qint64>> rows[] = {
        {"007", 7},
        {" 12 ", 12},
        {"999999", 999999},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1234567", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1e3", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
        {"１２", std::nullopt},
        {"٣", std::nullopt},
        {"0", 0},
    };
    for (const auto &[text, amount] : rows)
        EXPECT_EQ(DepositState::readAmount(QString::fromUtf8(text)), amount) << text;
}

TEST(DepositPage, APresetAndTheTypedAmountExcludeEachOther)
{
    OrdersEnv env(v2boardShop(), withPresets());
    auto &deposit = startDeposit(env);
    EXPECT_FALSE(deposit.isValid());
    EXPECT_EQ(deposit.buttonLabel(), QStringLiteral("Select or enter an amount"));
    deposit.setCustomText(QStringLiteral("25"));
    EXPECT_EQ(deposit.effectiveAmount(), 25);
    // Choosing a preset also empties the text field, as "custom" in the dump below shows, so there
    // is one source for the amount at a time.
    deposit.selectPreset(100);
    EXPECT_EQ(dumpCompact(deposit.toJson()),
              R"({"balance":"¥12.50","presets":[{"amount":0,"label":"¥0","selected":false},)"
              R"({"amount":10,"label":"¥10","selected":false},{"amount":100,"label":"¥100","selected":true}],)"
              R"("custom":"","valid":true,"submitting":false,"button":"Deposit ¥100"})");
    // A tap into the field unselects the chip before anything is typed.
    deposit.focusCustom();
    EXPECT_FALSE(deposit.toJson()["presets"][2]["selected"].get<bool>());
    // Focusing alone leaves no amount at all: the chip is unselected and the field was emptied
    // when the preset was chosen.
    EXPECT_EQ(deposit.effectiveAmount(), std::nullopt);
    deposit.setCustomText(QStringLiteral("007"));
    EXPECT_EQ(deposit.buttonLabel(), QStringLiteral("Deposit ¥7"));
    // A preset of 0 can be chosen, but is no amount.
    deposit.selectPreset(0);
    EXPECT_FALSE(deposit.isValid());
    // Submitting an invalid amount ends with a toast before any request is made, so the order path
    // has received nothing.
    testutil::runSync(deposit.submitNow());
    EXPECT_EQ(env.toasts(), QStringList{QStringLiteral("text: Please enter a valid amount")});
    EXPECT_TRUE(env.bodies(QStringLiteral("api/v1/user/order/save")).isEmpty());
}

TEST(DepositPage, TheV2boardTopUpPaysThroughThePaymentPage)
{
    // The same top-up is run twice, in a fresh env each time, and differs in what the payment page
    // is popped with.
    for (const bool paid : {true, false}) {
        SCOPED_TRACE(paid);
        OrdersEnv env(v2boardShop(), withPresets());
        env.open(QStringLiteral("/deposit"));
        auto &deposit = startDeposit(env);
        deposit.selectPreset(100);
        deposit.submit();
        // The submission is under way for as long as the payment page is open: wait for the page.
        ASSERT_TRUE(
            testutil::waitUntil([&] { return env.shop.navigator.currentRoute() == QStringLiteral("/payment"); }));
        const QStringList sent = env.bodies(QStringLiteral("api/v1/user/order/save"));
        ASSERT_EQ(sent.size(), 1);
        const Json body = parseJson(sent[0]);
        EXPECT_EQ(body["plan_id"], 0);
        EXPECT_EQ(body["period"], "deposit");
        // The order carries the amount in hundredths: 100 becomes 10000. It uses plan 0 with the
        // period "deposit" in place of a real plan.
        EXPECT_EQ(body["deposit_amount"], 10000);
        ASSERT_EQ(env.shop.navigator.currentRoute(), QStringLiteral("/payment"));
        EXPECT_TRUE(deposit.isSubmitting()) << "for as long as the payment page is open";
        // Counted before the pop, so a higher number afterwards shows that the account was fetched
        // again because of the payment.
        const int fetches = env.requests(QStringLiteral("api/v1/user/info"));
        env.shop.navigator.pop(paid);
        // settle can be used now: with the payment page gone, the submission is able to end.
        env.settle();
        EXPECT_FALSE(deposit.isSubmitting());
        if (paid) {
            EXPECT_EQ(env.toasts().last(), QStringLiteral("success: Deposit successful"));
            EXPECT_EQ(*env.popped, QVariant(true));
            EXPECT_GT(env.requests(QStringLiteral("api/v1/user/info")), fetches);
        } else {
            EXPECT_EQ(env.shop.navigator.currentRoute(), QStringLiteral("/deposit"));
            // Leaving the payment page unpaid is no error, so nothing is shown for it.
            EXPECT_TRUE(env.toasts().isEmpty());
            EXPECT_EQ(deposit.effectiveAmount(), 100) << "the choice stays";
        }
    }
}

TEST(DepositPage, AFailedOrderKeepsTheChoice)
{
    Json s = v2boardShop();
    // The panel refuses the order with a message of its own, and that text is what the toast has
    // to show.
    s["routes"] = parseJson(std::string_view(
        R"([{"method": "POST", "path": "api/v1/user/order/save", "replies": [{"status": 500, "json": {"message": "充值已关闭"}}]}])"));
    OrdersEnv env(s, withPresets());
    auto &deposit = startDeposit(env);
    deposit.setCustomText(QStringLiteral("30"));
    // Safe to run to its end here because the refused order opens no payment page that would keep
    // the submission waiting.
    testutil::runSync(deposit.submitNow());
    EXPECT_EQ(env.toasts(), QStringList{QStringLiteral("text: 充值已关闭")});
    EXPECT_EQ(deposit.effectiveAmount(), 30);
    EXPECT_FALSE(deposit.isSubmitting());
}

TEST(DepositPage, TheMetronTopUpOpensOnlyAWebPage)
{
    struct Row {
        const char *name;
        const char *routes;
        // What must have been handed to the system to open; an empty list means that nothing was
        // launched.
        QStringList launched;
        const char *toast;
        bool closes;
    };
    // Builds the route list around a piece of JSON inserted as it is, so data has to be a complete
    // JSON value. The closing brackets end the reply body, the reply, the replies, the route and
    // the list.
    const auto purchase = [](const char *data) {
        return std::string(
                   R"([{"method": "POST", "path": "user/payment/purchase", "replies": [{"json": {"ret": 1, "data": )")
               + data + "}}]}]";
    };
    // These strings are named variables because the rows keep pointers into them; temporaries
    // would leave those pointers dangling.
    const std::string file = purchase(R"({"type": "url", "url": "file:///usr/bin/xterm"})");
    const std::string scheme = purchase(R"({"type": "url", "url": "alipays://platformapi/startapp"})");
    const std::string none = purchase(R"({"type": "url"})");
    // The first row has no route of its own and gets the panel's normal reply with a web address.
    // A file address and a custom scheme are treated alike: nothing is launched and the page stays
    // open. A missing address has its own message, and a refusal shows the panel's text.
    const Row rows[] = {
        {"web page",
         "[]",
         {QStringLiteral("https://pay.example.com/P10000")},
         "text: Please complete the payment in your browser",
         true},
        {"a program", file.c_str(), {}, "text: Cannot open the payment link", false},
        {"a custom scheme", scheme.c_str(), {}, "text: Cannot open the payment link", false},
        {"no address", none.c_str(), {}, "text: Failed to get payment link", false},
        {"refused",
         R"([{"method": "POST", "path": "user/payment/purchase", "replies": [{"json": {"ret": 0, "msg": "金额错误"}}]}])",
         {},
         "text: 金额错误",
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        OrdersEnv env(metronPanel(row.routes), withPresets(kMetronConfig));
        env.open(QStringLiteral("/deposit"));
        auto &deposit = startDeposit(env);
        deposit.selectPreset(100);
        testutil::runSync(deposit.submitNow());
        env.settle();
        const QStringList sent = env.bodies(QStringLiteral("user/payment/purchase"));
        ASSERT_EQ(sent.size(), 1);
        // The body is form fields, not JSON, and the price is sent in whole units with two
        // decimals: 100 becomes price=100.00, unlike the hundredths of the v2board order.
        for (const char *field : {"price=100.00", "type=pay_alipay", "shopid=0", "shopauto=0", "client=app"})
            EXPECT_TRUE(sent[0].contains(QString::fromLatin1(field))) << sent[0].toStdString() << " " << field;
        EXPECT_EQ(env.shop.urls.launched(), row.launched);
        EXPECT_EQ(env.toasts().last(), QString::fromUtf8(row.toast));
        // Being on another route than /deposit means that the page has closed.
        EXPECT_EQ(env.shop.navigator.currentRoute() != QStringLiteral("/deposit"), row.closes);
        // Even the web page case returns nothing, since the payment goes on in the browser and its
        // outcome isn't known here.
        EXPECT_FALSE(env.popped->isValid()) << "no result either way";
        if (!row.closes) {
            EXPECT_EQ(deposit.effectiveAmount(), 100);
        }
    }
}

}  // namespace
