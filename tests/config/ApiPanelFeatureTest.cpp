/*
 * Feeds short JSON texts through parse() and compares the typed record, the names of failed
 * sections and the JSON written back. The inputs separate three outcomes: a value is accepted, it
 * is skipped or replaced by a default without a failure, or it fails its section. A failure is
 * reported by section name in failedFields, and the section's getter then yields defaults. The
 * cases share no state, because a new result is parsed for each input.
 */
#include "ConfigTestUtil.h"

using namespace tamsel;
using namespace configtest;

namespace {

// Lines the flags up in entry order, so one list comparison checks both their number and their
// positions. The flags live in urlEntries, while the plain urls list is compared separately.
QList<bool> flagsOf(const ApiSettings &settings)
{
    QList<bool> flags;
    for (const auto &entry : settings.urlEntries)
        flags << entry.isSubscription;
    return flags;
}

}  // namespace

TEST(ApiSettings, ReadsTheUrlListForms)
{
    struct Case {
        const char *urls;
        QStringList expected;
        QList<bool> flags;
    };
    const Case cases[] = {
        // Comma text: parts trimmed and cut of their slashes; a part of blanks is skipped.
        {R"("  https://a.example.com/ ,   , https://b.example.com//  ")",
         {"https://a.example.com", "https://b.example.com"},
         {false, false}},
        // List: texts and objects; a number gives an empty entry, which is skipped.
        {R"(["https://a.example.com/", {"url": "https://b.example.com", "isSubscription": true}, 5])",
         {"https://a.example.com", "https://b.example.com"},
         {false, true}},
        // The list form keeps blanks, and a URL of only slashes is not empty before the cut.
        {R"([" https://a.example.com ", "///"])", {" https://a.example.com ", ""}, {false, false}},
        {R"("///, https://c.example.com")", {"https://c.example.com"}, {false}},
        {R"("")", {}, {}},
        {R"(42)", {}, {}},
        {R"({"url": "https://a.example.com"})", {}, {}},
    };
    for (const auto &c : cases) {
        // The case value is spliced in as raw JSON, so a text case has to bring its own quotes.
        const std::string text = std::string(R"({"apiSettings": {"urls": )") + c.urls + "}}";
        const ConfigParseResult result = parse(text);
        // A number or an object in place of the list gives no URLs and no failure. Wrong types
        // inside a list entry are stricter, as the next test shows.
        EXPECT_EQ(result.failedCount, 0) << c.urls;
        // The two forms differ for "///": in comma text it is cut to nothing and dropped, so only
        // the second URL remains, while in a list it stays as an empty URL with its own flag.
        EXPECT_EQ(result.config.apiSettings().urls, c.expected) << c.urls;
        EXPECT_EQ(flagsOf(result.config.apiSettings()), c.flags) << c.urls;
    }
}

TEST(ApiSettings, FailsOnWrongTypesAndWritesOnlyWhatDiffers)
{
    // The wrong type sits at a different depth in these texts: the section itself, a plain field,
    // and a field inside a URL entry.
    for (const char *text :
         {R"({"apiSettings": []})", R"({"apiSettings": {"key": 16}})", R"({"apiSettings": {"urls": [{"url": 5}]}})",
          R"({"apiSettings": {"urls": [{"url": "https://a", "isSubscription": "yes"}]}})",
          R"({"apiSettings": {"subscriptionPrefix": false}})"}) {
        const ConfigParseResult result = parse(text);
        // A bad value deep inside the section is reported under the section's name, without a path
        // to the field.
        EXPECT_EQ(result.failedFields, QStringList{QStringLiteral("apiSettings")}) << text;
        EXPECT_EQ(result.config.apiSettings().subscriptionPrefix, QStringLiteral("/sub")) << text;
    }

    const ApiSettings settings =
        parse(R"({"apiSettings": {"urls": ["https://a/", {"url": "https://b", "isSubscription": true}],
                                  "subscriptionUrls": ["https://s/", "", 3], "key": "k"}})")
            .config.apiSettings();
    EXPECT_EQ(settings.subscriptionUrls, QStringList{QStringLiteral("https://s")});
    // The first entry leaves out isSubscription because it is false, and subscriptionPrefix is
    // absent because it kept its default, yet the empty path is written. Comparing text also pins
    // the key order.
    EXPECT_EQ(written(settings.toJson()),
              R"({"urls":[{"url":"https://a"},{"url":"https://b","isSubscription":true}],"key":"k","path":"",)"
              R"("subscriptionUrls":["https://s"]})");
}

TEST(PanelType, MatchesAliasesCaseInsensitivelyAndFallsBackToV2board)
{
    // Case is ignored but blanks are not trimmed, so " v3board" matches no name and ends as
    // v2board.
    const std::pair<const char *, PanelType> cases[] = {
        {R"("XBoard")", PanelType::xboard},
        {R"("v3board")", PanelType::v3board},
        {R"(" v3board")", PanelType::v2board},
        {R"("SSPanel-Metron")", PanelType::sspanelMetron},
        {R"("sspanel")", PanelType::sspanelMetron},
        {R"("sspanel_metron")", PanelType::sspanelMetron},
        {R"("sspanelMetron")", PanelType::sspanelMetron},
        {R"("V2Board_Xiao")", PanelType::v2boardXiao},
        {R"("v2boardxiao")", PanelType::v2boardXiao},
        {R"("v2board")", PanelType::v2board},
        {R"("")", PanelType::v2board},
        {R"("unknown")", PanelType::v2board},
        {"null", PanelType::v2board},
    };
    for (const auto &[value, expected] : cases) {
        const ConfigParseResult result = parse(std::string(R"({"panelType": )") + value + "}");
        EXPECT_EQ(result.config.panelType(), expected) << value;
        // Empty text, an unknown name and null fall back without a failure, so the record alone
        // does not show that a name was not recognised.
        EXPECT_EQ(result.failedCount, 0) << value;
    }

    // A number has the wrong type and is reported, although the resulting panel type is the same
    // as for an unknown name.
    const ConfigParseResult number = parse(R"({"panelType": 3})");
    EXPECT_EQ(number.failedFields, QStringList{QStringLiteral("panelType")});
    EXPECT_EQ(number.config.panelType(), PanelType::v2board);

    // Several spellings are read, but one is written for a kind: "V2Board_Xiao" and "v2boardxiao"
    // both come back as "v2board_xiao".
    EXPECT_EQ(panelTypeJsonName(PanelType::v2boardXiao), QStringLiteral("v2board_xiao"));
    EXPECT_EQ(panelTypeJsonName(PanelType::sspanelMetron), QStringLiteral("sspanelMetron"));
    EXPECT_EQ(parse(R"({"panelType": "sspanel"})").config.toJson()["panelType"], "sspanelMetron");
    // What the record writes reads back as the same kind.
    const Json written = parse(R"({"panelType": "sspanel"})").config.toJson();
    EXPECT_EQ(parse(dumpCompact(written)).config.panelType(), PanelType::sspanelMetron);
}

TEST(FeatureConfig, ReadsSwitchesAmountsAndShop)
{
    const FeatureConfig f =
        parse(R"({"features": {"coupon": true, "redeemCode": false, "depositAmounts": [10, 25.9, -3.5],
                               "shop": false, "perAppProxy": null}})")
            .config.features();
    EXPECT_EQ(f.coupon, true);
    EXPECT_EQ(f.commissionTransfer, false);  // from "redeemCode"
    // Fractions are cut towards zero, not rounded: 25.9 becomes 25, and -3.5 becomes -3 rather
    // than -4.
    EXPECT_EQ(f.depositAmounts, (QList<qint64>{10, 25, -3}));
    // Null leaves the switch unset, which is a different state from false.
    EXPECT_FALSE(f.perAppProxy.has_value());
    // A bare boolean for "shop" sets enable only; the nested resetTraffic then keeps its defaults,
    // "threshold" and 80.
    EXPECT_EQ(f.shop.enable, false);
    EXPECT_EQ(f.shop.resetTraffic.mode, QStringLiteral("threshold"));
    EXPECT_EQ(f.shop.resetTraffic.threshold, 80);

    // When both names are present, "commissionTransfer" wins over "redeemCode", here true over
    // false.
    EXPECT_EQ(parse(R"({"features": {"commissionTransfer": true, "redeemCode": false}})")
                  .config.features()
                  .commissionTransfer,
              true);
    // Text in place of the shop object leaves enable unset. The same kind of text inside the
    // object, as "enable", fails the section.
    EXPECT_FALSE(parse(R"({"features": {"shop": "on"}})").config.features().shop.enable.has_value());
    EXPECT_EQ(parse(R"({"features": {"depositAmounts": []}})").config.features().depositAmounts, QList<qint64>{});
    // Numbers in a keyword list are turned into text instead of being skipped or failing.
    EXPECT_EQ(parse(R"({"features": {"shop": {"priorityKeywords": ["年付", 12, 1.5]}}})")
                  .config.features()
                  .shop.priorityKeywords,
              (QStringList{"年付", "12", "1.5"}));
    EXPECT_EQ(parse(R"({"features": {"shop": {"resetTraffic": {"mode": "always", "threshold": 90}}}})")
                  .config.features()
                  .shop.resetTraffic.threshold,
              90);

    // "redeemCode" is written back under its current name, in the fixed order.
    EXPECT_EQ(
        written(
            parse(R"({"features": {"ticket": true, "redeemCode": true, "coupon": false}})").config.features().toJson()),
        R"({"shop":{"resetTraffic":{"mode":"threshold","threshold":80}},"coupon":false,)"
        R"("commissionTransfer":true,"ticket":true})");
}

