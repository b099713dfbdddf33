/*
 * Checks how the pre-proxy, DNS and delay-test sections cope with bad input. Each sample is
 * wrapped as the only section of a configuration and read by AppConfig, then judged by the parsed
 * value, the failure list and, for DNS and delay test, the exact log lines. Damage is mostly kept
 * small: a bad node, entry or value is dropped or replaced while its neighbours survive. A few
 * type errors fail a whole section, which then falls back to an empty or default value.
 */
#include "ConfigTestUtil.h"

#include "util/Log.h"

using namespace tamsel;
using namespace configtest;

namespace {

// Returns a copy, because the parse result is a temporary that ends with this statement. The
// failure list is lost here, so tests that need it call parse() themselves.
PreProxyConfig preProxyOf(std::string_view preProxy)
{
    return parse(std::string(R"({"preProxy": )") + std::string(preProxy) + "}").config.preProxy();
}

}  // namespace

// Covers both levels of damage: a bad node disappears alone, while a bad switch or a section that
// is no object fails the section.
TEST(PreProxyConfig, SkipsBadNodesOneByOne)
{
    // Five of the seven elements are dropped: port 0, no server, a port given as text, a udp that
    // is no boolean, and the number 42. The first and the last remain, in their order.
    const PreProxyConfig config = preProxyOf(R"({"enabled": true, "nodes": [
        {"name": "a", "server": "a.example.com", "port": 443, "sni": "a.example.com", "dialer-proxy": "x"},
        {"name": "zero", "server": "z.example.com", "port": 0},
        {"name": "no server", "port": 443},
        {"name": "text port", "server": "t.example.com", "port": "443"},
        {"name": "bad udp", "server": "u.example.com", "port": 443, "udp": "no"},
        42,
        {"name": "b", "type": "vmess", "server": "b.example.com", "port": 8443, "uuid": "id-1", "udp": false}]})");
    EXPECT_TRUE(config.enabled);
    // The input has no "forced", so this is its default.
    EXPECT_FALSE(config.forced);
    // Fatal, because the nodes are accessed by index from here on.
    ASSERT_EQ(config.nodes.size(), 2);
    EXPECT_EQ(config.nodes[0].name, QStringLiteral("a"));
    // The first node names neither type nor udp, so this line and the next check the defaults "ss"
    // and true.
    EXPECT_EQ(config.nodes[0].type, QStringLiteral("ss"));
    EXPECT_TRUE(config.nodes[0].udp);
    // Unknown members such as sni are carried along, but dialer-proxy is removed and therefore
    // does not appear in the written form either.
    EXPECT_EQ(written(config.nodes[0].extra), R"({"sni":"a.example.com"})");
    EXPECT_EQ(config.nodes[1].name, QStringLiteral("b"));
    // Extras sit between the fixed members and the secrets.
    EXPECT_EQ(written(config.nodes[0].toJson()),
              R"({"name":"a","type":"ss","server":"a.example.com","port":443,"udp":true,"sni":"a.example.com"})");
    // The second node has no extras, so its uuid directly follows the fixed members.
    EXPECT_EQ(written(config.nodes[1].toJson()),
              R"({"name":"b","type":"vmess","server":"b.example.com","port":8443,"udp":false,"uuid":"id-1"})");

    // A list in place of the object, a text for enabled and a number for forced each fail the
    // section.
    for (const char *text : {R"([])", R"({"enabled": "yes"})", R"({"forced": 1})"}) {
        const ConfigParseResult result = parse(std::string(R"({"preProxy": )") + text + "}");
        EXPECT_EQ(result.failedFields, QStringList{"preProxy"}) << text;
        EXPECT_TRUE(result.config.preProxy().nodes.isEmpty()) << text;
    }
    // Nodes given as an object instead of a list yield no nodes, even though the object looks like
    // a single node.
    EXPECT_TRUE(preProxyOf(R"({"enabled": true, "nodes": {"name": "a"}})").nodes.isEmpty());
}

