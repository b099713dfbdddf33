/*
 * Checks AppConfigService and the panel feature gate with GoogleTest. Most tests hand a small JSON
 * text to serviceWith, which reads it into a record and loads it, and then put single questions to
 * the service. A service without a record answers from AppConfig::builtInDefault and logs a
 * message at each consultation, so tests of that state count messages through a LogCapture. The
 * feature tests walk several tables by one shared index, so the panel type arrays and the matrix
 * columns must keep the same order.
 */
#include "ConfigTestUtil.h"

#include "config/AppConfigService.h"
#include "util/Log.h"

#include <QUrl>

using namespace tamsel;
using namespace configtest;

namespace {

// Tests count this text in the captured log to learn how often a query consulted the record, so it
// must match the logged wording exactly.
const QString kNotLoaded = QStringLiteral("[AppConfigService] Config not initialized, returning defaults.");

// A service holding the record read from the text.
std::unique_ptr<AppConfigService> serviceWith(std::string_view text)
{
    // The text is parsed once and the same value is both read into a record and kept as the raw
    // configuration, so the two halves given to setLoaded belong together.
    auto service = std::make_unique<AppConfigService>();
    const Json raw = json(text);
    service->setLoaded(AppConfig::fromJson(raw), raw);
    return service;
}

// The order matters: entry t here, entry t of kPanelTypeTexts and column t of the support matrix
// all describe the same panel type.
constexpr PanelType kPanelTypes[] = {PanelType::v2board, PanelType::v2boardXiao, PanelType::v3board, PanelType::xboard,
                                     PanelType::sspanelMetron};
// As a configuration names them.
constexpr const char *kPanelTypeTexts[] = {"v2board", "v2board_xiao", "v3board", "xboard", "sspanel-metron"};

}  // namespace

// Pins both the default values and the number of times each query consults the record. A query
// that starts to consult it once more changes the counts below, even if its answer stays the same.
TEST(AppConfigService, UnloadedAnswersFromTheBuiltInDefaultAndLogsEachConsultation)
{
    // No setLoaded call follows until the end of the test, so the answers up to there come from
    // the default record.
    AppConfigService service;
    LogCapture log;

    const QStringList urls = service.apiUrls();
    ASSERT_EQ(urls.size(), 1);
    // The placeholder is compared by its parts, which leaves the subdomain of example.com open.
    const QUrl placeholder(urls.first());
    EXPECT_EQ(placeholder.scheme(), QStringLiteral("https"));
    EXPECT_TRUE(placeholder.host().endsWith(QStringLiteral("example.com"))) << urls.first().toStdString();
    EXPECT_EQ(placeholder.path(), QStringLiteral("/v1/"));
    EXPECT_EQ(log.count(kNotLoaded), 1);

    // These four queries consult the record once each, which takes the count from 1 to 5.
    EXPECT_TRUE(service.apiSettings().urlEntries.isEmpty());
    EXPECT_FALSE(service.hasMultipleApiUrls());
    EXPECT_EQ(service.configOrDefault()->panelBaseUrl(), urls.first());
    EXPECT_EQ(service.panelType(), PanelType::v2board);
    EXPECT_EQ(log.count(kNotLoaded), 5);

    // Consults the record twice when the kind is not v3board.
    log.clear();
    // The default is v2board, so neither of the two kinds matches and both comparisons run. That
    // gives two messages for one question.
    EXPECT_FALSE(service.isV3boardOrXiao());
    EXPECT_EQ(log.count(kNotLoaded), 2);

    const auto config = service.configOrDefault();
    EXPECT_EQ(config, AppConfig::builtInDefault());
    // The built-in default has no source for its sections, not even for the campus network. A
    // record read from an empty JSON object differs here, because it does have a campus network
    // source.
    EXPECT_EQ(config->campusNetworkSource(), nullptr);
    EXPECT_EQ(config->themeSource(), nullptr);
    EXPECT_EQ(config->sspanelMetronConfigSource(), nullptr);
    EXPECT_EQ(config->updateInfoSource(), nullptr);
    EXPECT_EQ(config->delayTest(), DelayTestConfig{});
    EXPECT_TRUE(QUrl(config->delayTest().method.testUrl).path() == QStringLiteral("/generate_204"));
    EXPECT_EQ(config->apiSettings().subscriptionPrefix, QStringLiteral("/sub"));
    EXPECT_EQ(config->features().shop.resetTraffic.mode, QStringLiteral("threshold"));
    EXPECT_EQ(config->features().shop.resetTraffic.threshold, 80);
    EXPECT_TRUE(config->customerService().showFirstTimeGuide);
    EXPECT_FALSE(config->customerService().showLoginEntry);
    EXPECT_EQ(config->theme().mode, QStringLiteral("simple"));
    EXPECT_EQ(config->i18n().defaultLocale, QStringLiteral("zh_CN"));
    EXPECT_TRUE(config->notices().fetchFromPanel);

    EXPECT_TRUE(service.isShopEnabled());
    EXPECT_TRUE(service.isTrafficDetailEnabled());
    EXPECT_TRUE(service.depositAmounts().isEmpty());
    EXPECT_FALSE(service.isPreProxyActive());
    EXPECT_EQ(service.effectiveDelayReductionPercent(), 0);
    EXPECT_EQ(service.customerServiceType(), CustomerServiceType::none);
    EXPECT_FALSE(service.customUserAgent().has_value());
    EXPECT_FALSE(service.isI18nEnabled());

    // Once a record is set nothing more is logged.
    const Json raw = json(R"({"panelType": "v3board"})");
    // Loading ends the default state: the record names no urls, and apiUrls then gives an empty
    // list instead of falling back to the placeholder.
    service.setLoaded(AppConfig::fromJson(raw), raw);
    log.clear();
    EXPECT_TRUE(service.isV3boardOrXiao());
    EXPECT_TRUE(service.apiUrls().isEmpty());
    EXPECT_FALSE(log.contains(kNotLoaded));
}

