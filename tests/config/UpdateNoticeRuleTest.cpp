/*
 * Parses small JSON texts as application configuration and checks the sections read from them, the
 * names reported as failed and, for some sections, the JSON written back. The cases separate two
 * kinds of bad input: some values are dropped or replaced by a default with no failure, others
 * refuse the section and put its name in failedFields. Where the tests look at a refused section,
 * it holds its defaults, not a half-read state. Written JSON is compared as exact text, so key
 * order and omitted keys are part of what is checked.
 */
#include "ConfigTestUtil.h"

#include "config/DelayReductionPercent.h"

#include <optional>

using namespace tamsel;
using namespace configtest;

// One "updateInfo" value gives two results: the section, read with updateInfo(), and the source
// that says where to fetch it, read with updateInfoSource(). A plain text or an object with a
// "url" key fills only the source, and the section then keeps its empty version.
TEST(UpdateInfo, SectionAndSourceReadTheSameValueSeparately)
{
    struct Case {
        const char *value;
        std::optional<QString> url;
        std::optional<QString> dns;
        std::optional<QString> inlineVersion;  // set when the source holds the section inline
        QString sectionVersion;
        // Defaults to true so that only the rows whose value yields no source, such as a list or a
        // boolean, have to name it.
        bool hasSource = true;
    };
    const Case cases[] = {
        {R"(" txt.example.com ,  https://u.example.com/u.json ")", "https://u.example.com/u.json", "txt.example.com",
         std::nullopt, ""},
        {R"("https://a.example.com, https://b.example.com")", "https://a.example.com", std::nullopt, std::nullopt, ""},
        // Only the exact lower-case scheme makes a URL.
        {R"("HTTPS://x.example.com")", std::nullopt, "HTTPS://x.example.com", std::nullopt, ""},
        // The key "url" exists, so the section waits for the source, which holds the object inline.
        {R"({"url": null, "latestVersion": "2.0"})", std::nullopt, std::nullopt, "2.0", ""},
        {R"({"url": 5, "latestVersion": "2.0"})", std::nullopt, std::nullopt, "2.0", ""},
        {R"({"dns": "txt.example.com", "latestVersion": "2.0"})", std::nullopt, "txt.example.com", std::nullopt, ""},
        {R"({"url": "", "dns": "txt.example.com"})", "", std::nullopt, std::nullopt, ""},
        {R"({"latestVersion": "3.0"})", std::nullopt, std::nullopt, "3.0", "3.0"},
        {R"("")", std::nullopt, std::nullopt, std::nullopt, "", false},
        {R"([{"latestVersion": "3.0"}])", std::nullopt, std::nullopt, std::nullopt, "", false},
        {R"(true)", std::nullopt, std::nullopt, std::nullopt, "", false},
    };
    for (const auto &c : cases) {
        // The value is pasted in unquoted, so a row that means JSON text must carry its own
        // quotes: true becomes {"updateInfo": true}, a boolean.
        const ConfigParseResult result = parse(std::string(R"({"updateInfo": )") + c.value + "}");
        EXPECT_EQ(result.failedCount, 0) << c.value;
        EXPECT_EQ(result.config.updateInfo().latestVersion, c.sectionVersion) << c.value;
        const UpdateInfoSource *source = result.config.updateInfoSource();
        // An ASSERT leaves the whole test at the first mismatch, so the pointer is not
        // dereferenced below when a source was expected but is null. Rows that expect none go on
        // to the next case.
        ASSERT_EQ(source != nullptr, c.hasSource) << c.value;
        if (!source)
            continue;
        EXPECT_EQ(source->url, c.url) << c.value;
        EXPECT_EQ(source->dns, c.dns) << c.value;
        EXPECT_FALSE(source->encrypted) << c.value;
        ASSERT_EQ(source->inlineConfig.has_value(), c.inlineVersion.has_value()) << c.value;
        if (c.inlineVersion) {
            EXPECT_EQ(source->inlineConfig->latestVersion, *c.inlineVersion) << c.value;
        }
    }
}

TEST(UpdateInfo, ReadsTextDownloadsAndWritesTheSourceInPlaceOfTheSection)
{
    // The numeric "mac" entry is dropped alone. It neither fails the section nor disturbs its
    // neighbours.
    const AppConfig inlined = parse(R"({"updateInfo": {"latestVersion": "2.0", "isMandatory": true,
        "downloads": {"windows": "https://dl.example.com/a.exe", "mac": 5, "linux": "https://dl.example.com/a"}}})")
                                  .config;
    // A list of pairs makes the comparison depend on order: windows must stay before linux, as in
    // the input.
    const QList<QPair<QString, QString>> downloads = {{"windows", "https://dl.example.com/a.exe"},
                                                      {"linux", "https://dl.example.com/a"}};
    EXPECT_EQ(inlined.updateInfo().downloads, downloads);
    EXPECT_TRUE(inlined.updateInfo().isMandatory);
    // "releaseNotes" was not in the input, yet it is written as an empty text, so the section
    // writes its defaults too.
    EXPECT_EQ(written(inlined.toJson()["updateInfo"]),
              R"({"latestVersion":"2.0","releaseNotes":"","isMandatory":true,)"
              R"("downloads":{"windows":"https://dl.example.com/a.exe","linux":"https://dl.example.com/a"}})");

    const AppConfig remote = parse(R"({"updateInfo": {"url": "https://u.example.com", "encrypted": true}})").config;
    ASSERT_NE(remote.updateInfoSource(), nullptr);
    EXPECT_TRUE(remote.updateInfoSource()->encrypted);
    EXPECT_TRUE(remote.updateInfoSource()->isRemote());
    // With a remote source the "updateInfo" key holds the source's fields, and none of the
    // section's, such as "latestVersion", appear beside them.
    EXPECT_EQ(written(remote.toJson()["updateInfo"]), R"({"url":"https://u.example.com","encrypted":true})");
    // A plain text comes back as an object, so the short form is not preserved. A false
    // "encrypted" is left out.
    EXPECT_EQ(written(parse(R"({"updateInfo": "txt.example.com"})").config.toJson()["updateInfo"]),
              R"({"dns":"txt.example.com"})");

    // A bad "encrypted" fails only the source; a bad field inside the object fails both readings.
    const ConfigParseResult badFlag = parse(R"({"updateInfo": {"url": "https://u", "encrypted": "yes"}})");
    EXPECT_EQ(badFlag.failedFields, QStringList{"updateInfo.source"});
    // The order matters in this comparison: the source's failure is listed before the section's.
    EXPECT_EQ(parse(R"({"updateInfo": {"releaseNotes": 1}})").failedFields,
              (QStringList{"updateInfo.source", "updateInfo"}));
}

TEST(CustomerServiceConfig, ReadsServicesAndWritesOnlyWhatIsSet)
{
    // "customAttributes" has the wrong type here and is read as empty without failing the section,
    // unlike the wrong types in the loop below. "showFirstTimeGuide" is absent and defaults to
    // true.
    const CustomerServiceConfig service = parse(R"({"customerService": {"crisp": {"websiteId": "c1"},
                                      "chatwoot": {"baseUrl": "https://chat.example.com", "customAttributes": "email"},
                                      "custom": "", "showLoginEntry": true}})")
                                              .config.customerService();
    EXPECT_EQ(service.crisp.websiteId, QStringLiteral("c1"));
    EXPECT_TRUE(service.chatwoot.customAttributes.isEmpty());
    EXPECT_EQ(service.custom, QString(""));
    EXPECT_TRUE(service.showFirstTimeGuide);
    EXPECT_TRUE(service.showLoginEntry);
    // An empty custom page is not written back.
    EXPECT_EQ(written(service.toJson()),
              R"({"crisp":{"websiteId":"c1"},"chatwoot":{"baseUrl":"https://chat.example.com"},)"
              R"("showFirstTimeGuide":true,"showLoginEntry":true})");

    for (const char *text :
         {R"({"customerService": {"chatwoot": "https://chat.example.com"}})", R"({"customerService": []})",
          R"({"customerService": {"crisp": {"websiteId": 5}}})", R"({"customerService": {"showFirstTimeGuide": 0}})"}) {
        const ConfigParseResult result = parse(text);
        EXPECT_EQ(result.failedFields, QStringList{"customerService"}) << text;
        // The section is back at its defaults after a failure. In the last case the 0 is refused,
        // not read as false, so the guide stays on.
        EXPECT_TRUE(result.config.customerService().showFirstTimeGuide) << text;
    }
}

TEST(NoticesConfig, KeepsShownItemsAndTakesTheirIdFromTheTime)
{
    // Five entries give three items: the one with "show" false and the bare text are skipped. An
    // item's own id wins over its time, so the last one keeps 9 although createdAt is 1.
    const NoticesConfig notices = parse(R"({"notices": {"fetchFromPanel": false, "items": [
            {"title": "a", "createdAt": 1700000000},
            {"id": 7, "title": "hidden", "show": false},
            "text",
            {"title": "no id"},
            {"id": 9, "popup": true, "createdAt": 1}]}})")
                                      .config.notices();
    EXPECT_FALSE(notices.fetchFromPanel);
    EXPECT_TRUE(notices.popupOnce);
    ASSERT_EQ(notices.items.size(), 3);
    EXPECT_EQ(notices.items[0].id, 1700000000);
    // With neither an id nor a time to take it from, the id is 0.
    EXPECT_EQ(notices.items[1].id, 0);
    EXPECT_FALSE(notices.items[1].createdAt.has_value());
    EXPECT_EQ(notices.items[2].id, 9);
    // The missing time is left out of the output, while the other absent fields are written with
    // their defaults.
    EXPECT_EQ(written(notices.items[1].toJson()), R"({"id":0,"title":"no id","content":"","popup":false,"show":true})");

    // A wrongly typed field inside one item fails the whole section, whereas an entry that is no
    // object is merely skipped. An id must be written as an integer, so 1.0 is refused as well.
    for (const char *text : {R"({"notices": {"items": [{"id": "1"}]}})", R"({"notices": {"items": [{"id": 1.0}]}})",
                             R"({"notices": {"items": [{"createdAt": "2024"}]}})", R"({"notices": []})",
                             R"({"notices": {"popupOnce": "no"}})"}) {
        const ConfigParseResult result = parse(text);
        EXPECT_EQ(result.failedFields, QStringList{"notices"}) << text;
        EXPECT_TRUE(result.config.notices().items.isEmpty()) << text;
    }
}

