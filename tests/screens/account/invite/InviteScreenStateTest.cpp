// The invite page's holder over the application's panel stack against
// tesmer-fakepanel: both panel families, the commission tiles around the
// withdraw limit, the dialogs' readings, single actions and a closed page.

#include "screens/account/AccountPagesEnv.h"

#include "screens/account/invite/InviteRules.h"
#include "screens/account/invite/InviteScreenState.h"
#include "screens/shop/RowListModel.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <memory>

using namespace tamsel;
using namespace testscreens;
using namespace testutil;

namespace {

const QString kFetch = QStringLiteral("api/v1/user/invite/fetch");
const QString kSave = QStringLiteral("api/v1/user/invite/save");
const QString kTransfer = QStringLiteral("api/v1/user/transfer");
const QString kWithdraw = QStringLiteral("api/v1/user/ticket/withdraw");

// The commission card shows only where the configuration switches it on.
Json withCommission(Json config)
{
    // Only fills in a missing "features" entry; a configuration that brings its own is left as it
    // is.
    if (!config.contains("features"))
        config["features"] = Json::object({{"commissionTransfer", true}});
    return config;
}

// A signed-in user and an invite page that has loaded.
struct InvitePage {
    // When the constructor returns, the first load is done, so the tests can read the page at once
    // and take request counts as a starting value.
    explicit InvitePage(const Json &scenario, Json config = Json::object()) : env(scenario, withCommission(config))
    {
        env.users.signIn();
        env.users.fetch();
        open();
    }