// With no record loaded the gate judges by v2board and by switches that are all missing. Of the
// five features v2board supports, commissionTransfer is off when its switch is missing, which
// leaves the four named in the loop.
TEST(AppConfigService, DefaultFeatureGateIsThatOfAPlainV2board)
{
    AppConfigService service;
    LogCapture log;
    for (PanelFeature feature : kAllPanelFeatures) {
        const bool on = feature == PanelFeature::coupon || feature == PanelFeature::ticket
                        || feature == PanelFeature::invite || feature == PanelFeature::changePassword;
        EXPECT_EQ(service.isFeatureEnabled(feature), on) << enumText(feature).toStdString();
    }
    // One message for each feature shows that isFeatureEnabled fetches the record once per call
    // and takes both the panel type and the switches from it.
    EXPECT_EQ(log.count(kNotLoaded), int(kAllPanelFeatures.size()));
}

// Covers the three origins of the base url: a default-constructed record, the built-in default and
// a configured list.
TEST(AppConfigService, PanelBaseUrlOfARecord)
{
    // A default-constructed AppConfig and builtInDefault are different records. The first gives a
    // fixed address without a path, the second the placeholder that ends in /v1/.
    EXPECT_EQ(AppConfig().panelBaseUrl(), QStringLiteral("https://api.example.com"));
    EXPECT_EQ(AppConfig::builtInDefault()->panelBaseUrl(), AppConfig::placeholderApiUrl());
    EXPECT_TRUE(AppConfig::placeholderApiUrl().endsWith(QStringLiteral("/v1/")));
    EXPECT_EQ(parse(R"({"apiSettings": {"urls": ["https://a.example.com/", "https://b.example.com"]}})")
                  .config.panelBaseUrl(),
              QStringLiteral("https://a.example.com"));

    // The urls may also be one text, in which a comma separates the entries. One address is not
    // multiple, two joined by a comma are.
    EXPECT_FALSE(serviceWith(R"({"apiSettings": {"urls": "https://a.example.com"}})")->hasMultipleApiUrls());
    EXPECT_TRUE(serviceWith(R"({"apiSettings": {"urls": "https://a.example.com,https://b.example.com"}})")
                    ->hasMultipleApiUrls());
}

// Runs every feature against every panel type three times: with no switches, with all switches on
// and with all switches off. Support by the panel type is the upper limit, and a switch can only
// narrow it.
TEST(PanelFeatureGate, WholeMatrixWithEmptyAndExplicitSwitches)
{
    // Columns: v2board, v2boardXiao, v3board, xboard, sspanelMetron.
    struct Row {
        PanelFeature feature;
        // Indexed like kPanelTypes, so a new panel type needs a new column here as well as an
        // entry in both arrays.
        bool supported[5];
        // The answer on a supporting panel when the configuration has no switch for the feature.
        // It is false for deposit and commissionTransfer, which have to be asked for.
        bool onWhenMissing;
    };
    const Row rows[] = {
        {PanelFeature::coupon, {1, 1, 1, 1, 1}, true},
        {PanelFeature::couponFetch, {0, 0, 1, 0, 0}, true},
        {PanelFeature::giftcard, {0, 1, 1, 1, 0}, true},
        {PanelFeature::deposit, {0, 1, 1, 0, 1}, false},
        {PanelFeature::commissionTransfer, {1, 1, 1, 1, 0}, false},
        {PanelFeature::checkin, {0, 0, 1, 0, 1}, true},
        {PanelFeature::luckyCheckin, {0, 0, 1, 0, 0}, true},
        {PanelFeature::newPeriod, {0, 1, 1, 0, 0}, true},
        {PanelFeature::deleteAccount, {0, 0, 1, 0, 0}, true},
        {PanelFeature::autoRenewal, {0, 1, 1, 0, 0}, true},
        {PanelFeature::telegramBinding, {0, 1, 1, 1, 0}, true},
        {PanelFeature::ticket, {1, 1, 1, 1, 1}, true},
        {PanelFeature::invite, {1, 1, 1, 1, 1}, true},
        {PanelFeature::changePassword, {1, 1, 1, 1, 1}, true},
    };
    // A feature added to kAllPanelFeatures without a row here stops the test instead of going
    // unchecked.
    ASSERT_EQ(std::size(rows), kAllPanelFeatures.size());

    // The text starts inside the features object and closes it itself, because the Telegram switch
    // lies in a section of its own beside it. The caller adds the opening brace before it and the
    // brace of the whole record after it.
    const char *allOn = R"("coupon": true, "couponFetch": true, "giftcard": true, "depositAmounts": [10, 50],
        "commissionTransfer": true, "checkin": true, "luckyCheckin": true, "newPeriod": true,
        "deleteAccount": true, "autoRenewal": true, "ticket": true, "invite": true, "changePassword": true},
        "telegram": {"binding": true})";
    // Deposit has no boolean switch, so the empty amount list plays the part of false.
    const char *allOff = R"("coupon": false, "couponFetch": false, "giftcard": false, "depositAmounts": [],
        "commissionTransfer": false, "checkin": false, "luckyCheckin": false, "newPeriod": false,
        "deleteAccount": false, "autoRenewal": false, "ticket": false, "invite": false, "changePassword": false},
        "telegram": {"binding": false})";

    // Adds up the table's own columns. The totals checked at the end guard the matrix against a
    // mistyped cell, not the code under test.
    int supportedCount[5] = {};
    for (size_t t = 0; t < std::size(kPanelTypes); ++t) {
        const std::string type = std::string("\"") + kPanelTypeTexts[t] + '"';
        // Features is present but empty and the telegram section is absent, so every switch counts
        // as missing.
        const auto empty = serviceWith(R"({"panelType": )" + type + R"(, "features": {}})");
        const auto on = serviceWith(R"({"panelType": )" + type + R"(, "features": {)" + allOn + "}");
        const auto off = serviceWith(R"({"panelType": )" + type + R"(, "features": {)" + allOff + "}");
        // If the text were read as another type, the column would be compared with the wrong
        // panel, so the test stops here.
        ASSERT_EQ(empty->panelType(), kPanelTypes[t]);
        // A failed section would silently take its defaults. Since many features are on by
        // default, the results with all switches on could then look right for the wrong reason.
        ASSERT_EQ(on->failedCount(), 0);
        ASSERT_EQ(off->failedCount(), 0);

        for (const Row &row : rows) {
            const bool supported = row.supported[t];
            // The bool adds 0 or 1, so v3board, which supports all rows, reaches 14.
            supportedCount[t] += supported;
            const std::string where = type + " " + enumText(row.feature).toStdString();
            EXPECT_EQ(panelSupportsFeature(kPanelTypes[t], row.feature), supported) << where;
            // For v2board_xiao without switches, giftcard is supported and on when missing, so it
            // is on. Deposit is supported but off when missing, so it is off. On xboard deposit is
            // off already for lack of support.
            EXPECT_EQ(empty->isFeatureEnabled(row.feature), supported && row.onWhenMissing) << where;
            EXPECT_EQ(on->isFeatureEnabled(row.feature), supported) << where;
            // An explicit off wins on every panel, even for features that are on when their switch
            // is missing.
            EXPECT_FALSE(off->isFeatureEnabled(row.feature)) << where;
        }
    }
    EXPECT_EQ(std::vector<int>(std::begin(supportedCount), std::end(supportedCount)),
              (std::vector<int>{5, 10, 14, 7, 6}));
}

