/*
 * Checks two configuration values that may be written as a text, a list or an object: the campus
 * network and the quick links. A text is taken as a URL or a DNS name, a list as inline entries,
 * and an object may carry either kind. The campus value is read into a source and into a section,
 * which can fail separately, so the tests look at both. Log lines serve as evidence of how often a
 * list was read and which entries were dropped.
 */
#include "ConfigTestUtil.h"

#include "config/ConfigFieldReaders.h"
#include "config/QuickLinksConfig.h"
#include "util/Log.h"

using namespace tamsel;
using namespace configtest;

namespace {

// Flattens each mapping to "domain=ip", so that one list comparison covers content, order and
// count, and a failure prints readable text.
QStringList domainsOf(const CampusNetworkConfig &config)
{
    QStringList domains;
    for (const auto &mapping : config.mappings)
        domains << mapping.domain + QLatin1Char('=') + mapping.ip;
    return domains;
}

// Other sections log too; only the campus-network lines matter here.
QStringList campusLines(const LogCapture &log)
{
    QStringList lines;
    for (const QString &line : log.lines()) {
        // The first prefix has no closing bracket on purpose: it must also match
        // "[CampusNetworkConfig]". The second catches the type line that the section logs.
        if (line.startsWith(QStringLiteral("[CampusNetwork")) || line.startsWith(QStringLiteral("[AppConfig] campus")))
            lines << line;
    }
    return lines;
}

QStringList namesOf(const QList<QuickLink> &links)
{
    QStringList names;
    for (const auto &link : links)
        names << link.name;
    return names;
}

}  // namespace

// Runs each form through the whole AppConfig reader and compares the source with the section. Only
// inline mappings reach the section; a URL or DNS name stays in the source and leaves the section
// empty.
TEST(CampusNetwork, SourceAndSectionFromEachValueForm)
{
    struct Case {
        const char *value;  // under "campusNetwork"; nullptr: the key is missing
        std::optional<QString> url;
        std::optional<QString> dns;
        QStringList inlineMappings;  // "domain=ip"; empty with hasInline false: no inline table
        bool hasInline;
        QStringList section;
        // True for the number and for objects without "mappings". Texts and a missing key produce
        // no type line.
        bool sectionLogsType;
    };
    const Case cases[] = {
        {nullptr, {}, {}, {}, false, {}, false},
        {R"("https://cn.example.com/map.json")", "https://cn.example.com/map.json", {}, {}, false, {}, false},
        {R"("http://cn.example.com")", "http://cn.example.com", {}, {}, false, {}, false},
        // Exact lower case, no trimming: anything else is a DNS name.
        {R"("HTTPS://cn.example.com")", {}, "HTTPS://cn.example.com", {}, false, {}, false},
        {R"(" https://cn.example.com")", {}, " https://cn.example.com", {}, false, {}, false},
        {R"("")", {}, {}, {}, false, {}, false},
        {R"([{"domain": "a.example.com", "ip": "10.0.0.1"}, 7])",
         {},
         {},
         {"a.example.com=10.0.0.1"},
         true,
         {"a.example.com=10.0.0.1"},
         false},
        // "mappings" wins: url and dns are not kept.
        {R"({"url": "https://cn.example.com", "dns": "cn.example.com",
             "mappings": [{"domain": "b.example.com", "ip": "10.0.0.2"}]})",
         {},
         {},
         {"b.example.com=10.0.0.2"},
         true,
         {"b.example.com=10.0.0.2"},
         false},
        {R"({"dns": "map.example.com"})", {}, "map.example.com", {}, false, {}, true},
        {R"({"url": "https://cn.example.com", "dns": "map.example.com"})",
         "https://cn.example.com",
         "map.example.com",
         {},
         false,
         {},
         true},
        {R"(42)", {}, {}, {}, false, {}, true},
    };
    for (const auto &c : cases) {
        // A null value gives "{}", so the key is really absent and not present with a JSON null.
        const std::string text = c.value ? std::string(R"({"campusNetwork": )") + c.value + "}" : "{}";
        LogCapture log;
        const ConfigParseResult result = parse(text);
        const std::string where = c.value ? c.value : "(missing)";
        // Even the number 42 is no failure: it yields a source without values and an empty
        // section.
        EXPECT_EQ(result.failedCount, 0) << where;
        // Present even when nothing was given.
        const CampusNetworkSource *source = result.config.campusNetworkSource();
        // Fatal, because the pointer is dereferenced right below.
        ASSERT_NE(source, nullptr) << where;
        EXPECT_EQ(source->url, c.url) << where;
        EXPECT_EQ(source->dns, c.dns) << where;
        EXPECT_EQ(source->inlineConfig.has_value(), c.hasInline) << where;
        // The mappings are compared only if the table exists; the check above has already reported
        // a mismatch in presence.
        if (source->inlineConfig) {
            EXPECT_EQ(domainsOf(*source->inlineConfig), c.inlineMappings) << where;
        }
        EXPECT_EQ(domainsOf(result.config.campusNetwork()), c.section) << where;
        EXPECT_EQ(log.contains(QStringLiteral("[AppConfig] campusNetwork: type=")), c.sectionLogsType) << where;
        // What remains are the texts and the missing key, which must not log any campus line.
        if (!c.hasInline && !c.sectionLogsType) {
            EXPECT_TRUE(campusLines(log).isEmpty()) << where;
        }
    }
}

// An entry without an ip is logged like the others but left out of the result, and the order of
// the remaining entries is kept.
TEST(CampusNetwork, ListLogsEveryElementAndKeepsUsableMappings)
{
    LogCapture log;
    const ConfigParseResult result = parse(R"({"campusNetwork": [
        {"domain": "a.example.com", "ip": "10.0.0.1"},
        {"domain": "b.example.com"},
        {"domain": "c.example.com", "ip": "10.0.0.3"}]})");
    EXPECT_EQ(domainsOf(result.config.campusNetwork()),
              (QStringList{"a.example.com=10.0.0.1", "c.example.com=10.0.0.3"}));
    // The section is the source's inline table, read once.
    EXPECT_EQ(log.count(QStringLiteral("fromJsonArray 输入")), 1);
    const QStringList lines = campusLines(log);
    // 8 = 1 input line + 3 element lines + 3 parse lines + 1 result line. The check is fatal
    // because first() and last() need a list that is not empty.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.first(), QStringLiteral("[CampusNetworkConfig] fromJsonArray 输入: 3 项"));
    EXPECT_EQ(log.count(QStringLiteral("[CampusNetworkConfig]   [")), 3);
    EXPECT_EQ(log.count(QStringLiteral("[CampusNetworkConfig]   解析: domain=")), 3);
    // The missing ip shows up as empty text, which makes the entry invalid without failing the
    // list.
    EXPECT_TRUE(log.contains(QStringLiteral("[CampusNetworkConfig]   解析: domain=b.example.com, ip=, isValid=false")));
    EXPECT_EQ(log.count(QStringLiteral("isValid=true")), 2);
    EXPECT_EQ(lines.last(), QStringLiteral("[CampusNetworkConfig] fromJsonArray 结果: 2 条有效映射"));
}

