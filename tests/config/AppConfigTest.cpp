/*
 * Checks how AppConfig is read from JSON, written back, copied and turned into text. Reading
 * yields a ConfigParseResult with the record and the names of the sections that failed, while a
 * wrong type in a direct value throws. Larger inputs come from fixture files, and JSON is compared
 * in its written form, so the order of keys counts too. The last test covers the log output of
 * CampusNetworkConfig by itself.
 */
#include "ConfigTestUtil.h"

#include "config/ConfigFieldReaders.h"
#include "util/Log.h"

using namespace tamsel;
using namespace configtest;

namespace {

// Keeps the order in which the object yields its keys, which the order test relies on. The loop
// uses iterators because they give access to the key, while a range loop yields just the values.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

}  // namespace

// An empty object is a complete configuration: nothing fails, and each section takes its default.
TEST(AppConfig, EmptyObjectGivesEveryDefault)
{
    const ConfigParseResult result = AppConfig::fromJson(fixture("empty.json"));
    EXPECT_EQ(result.failedCount, 0);
    EXPECT_TRUE(result.failedFields.isEmpty());
    EXPECT_EQ(result.toString(), QStringLiteral("ConfigParseResult: 完全解析成功"));

    const AppConfig &c = result.config;
    EXPECT_TRUE(c.apiSettings().urls.isEmpty());
    EXPECT_EQ(c.apiSettings().subscriptionPrefix, QStringLiteral("/sub"));
    EXPECT_EQ(c.panelType(), PanelType::v2board);
    // Switches stay without a value instead of becoming false, so that later queries can tell a
    // missing switch from one turned off.
    EXPECT_FALSE(c.features().coupon.has_value());
    EXPECT_FALSE(c.features().depositAmounts.has_value());
    EXPECT_FALSE(c.enableCheckin().has_value());
    EXPECT_FALSE(c.customUserAgent().has_value());
    EXPECT_EQ(c.updateInfoSource(), nullptr);
    EXPECT_TRUE(c.customerService().showFirstTimeGuide);
    EXPECT_FALSE(c.customerService().showLoginEntry);
    EXPECT_EQ(c.delayReductionPercent(), 0);
    EXPECT_EQ(c.dns(), DnsConfig{});
    EXPECT_EQ(c.delayTest(), DelayTestConfig{});
    EXPECT_EQ(c.delayTest().method.testUrl, DelayTestMethod::builtInTestUrl(DelayTestMethodType::http));
    EXPECT_TRUE(c.notices().fetchFromPanel);
    EXPECT_TRUE(c.notices().popupOnce);
    EXPECT_EQ(c.themeSource(), nullptr);
    EXPECT_EQ(c.sspanelMetronConfigSource(), nullptr);
    // An absent campus network still has a source: an empty one.
    ASSERT_NE(c.campusNetworkSource(), nullptr);
    EXPECT_FALSE(c.campusNetworkSource()->isRemote());
    EXPECT_EQ(c.i18n().supportedLocales, QStringList{QStringLiteral("zh_CN")});

    // Ties the two ways to a default record together: reading {} and default construction must
    // write the same JSON.
    EXPECT_EQ(written(c.toJson()), written(AppConfig().toJson()));
}

// A section that can't be read is replaced by its default and noted by name, and reading goes on
// with the next one.
TEST(AppConfig, FailedSectionsAreListedInReadingOrderAndTakeTheirDefaults)
{
    LogCapture log;
    const ConfigParseResult result = AppConfig::fromJson(fixture("failing_sections.json"));
    // "dns": 5 is no failure: a dns value that is not an object counts as absent.
    const QStringList expected = {QStringLiteral("features"),    QStringLiteral("community"),
                                  QStringLiteral("apiSettings"), QStringLiteral("updateInfo.source"),
                                  QStringLiteral("updateInfo"),  QStringLiteral("i18n")};
    EXPECT_EQ(result.failedFields, expected);
    // This counts entries, not top-level sections. The faulty updateInfo is listed twice, first
    // for its source and then for itself, so five sections give six entries.
    EXPECT_EQ(result.failedCount, 6);
    EXPECT_EQ(result.toString(), QStringLiteral("ConfigParseResult: 6 个字段解析失败 [features, community, "
                                                "apiSettings, updateInfo.source, updateInfo, i18n]"));

    // Spot checks that the failed sections hold defaults and no half-read values.
    const AppConfig &c = result.config;
    EXPECT_FALSE(c.features().coupon.has_value());
    EXPECT_TRUE(c.community().isEmpty());
    EXPECT_EQ(c.apiSettings().key, QString());
    EXPECT_EQ(c.updateInfoSource(), nullptr);
    EXPECT_EQ(c.updateInfo().latestVersion, QString());
    EXPECT_EQ(c.i18n().defaultLocale, QStringLiteral("zh_CN"));
    EXPECT_FALSE(c.dns().enabled);
}