// Collects the cases that the matrix doesn't reach, such as a missing section, an older key and
// flags outside the features section.
TEST(PanelFeatureGate, SwitchEdgeCases)
{
    // Deposit needs at least one amount; an empty list is off.
    EXPECT_TRUE(serviceWith(R"({"panelType": "v3board", "features": {"depositAmounts": [10, 50]}})")
                    ->isFeatureEnabled(PanelFeature::deposit));
    // The list is present here, so it is its emptiness that turns the feature off, not a missing
    // key.
    EXPECT_FALSE(serviceWith(R"({"panelType": "v3board", "features": {"depositAmounts": []}})")
                     ->isFeatureEnabled(PanelFeature::deposit));
    // Telegram binding is on when the whole section is missing.
    EXPECT_TRUE(serviceWith(R"({"panelType": "v2board_xiao"})")->isFeatureEnabled(PanelFeature::telegramBinding));
    // An explicit false is kept apart from the missing section above, which means on.
    EXPECT_FALSE(serviceWith(R"({"panelType": "v2board_xiao", "telegram": {"binding": false}})")
                     ->isFeatureEnabled(PanelFeature::telegramBinding));
    // The old name of the commission transfer switch.
    EXPECT_TRUE(serviceWith(R"({"panelType": "xboard", "features": {"redeemCode": true}})")
                    ->isFeatureEnabled(PanelFeature::commissionTransfer));
    // The top-level flags are not the gate's switches.
    EXPECT_FALSE(serviceWith(R"({"panelType": "v2board", "enableCheckin": true, "features": {"checkin": true}})")
                     ->isFeatureEnabled(PanelFeature::checkin));
    // The switch inside features is missing, so coupon keeps its default of on although the
    // top-level flag says false.
    EXPECT_TRUE(
        serviceWith(R"({"panelType": "v3board", "enableCoupon": false})")->isFeatureEnabled(PanelFeature::coupon));

    // The lookup is case-sensitive and gives no value for an unknown name. The text form from
    // enumText carries the type name in front, so it is not a name this lookup is shown to accept.
    EXPECT_EQ(panelFeatureFromName(QStringLiteral("luckyCheckin")), PanelFeature::luckyCheckin);
    EXPECT_FALSE(panelFeatureFromName(QStringLiteral("LuckyCheckin")).has_value());
    EXPECT_EQ(enumText(PanelFeature::coupon), QStringLiteral("PanelFeature.coupon"));
}