TEST(FeatureConfig, FailsOnlyOnTypedValues)
{
    struct Case {
        const char *features;
        bool fails;
    };
    // Where an object is expected, another kind falls back to the default. Switches, numbers,
    // texts and lists are typed, and a wrong kind there fails. The threshold must be a JSON
    // integer: 8e1 equals 80 but is parsed as a floating value, so it fails just like 80.5.
    const Case cases[] = {
        {R"([1, 2])", false},  // not an object: the default, no failure
        {R"("on")", false},
        {R"({"coupon": "true"})", true},
        {R"({"redeemCode": 1})", true},
        {R"({"depositAmounts": [10, "20"]})", true},
        {R"({"depositAmounts": "10"})", true},
        {R"({"shop": {"resetTraffic": {"threshold": 80.5}}})", true},
        {R"({"shop": {"resetTraffic": {"threshold": 8e1}}})", true},
        {R"({"shop": {"resetTraffic": "hidden"}})", false},
        {R"({"shop": {"enable": "yes"}})", true},
        {R"({"shop": {"priorityKeywords": "vip"}})", true},
        {R"({"shop": {"periodicTip": 5}})", true},
    };
    for (const auto &c : cases) {
        const ConfigParseResult result = parse(std::string(R"({"features": )") + c.features + "}");
        EXPECT_EQ(result.failedFields, c.fails ? QStringList{QStringLiteral("features")} : QStringList{}) << c.features;
        // Failing or not, these inputs end with the default section, so one bad field deep in
        // "shop" discards whatever else the section held.
        EXPECT_EQ(written(result.config.features().toJson()), written(FeatureConfig{}.toJson())) << c.features;
    }
}