// A node may also be a text in YAML flow style. The cases cover optional braces and quotes,
// booleans in any letter case, and numbers with a plus sign.
TEST(PreProxyConfig, ReadsFlowStyleNodeTexts)
{
    struct Case {
        const char *text;
        bool usable;
        const char *nodeJson;  // the node's written form when usable
    };
    // Each piece is split at its first colon, so "server: b:8" gives the server "b:8", which also
    // replaces the earlier "a". "port: +25" becomes 25.
    const Case cases[] = {
        {R"({name: jp, type: trojan, server: "jp.example.com", port: 443, udp: False, password: 'p w'})", true,
         R"({"name":"jp","type":"trojan","server":"jp.example.com","port":443,"udp":false,"password":"p w"})"},
        // No braces; a later key wins; a piece without ":" is ignored; the value keeps further colons.
        {R"(server: a, port: 1, server: b:8, junk, udp: TRUE, alpn: h2)", true,
         R"({"name":"","type":"ss","server":"b:8","port":1,"udp":true,"alpn":"h2"})"},
        {R"({server: a.example.com, port: +25})", true,
         R"({"name":"","type":"ss","server":"a.example.com","port":25,"udp":true})"},
        // A port that is no integer stays a text, and the node fails by itself.
        {R"({server: a.example.com, port: 443x})", false, nullptr},
        {R"({server: a.example.com, port: 99999999999999999999})", false, nullptr},
        // Whole numbers become integers everywhere, so a numeric name fails the node.
        {R"({server: a.example.com, port: 443, name: 5})", false, nullptr},
        {R"({server: a.example.com})", false, nullptr},
        {R"({})", false, nullptr},
    };
    for (const auto &c : cases) {
        Json nodes = Json::array();
        // Added as a JSON string, not parsed as JSON, since the flow text itself is what the
        // reader has to interpret.
        nodes.push_back(c.text);
        // A valid neighbour acts as a control: it must survive whatever happens to the text before
        // it.
        nodes.push_back(json(R"({"name": "other", "server": "o.example.com", "port": 1})"));
        Json root = Json::object();
        // Built as a value and not as JSON text, because the samples contain quotes that would
        // need escaping.
        root["preProxy"] = Json{{"nodes", nodes}};
        const ConfigParseResult result = AppConfig::fromJson(root);
        EXPECT_EQ(result.failedCount, 0) << c.text;
        const auto &list = result.config.preProxy().nodes;
        // 2 means the text node and its neighbour, 1 the neighbour alone. Fatal, because list[0]
        // is read next and would otherwise be the wrong node.
        ASSERT_EQ(list.size(), c.usable ? 2 : 1) << c.text;
        if (c.usable) {
            EXPECT_EQ(written(list[0].toJson()), c.nodeJson) << c.text;
        }
    }
}