// Each kind query must be true for its own type and false for the others. v2board_xiao is
// recognised only by the combined query, and v2board by none of them.
TEST(AppConfigService, PanelKindQueries)
{
    struct Case {
        const char *type;
        // In the order of the queries below; v3boardOrXiao is true for two of the five types.
        bool sspanel, v3board, xboard, v3boardOrXiao;
    };
    const Case cases[] = {
        {"v2board", false, false, false, false},       {"v2board_xiao", false, false, false, true},
        {"v3board", false, true, false, true},         {"xboard", false, false, true, false},
        {"sspanel-metron", true, false, false, false},
    };
    for (const auto &c : cases) {
        const auto service = serviceWith(std::string(R"({"panelType": ")") + c.type + "\"}");
        // The SSPanel question goes through PanelKindSource, so it also checks the answer for
        // callers that hold just that interface.
        const PanelKindSource &kind = *service;
        EXPECT_EQ(kind.isSSPanelMetron(), c.sspanel) << c.type;
        EXPECT_EQ(service->isV3board(), c.v3board) << c.type;
        EXPECT_EQ(service->isXboard(), c.xboard) << c.type;
        EXPECT_EQ(service->isV3boardOrXiao(), c.v3boardOrXiao) << c.type;
    }
}

// Both switches treat a missing value as on. The shop switch can be an object with an enable key
// or a plain boolean, as the third case shows, where "shop": false turns off the shop and leaves
// trafficDetail on.
TEST(AppConfigService, ShopAndTrafficDetailAreOnUnlessExplicitlyOff)
{
    struct Case {
        const char *features;
        bool shop, trafficDetail;
    };
    const Case cases[] = {
        {R"({})", true, true},
        {R"({"shop": {"enable": false}, "trafficDetail": false})", false, false},
        {R"({"shop": false})", false, true},
        {R"({"shop": {"enable": true}, "trafficDetail": true})", true, true},
    };
    for (const auto &c : cases) {
        const auto service = serviceWith(std::string(R"({"features": )") + c.features + "}");
        EXPECT_EQ(service->isShopEnabled(), c.shop) << c.features;
        EXPECT_EQ(service->isTrafficDetailEnabled(), c.trafficDetail) << c.features;
    }
    EXPECT_EQ(serviceWith(R"({"features": {"depositAmounts": [10, 50]}})")->depositAmounts(), (QList<qint64>{10, 50}));
}