TEST(ClashRulesConfig, FallsBackToTheSingularKeyAndWritesThePluralOne)
{
    // Only the first of the three entries has a "url". The nameless object and the number are
    // dropped, and the survivor gets the default mode and priority checked below.
    const QList<ClashRulesConfig> legacy =
        parse(R"({"clashRulesUrl": [{"url": "https://r.example.com"}, {"name": "no url"}, 3]})")
            .config.clashRulesUrls();
    ASSERT_EQ(legacy.size(), 1);
    EXPECT_EQ(legacy[0].mode, QStringLiteral("merge"));
    EXPECT_EQ(legacy[0].priority, QStringLiteral("high"));

    // The value must be a list. A bare URL text, which "updateInfo" would accept, gives no rules
    // here.
    EXPECT_TRUE(parse(R"({"clashRulesUrl": "https://r.example.com"})").config.clashRulesUrls().isEmpty());
    const QList<ClashRulesConfig> plural =
        parse(R"({"clashRulesUrls": [{"url": "https://a"}], "clashRulesUrl": [{"url": "https://b"}]})")
            .config.clashRulesUrls();
    // The two keys are not merged: when both hold lists, the plural one is used alone.
    ASSERT_EQ(plural.size(), 1);
    EXPECT_EQ(plural[0].url, QStringLiteral("https://a"));
    // A null plural key is absent, so the singular one serves.
    EXPECT_EQ(
        parse(R"({"clashRulesUrls": null, "clashRulesUrl": [{"url": "https://b"}]})").config.clashRulesUrls().size(),
        1);
    // The failure carries the plural name even though the bad value came from the singular key.
    EXPECT_EQ(parse(R"({"clashRulesUrl": [{"url": "https://b", "mode": 1}]})").failedFields,
              QStringList{"clashRulesUrls"});
}

TEST(SubscriptionParams, KeepsNameValueParts)
{
    // A text is split at & and each part trimmed, so " =x " becomes "=x", while "bare" goes
    // because it has no equals sign. An empty name before the sign is allowed. List entries are
    // not trimmed: " b=2 " keeps its spaces.
    const std::pair<const char *, QStringList> cases[] = {
        {R"("  flag=clash  &bare& =x &")", {"flag=clash", "=x"}},
        {R"(["a=1", " b=2 ", 5, "", "bare"])", {"a=1", " b=2 "}},
        {R"("")", {}},
        {R"({"a": "1"})", {}},
    };
    for (const auto &[value, expected] : cases) {
        const ConfigParseResult result = parse(std::string(R"({"subscriptionParams": )") + value + "}");
        EXPECT_EQ(result.config.subscriptionParams(), expected) << value;
        EXPECT_EQ(result.failedCount, 0) << value;
    }
}

TEST(DelayReductionPercent, ClampsNumbersAndNumericTexts)
{
    // Results stay within 0 to 100 and fractions are cut, so 33.9 gives 33. Numeric texts follow
    // the same path: "1e2" is 100. Hexadecimal text and other types count as 0. Integers beyond
    // the signed 64-bit range, such as 18446744073709551615, must clamp to 100 and not wrap to a
    // negative number that would give 0.
    const std::pair<const char *, int> cases[] = {
        {"150", 100},        {"-5", 0},         {"33.9", 33},   {"-0.5", 0},     {R"("45")", 45},
        {R"(" 12.5 ")", 12}, {R"("1e2")", 100}, {R"("-7")", 0}, {R"("abc")", 0}, {R"("")", 0},
        {R"("0x10")", 0},    {"true", 0},       {"[50]", 0},    {"null", 0},     {"18446744073709551615", 100},
        {"1e300", 100},
    };
    for (const auto &[value, expected] : cases) {
        const ConfigParseResult result = parse(std::string(R"({"delayReductionPercent": )") + value + "}");
        EXPECT_EQ(result.config.delayReductionPercent(), expected) << value;
        EXPECT_EQ(result.failedCount, 0) << value;
    }
    // A numeric text without an integer value fails the section.
    for (const char *value : {R"("NaN")", R"("Infinity")", R"("-Infinity")", R"("1e400")"}) {
        const ConfigParseResult result = parse(std::string(R"({"delayReductionPercent": )") + value + "}");
        EXPECT_EQ(result.failedFields, QStringList{"delayReductionPercent"}) << value;
        // The default of 0 applies even to "Infinity", where clamping would have given 100.
        EXPECT_EQ(result.config.delayReductionPercent(), 0) << value;
    }
}