TEST(CommunityLinks, AddsTelegramLinksThatAreNotThereYet)
{
    const QList<CommunityLink> links = parse(R"({"community": [{"name": "", "url": "https://x.example.com"},
                                {"name": "群", "url": "https://t.me/g"},
                                "not a link",
                                {"platform": "discord", "name": "Discord", "url": "https://discord.gg/x"}],
                  "telegram": {"groupUrl": "https://t.me/g", "channelUrl": "https://t.me/c"}})")
                                           .config.community();
    // The entry without a name and the plain text drop out, which leaves two. The group URL is
    // already among them, so only the channel link is appended: 2 + 1 = 3.
    ASSERT_EQ(links.size(), 3);
    EXPECT_EQ(links[0].platform, QStringLiteral("custom"));
    EXPECT_EQ(links[0].name, QStringLiteral("群"));
    EXPECT_EQ(links[1].platform, QStringLiteral("discord"));
    EXPECT_EQ(links[2].name, QStringLiteral("Telegram 频道"));
    EXPECT_EQ(links[2].type, QStringLiteral("channel"));

    // Equal group and channel URLs still give both links.
    const QList<CommunityLink> both =
        parse(R"({"telegram": {"groupUrl": "https://t.me/x", "channelUrl": "https://t.me/x"}})").config.community();
    // The community list is empty here, and the channel link is kept beside an equal group link.
    // The check for known URLs therefore does not count a link that was just added.
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[0].name, QStringLiteral("Telegram 群组"));
    EXPECT_EQ(both[0].type, QStringLiteral("group"));
    EXPECT_EQ(both[1].name, QStringLiteral("Telegram 频道"));

    EXPECT_TRUE(parse(R"({"telegram": "https://t.me/x"})").config.community().isEmpty());
    EXPECT_EQ(written(links[0].toJson()), R"({"platform":"custom","name":"群","url":"https://t.me/g"})");
}

// Community links are built partly from the telegram section, so a group URL of the wrong type
// takes both down, including the valid community entry.
TEST(CommunityLinks, ABadTelegramUrlFailsBothSections)
{
    const ConfigParseResult result =
        parse(R"({"telegram": {"groupUrl": 5}, "community": [{"name": "a", "url": "b"}]})");
    EXPECT_EQ(result.failedFields, (QStringList{"telegram", "community"}));
    EXPECT_TRUE(result.config.community().isEmpty());
    EXPECT_FALSE(result.config.telegram().groupUrl.has_value());

    // The dependency runs one way: a bad community section leaves telegram intact, and a bad
    // "binding", which the links do not need, leaves community intact.
    EXPECT_EQ(parse(R"({"community": {"name": "a"}})").failedFields, QStringList{"community"});
    EXPECT_EQ(parse(R"({"telegram": {"binding": "yes"}})").failedFields, QStringList{"telegram"});
}

TEST(OfficialWebsites, SkipsNonObjectsAndDropsEntriesWithoutUrl)
{
    const ConfigParseResult result =
        parse(R"({"officialWebsites": [{"url": "https://www.example.com"}, 7, {"name": "no url"}]})");
    ASSERT_EQ(result.config.officialWebsites().size(), 1);
    EXPECT_EQ(result.failedCount, 0);
    // Only the URL was given; the other values are defaults, and they are written out too.
    EXPECT_EQ(written(result.config.officialWebsites().first().toJson()),
              R"({"name":"官网","url":"https://www.example.com","isInviteUrl":false,"registerPath":"/#/register",)"
              R"("param":"code","showInMenu":true})");

    const ConfigParseResult bad = parse(R"({"officialWebsites": [{"url": "https://a", "isInviteUrl": "yes"}]})");
    EXPECT_EQ(bad.failedFields, QStringList{"officialWebsites"});
    // One wrong type inside an entry empties the whole list, unlike an entry without a URL, which
    // is dropped alone.
    EXPECT_TRUE(bad.config.officialWebsites().isEmpty());
    EXPECT_EQ(parse(R"({"officialWebsites": "https://a"})").failedCount, 0);
}

TEST(InviteUrls, KeepATextUrlAsItIsAndCutObjectUrls)
{
    const QList<InviteUrlConfig> list =
        parse(R"({"inviteUrls": ["https://a.example.com/", {"url": "https://b.example.com/", "param": "aff"},
                                 "", 3, {"url": "/"}, {"name": "no url"}]})")
            .config.inviteUrls();
    // Four of six entries drop out: the empty text, the number, the object without a URL, and "/",
    // which is cut to nothing. The API list keeps such a slash-only URL as an empty one.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].url, QStringLiteral("https://a.example.com/"));
    EXPECT_EQ(list[1].url, QStringLiteral("https://b.example.com"));
    EXPECT_EQ(list[1].param, QStringLiteral("aff"));
    EXPECT_EQ(list[1].path, QStringLiteral("/#/register"));

    const QList<InviteUrlConfig> single = parse(R"({"inviteUrls": "https://c.example.com/"})").config.inviteUrls();
    // A bare text counts as a list of one and keeps its slash, as texts inside the list do.
    ASSERT_EQ(single.size(), 1);
    EXPECT_EQ(single[0].url, QStringLiteral("https://c.example.com/"));
    EXPECT_TRUE(parse(R"({"inviteUrls": ""})").config.inviteUrls().isEmpty());
    EXPECT_EQ(parse(R"({"inviteUrls": [{"url": 1}]})").failedFields, QStringList{"inviteUrls"});
}

TEST(CustomHeaders, ScopeIsSubscriptionOnlyWhenSpelledExactly)
{
    const QList<CustomHeader> headers = parse(R"({"customHeaders": [{"key": "A", "value": "1", "scope": "subscription"},
                                    {"key": "B", "value": "2", "scope": "Subscription"},
                                    {"key": "C", "value": ""}, {"key": "", "value": "3"}, "D: 4"]})")
                                            .config.customHeaders();
    // A header needs both a key and a value, so C and the one with the empty key are dropped, as
    // is the plain text.
    ASSERT_EQ(headers.size(), 2);
    EXPECT_EQ(headers[0].scope, CustomHeaderScope::subscription);
    // A scope in the wrong case is no failure. It falls back to the wider scope, so the header is
    // no longer limited to subscriptions.
    EXPECT_EQ(headers[1].scope, CustomHeaderScope::all);
    EXPECT_EQ(written(headers[1].toJson()), R"({"key":"B","value":"2","scope":"all"})");
    EXPECT_EQ(parse(R"({"customHeaders": [{"key": "A", "value": 1}]})").failedFields, QStringList{"customHeaders"});
    EXPECT_EQ(parse(R"({"customHeaders": {"key": "A"}})").failedCount, 0);
}

TEST(I18nConfig, KeepsAnEmptyLocaleListAndFailsOnANonObject)
{
    const I18nConfig empty = parse(R"({"i18n": {"enabled": true, "supportedLocales": []}})").config.i18n();
    EXPECT_TRUE(empty.enabled);
    // An explicit empty list is kept and not replaced by the default "zh_CN". The default locale
    // is not checked against it either.
    EXPECT_TRUE(empty.supportedLocales.isEmpty());
    EXPECT_EQ(empty.defaultLocale, QStringLiteral("zh_CN"));
    EXPECT_EQ(parse(R"({"i18n": {"supportedLocales": ["en_US", 5]}})").config.i18n().supportedLocales,
              (QStringList{"en_US", "5"}));

    // This section is stricter than "features": a list or a text in its place is reported as a
    // failure.
    for (const char *text : {R"({"i18n": []})", R"({"i18n": "zh_CN"})", R"({"i18n": {"enabled": 1}})",
                             R"({"i18n": {"supportedLocales": "en_US"}})"}) {
        const ConfigParseResult result = parse(text);
        EXPECT_EQ(result.failedFields, QStringList{"i18n"}) << text;
        EXPECT_EQ(result.config.i18n().supportedLocales, QStringList{"zh_CN"}) << text;
    }
}