// Active needs both the enabled flag and at least one node. Forced repeats the configured flag as
// it stands, and mandatory holds only when forced and active are both true.
TEST(AppConfigService, PreProxyForcedIsNotMandatoryWithoutAnActivePreProxy)
{
    struct Case {
        const char *preProxy;
        // isPreProxyEnabled is compared with active as well, so it isn't the bare enabled flag:
        // with enabled true and an empty node list it answers false.
        bool active, forced, mandatory;
    };
    const char *node = R"([{"name": "hk", "server": "hk.example.com", "port": 443}])";
    // The cases keep bare pointers into these strings, so the strings need names and must live
    // until the loop has ended. A temporary would leave the pointers dangling.
    const std::string withNode = std::string(R"({"enabled": true, "forced": true, "nodes": )") + node + "}";
    const std::string disabled = std::string(R"({"enabled": false, "forced": true, "nodes": )") + node + "}";
    const std::string notForced = std::string(R"({"enabled": true, "nodes": )") + node + "}";
    const Case cases[] = {
        {withNode.c_str(), true, true, true},
        {disabled.c_str(), false, true, false},
        {R"({"enabled": true, "forced": true, "nodes": []})", false, true, false},
        {notForced.c_str(), true, false, false},
    };
    for (const auto &c : cases) {
        const auto service = serviceWith(std::string(R"({"preProxy": )") + c.preProxy + "}");
        EXPECT_EQ(service->isPreProxyActive(), c.active) << c.preProxy;
        EXPECT_EQ(service->isPreProxyEnabled(), c.active) << c.preProxy;
        EXPECT_EQ(service->isPreProxyForced(), c.forced) << c.preProxy;
        EXPECT_EQ(service->isPreProxyMandatory(), c.mandatory) << c.preProxy;
    }
}