// Values that stand directly at the top level have no section to fall back on, so a wrong type
// there throws ConfigReadError and no record results.
TEST(AppConfig, ADirectValueOfTheWrongTypeFailsTheWholeRead)
{
    EXPECT_THROW(AppConfig::fromJson(fixture("wrong_direct_value.json")), ConfigReadError);
    // Nothing is converted: 1 and the text "true" are no booleans, and the number 5 is no text.
    for (const char *text : {R"({"enableCheckin": 1})", R"({"enableCoupon": "true"})", R"({"enableGiftcard": []})",
                             R"({"customUserAgent": 5})", R"({"customUserAgent": {"a": 1}})"})
        EXPECT_THROW(parse(text), ConfigReadError) << text;
    // The root itself must be an object.
    EXPECT_THROW(AppConfig::fromJson(json("[]")), ConfigReadError);

    // The same text inside a section fails only that section.
    const ConfigParseResult result = parse(R"({"features": {"coupon": "true"}, "enableCoupon": false})");
    // The failed features section doesn't stop the direct value beside it from being read, so
    // enableCoupon is still false.
    EXPECT_EQ(result.failedFields, QStringList{QStringLiteral("features")});
    EXPECT_EQ(result.config.enableCoupon(), false);

    // null is absent; an empty user agent stays an empty text.
    const ConfigParseResult kept = parse(R"({"enableCheckin": null, "customUserAgent": ""})");
    EXPECT_FALSE(kept.config.enableCheckin().has_value());
    ASSERT_TRUE(kept.config.customUserAgent().has_value());
    EXPECT_EQ(*kept.config.customUserAgent(), QString());
}

// Fixes the key order of the output and tells the keys that are always written from those that
// need content.
TEST(AppConfig, ToJsonWritesTheKeysInOrderAndOnlyUnderTheirConditions)
{
    // These appear even for a default record, including switches and texts without a value. A new
    // section has to be added here at its place in the output.
    const QStringList alwaysWritten = {"apiSettings",
                                       "panelType",
                                       "features",
                                       "telegram",
                                       "enableCheckin",
                                       "enableCoupon",
                                       "enableGiftcard",
                                       "updateInfo",
                                       "officialWebsites",
                                       "customerService",
                                       "clashRulesUrls",
                                       "delayReductionPercent",
                                       "customUserAgent",
                                       "inviteUrls",
                                       "preProxy",
                                       "dns",
                                       "delayTest",
                                       "subscriptionParams",
                                       "notices",
                                       "theme",
                                       "i18n"};
    EXPECT_EQ(keysOf(AppConfig().toJson()), alwaysWritten);

    // The two lists are written only when they have entries. Each is inserted before the key that
    // follows it, community before enableCheckin and customHeaders before i18n.
    QStringList withLists = alwaysWritten;
    withLists.insert(withLists.indexOf("enableCheckin"), "community");
    withLists.insert(withLists.indexOf("i18n"), "customHeaders");
    EXPECT_EQ(keysOf(AppConfig::fromJson(fixture("full.json")).config.toJson()), withLists);

    // Neither the campus network nor an SSPanel-Metron section without a source is written.
    // (An inline section object is its own source, so the sourceless case takes a copy.)
    SSPanelConfig sspanel;
    sspanel.paymentMethods = {{QStringLiteral("alipay"), QStringLiteral("支付宝"), std::nullopt}};
    // The copy receives a section but no source for it, which is the state that toJson leaves out.
    const Json out = parse(R"({"campusNetwork": [{"domain": "a.example.com", "ip": "10.0.0.1"}],
                               "clashRulesUrl": [{"url": "https://r.example.com"}]})")
                         .config.copyWith({.sspanelMetronConfig = sspanel})
                         .toJson();
    EXPECT_FALSE(out.contains("campusNetwork"));
    EXPECT_FALSE(out.contains("sspanelMetronConfig"));
    // clashRulesUrl is accepted when reading, but its entry is written under clashRulesUrls.
    EXPECT_FALSE(out.contains("clashRulesUrl"));
    EXPECT_EQ(out["clashRulesUrls"].size(), 1u);
}

// Compares the output for the full fixture with a stored text and then checks that a second round
// through reading and writing changes nothing.
TEST(AppConfig, WritesTheFullFixtureExactlyAndReadsItBackUnchanged)
{
    LogCapture log;
    const Json first = AppConfig::fromJson(fixture("full.json")).config.toJson();
    EXPECT_EQ(written(first), written(fixture("full.expected.json")));

    for (const char *name : {"full.json", "empty.json", "failing_sections.json"}) {
        const Json once = AppConfig::fromJson(fixture(name)).config.toJson();
        const ConfigParseResult again = AppConfig::fromJson(once);
        // This holds for the failing fixture too, because its first reading replaced the bad
        // sections with defaults and those are what was written.
        EXPECT_EQ(again.failedCount, 0) << name;
        EXPECT_EQ(written(again.config.toJson()), written(once)) << name;
    }
}