    void open()
    {
        state = std::make_unique<InviteScreenState>();
        // Attached before the start, so the model changes of the first load are checked as well.
        // In the Fatal mode a broken model rule ends the run.
        tester = std::make_unique<QAbstractItemModelTester>(state->codes(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        state->start(env.services());
        runSync(state->loadInviteData());
    }

    QStringList toasts() const { return env.ui.toastLines(); }

    // The order matters on destruction, which runs backwards: the tester goes before the model it
    // watches, and the holder before the services it was started with.
    AccountPagesEnv env;
    std::unique_ptr<InviteScreenState> state;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// Puts the invite data, given as JSON text, into a v2board panel. Without a userConfig the panel
// keeps its own.
Json withInvite(const char *invite, const char *userConfig = nullptr)
{
    Json extra = Json::object({{"invite", parseJson(std::string_view(invite))}});
    if (userConfig)
        extra["userConfig"] = parseJson(std::string_view(userConfig));
    return v2boardPanel(extra);
}

}  // namespace

TEST(InviteRules, TypedYuanAndPanelSumsRoundHalfAwayFromZeroFromTheDecimal)
{
    // Accepted are digits with at most one point and at least one digit, so "12." and ".5" pass
    // and "." does not. Signs, exponents, commas and blanks are refused rather than skipped. The
    // third decimal rounds: "0.005" gives 1 cent and "0.004" gives 0.
    struct Row {
        const char *typed;
        std::optional<qint64> cents;
    } rows[] = {
        {"12.34", 1234},
        {"1.234", 123},
        {"2.175", 218},
        {"0.005", 1},
        {"0.004", 0},
        {"12", 1200},
        {"12.", 1200},
        {".5", 50},
        {"007.10", 710},
        {"", std::nullopt},
        {".", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1e3", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1,5", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const Row &r : rows)
        EXPECT_EQ(InviteRules::centsFromYuanText(QString::fromLatin1(r.typed)), r.cents) << r.typed;

    // The product of the double would round these down.
    EXPECT_EQ(InviteRules::centsFromYuan(1.255), 126);
    // 2.175 * 100 is 217.49999999999997 in a double, and rounding that would give 217 instead of
    // 218.
    EXPECT_EQ(InviteRules::centsFromYuan(2.175), 218);
    EXPECT_EQ(InviteRules::centsFromYuan(12.3), 1230);
    EXPECT_EQ(InviteRules::centsFromYuan(0), 0);
    EXPECT_EQ(InviteRules::formatYuanFromCents(12345), QStringLiteral("¥123.45"));
    // A missing sum is shown like zero.
    EXPECT_EQ(InviteRules::formatYuanFromCents(std::nullopt), QStringLiteral("¥0.00"));
    EXPECT_EQ(InviteRules::formatYuanFromCents(5), QStringLiteral("¥0.05"));

    using Check = InviteRules::AmountCheck;
    // The typed amount is turned into cents before it is compared, and the full sum may be
    // transferred: "12.49" is 1249 and passes, "12.5" is 1250 and exceeds. "0.001" rounds to 0
    // cents and is invalid like a typed zero. The twenty-digit number doesn't fit a qint64, and
    // still has to be reported as too much, not as malformed.
    struct Transfer {
        const char *typed;
        qint64 available;
        Check check;
    } transfers[] = {
        {"12.5", 1249, Check::exceeds},  {"12.49", 1249, Check::ok},    {"0", 1249, Check::invalid},
        {"0.001", 1249, Check::invalid}, {"abc", 1249, Check::invalid}, {"99999999999999999999", 1249, Check::exceeds},
    };
    for (const Transfer &t : transfers)
        EXPECT_EQ(InviteRules::checkTransfer(QString::fromLatin1(t.typed), t.available), t.check) << t.typed;
}

TEST(InviteRules, MethodsPutUsdtFirstAndHintByTheUpperCasedName)
{
    // USDT is found in either case and moved to the front with its own spelling kept; the others
    // stay in the panel's order.
    EXPECT_EQ(InviteRules::withdrawMethodOrder({"alipay", "USDT", "bank"}), QStringList({"USDT", "alipay", "bank"}));
    EXPECT_EQ(InviteRules::withdrawMethodOrder({"usdt", "微信"}), QStringList({"usdt", "微信"}));
    using Hint = InviteRules::AccountHint;
    // A method may come under its Chinese or its Latin name, and both lead to the same hint.
    // Unknown and empty names get the general one.
    const std::pair<const char *, Hint> rows[] = {
        {"USDT", Hint::usdt},      {"usdt", Hint::usdt},     {"支付宝", Hint::alipay}, {"alipay", Hint::alipay},
        {"微信", Hint::wechat},    {"WeChat", Hint::wechat}, {"银行卡", Hint::bank},   {"bank", Hint::bank},
        {"PayPal", Hint::general}, {"", Hint::general},
    };
    for (const auto &[method, hint] : rows)
        EXPECT_EQ(InviteRules::accountHintFor(QString::fromUtf8(method)), hint) << method;
}

TEST(InviteRules, LinksJoinUrlPathParamAndCode)
{
    // The slashes at the end of the address are cut, then the path is joined with one slash unless
    // it starts with "/" or "#" or is empty. The label is the name if there is one, otherwise the
    // host, and an address without a host is shown as it stands. An empty address gives neither
    // link nor label.
    struct Row {
        InviteUrlConfig config;
        const char *link;
        const char *label;
    } rows[] = {
        {{"https://a.example.com/", "/#/register", "code", std::nullopt},
         "https://a.example.com/#/register?code=C1",
         "a.example.com"},
        {{"https://a.example.com//", "invite", "ref", std::nullopt},
         "https://a.example.com/invite?ref=C1",
         "a.example.com"},
        {{"https://a.example.com//", "#/reg", "ref", QStringLiteral("官网")},
         "https://a.example.com#/reg?ref=C1",
         "官网"},
        {{"https://a.example.com", "", "code", QString()}, "https://a.example.com?code=C1", "a.example.com"},
        {{"", "/x", "code", std::nullopt}, "", ""},
        {{"not a url", "/x", "code", std::nullopt}, "not a url/x?code=C1", "not a url"},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(InviteRules::templateLink(r.config, QStringLiteral("C1")), QString::fromUtf8(r.link)) << r.link;
        EXPECT_EQ(InviteRules::templateLabel(r.config), QString::fromUtf8(r.label)) << r.link;
    }
    OfficialWebsite site;
    site.url = QStringLiteral("https://b.example.com///");
    site.registerPath = QStringLiteral("register");
    EXPECT_EQ(InviteRules::siteLink(site, QStringLiteral("C1")),
              QStringLiteral("https://b.example.comregister?code=C1"));
}

TEST(InviteScreen, StatsOfBothV2boardFormsAndTheMetronMapping)
{
    // The stat list holds, in this order, the registered users, total, pending, rate and available
    // sum, with money in cents: [3, 1200, 300, 10, 900] shows 3 users, ¥12.00, ¥3.00 and 10 %,
    // with 900 available. The object form has no available sum, which then reads as 0. Metron
    // gives its total in yuan, as a number or a text, and the same sum is the available one:
    // "1.255" becomes 126 cents.
    struct Row {
        const char *name;
        Json scenario;
        Json config;
        Json stats;
        qint64 available;
        bool commission;
        bool generate;
        Json codes;
    } rows[] = {
        {"v2board stat list", withInvite(R"({"codes": [{"code": "INV1", "pv": 7}], "stat": [3, 1200, 300, 10, 900]})"),
         Json::object(),
         parseJson(std::string_view(R"({"rate": "10%", "invited": "3", "pending": "¥3.00", "total": "¥12.00"})")), 900,
         true, true, parseJson(std::string_view(R"([{"code": "INV1", "count": 7, "links": []}])"))},
        {"v2board stat object",
         withInvite(R"({"codes": [], "stat": {"registered_count": 4, "total_commission": 500, "pending_commission": 100,
                      "commission_rate": 20}})"),
         Json::object(),
         parseJson(std::string_view(R"({"rate": "20%", "invited": "4", "pending": "¥1.00", "total": "¥5.00"})")), 0,
         true, true, Json::array()},
        {"metron", metronPanel(), kMetronConfig,
         parseJson(std::string_view(R"({"rate": "10%", "invited": "5 times", "pending": "¥0.00", "total": "¥12.30"})")),
         1230, false, false, parseJson(std::string_view(R"([{"code": "INV42", "count": null, "links": []}])"))},
        {"metron sum as text",
         metronPanel(Json::object(
             {{"inviteInfo",
               parseJson(std::string_view(R"({"invite_num": 1, "code_payback": 5, "paybacks_sum": "1.255"})"))}})),
         kMetronConfig,
         parseJson(std::string_view(R"({"rate": "5%", "invited": "1 times", "pending": "¥0.00", "total": "¥1.26"})")),
         126, false, false, Json::array()},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        InvitePage page(r.scenario, r.config);
        const Json shown = page.state->toJson();
        EXPECT_FALSE(shown["loading"].get<bool>());
        EXPECT_EQ(shown["stats"], r.stats) << dumpCompact(shown);
        // The number under this label differs by family: v2board counts the users who registered,
        // Metron the invites that are left. The generate flag tells the two families apart in this
        // table.
        EXPECT_EQ(page.state->invitedLabel(),
                  r.generate ? page.env.texts().registeredUsers() : page.env.texts().remainingInvites());
        EXPECT_EQ(page.state->availableCents(), r.available);
        // Metron has no commission card, and the JSON then holds null in its place.
        EXPECT_EQ(!shown["commission"].is_null(), r.commission);
        EXPECT_EQ(shown["generate"].get<bool>(), r.generate);
        EXPECT_EQ(shown["codes"], r.codes);
        EXPECT_TRUE(page.toasts().isEmpty()) << page.toasts().join('\n').toStdString();
    }
}

TEST(InviteScreen, TilesAroundTheWithdrawLimit)
{
    // A transfer needs one cent, a withdrawal the whole minimum. The minimum is configured in yuan
    // and compared in cents: 50 means 5000, so 4999 is refused and 5000 passes. Without a setting
    // it is ¥100, or 10000 cents. A closed withdrawal or an empty method list outweighs the sum,
    // but leaves the transfer alone.
    struct Row {
        const char *name;
        qint64 available;
        const char *userConfig;
        bool transfer;
        bool withdraw;
        const char *note;
    } rows[] = {
        {"nothing available", 0, R"({"withdraw_methods": ["USDT"]})", false, false, "Min ¥100"},
        {"one cent", 1, R"({"withdraw_methods": ["USDT"]})", true, false, "Min ¥100"},
        {"a cent below the default", 9999, R"({"withdraw_methods": ["USDT"]})", true, false, "Min ¥100"},
        {"the default limit", 10000, R"({"withdraw_methods": ["USDT"]})", true, true,
         "Withdraw to an external account"},
        {"a configured limit", 4999, R"({"withdraw_methods": ["USDT"], "withdraw_min_amount": 50})", true, false,
         "Min ¥50"},
        {"at a configured limit", 5000, R"({"withdraw_methods": ["USDT"], "withdraw_min_amount": 50})", true, true,
         "Withdraw to an external account"},
        {"withdraw closed", 20000, R"({"withdraw_methods": ["USDT"], "withdraw_close": 1})", true, false,
         "Withdrawal is not supported"},
        {"no methods", 20000, R"({"withdraw_methods": []})", true, false, "Withdrawal is not supported"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Built here rather than from JSON text because the sum changes per row. It stands both as
        // the total (second) and as the available sum (last).
        Json invite =
            Json::object({{"codes", Json::array()}, {"stat", Json::array({1, r.available, 0, 10, r.available})}});
        InvitePage page(v2boardPanel(
            Json::object({{"invite", invite}, {"userConfig", parseJson(std::string_view(r.userConfig))}})));
        const Json c = page.state->toJson()["commission"];
        // Without the card this would be null, and the reads below could not work on it.
        ASSERT_TRUE(c.is_object());
        EXPECT_EQ(c["transferEnabled"].get<bool>(), r.transfer);
        EXPECT_EQ(c["withdrawEnabled"].get<bool>(), r.withdraw);
        EXPECT_EQ(c["withdrawNote"], r.note);
        // An inert tile opens nothing.
        page.state->openWithdraw();
        page.state->openTransfer();
        // Both openers have been called on the same page, so where both tiles are enabled the two
        // dialogs are open side by side, and each is looked up by its name.
        EXPECT_EQ(page.env.ui.openNamed(QStringLiteral("invite.withdraw")) != nullptr, r.withdraw);
        EXPECT_EQ(page.env.ui.openNamed(QStringLiteral("invite.transfer")) != nullptr, r.transfer);
    }
}

TEST(InviteScreen, StepVariantsByFamilyAndMetronRecord)
{
    // Collects the step numbers as shown. They are texts, and a step that is left out leaves a
    // gap.
    const auto texts = [](const InvitePage &page) {
        QStringList out;
        // The JSON is kept in a variable because the loop walks over a part of it; looping over
        // toJson().at("steps") directly would refer into a temporary that may already be gone.
        const Json line = page.state->toJson();
        for (const Json &step : line.at("steps"))
            out << QString::fromStdString(step["n"].get<std::string>());
        return out;
    };
    InvitePage v2(v2boardPanel());
    EXPECT_EQ(texts(v2), QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(v2.state->steps().at(1).toMap().value("text"), v2.env.texts().paymentCommissionRate(10));

    // The traffic gift is shown, the zero initial funds are left out without renumbering.
    InvitePage metron(metronPanel(), kMetronConfig);
    EXPECT_EQ(texts(metron), QStringList({"1", "2", "3"}));
    EXPECT_EQ(metron.state->steps().at(1).toMap().value("text"), metron.env.texts().topUpRebateRate(10));
    EXPECT_EQ(metron.state->steps().at(2).toMap().value("text"), metron.env.texts().inviteTrafficReward(2));
    // The opposite case: no traffic gift but initial funds of 3. Step 3 drops out and the funds
    // keep their number 4.
    Json money = metronPanel();
    money["inviteInfo"]["invite_gift"] = 0;
    money["inviteInfo"]["invite_get_money"] = 3;
    InvitePage funds(money, kMetronConfig);
    EXPECT_EQ(texts(funds), QStringList({"1", "2", "4"}));

    // Without the record (a failed load) the three Metron rows, and the failure toast.
    Json failing = metronPanel();
    failing["routes"] = parseJson(std::string_view(
        R"([{"method": "POST", "path": "/getuserinviteinfo", "replies": [{"status": 500, "body": "x"}]}])"));
    // The constructor runs the failing load to its end, so the page is read in the state the error
    // left behind.
    InvitePage failed(failing, kMetronConfig);
    EXPECT_EQ(texts(failed), QStringList({"1", "2", "3"}));
    // Without a record there is no rate to name, so the second step uses the text without a
    // number.
    EXPECT_EQ(failed.state->steps().at(1).toMap().value("text"), failed.env.texts().commissionOnReferralPayments());
    // Comparing the whole list also shows that one failed load gives one toast, not several.
    EXPECT_EQ(failed.toasts(), QStringList({"text: Operation failed, please try again"}));
    EXPECT_EQ(failed.state->toJson()["stats"]["total"], "¥0.00");
}

TEST(InviteScreen, ADoubleTapOnGenerateSendsOneRequestThenReloads)
{
    InvitePage page(v2boardPanel());
    const int fetches = page.env.requests(kFetch);
    // Both calls are made before either is awaited, as with two quick taps. The first sets the
    // busy flag, and the second finds it set and ends without a request.
    auto first = page.state->generateCode();
    auto second = page.state->generateCode();
    EXPECT_TRUE(page.state->isGenerating());
    // The second is awaited first; it has nothing to wait for, while the first still has its
    // request and the reload to do.
    runSync(std::move(second));
    runSync(std::move(first));
    EXPECT_EQ(page.env.requests(kSave), 1);
    // The new code reaches the list through exactly one reload, made by the same run, so the busy
    // flag is down only after that.
    EXPECT_EQ(page.env.requests(kFetch), fetches + 1);
    EXPECT_FALSE(page.state->isGenerating());
    EXPECT_EQ(page.toasts(), QStringList({"text: Invite code generated"}));

    // On SSPanel-Metron the guard alone answers.
    InvitePage metron(metronPanel(), kMetronConfig);
    runSync(metron.state->generateCode());
    EXPECT_EQ(metron.toasts(), QStringList({"text: No invite codes yet"}));
    // The guard must not leave the busy flag set, or later taps would do nothing.
    EXPECT_FALSE(metron.state->isGenerating());
}

TEST(InviteScreen, TransferDialogRefusesThenSendsRoundedCentsAndRefreshes)
{
    // The total of 100000 is far above the available 1249, so a check against the wrong sum would
    // let "12.5" through.
    InvitePage page(withInvite(R"({"codes": [], "stat": [1, 100000, 0, 10, 1249]})"));
    page.state->openTransfer();
    const std::shared_ptr<UiDialog> dialog = page.env.ui.openNamed(QStringLiteral("invite.transfer"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(page.state->dialogAvailable(), QStringLiteral("Transferable: ¥12.49"));
    for (const char *typed : {"", "abc", "-1", "1e3", "inf", "0"})
        EXPECT_FALSE(page.state->confirmTransfer(QString::fromLatin1(typed))) << typed;
    EXPECT_FALSE(page.state->confirmTransfer(QStringLiteral("12.5")));
    // A refusal leaves the dialog open, so the amount can be corrected in place.
    EXPECT_TRUE(dialog->isOpen());
    // Six malformed or zero amounts and one that is too high, with one toast for each.
    EXPECT_EQ(page.toasts().size(), 7);
    EXPECT_EQ(page.toasts().last(), QStringLiteral("text: Amount exceeds available commission"));
    EXPECT_EQ(page.toasts().first(), QStringLiteral("text: Please enter a valid amount"));
    EXPECT_EQ(page.env.requests(kTransfer), 0);

    const int userLoads = page.env.requests(QStringLiteral("api/v1/user/info"));
    const int fetches = page.env.requests(kFetch);
    // The call returns true as soon as the amount is accepted, and the dialog closes then. The
    // request runs on by itself, so its outcome has to be waited for below.
    EXPECT_TRUE(page.state->confirmTransfer(QStringLiteral("2.175")));
    EXPECT_FALSE(dialog->isOpen());
    ASSERT_TRUE(waitUntil([&] { return !page.state->isTransferring() && !page.state->isLoading(); }));
    // The panel gets whole cents: "2.175" yuan is sent as 218.
    EXPECT_EQ(page.env.lastFields(kTransfer).value("transfer_amount"), QStringLiteral("218"));
    EXPECT_EQ(page.toasts().last(), QStringLiteral("success: Transfer successful"));
    EXPECT_EQ(page.env.requests(kFetch), fetches + 1);
    // The user is refreshed apart from the page's own reload, so the loading flag says nothing
    // about it and it needs its own wait.
    ASSERT_TRUE(waitUntil([&] { return page.env.requests(QStringLiteral("api/v1/user/info")) > userLoads; }));
    // The user refresh ends before its services go.
    ASSERT_TRUE(waitUntil([&] { return !page.env.users.user().isLoadInFlight(); }));
}

TEST(InviteScreen, WithdrawOffersUsdtFirstWithItsHintAndSendsTheTrimmedAccount)
{
    // 20000 cents is above the default minimum of 10000, so the withdraw tile is open without a
    // configured limit.
    InvitePage page(withInvite(R"({"codes": [], "stat": [1, 20000, 0, 10, 20000]})",
                               R"({"withdraw_methods": ["alipay", "USDT", "bank"]})"));
    page.state->openWithdraw();
    Json form = page.state->toJson()["withdrawForm"];
    EXPECT_EQ(
        form,
        parseJson(std::string_view(
            R"({"methods": ["USDT", "alipay", "bank"], "selected": "USDT", "hint": "Enter USDT (TRC20) address"})")));
    // The index counts in the order shown, not in the panel's: 1 is alipay here, while in the
    // configured list it would be USDT.
    page.state->selectMethod(1);
    EXPECT_EQ(page.state->toJson()["withdrawForm"]["hint"], "Enter Alipay account");
    // Trimming comes before the check, so an account of blanks counts as empty and is refused
    // without a request.
    EXPECT_FALSE(page.state->confirmWithdraw(QStringLiteral("   ")));
    EXPECT_EQ(page.toasts(), QStringList({"text: Please enter the payee account"}));
    EXPECT_EQ(page.env.requests(kWithdraw), 0);

    EXPECT_TRUE(page.state->confirmWithdraw(QStringLiteral("  me@example.com ")));
    // The form is part of the JSON only while its dialog is open, so null here shows that the
    // dialog has closed.
    EXPECT_TRUE(page.state->toJson()["withdrawForm"].is_null());
    ASSERT_TRUE(waitUntil([&] { return !page.state->isWithdrawing() && !page.state->isLoading(); }));
    const QVariantMap sent = page.env.lastFields(kWithdraw);
    // The method goes out by the name the panel gave it, not by the position or the hint.
    EXPECT_EQ(sent.value("withdraw_method"), QStringLiteral("alipay"));
    EXPECT_EQ(sent.value("withdraw_account"), QStringLiteral("me@example.com"));
    EXPECT_EQ(page.toasts().last(), QStringLiteral("success: Withdrawal request submitted"));
}

TEST(InviteScreen, PanelRefusalsShowTheirMessageOrTheFallback)
{
    Json s = withInvite(R"({"codes": [], "stat": [1, 20000, 0, 10, 20000]})", R"({"withdraw_methods": ["USDT"]})");
    // The first refusal carries a message for the user. The second is a server error whose body
    // isn't JSON, so there is nothing in it to show and a text of the app has to stand in.
    s["routes"] = parseJson(std::string_view(R"([
        {"method": "POST", "path": "/api/v1/user/transfer", "replies": [{"status": 400, "json": {"message": "余额不足"}}]},
        {"method": "GET", "path": "/api/v1/user/invite/save", "replies": [{"status": 500, "body": "x"}]}])"));
    InvitePage page(s);
    // Called directly with cents, past the dialog and its checks, since only the handling of the
    // reply matters here.
    runSync(page.state->transferCommission(100));
    runSync(page.state->generateCode());
    const QStringList toasts = page.toasts();
    ASSERT_EQ(toasts.size(), 2);
    EXPECT_EQ(toasts[0], QStringLiteral("text: 余额不足"));
    // Only the kind of toast is fixed here; the wording of the fallback is left open.
    EXPECT_TRUE(toasts[1].startsWith(QStringLiteral("text: "))) << toasts[1].toStdString();
    // Both flags must fall after a failure too, otherwise the actions would stay blocked until the
    // page is opened again.
    EXPECT_FALSE(page.state->isTransferring());
    EXPECT_FALSE(page.state->isGenerating());
}

TEST(InviteScreen, APageClosedDuringATransferStaysSilent)
{
    Json s = withInvite(R"({"codes": [], "stat": [1, 20000, 0, 10, 20000]})");
    // The reply is a success, which on an open page leads to a toast, a reload and a user refresh.
    // All three have to stay away here, and the delay makes room to close the page first.
    s["routes"] = parseJson(std::string_view(
        R"([{"method": "POST", "path": "/api/v1/user/transfer", "replies": [{"status": 200, "json": {"data": true}, "delayMs": 300}]}])"));
    InvitePage page(s);
    const int fetches = page.env.requests(kFetch);
    const int userLoads = page.env.requests(QStringLiteral("api/v1/user/info"));
    auto transfer = page.state->transferCommission(100);
    // Closes the page while the request is under way. The transfer run is held by the test, so it
    // goes on without its holder.
    page.state.reset();
    page.tester.reset();
    runSync(std::move(transfer));
    // The request had already left, so the panel still carries it out; only what would follow on
    // the page is dropped.
    EXPECT_EQ(page.env.requests(kTransfer), 1);
    EXPECT_TRUE(page.toasts().isEmpty()) << page.toasts().join('\n').toStdString();
    EXPECT_EQ(page.env.requests(kFetch), fetches);
    EXPECT_EQ(page.env.requests(QStringLiteral("api/v1/user/info")), userLoads);
}

TEST(InviteScreen, LinksFollowTheTemplatesOrTheInviteSites)
{
    // A template without a path or parameter gets "/#/register" and "code". The position, such as
    // "2/3", is given only if there are several links. Of the websites only those marked as invite
    // addresses yield a link, so the mirror is left out. With nothing configured a code has no
    // links.
    struct Row {
        const char *name;
        Json config;
        Json links;
    } rows[] = {
        {"one template", parseJson(std::string_view(R"({"inviteUrls": [{"url": "https://a.example.com/"}]})")),
         parseJson(std::string_view(
             R"([{"label": "a.example.com", "link": "https://a.example.com/#/register?code=INV1", "position": null}])"))},
        {"three templates", parseJson(std::string_view(R"({"inviteUrls": [{"url": "https://a.example.com", "name": "A"},
             {"url": "https://b.example.com//", "path": "invite", "param": "ref"}, {"url": "https://c.example.com"}]})")),
         parseJson(std::string_view(R"([
             {"label": "A", "link": "https://a.example.com/#/register?code=INV1", "position": "1/3"},
             {"label": "b.example.com", "link": "https://b.example.com/invite?ref=INV1", "position": "2/3"},
             {"label": "c.example.com", "link": "https://c.example.com/#/register?code=INV1", "position": "3/3"}])"))},
        {"invite sites",
         parseJson(std::string_view(
             R"({"officialWebsites": [{"name": "主站", "url": "https://s.example.com/", "isInviteUrl": true},
             {"name": "镜像", "url": "https://m.example.com"}]})")),
         parseJson(std::string_view(
             R"([{"label": "主站", "link": "https://s.example.com/#/register?code=INV1", "position": null}])"))},
        {"nothing configured", Json::object(), Json::array()},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        InvitePage page(v2boardPanel(), r.config);
        const Json codes = page.state->toJson()["codes"];
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0]["links"], r.links) << dumpCompact(codes);
        // The role Qt::UserRole + 2 holds the row's links model as a QObject pointer. The cast
        // gives null if the role holds anything else, which the next check catches.
        auto *links = qobject_cast<RowListModel *>(
            page.state->codes()->data(page.state->codes()->index(0), Qt::UserRole + 2).value<QObject *>());
        ASSERT_TRUE(links);
        // Lives until the end of this pass, so it also watches how the reload below changes the
        // links.
        QAbstractItemModelTester linkTester(links, QAbstractItemModelTester::FailureReportingMode::Fatal);
        EXPECT_EQ(links->count(), int(r.links.size()));
        // A reload keeps the row's links model, which its pager shows.
        runSync(page.state->loadInviteData());
        // Compares the pointers, not the content: a reload has to update the model in place,
        // because a view bound to the old one would lose its place or show rows that are gone.
        EXPECT_EQ(page.state->codes()->data(page.state->codes()->index(0), Qt::UserRole + 2).value<QObject *>(), links);
        EXPECT_EQ(links->count(), int(r.links.size()));
    }

    // The code and a link go to the clipboard with the copied toast; the share message goes to the
    // share facility, which here puts it on the clipboard, and the toast says so.
    InvitePage page(v2boardPanel());
    // Copying a code and copying a link differ in their kind of toast, "success" for the code and
    // "text" for the link, which is why the list at the end holds the prefixes.
    page.state->copyCode(QStringLiteral("INV1"));
    EXPECT_EQ(page.env.clipboard.held, QStringLiteral("INV1"));
    page.state->copyToClipboard(QStringLiteral("https://a.example.com/#/register?code=INV1"));
    EXPECT_EQ(page.env.clipboard.held, QStringLiteral("https://a.example.com/#/register?code=INV1"));
    page.state->share(QStringLiteral("https://a.example.com/#/register?code=INV1"));
    const QString message =
        page.env.texts().inviteShareText(QStringLiteral("https://a.example.com/#/register?code=INV1"));
    // The link is wrapped in the translated share message before it is handed over, so the
    // clipboard ends up with the whole message and not the bare link.
    EXPECT_EQ(page.env.share.shared(), QStringList{message});
    EXPECT_EQ(page.env.clipboard.held, message);
    EXPECT_EQ(page.toasts(), QStringList({"success: Copied", "text: Copied", "text: Copied"}));
}
