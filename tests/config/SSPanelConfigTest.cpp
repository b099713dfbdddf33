/*
 * Feeds JSON text to the config parser and checks what is kept, what is dropped and what counts as
 * a failure. One key is read twice: first as a source, which may hold a url, a dns name or an
 * inline section, and then as the section itself. The tests look at both readings of the same
 * text. Written JSON is compared as text, which pins key order and number format as well as
 * values.
 */
#include "ConfigTestUtil.h"

using namespace tamsel;
using namespace configtest;

namespace {

// Goes through the full parser, so both readings of the key take part. The value is pasted in as
// raw JSON, so a string case has to bring its own quotes.
ConfigParseResult parseSection(const char *value)
{
    return parse(std::string(R"({"sspanelMetronConfig": )") + value + "}");
}

}  // namespace

TEST(SSPanelConfig, SourceForms)
{
    struct Case {
        const char *value;
        bool hasSource;
        std::optional<QString> url;
        std::optional<QString> dns;
        bool encrypted;
        bool hasInline;
    };
    // A string is split at commas and trimmed. The order of url and host does not matter, and a
    // second plain host such as other.example.com is dropped. A lone comma still gives a source
    // with both fields absent, while the empty string, a number and a list give none.
    const Case cases[] = {
        {R"("https://cfg.example.com/s.json,cfg.example.com")", true, "https://cfg.example.com/s.json",
         "cfg.example.com", false, false},
        {R"("cfg.example.com ,  https://cfg.example.com/s.json  ,other.example.com")", true,
         "https://cfg.example.com/s.json", "cfg.example.com", false, false},
        {R"(" , ")", true, {}, {}, false, false},
        {R"({"url": "https://cfg.example.com", "encrypted": true})", true, "https://cfg.example.com", {}, true, false},
        {R"({"dns": "cfg.example.com"})", true, {}, "cfg.example.com", false, false},
        // A mistyped url is no failure: the object is the inline section.
        {R"({"url": 5, "shop": []})", true, {}, {}, false, true},
        {R"({"paymentMethods": []})", true, {}, {}, false, true},
        {R"("")", false, {}, {}, false, false},
        {R"(12)", false, {}, {}, false, false},
        {R"([])", false, {}, {}, false, false},
    };
    for (const auto &c : cases) {
        const ConfigParseResult result = parseSection(c.value);
        EXPECT_EQ(result.failedCount, 0) << c.value;
        const SSPanelConfigSource *source = result.config.sspanelMetronConfigSource();
        // Has to stop the test on a mismatch, since the lines below dereference the pointer.
        ASSERT_EQ(source != nullptr, c.hasSource) << c.value;
        if (!source)
            continue;
        EXPECT_EQ(source->url, c.url) << c.value;
        EXPECT_EQ(source->dns, c.dns) << c.value;
        EXPECT_EQ(source->encrypted, c.encrypted) << c.value;
        EXPECT_EQ(source->inlineConfig.has_value(), c.hasInline) << c.value;
    }

    // A source names the place, so the inline section stays the default.
    const ConfigParseResult remote = parseSection(R"({"url": 5, "paymentMethods": [{"type": "a", "name": "A"}]})");
    EXPECT_TRUE(remote.config.sspanelMetronConfig().paymentMethods.isEmpty());
    // The source reading did keep the object: url stays absent and the one payment method lands in
    // the inline section.
    EXPECT_EQ(remote.config.sspanelMetronConfigSource()->inlineConfig->paymentMethods.size(), 1);

    const Json out = parseSection(R"({"url": "https://cfg.example.com", "encrypted": true})").config.toJson();
    EXPECT_EQ(written(out["sspanelMetronConfig"]), R"({"url":"https://cfg.example.com","encrypted":true})");
    // A false flag is left out of the written form, and reading takes the missing key as false
    // again.
    const Json plain = parseSection(R"({"dns": "cfg.example.com", "encrypted": false})").config.toJson();
    EXPECT_EQ(written(plain["sspanelMetronConfig"]), R"({"dns":"cfg.example.com"})");
}

TEST(SSPanelConfig, ReadsListsWithTheirFiltersAndWritesThemBack)
{
    // A payment method needs both type and name, so five entries leave two. A shop entry needs a
    // class id above 0 and a name that is not empty, so four leave two. Dropped entries are no
    // failures, hence the count of 0 below.
    const ConfigParseResult result = parse(R"({"sspanelMetronConfig": {
        "paymentMethods": [{"type": "alipay", "name": "支付宝"}, {"type": "wxpay"}, {"name": "no type"}, 3,
                           {"type": "crypto", "name": "USDT", "icon": "usdt.svg"}],
        "shop": [{"id": 3, "name": "基础", "periods": [{"cycle": "month", "price": 9.9}, "x"]},
                 {"classId": 0, "name": "zero"}, {"classId": 5, "name": ""},
                 {"classId": 7.8, "id": 2, "name": "年付",
                  "periods": [{"cycle": "year", "price": 99, "shopId": 12.9, "bandwidth": 500,
                               "trafficPackageEnabled": true, "trafficPackagePrice": 5}, {}]}],
        "register": {"inviteForce": true, "emailSuffix": ["@a.example", 1, "@b.example"]},
        "subscription": {"enabled": false, "sources": [{"domain": "https://m.example.com"}]}}})");
    EXPECT_EQ(result.failedCount, 0);
    // Refers into result, which has to outlive it.
    const SSPanelConfig &c = result.config.sspanelMetronConfigSource()->inlineConfig.value();

    ASSERT_EQ(c.paymentMethods.size(), 2);
    EXPECT_FALSE(c.paymentMethods[0].icon.has_value());
    EXPECT_EQ(c.paymentMethods[1].icon, QStringLiteral("usdt.svg"));

    ASSERT_EQ(c.shop.size(), 2);
    EXPECT_EQ(c.shop[0].classId, 3);  // from "id"
    ASSERT_EQ(c.shop[0].periods.size(), 1);
    // A missing shopId becomes 0, whereas a missing trafficPackagePrice stays absent, so no price
    // and a price of 0 remain distinct.
    EXPECT_EQ(c.shop[0].periods[0].shopId, 0);
    EXPECT_FALSE(c.shop[0].periods[0].trafficPackagePrice.has_value());
    EXPECT_DOUBLE_EQ(c.shop[0].periods[0].price, 9.9);
    EXPECT_EQ(c.shop[1].classId, 7);         // "classId" wins over "id", fraction dropped
    EXPECT_EQ(c.shop[1].periods.size(), 2);  // a period is never dropped
    EXPECT_EQ(c.shop[1].periods[0].shopId, 12);
    EXPECT_EQ(c.shop[1].periods[0].trafficPackagePrice, 5.0);

    EXPECT_FALSE(c.registration.emailVerify);
    EXPECT_EQ(c.registration.emailSuffix, (QStringList{"@a.example", "@b.example"}));

    // Defaults are written out: shopId, bandwidth and the flag appear although the input had none
    // of them. The absent price is left out.
    EXPECT_EQ(written(c.shop[0].toJson()),
              R"({"classId":3,"name":"基础","periods":[{"cycle":"month","price":9.9,"shopId":0,"bandwidth":0,)"
              R"("trafficPackageEnabled":false}]})");
    // Prices are held as doubles, so 99 comes back as 99.0, while shopId and bandwidth stay
    // integers.
    EXPECT_EQ(written(c.shop[1].periods[0].toJson()),
              R"({"cycle":"year","price":99.0,"shopId":12,"bandwidth":500,"trafficPackageEnabled":true,)"
              R"("trafficPackagePrice":5.0})");
    // A disabled subscription is not written, so its sources are lost.
    EXPECT_EQ(c.subscription.sources.size(), 1);
    EXPECT_FALSE(c.toJson().contains("subscription"));
    EXPECT_EQ(written(c.toJson()["register"]),
              R"({"emailVerify":false,"inviteForce":true,"emailSuffix":["@a.example","@b.example"]})");
}

TEST(SSPanelConfig, SubscriptionMirrors)
{
    struct Case {
        const char *subscription;
        QStringList domains;
    };
    // What counts is whether "sources" is a list, not whether it has entries. An empty list gives
    // no mirror although the object has a domain, while a string there is ignored and the object
    // serves. Entries with an empty domain and entries that are no objects are dropped.
    const Case cases[] = {
        // No "sources" list: the object itself is the one mirror.
        {R"({"enabled": true, "domain": "https://m.example.com", "path": "/link/", "params": "a=1"})",
         {"https://m.example.com"}},
        {R"({"enabled": true, "domain": "https://m.example.com", "sources": []})", {}},
        {R"({"enabled": true, "domain": ""})", {}},
        {R"({"enabled": true, "sources": [{"domain": ""}, {"domain": "https://a.example.com"}, 4]})",
         {"https://a.example.com"}},
        {R"({"enabled": true, "domain": "https://m.example.com", "sources": "x"})", {"https://m.example.com"}},
    };
    for (const auto &c : cases) {
        const SSPanelSubscriptionConfig s = SSPanelSubscriptionConfig::fromJson(json(c.subscription));
        QStringList domains;
        for (const auto &source : s.sources)
            domains << source.domain;
        EXPECT_EQ(domains, c.domains) << c.subscription;
    }
    // The short form is not kept: domain, path and params are written as a list of one.
    const SSPanelSubscriptionConfig single = SSPanelSubscriptionConfig::fromJson(json(cases[0].subscription));
    EXPECT_EQ(written(single.toJson()),
              R"({"enabled":true,"sources":[{"domain":"https://m.example.com","path":"/link/","params":"a=1"}]})");
}

TEST(SSPanelConfig, AWrongTypeFailsBothReadingsInOrder)
{
    // One mistyped field inside an entry loses the whole section, unlike an entry of the wrong
    // type, which is just skipped. Numeric strings such as "9.9" are not converted.
    for (const char *value : {R"({"register": {"emailVerify": "yes"}})", R"({"shop": [{"classId": 1, "name": 2}]})",
                              R"({"shop": [{"classId": "1", "name": "a"}]})",
                              R"({"shop": [{"classId": 1, "name": "a", "periods": [{"price": "9.9"}]}]})",
                              R"({"paymentMethods": [{"type": "a", "name": "A", "icon": 1}]})"}) {
        const ConfigParseResult result = parseSection(value);
        // The source reads the object as an inline section and meets the same bad field as the
        // section reading after it. So both names are reported, and both values fall back to null
        // and empty.
        EXPECT_EQ(result.failedFields, (QStringList{"sspanelMetronConfig.source", "sspanelMetronConfig"})) << value;
        EXPECT_EQ(result.config.sspanelMetronConfigSource(), nullptr) << value;
        EXPECT_TRUE(result.config.sspanelMetronConfig().isEmpty()) << value;
    }

    // These keys have a single reading, so each adds one name, and the failure of the first does
    // not stop the second.
    const ConfigParseResult topLevel = parse(R"({"sspanelPaymentMethods": [{"type": true, "name": "A"}],
                                                 "sspanelMetronShop": [{"classId": 1, "name": "a",
                                                                        "periods": [{"bandwidth": "1"}]}]})");
    EXPECT_EQ(topLevel.failedFields, (QStringList{"sspanelPaymentMethods", "sspanelMetronShop"}));
}

TEST(SSPanelConfig, TopLevelListsAndTheirWrittenForm)
{
    const ConfigParseResult result =
        parse(R"({"sspanelPaymentMethods": [{"type": "alipay", "name": "支付宝"}, {"type": "x"}],
                  "sspanelMetronShop": [{"classId": 2, "name": "月付"}, {"classId": -1, "name": "neg"}]})");
    EXPECT_EQ(result.config.sspanelPaymentMethods().size(), 1);
    // The negative class id is dropped, as 0 is in the inline section.
    EXPECT_EQ(result.config.sspanelMetronShop().size(), 1);
    const Json out = result.config.toJson();
    EXPECT_EQ(written(out["sspanelPaymentMethods"]), R"([{"type":"alipay","name":"支付宝"}])");
    // An entry without periods still gets the key, with an empty list.
    EXPECT_EQ(written(out["sspanelMetronShop"]), R"([{"classId":2,"name":"月付","periods":[]}])");

    // Anything but a list is no failure and gives none.
    const ConfigParseResult other = parse(R"({"sspanelPaymentMethods": {"type": "a"}, "sspanelMetronShop": "x"})");
    EXPECT_EQ(other.failedCount, 0);
    EXPECT_TRUE(other.config.sspanelPaymentMethods().isEmpty());
    EXPECT_FALSE(other.config.toJson().contains("sspanelMetronShop"));
}

TEST(SSPanelConfig, OnlyPaymentShopOrRegistrationRequirementsMakeItNonEmpty)
{
    struct Case {
        const char *section;
        bool empty;
    };
    // A subscription does not count, even when enabled and with a mirror. A register object counts
    // as soon as one flag is true or one suffix is given; with the defaults spelled out it is
    // still empty.
    const Case cases[] = {
        {R"({})", true},
        {R"({"subscription": {"enabled": true, "sources": [{"domain": "https://m.example.com"}]}})", true},
        {R"({"register": {"emailVerify": false, "inviteForce": false, "emailSuffix": []}})", true},
        {R"({"register": {"emailVerify": true}})", false},
        {R"({"register": {"inviteForce": true}})", false},
        {R"({"register": {"emailSuffix": ["@a.example"]}})", false},
        {R"({"paymentMethods": [{"type": "a", "name": "A"}]})", false},
        {R"({"shop": [{"classId": 1, "name": "a"}]})", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SSPanelConfig::fromJson(json(c.section)).isEmpty(), c.empty) << c.section;
}