// The kinds are tried in the order crisp, chatwoot, custom, and the first usable one wins. Crisp
// needs a website id that isn't empty, Chatwoot a base url, and a custom page more than blanks.
TEST(AppConfigService, CustomerServiceKindPrecedence)
{
    struct Case {
        const char *customerService;
        CustomerServiceType type;
        // These follow the chosen kind, not just the filled-in keys. In the first case Chatwoot is
        // fully configured, yet both its flags are false because Crisp wins.
        bool chatwootEnabled, inboxMode, configured;
    };
    const Case cases[] = {
        {R"({"crisp": {"websiteId": "c"}, "chatwoot": {"baseUrl": "https://c.example.com", "inboxIdentifier": "i"},
             "custom": "https://help.example.com"})",
         CustomerServiceType::crisp, false, false, true},
        {R"({"crisp": {"websiteId": ""}, "chatwoot": {"baseUrl": "https://c.example.com", "inboxIdentifier": "i"},
             "custom": "https://help.example.com"})",
         CustomerServiceType::chatwoot, true, true, true},
        // A website token alone is Chatwoot but not inbox mode.
        {R"({"chatwoot": {"baseUrl": "https://c.example.com", "websiteToken": "t"}})", CustomerServiceType::chatwoot,
         true, false, true},
        {R"({"chatwoot": {"websiteToken": "t", "inboxIdentifier": "i"}, "custom": "https://help.example.com"})",
         CustomerServiceType::custom, false, false, true},
        {R"({"custom": "   "})", CustomerServiceType::none, false, false, false},
        {R"({})", CustomerServiceType::none, false, false, false},
    };
    // The last two checks derive their expectation from the kind, since usesCustomServiceOnly and
    // isCrispEnabled must each be true for exactly one kind.
    for (const auto &c : cases) {
        const auto service = serviceWith(std::string(R"({"customerService": )") + c.customerService + "}");
        EXPECT_EQ(service->customerServiceType(), c.type) << c.customerService;
        EXPECT_EQ(service->isChatwootEnabled(), c.chatwootEnabled) << c.customerService;
        EXPECT_EQ(service->isChatwootInboxMode(), c.inboxMode) << c.customerService;
        EXPECT_EQ(service->isCustomerServiceConfigured(), c.configured) << c.customerService;
        EXPECT_EQ(service->usesCustomServiceOnly(), c.type == CustomerServiceType::custom) << c.customerService;
        EXPECT_EQ(service->isCrispEnabled(), c.type == CustomerServiceType::crisp) << c.customerService;
    }
    // The blanks themselves are still the configured page.
    EXPECT_EQ(serviceWith(R"({"customerService": {"custom": "   "}})")->customServiceUrl(), QStringLiteral("   "));
    EXPECT_EQ(enumText(CustomerServiceType::none), QStringLiteral("CustomerServiceType.none"));

    // The login entry needs the flag and a usable service. With a blank custom page the flag alone
    // shows nothing.
    EXPECT_TRUE(serviceWith(R"({"customerService": {"custom": "https://h.example.com", "showLoginEntry": true}})")
                    ->showCustomerServiceOnLogin());
    EXPECT_FALSE(
        serviceWith(R"({"customerService": {"custom": " ", "showLoginEntry": true}})")->showCustomerServiceOnLogin());
}

// Configured invite links come first in their own order, followed by the official websites marked
// as invite urls. A website is skipped when its url is empty or already in the list.
TEST(AppConfigService, InviteUrlsMergeWithoutDuplicates)
{
    const auto service = serviceWith(R"({
        "inviteUrls": [{"url": "https://a.example.com", "path": "/p", "param": "c", "name": "A"},
                       {"url": "https://b.example.com"}],
        "officialWebsites": [
            {"name": "同A", "url": "https://a.example.com", "isInviteUrl": true, "registerPath": "/x", "param": "y"},
            {"name": "空", "url": "", "isInviteUrl": true},
            {"name": "新", "url": "https://n.example.com", "isInviteUrl": true, "registerPath": "/r", "param": "aff",
             "showInMenu": false},
            {"name": "菜单", "url": "https://m.example.com"}]})");
    const QList<InviteUrlConfig> merged = service->allInviteUrls();
    // Two configured links and one new website make three. The first website repeats
    // a.example.com, the second has no url and the last isn't marked as an invite url.
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged[0].url, QStringLiteral("https://a.example.com"));
    EXPECT_EQ(merged[0].path, QStringLiteral("/p"));  // the configured link keeps its own values
    EXPECT_EQ(merged[1].url, QStringLiteral("https://b.example.com"));
    EXPECT_EQ(merged[2].url, QStringLiteral("https://n.example.com"));
    // The website's registerPath becomes the path of the merged link.
    EXPECT_EQ(merged[2].path, QStringLiteral("/r"));
    EXPECT_EQ(merged[2].param, QStringLiteral("aff"));
    EXPECT_EQ(merged[2].name, QStringLiteral("新"));
    EXPECT_TRUE(service->hasUsableInviteUrl());

    QStringList menu;
    for (const auto &w : service->menuWebsites())
        menu << w.url;
    // A website is in the menu unless showInMenu is false, but an entry without a url is left out.
    // That drops the second and third websites.
    EXPECT_EQ(menu, (QStringList{"https://a.example.com", "https://m.example.com"}));
    // Three websites are marked as invite urls, but just two are returned.
    EXPECT_EQ(service->inviteWebsites().size(), 2);
    EXPECT_TRUE(service->hasMenuWebsites());
    EXPECT_FALSE(serviceWith("{}")->hasMenuWebsites());
    EXPECT_FALSE(serviceWith("{}")->hasUsableInviteUrl());
}