// A value of the wrong type is treated more strictly than a missing one: it fails the whole list,
// where a missing ip costs only its own entry.
TEST(CampusNetwork, ANonTextDomainFailsTheSourceAndTheSection)
{
    LogCapture log;
    for (const char *text : {R"({"campusNetwork": [{"domain": 5, "ip": "10.0.0.1"}]})",
                             R"({"campusNetwork": [{"domain": "a.example.com", "ip": ["10.0.0.1"]}]})"}) {
        // The capture outlives the loop, so it is emptied before each text; otherwise the exact
        // counts below would add up over both.
        log.clear();
        const ConfigParseResult result = parse(text);
        // The order matters in this comparison: the source is read before the section.
        EXPECT_EQ(result.failedFields, (QStringList{"campusNetwork.source", "campusNetwork"})) << text;
        // A failed source is a null pointer, whereas a missing key still gives a source object
        // without values.
        EXPECT_EQ(result.config.campusNetworkSource(), nullptr) << text;
        EXPECT_TRUE(result.config.campusNetwork().mappings.isEmpty()) << text;
        // The section reads the list again, after its type line.
        EXPECT_EQ(log.count(QStringLiteral("[AppConfig] campusNetwork: type=")), 1) << text;
        // One input line comes from the source's attempt and one from the section's, hence 2.
        EXPECT_EQ(log.count(QStringLiteral("fromJsonArray 输入: 1 项")), 2) << text;
    }

    // A mistyped url or mappings in the object form fails the source only.
    for (const char *text :
         {R"({"campusNetwork": {"url": 5}})", R"({"campusNetwork": {"mappings": {"domain": "a.example.com"}}})"}) {
        const ConfigParseResult result = parse(text);
        EXPECT_EQ(result.failedFields, QStringList{QStringLiteral("campusNetwork.source")}) << text;
        EXPECT_TRUE(result.config.campusNetwork().mappings.isEmpty()) << text;
    }
}