// copyWith takes a set of optional replacements. A section that isn't named is shared with the
// original, and the original keeps its own values.
TEST(AppConfig, CopyWithReplacesOnlyTheGivenSections)
{
    LogCapture log;
    const AppConfig original = AppConfig::fromJson(fixture("full.json")).config;
    I18nConfig japanese;
    japanese.defaultLocale = QStringLiteral("ja_JP");

    const AppConfig copy = original.copyWith({.i18n = japanese});
    EXPECT_EQ(copy.i18n().defaultLocale, QStringLiteral("ja_JP"));
    EXPECT_EQ(original.i18n().defaultLocale, QStringLiteral("en_US"));
    // Unchanged sections are the same objects, not copies.
    EXPECT_EQ(&copy.apiSettings(), &original.apiSettings());
    EXPECT_EQ(&copy.preProxy(), &original.preProxy());
    EXPECT_EQ(copy.updateInfoSource(), original.updateInfoSource());
    EXPECT_EQ(copy.campusNetworkSource(), original.campusNetworkSource());
    EXPECT_EQ(copy.themeSource(), original.themeSource());
    EXPECT_EQ(copy.sspanelMetronConfigSource(), original.sspanelMetronConfigSource());

    UpdateInfo offer;
    offer.latestVersion = QStringLiteral("9.9.9");
    // Replacing updateInfo leaves i18n shared, so one replacement doesn't cause the other sections
    // to be copied.
    const AppConfig updated = original.copyWith({.updateInfo = offer});
    EXPECT_EQ(updated.updateInfo().latestVersion, QStringLiteral("9.9.9"));
    EXPECT_EQ(original.updateInfo().latestVersion, QStringLiteral("2.1.0"));
    EXPECT_EQ(&updated.i18n(), &original.i18n());
}

// The text forms may end up in logs, so the key must not appear in them, neither in ApiSettings
// nor in the AppConfig text that contains it.
TEST(AppConfig, TextFormsHideTheApiKey)
{
    ApiSettings settings;
    settings.urls = QStringList{QStringLiteral("https://a.example.com"), QStringLiteral("https://b.example.com")};
    settings.path = QStringLiteral("/ez");
    // An empty key is shown as empty, which lets a reader see that none is set.
    EXPECT_EQ(settings.toString(), QStringLiteral("ApiSettings(urls: [https://a.example.com, https://b.example.com], "
                                                  "key: , path: /ez, subscriptionUrls: [], subscriptionPrefix: /sub)"));
    settings.key = QStringLiteral("0123456789abcdef");
    // The 16 characters of the key become five asterisks, so the mask doesn't show the length.
    EXPECT_TRUE(settings.toString().contains(QStringLiteral(", key: *****, path: ")));
    EXPECT_FALSE(settings.toString().contains(settings.key));

    const AppConfig config = AppConfig::fromJson(fixture("full.json")).config;
    const QString text = config.toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("AppConfig(apiSettings: ApiSettings(urls: [https://a.example.com, "
                                               "https://sub.example.com], key: *****")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(", panelType: PanelType.v2boardXiao, features: FeatureConfig(")));
    EXPECT_TRUE(text.contains(QStringLiteral(", updateInfo: UpdateInfo(latestVersion: 2.1.0")));
    EXPECT_FALSE(text.contains(QStringLiteral("0123456789abcdef")));

    EXPECT_EQ(config.clashRulesUrls().first().toString(),
              QStringLiteral("ClashRulesConfig(url: https://rules.example.com/r.yaml, mode: merge, priority: high)"));
    // An optional text without a value is printed as null.
    EXPECT_EQ(config.inviteUrls().first().toString(),
              QStringLiteral("InviteUrlConfig(url: https://invite.example.com, path: /#/register, param: code, "
                             "name: null)"));
    EXPECT_EQ(enumText(PanelType::sspanelMetron), QStringLiteral("PanelType.sspanelMetron"));
    EXPECT_EQ(enumText(CustomHeaderScope::all), QStringLiteral("CustomHeaderScope.all"));
    EXPECT_EQ(enumText(DelayTestMethodType::ping), QStringLiteral("DelayTestMethodType.ping"));
}

// An empty configuration gives a single line saying so. Otherwise a heading with the number of
// mappings comes first, followed by one line for each mapping in list order.
TEST(AppConfig, CampusNetworkLogsItsMappings)
{
    LogCapture log;
    CampusNetworkConfig config;
    config.logMappings();
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[CampusNetwork] 未配置域名映射")});

    // The whole list of lines is compared below, so the line from the empty case has to go first.
    log.clear();
    config.mappings = {{QStringLiteral("a.example.com"), QStringLiteral("10.0.0.1")},
                       {QStringLiteral("b.example.com"), QStringLiteral("10.0.0.2")}};
    config.logMappings();
    const QStringList expected = {QStringLiteral("[CampusNetwork] 域名映射 (2 条):"),
                                  QStringLiteral("[CampusNetwork]   a.example.com → 10.0.0.1"),
                                  QStringLiteral("[CampusNetwork]   b.example.com → 10.0.0.2")};
    EXPECT_EQ(log.lines(), expected);
}