// The maps are filled in list order, so a repeated key ends with its last value: X-A is 1 and then
// 2. Headers with an empty value are left out, which is why X-E appears in neither map.
TEST(AppConfigService, CustomHeaderMapsLaterEntryWins)
{
    const auto service = serviceWith(R"({"customHeaders": [
        {"key": "X-A", "value": "1"}, {"key": "X-S", "value": "s1", "scope": "subscription"},
        {"key": "X-A", "value": "2"}, {"key": "X-E", "value": ""}, {"key": "X-S", "value": "s2", "scope": "subscription"},
        {"key": "X-B", "value": "b", "scope": "Subscription"}]})");
    const QMap<QString, QString> global = service->globalCustomHeaders();
    // The scope text is case-sensitive. "Subscription" with a capital isn't recognised, so X-B
    // counts as a header for all requests and shows up here.
    EXPECT_EQ(global, (QMap<QString, QString>{{"X-A", "2"}, {"X-B", "b"}}));
    // Subscription requests get the global headers too, with their own added.
    EXPECT_EQ(service->subscriptionCustomHeaders(),
              (QMap<QString, QString>{{"X-A", "2"}, {"X-B", "b"}, {"X-S", "s2"}}));

    // Headers built by hand are filtered the same way.
    const QList<CustomHeader> headers = {{"X-E", "", CustomHeaderScope::all},
                                         {"X-S", "v", CustomHeaderScope::subscription}};
    // X-E falls out for its empty value and X-S for its scope, so nothing is left for all
    // requests.
    EXPECT_TRUE(customHeadersForScope(headers, CustomHeaderScope::all, false).isEmpty());
    EXPECT_EQ(customHeadersForScope(headers, CustomHeaderScope::subscription, false).size(), 1);
}

// The value inside delayTest comes before the top-level one, and a 0 there is a real value, not a
// missing one. So 30 outside and 0 inside give 0, while 30 alone gives 30.
TEST(AppConfigService, DelayReductionAndOtherSectionQueries)
{
    EXPECT_EQ(serviceWith(R"({"delayReductionPercent": 30, "delayTest": {"delayReductionPercent": 0}})")
                  ->effectiveDelayReductionPercent(),
              0);
    EXPECT_EQ(serviceWith(R"({"delayReductionPercent": 30})")->effectiveDelayReductionPercent(), 30);

    const auto service = serviceWith(R"({"clashRulesUrls": [{"url": "https://r.example.com"}],
        "subscriptionParams": ["flag=clash"], "i18n": {"enabled": true}, "customUserAgent": "suffix"})");
    EXPECT_TRUE(service->hasClashRulesUrls());
    EXPECT_EQ(service->clashRulesUrls().size(), 1);
    EXPECT_EQ(service->subscriptionParams(), QStringList{QStringLiteral("flag=clash")});
    EXPECT_TRUE(service->isI18nEnabled());
    EXPECT_EQ(service->customUserAgent(), QStringLiteral("suffix"));
    EXPECT_FALSE(serviceWith("{}")->hasClashRulesUrls());
}

// Shops and payment methods are taken from the nested SSPanel section if its list has entries, and
// from the top-level keys otherwise.
TEST(AppConfigService, SSPanelQueriesPreferTheNestedLists)
{
    LogCapture log;
    const auto service = std::make_unique<AppConfigService>();
    const Json raw = fixture("sspanel.json");
    service->setLoaded(AppConfig::fromJson(raw), raw);

    ASSERT_EQ(service->sspanelShops().size(), 1);
    EXPECT_EQ(service->sspanelShops().first().name, QStringLiteral("基础"));
    ASSERT_EQ(service->sspanelPaymentMethods().size(), 1);
    EXPECT_TRUE(service->isEmailVerifyRequired());
    EXPECT_FALSE(service->isInviteCodeRequired());
    EXPECT_TRUE(service->hasRegisterEmailSuffixes());
    EXPECT_EQ(service->registerEmailSuffixes(), QStringList{QStringLiteral("@example.com")});
    EXPECT_TRUE(service->sspanelSubscriptionConfig().enabled);

    // An empty nested list gives the top-level one, even when that is empty too.
    const auto topLevel = serviceWith(R"({"sspanelMetronConfig": {"shop": []},
        "sspanelMetronShop": [{"classId": 9, "name": "顶层"}],
        "sspanelPaymentMethods": [{"type": "alipay", "name": "支付宝"}]})");
    // The nested shop list is there but empty, so the top-level shop with classId 9 is found. The
    // nested payment methods are missing altogether, which leads to the same fallback.
    ASSERT_EQ(topLevel->sspanelShops().size(), 1);
    EXPECT_EQ(topLevel->sspanelShops().first().classId, 9);
    EXPECT_EQ(topLevel->sspanelPaymentMethods().size(), 1);
    EXPECT_TRUE(serviceWith("{}")->sspanelShops().isEmpty());
}

