// ui_snapshot on the invite, traffic-log and gift-card pages, pushed over the
// signed-in start page as their rows push them, against tesmer-fakepanel.

#include "SnapshotHarness.h"

using tamsel::Json;
using tamsel::parseJson;

namespace {

using namespace snapshottest;

// Each test starts a fake panel, signs in once with signedIn(), then calls shot() per page. The
// two share the folder "data" under the fixture's directory: signedIn() fills it and shot() hands
// it to the tool. So signedIn() has to come first, and the configuration path it returns goes into
// each shot of that test.
class AccountSnapshot : public SnapshotTool {
protected:
    // Signs in to the panel as `tesmer-cli panel login` does; the configuration's path.
    QString signedIn(const testnet::FakePanelProcess &panel, const char *more = "")
    {
        // `more` is spliced in between other members of a JSON object, so it must be empty or end
        // with a comma, as in `"panelType": "sspanelMetron", `. The joined string is a temporary
        // that lives until the call returns, which is long enough for c_str().
        const QString panelConfig = writePanelConfig(
            panel, (std::string(R"("i18n": {"enabled": true, "supportedLocales": ["zh_CN", "en_US", "ar"]}, )") + more)
                       .c_str());
        signInWithCli(panelConfig, dir.filePath(QStringLiteral("data")));
        return panelConfig;
    }

    // The tool's line for PAGE over the signed-in data folder; `exitCode` as it ended.
    Json shot(const QString &page, const QString &panelConfig, const QStringList &steps, int *exitCode = nullptr,
              const QStringList &look = {"--locale", "en_US"})
    {
        // The look comes before the steps on the command line. The picture's name is made from the
        // page alone, so two shots of one page in a test share it.
        const Result r =
            snapshot(QStringList{page, "--out", png(page), "--data", dir.filePath("data"), "--config", panelConfig}
                     + look + steps);
        // A caller that passes `exitCode` judges the code itself. Otherwise anything but 0 is
        // reported with the tool's output, and the line is still read and returned.
        if (exitCode)
            *exitCode = r.exitCode;
        else
            EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        return r.line();
    }
};

Json panelScenario(const char *members)
{
    Json s = parseJson(std::string_view(R"({"family": "v2board", "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "token": "t", "authData": "Bearer a"}],
        "user": {"id": 7, "email": "demo@example.com", "transfer_enable": 1, "plan_id": 2, "expired_at": 0},
        "userConfig": {"withdraw_methods": ["alipay", "USDT"], "withdraw_close": 0}})"));
    const Json more = parseJson(std::string_view(members));
    // Members replace whole top-level keys and are not merged deeper: passing "user" would drop
    // the id, email and plan given above, while "invite" is simply added.
    for (auto it = more.begin(); it != more.end(); ++it)
        s[it.key()] = it.value();
    return s;
}

}  // namespace