TEST(CampusNetwork, RemoteObjectFormAndWrittenForm)
{
    LogCapture log;
    // An object without "mappings" is read as an empty list, so it still logs an input and a
    // result line, both with 0.
    const CampusNetworkConfig none = CampusNetworkConfig::fromJson(json(R"({"version": 2})"));
    EXPECT_TRUE(none.mappings.isEmpty());
    EXPECT_EQ(log.lines(), (QStringList{"[CampusNetworkConfig] fromJsonArray 输入: 0 项",
                                        "[CampusNetworkConfig] fromJsonArray 结果: 0 条有效映射"}));
    // Called directly, the reader throws. In a full parse the same kind of error ends up in
    // failedFields.
    EXPECT_THROW(CampusNetworkConfig::fromJson(json(R"({"mappings": "a.example.com"})")), ConfigReadError);

    const CampusNetworkConfig two = CampusNetworkConfig::fromJson(
        json(R"({"mappings": [{"domain": "a.example.com", "ip": "10.0.0.1"}, {"ip": "10.0.0.9"}]})"));
    // The entry without a domain was dropped while reading, so it cannot reappear in the written
    // form.
    EXPECT_EQ(written(two.toJson()), R"({"mappings":[{"domain":"a.example.com","ip":"10.0.0.1"}]})");
    EXPECT_TRUE(two.hasUsableMappings());
    EXPECT_FALSE(none.hasUsableMappings());
}

// Unlike the campus value, texts are trimmed here, and a text of blanks counts as not given. Items
// that are not a list are ignored, and then url and dns are both kept.
TEST(QuickLinks, ReadsEachValueForm)
{
    struct Case {
        const char *value;  // nullptr: absent
        std::optional<QString> url;
        std::optional<QString> dns;
        // No value means that no list was given, which is distinct from a list without entries.
        std::optional<QStringList> items;
    };
    const Case cases[] = {
        {nullptr, {}, {}, {}},
        {R"("  links.example.com  ")", {}, "links.example.com", {}},
        // Trimmed before the prefix test.
        {R"("  https://links.example.com/q.json ")", "https://links.example.com/q.json", {}, {}},
        {R"("   ")", {}, {}, {}},
        {R"([{"name": "帮助", "url": "https://help.example.com"}, "skip", {"name": "官网", "url": "https://e.example"}])",
         {},
         {},
         QStringList{"帮助", "官网"}},
        // "items" wins over "url".
        {R"({"items": [{"name": "帮助", "url": "https://help.example.com"}], "url": "https://links.example.com"})",
         {},
         {},
         QStringList{"帮助"}},
        {R"({"items": "x", "url": "https://links.example.com", "dns": "links.example.com"})",
         "https://links.example.com",
         "links.example.com",
         {}},
        {R"(true)", {}, {}, {}},
    };
    for (const auto &c : cases) {
        // The reader takes a pointer, with nullptr for an absent key. The optional keeps the
        // parsed value alive while that pointer is in use.
        const std::optional<Json> value = c.value ? std::optional<Json>(json(c.value)) : std::nullopt;
        const QuickLinksConfig config = QuickLinksConfig::fromJson(value ? &*value : nullptr);
        const std::string where = c.value ? c.value : "(absent)";
        EXPECT_EQ(config.url, c.url) << where;
        EXPECT_EQ(config.dns, c.dns) << where;
        // Fatal, so that both optionals hold a value when they are dereferenced below.
        ASSERT_EQ(config.items.has_value(), c.items.has_value()) << where;
        if (config.items) {
            EXPECT_EQ(namesOf(*config.items), *c.items) << where;
        }
    }

    // A bare true is tolerated in the table above, but a url of the wrong type inside an object
    // throws. The value has a name because its address is passed on.
    const Json mistyped = json(R"({"url": 5})");
    EXPECT_THROW(QuickLinksConfig::fromJson(&mistyped), ConfigReadError);
}

// The first object is the only usable one. The others lack a url, have a numeric name, or have a
// numeric iconLight: even an optional icon of the wrong type costs the whole item.
TEST(QuickLinks, BadItemsAreSkippedWithALogLine)
{
    LogCapture log;
    const Json value = json(R"([
        {"name": "帮助", "url": "https://help.example.com", "iconDark": "d.png", "iconSvgLight": "<svg/>"},
        {"name": "无链接"},
        {"name": 5, "url": "https://five.example.com"},
        {"name": "图标", "url": "https://icon.example.com", "iconLight": 3},
        "text element"])");
    const QuickLinksConfig config = QuickLinksConfig::fromJson(&value);
    ASSERT_TRUE(config.items.has_value());
    ASSERT_EQ(config.items->size(), 1);
    const QuickLink &link = config.items->first();
    EXPECT_EQ(link.iconDark, QStringLiteral("d.png"));
    EXPECT_FALSE(link.iconLight.has_value());
    EXPECT_EQ(link.iconSvgLight, QStringLiteral("<svg/>"));
    // Absent icons are left out instead of being written as null, and url comes after the icons
    // whatever the order in the input.
    EXPECT_EQ(written(link.toJson()),
              R"({"name":"帮助","iconDark":"d.png","iconSvgLight":"<svg/>","url":"https://help.example.com"})");
    // Three bad objects, one line each; the text element goes silently.
    EXPECT_EQ(log.count(QStringLiteral("[QuickLink] 跳过无效项: ")), 3);
    // The total equals the count above, which proves that the text element added no line of
    // another kind.
    EXPECT_EQ(log.lines().size(), 3);
}