// The query returns a task, but for mappings given inline it has nothing to wait for.
TEST(AppConfigService, CampusNetworkQueryCompletesAtOnce)
{
    LogCapture log;
    const auto service = serviceWith(R"({"campusNetwork": [{"domain": "a.example.com", "ip": "10.0.0.1"}]})");
    auto task = service->hasCampusNetworkMappings();
    // Readiness has to be checked before the task is moved into runSync.
    EXPECT_TRUE(task.isReady());
    EXPECT_TRUE(testutil::runSync(std::move(task)));
    // A url in place of the list holds no mappings itself, so the answer is false. The temporary
    // service lives until the end of the whole expression and so outlasts the task that runSync
    // drives.
    EXPECT_FALSE(
        testutil::runSync(serviceWith(R"({"campusNetwork": "https://c.example.com"})")->hasCampusNetworkMappings()));
}

// Follows one service from its empty state through a load, a replaced record and the plain
// setters.
TEST(AppConfigService, KeepsTheLifeCycleState)
{
    AppConfigService service;
    EXPECT_FALSE(service.hasConfig());
    EXPECT_FALSE(service.rawConfig().has_value());
    EXPECT_FALSE(service.isInitialized());
    EXPECT_EQ(service.fingerprint(), QString());
    EXPECT_TRUE(service.quickLinks().isEmpty());

    const Json raw = fixture("failing_sections.json");
    service.setLoaded(AppConfig::fromJson(raw), raw);
    EXPECT_TRUE(service.hasConfig());
    EXPECT_EQ(service.failedCount(), 6);
    ASSERT_TRUE(service.rawConfig().has_value());
    // Compares the written texts, so the raw configuration must come back with its faulty sections
    // intact and not as the cleaned-up record.
    EXPECT_EQ(written(*service.rawConfig()), written(raw));
    // Clearing the caller's list must not reach the list inside the service, so the count is asked
    // for again afterwards.
    QStringList failed = service.failedConfigFields();
    failed.clear();
    EXPECT_EQ(service.failedConfigFields().size(), 6);

    // Replacing the record keeps the keys of the last load.
    service.setConfig(AppConfig::builtInDefault());
    EXPECT_EQ(service.configOrDefault(), AppConfig::builtInDefault());
    // The built-in default was set explicitly here, so it counts as a record that supplies its
    // placeholder url.
    EXPECT_EQ(service.apiUrls(), QStringList{AppConfig::placeholderApiUrl()});
    EXPECT_EQ(service.failedCount(), 6);

    service.setInitialized(true);
    service.setFingerprint(QStringLiteral("abc"));
    service.setQuickLinks({QuickLink{QStringLiteral("帮助"), {}, {}, {}, {}, QStringLiteral("https://h.example.com")}});
    EXPECT_TRUE(service.isInitialized());
    EXPECT_EQ(service.fingerprint(), QStringLiteral("abc"));
    EXPECT_EQ(service.quickLinks().size(), 1);
}

// A notification without a listener does nothing and isn't logged. With one, each call runs the
// listener and writes a line.
TEST(AppConfigService, ThemeListenerIsCalledOnNotification)
{
    AppConfigService service;
    LogCapture log;
    service.notifyThemeChanged();
    EXPECT_TRUE(log.lines().isEmpty());

    int calls = 0;
    // The listener holds a reference to calls, so calls must still exist at every later
    // notification.
    service.setThemeListener([&] { ++calls; });
    service.notifyThemeChanged();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[AppConfigService] 🎨 Theme change notified")});
}