// Only the boolean true switches the section on; the text "true" and the number 1 do not. The
// remaining values then keep their defaults.
TEST(DnsConfig, StaysOffUnlessEnabledIsTrue)
{
    struct Case {
        const char *dns;
        const char *log;
    };
    // A value that is no object is logged like a missing one. The log prints the text "true"
    // without quotes, so that line reads "enabled=true" although the section stays off.
    const Case cases[] = {
        {"[]", "[DnsConfig] 📭 未下发 dns 字段 → noop（向后兼容硬编码行为）"},
        {"5", "[DnsConfig] 📭 未下发 dns 字段 → noop（向后兼容硬编码行为）"},
        {R"({"enabled": "true", "nameservers": ["bad"]})",
         "[DnsConfig] 📴 dns.enabled=true → noop（向后兼容硬编码行为）"},
        {R"({"enabled": false})", "[DnsConfig] 📴 dns.enabled=false → noop（向后兼容硬编码行为）"},
        {R"({"nameservers": ["1.1.1.1"]})", "[DnsConfig] 📴 dns.enabled=缺失 → noop（向后兼容硬编码行为）"},
        {R"({"enabled": 1})", "[DnsConfig] 📴 dns.enabled=1 → noop（向后兼容硬编码行为）"},
    };
    for (const auto &c : cases) {
        LogCapture log;
        const ConfigParseResult result = parse(std::string(R"({"dns": )") + c.dns + "}");
        EXPECT_EQ(result.failedCount, 0) << c.dns;
        EXPECT_EQ(result.config.dns(), DnsConfig{}) << c.dns;
        // A single line also proves that the lists are not examined while the section is off: the
        // entry "bad" would otherwise be reported as dropped.
        EXPECT_EQ(log.count(QStringLiteral("[DnsConfig]")), 1) << c.dns;
        EXPECT_TRUE(log.lines().contains(QString::fromUtf8(c.log))) << c.dns;
    }
    // A configuration without the key cannot be expressed in the table, whose samples all supply a
    // value, so it is checked separately.
    LogCapture log;
    AppConfig::fromJson(json("{}"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[DnsConfig] 📭 未下发 dns 字段 → noop（向后兼容硬编码行为）")));
}

// Entries are trimmed before they are tested and compared, so the second nameserver duplicates the
// first. A list of the wrong type becomes empty without affecting the other two.
TEST(DnsConfig, KeepsValidEntriesAndLogsEveryDrop)
{
    LogCapture log;
    const DnsConfig dns = parse(R"({"dns": {"enabled": true,
        "nameservers": ["https://dns.example/dns-query", " https://dns.example/dns-query ", "", 5,
                        "dns.example.com", "1.2.3.4:53"],
        "proxyServerNameservers": "223.5.5.5",
        "appBootstrapDns": ["tls://dns.example", "  "]}})")
                              .config.dns();
    EXPECT_TRUE(dns.enabled);
    // Of six entries two remain. The four dropped are the duplicate, the empty text, the number
    // and the bare host name, which matches the 4 in the log line below.
    EXPECT_EQ(dns.nameservers, (QStringList{"https://dns.example/dns-query", "1.2.3.4:53"}));
    EXPECT_TRUE(dns.proxyServerNameservers.isEmpty());
    EXPECT_EQ(dns.appBootstrapDns, QStringList{"tls://dns.example"});

    // One warning for each damaged list, in the order in which the lists are read, then the
    // summary with the remaining counts 2, 0 and 1. A number is logged by its type, a blank entry
    // by a placeholder.
    const QStringList expected = {
        "[DnsConfig] ⚠️ nameservers 丢弃 4 条非法/重复: [https://dns.example/dns-query (dup), <空串>, "
        "<int>, "
        "dns.example.com]",
        "[DnsConfig] ⚠️ proxyServerNameservers 不是数组（实际 String）→ 该字段降级为空",
        "[DnsConfig] ⚠️ appBootstrapDns 丢弃 1 条非法/重复: [<空串>]",
        "[DnsConfig] ✅ 已激活 (nameservers=2, proxy-server-nameservers=0, appBootstrapDns=1)",
    };
    // The whole configuration is read, so lines of other sections have to be filtered out before
    // the exact comparison.
    QStringList dnsLines;
    for (const QString &line : log.lines())
        if (line.startsWith(QStringLiteral("[DnsConfig]")))
            dnsLines << line;
    EXPECT_EQ(dnsLines, expected);

    // The empty proxyServerNameservers list is left out of the written form.
    EXPECT_EQ(written(dns.toJson()), R"({"enabled":true,"nameservers":["https://dns.example/dns-query","1.2.3.4:53"],)"
                                     R"("appBootstrapDns":["tls://dns.example"]})");
}

// An entry is an IP address, an IPv4 address with a port, a bracketed IPv6 address with a port, or
// a URL of an accepted scheme.
TEST(DnsConfig, EntryTest)
{
    const std::pair<const char *, bool> cases[] = {
        {"1.2.3.4", true},
        {"255.255.255.255", true},
        {"256.1.1.1", false},
        {"01.2.3.4", false},
        {"1.2.3", false},
        {"1.2.3.4:53", true},
        {"1.2.3.4:123456", false},
        {"1.2.3.4\n", false},
        {"::1", true},
        {"2001:db8::1", true},
        {"2001:db8::g", false},
        {"[2001:db8::1]:53", true},
        {"[2001:db8::1]", false},
        {"https://dns.example/dns-query", true},
        {"TLS://x", true},
        {"tls://x", true},
        {"tls://", false},
        {"quic://x", true},
        {"udp://x", true},
        {"tcp://1.1.1.1", false},
        {"dhcp://en0", false},
        {"dns.example.com", false},
        {"http://dns.example", false},
    };
    for (const auto &[entry, valid] : cases)
        EXPECT_EQ(DnsConfig::isValidEntry(QString::fromUtf8(entry)), valid) << entry;
}

// Each value is repaired separately, and a summary line then shows what is in force. A switch that
// is no boolean keeps its default, so the text "false" leaves enabled on.
TEST(DelayTestConfig, FallsBackValueByValueAndLogsTheResult)
{
    struct Case {
        const char *delayTest;
        QStringList logs;  // every [DelayTestConfig] line, in order
        DelayTestMethodType type;
        QString testUrl;
        // Limited to 0 to 100 and cut to an integer: 120 gives 100, -1 gives 0, 12.7 gives 12, and
        // the text " 45 " gives 45. No value means that the top-level setting applies; "abc" and a
        // list end there too, with a warning.
        std::optional<int> percent;
        // Defaults to true, so only the case that switches the section off has to name it.
        bool enabled = true;
    };
    // The expected URLs are asked from the code, so the table stays valid when a built-in URL
    // changes.
    const QString httpUrl = DelayTestMethod::builtInTestUrl(DelayTestMethodType::http);
    const QString httpsUrl = DelayTestMethod::builtInTestUrl(DelayTestMethodType::https);
    // The type ignores letter case. An unknown type warns and becomes http, an empty one becomes
    // http without that warning, and a method that is no object counts as missing. A blank testUrl
    // is replaced by the built-in one, except for ping, which needs none but keeps one that is
    // given. A URL whose scheme contradicts the type draws a warning and is used as it stands.
    const Case cases[] = {
        {"[]",
         {"[DelayTestConfig] 📭 未下发 delayTest → 默认全开（向后兼容硬编码行为）"},
         DelayTestMethodType::http,
         httpUrl,
         std::nullopt},
        {R"({"enabled": "false", "autoTest": false, "method": {"type": "ping"}})",
         {"[DelayTestConfig] ✅ enabled=true, autoTest=false, singleNodeEnabled=true, method=ping, testUrl=<不需要>, "
          "delayReductionPercent=<fallback 顶层>"},
         DelayTestMethodType::ping,
         "",
         std::nullopt},
        {R"({"enabled": false, "method": {"type": "HTTPS"}, "delayReductionPercent": 120})",
         {"[DelayTestConfig] ✅ enabled=false, autoTest=true, singleNodeEnabled=true, method=https, testUrl=" + httpsUrl
          + ", delayReductionPercent=100"},
         DelayTestMethodType::https,
         httpsUrl,
         100,
         false},
        {R"({"method": {"type": "socks", "testUrl": "  "}, "delayReductionPercent": -1})",
         {"[DelayTestConfig] ⚠️ method.type 未知值 \"socks\" → fallback http",
          "[DelayTestConfig] ✅ enabled=true, autoTest=true, singleNodeEnabled=true, method=http, testUrl=" + httpUrl
              + ", delayReductionPercent=0"},
         DelayTestMethodType::http,
         httpUrl,
         0},
        {R"({"method": {"type": "", "testUrl": " HTTPS://probe.example/204 "}, "delayReductionPercent": 12.7})",
         {"[DelayTestConfig] ⚠️ type=http 但 testUrl 是 https URL：HTTPS://probe.example/204（原样使用）",
          "[DelayTestConfig] ✅ enabled=true, autoTest=true, singleNodeEnabled=true, method=http, "
          "testUrl=HTTPS://probe.example/204, delayReductionPercent=12"},
         DelayTestMethodType::http,
         "HTTPS://probe.example/204",
         12},
        {R"({"method": {"type": "https", "testUrl": "http://probe.example/204"}, "delayReductionPercent": "abc"})",
         {"[DelayTestConfig] ⚠️ type=https 但 testUrl 是 http URL：http://probe.example/204（原样使用）",
          "[DelayTestConfig] ⚠️ delayReductionPercent 非法值 (abc, String) → null（fallback 顶层）",
          "[DelayTestConfig] ✅ enabled=true, autoTest=true, singleNodeEnabled=true, method=https, "
          "testUrl=http://probe.example/204, delayReductionPercent=<fallback 顶层>"},
         DelayTestMethodType::https,
         "http://probe.example/204",
         std::nullopt},
        {R"({"method": {"type": "ping", "testUrl": "1.1.1.1"}, "delayReductionPercent": " 45 "})",
         {"[DelayTestConfig] ✅ enabled=true, autoTest=true, singleNodeEnabled=true, method=ping, testUrl=1.1.1.1, "
          "delayReductionPercent=45"},
         DelayTestMethodType::ping,
         "1.1.1.1",
         45},
        {R"({"method": "ping", "delayReductionPercent": [1]})",
         {"[DelayTestConfig] ⚠️ delayReductionPercent 非法值 ([1], List) → null（fallback 顶层）",
          "[DelayTestConfig] ✅ enabled=true, autoTest=true, singleNodeEnabled=true, method=http, testUrl=" + httpUrl
              + ", delayReductionPercent=<fallback 顶层>"},
         DelayTestMethodType::http,
         httpUrl,
         std::nullopt},
    };
    for (const auto &c : cases) {
        LogCapture log;
        const ConfigParseResult result = parse(std::string(R"({"delayTest": )") + c.delayTest + "}");
        // None of these faults may count as a failed section, however many warnings they cause.
        EXPECT_EQ(result.failedCount, 0) << c.delayTest;
        const DelayTestConfig &d = result.config.delayTest();
        EXPECT_EQ(d.enabled, c.enabled) << c.delayTest;
        EXPECT_EQ(d.method.type, c.type) << c.delayTest;
        EXPECT_EQ(d.method.testUrl, c.testUrl) << c.delayTest;
        EXPECT_EQ(d.delayReductionPercent, c.percent) << c.delayTest;
        QStringList lines;
        for (const QString &line : log.lines())
            if (line.startsWith(QStringLiteral("[DelayTestConfig]")))
                lines << line;
        // Comparing whole lists also fixes the order: the method's warning, then the percent's,
        // then the summary. It fails on an unexpected extra warning as well.
        EXPECT_EQ(lines, c.logs) << c.delayTest;
    }
}

TEST(DelayTestConfig, FailsOnlyOnATypeThatIsNoTextOrAPercentWithoutIntegerValue)
{
    // "NaN" and "Infinity" can be read as numbers but have no integer value, unlike "abc", which
    // is no number and only loses the percent. Each sample sets enabled to false, so that equality
    // with the default, where it is true, proves the whole section was replaced and not kept half
    // read.
    for (const char *text :
         {R"({"enabled": false, "method": {"type": 5}})", R"({"enabled": false, "delayReductionPercent": "NaN"})",
          R"({"enabled": false, "delayReductionPercent": "Infinity"})"}) {
        const ConfigParseResult result = parse(std::string(R"({"delayTest": )") + text + "}");
        EXPECT_EQ(result.failedFields, QStringList{"delayTest"}) << text;
        EXPECT_EQ(result.config.delayTest(), DelayTestConfig{}) << text;
    }

    // Value equality: the same content compares equal; an absent percent differs from 0.
    const DelayTestConfig a = parse(R"({"delayTest": {"method": {"type": "https"}}})").config.delayTest();
    const DelayTestConfig b = parse(R"({"delayTest": {"method": {"type": "HTTPS"}}})").config.delayTest();
    DelayTestConfig c = a;
    // 0 is a real setting, while no value defers to the top level, so the two must not compare
    // equal.
    c.delayReductionPercent = 0;
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // The built-in URL is written out although the input named none, and the absent percent is
    // omitted.
    EXPECT_EQ(written(a.toJson()), R"({"enabled":true,"autoTest":true,"singleNodeEnabled":true,)"
                                   R"("method":{"type":"https","testUrl":")"
                                       + DelayTestMethod::builtInTestUrl(DelayTestMethodType::https).toStdString()
                                       + R"("}})");
}