TEST_F(AccountSnapshot, InviteWithdrawFormThenTransferAndCopiedLink)
{
    // Amounts in `stat` are in hundredths: 300 shows as ¥3.00 pending and 20000 as ¥200.00 total,
    // while 3 is the invited count and 10 the rate in percent.
    testnet::FakePanelProcess panel(
        panelScenario(R"({"invite": {"codes": [{"code": "INV1", "pv": 7}], "stat": [3, 20000, 300, 10, 20000]}})"));
    // One address ends in a slash and the other does not. Having two of them is what makes the
    // second link's position "2/2".
    const QString panelConfig = signedIn(
        panel,
        R"("features": {"commissionTransfer": true}, "inviteUrls": [{"url": "https://a.example.com/", "name": "A"}, {"url": "https://b.example.com"}], )");

    // The panel's list has alipay first, but the form shows USDT first, so method 1 is alipay. The
    // hint follows the tapped method.
    const Json form = shot("invite", panelConfig, {"--tap", "invite.withdrawTile", "--tap", "invite.method.1"});
    EXPECT_EQ(form.at("screen"), "invite");
    const Json &invite = form.at("invite");
    EXPECT_EQ(invite.at("stats"), parseJson(std::string_view(
                                      R"({"rate": "10%", "invited": "3", "pending": "¥3.00", "total": "¥200.00"})")));
    EXPECT_EQ(invite.at("commission").at("withdrawEnabled"), true);
    EXPECT_EQ(invite.at("withdrawForm"),
              parseJson(std::string_view(
                  R"({"methods": ["USDT", "alipay"], "selected": "alipay", "hint": "Enter Alipay account"})")));
    EXPECT_EQ(invite.at("codes").at(0).at("links").at(1).at("position"), "2/2");

    // This is a new run of the tool, so the withdraw form opened above is gone and the page starts
    // afresh.
    const Json sent = shot("invite", panelConfig,
                           // Tall enough for the whole list: a scroll would still be moving at the tap.
                           {"--size", "400x1400", "--tap", "invite.transferTile", "--fill", "invite.amount=2.175",
                            "--tap", "invite.confirm", "--tap", "invite.copyLink.0.0"});
    // The configured address already ends in a slash, and the link must not get a second one
    // before the `#`.
    EXPECT_EQ(sent.at("clipboard"), "https://a.example.com/#/register?code=INV1")
        << tamsel::dumpCompact(sent.at("texts"));
    EXPECT_EQ(sent.at("toasts"), parseJson(std::string_view(R"([{"kind": "success", "text": "Transfer successful"},
                                                                {"kind": "text", "text": "Copied"}])")));
    bool transferred = false;
    // The toast does not tell which amount was sent, so the panel's own records are searched.
    // 2.175 must arrive as 218: as a double it lies just under the half, and rounding 2.175 * 100
    // would give 217. The path is compared first, so bodies of other requests are not parsed.
    for (const Json &r : panel.records())
        transferred = transferred
                      || (r.value("panelPath", std::string()) == "api/v1/user/transfer"
                          && parseJson(r.value("body", std::string())).value("transfer_amount", 0) == 218);
    EXPECT_TRUE(transferred);
}

TEST_F(AccountSnapshot, TrafficLogChartTooltipAndGiftCardPoppingWithTrue)
{
    testnet::FakePanelProcess panel(
        panelScenario(R"({"trafficLog": [{"record_at": 1772294400, "u": 1048576, "d": 5242880},
            {"record_at": 1772380800, "u": 2097152, "d": 1048576}],
            "giftcards": [{"code": "GIFT10", "type": 1, "value": 1000, "message": "Redeemed 10", "rewards": []}]})"));
    const QString panelConfig = signedIn(panel);

    // Bar 1 belongs to the second record, and tapping its upload part opens the tooltip checked
    // below.
    const Json traffic = shot("traffic-log", panelConfig, {"--tap", "trafficLog.bar.1.up"});
    EXPECT_EQ(traffic.at("screen"), "traffic-log");
    const Json &log = traffic.at("trafficLog");
    EXPECT_EQ(log.at("family"), "v2board");
    EXPECT_EQ(log.at("records").size(), 2u);
    // The largest single value is 5242880 bytes, 5 MiB, yet the axis still reaches 100.
    EXPECT_EQ(log.at("chart").at("topMb"), 100);
    ASSERT_TRUE(log.at("chart").at("tooltip").is_array()) << log.dump();
    // rfind with position 0 can match at the start alone, so this is a "starts with" check that
    // leaves the amount open.
    EXPECT_EQ(log.at("chart").at("tooltip").at(1).get<std::string>().rfind("Upload: ", 0), 0u) << log.dump();

    // The code is typed with a space on either side, while the panel's card is plain GIFT10.
    // Redeeming has to work all the same.
    const Json gift =
        shot("gift-card", panelConfig,
             {"--fill", "giftCard.code= GIFT10 ", "--tap", "giftCard.redeem", "--tap", "giftCard.confirm"});
    // Confirming closes the page with the result true, so the start page is on top again and the
    // card's form is shut and emptied.
    EXPECT_EQ(gift.at("popped"), parseJson(std::string_view(R"([{"route": "/gift-card", "result": true}])")));
    EXPECT_EQ(gift.at("giftCard").at("open"), false);
    EXPECT_EQ(gift.at("giftCard").at("code"), "");
    EXPECT_EQ(gift.at("screen"), "main");
}

TEST_F(AccountSnapshot, EachPageInLightAndDarkInChineseAndArabic)
{
    testnet::FakePanelProcess panel(panelScenario(
        R"({"invite": {"codes": [{"code": "INV1", "pv": 7}], "stat": [3, 20000, 300, 10, 20000]},
            "trafficLog": [{"record_at": 1772294400, "u": 1048576, "d": 5242880}]})"));
    const QString panelConfig = signedIn(panel, R"("features": {"commissionTransfer": true}, )");
    for (const char *locale : {"zh_CN", "ar"}) {
        for (const char *mode : {"light", "dark"}) {
            for (const char *page : {"invite", "traffic-log", "gift-card"}) {
                SCOPED_TRACE(std::string(page) + " " + locale + " " + mode);
                // Twelve runs use one signed-in folder. No steps are given: the page just has to
                // open, and shot() reports an exit code other than 0.
                const Json line = shot(page, panelConfig, {}, nullptr, {"--locale", locale, "--mode", mode});
                EXPECT_EQ(line.at("screen"), page);
                // Of the two languages Arabic alone is laid out from right to left, whatever the
                // mode.
                EXPECT_EQ(line.at("mirrored"), std::string_view(locale) == "ar");
                EXPECT_EQ(line.at("dark"), std::string_view(mode) == "dark");
            }
        }
    }
}

TEST_F(AccountSnapshot, SSPanelMetronInviteAndTrafficLog)
{
    // The scenario comes from a file here, as this panel family differs from the v2board one that
    // panelScenario() builds.
    testnet::FakePanelProcess panel(QStringLiteral(TAMSEL_FAKEPANEL_DIR "/metron-basic.json"), {});
    const QString panelConfig = signedIn(panel, R"("panelType": "sspanelMetron", )");

    const Json invite = shot("invite", panelConfig, {}).at("invite");
    EXPECT_EQ(
        invite.at("stats"),
        parseJson(std::string_view(R"({"rate": "10%", "invited": "5 times", "pending": "¥0.00", "total": "¥12.50"})")));
    // This panel has no commission part, so it is null instead of an object with withdrawing
    // switched off. The code likewise has a null count and no links.
    EXPECT_TRUE(invite.at("commission").is_null());
    EXPECT_EQ(invite.at("generate"), false);
    EXPECT_EQ(invite.at("codes"), parseJson(std::string_view(R"([{"code": "INV42", "count": null, "links": []}])")));

    const Json log = shot("traffic-log", panelConfig, {}).at("trafficLog");
    EXPECT_EQ(log.at("family"), "sspanelMetron");
    // Here the log is a list of entries by node, without the chart that the v2board records get.
    EXPECT_TRUE(log.at("chart").is_null());
    ASSERT_EQ(log.at("entries").size(), 2u);
    EXPECT_EQ(log.at("entries").at(0).at("node"), "香港 01");
    EXPECT_EQ(log.at("entries").at(1).at("traffic"), "0B");
    EXPECT_EQ(log.at("count"), 2);
}
