/*
 * Pins the text that the runtime patches make of a YAML configuration: ports, TUN, DNS and the
 * removal of blocked resolvers, followed by the quoting, default-server and IP-CIDR helpers they
 * build on or sit beside. The tables compare whole output strings, so a moved line or a lost
 * comment fails just like a wrong value. Captured logs show which branch a case took. Values that
 * pass through quoting are also read back with yaml-cpp. The single patches come first, then
 * applyRuntimeSettings runs over a complete configuration.
 */
#include "core/DnsDefaults.h"
#include "core/IpCidrRules.h"
#include "core/ProxyConfigManager.h"
#include "core/YamlQuote.h"
#include "support/TestUtil.h"
#include "util/Log.h"

#include <gtest/gtest.h>

#include <yaml-cpp/yaml.h>

using namespace tamsel;

namespace {

using PCM = ProxyConfigManager;

// Both differ from the 9090 and 7890 used in the inputs, so a replaced port can be told from one
// left alone.
constexpr int kController = 19123;
constexpr int kMixed = 7899;

// The leading line break leaves an empty line between the old text and the added section when the
// old text already ends in a break.
const QString kAddedTunHead = QStringLiteral("\n# TUN 配置（自动添加）\ntun:\n");
// There is no break after the last entry. addedDnsBlock supplies it, and the same form can be
// compared with the output of yamlListEntries.
const QString kDefaultList = QStringLiteral("    - \"223.5.5.5\"\n    - \"119.29.29.29\"\n"
                                            "    - \"https://dns.alidns.com/dns-query\"\n"
                                            "    - \"https://doh.pub/dns-query\"");

// Only the two server lists vary. The rest of the added block is fixed, including the two plain
// addresses under default-nameserver.
QString addedDnsBlock(const QString &proxyServerLines, const QString &nameserverLines)
{
    return QStringLiteral("\n# DNS 配置（自动添加）\ndns:\n  enable: true\n  ipv6: false\n  listen: 127.0.0.1:1053\n"
                          "  enhanced-mode: fake-ip\n  fake-ip-range: 198.18.0.1/16\n  default-nameserver:\n"
                          "    - 223.5.5.5\n    - 119.29.29.29\n  proxy-server-nameserver:\n")
           + proxyServerLines + QStringLiteral("\n  nameserver:\n") + nameserverLines + QLatin1Char('\n');
}

// The value of a key path in YAML text, as yaml-cpp reads it.
std::string yamlValue(const QString &text, std::initializer_list<const char *> path)
{
    // Reading the text back checks what a YAML parser makes of it, not just how it is spelled. A
    // missing key makes the final conversion throw, which fails the test.
    YAML::Node node = YAML::Load(text.toStdString());
    for (const char *key : path)
        node = node[key];
    return node.as<std::string>();
}

}  // namespace

TEST(RuntimeSettings, ExternalControllerIsForcedToTheRunsPort)
{
    const struct {
        const char *name;
        QString in;
        QString out;
        QString log;  // empty: nothing logged
    } cases[] = {
        {"no key stays without it", "mode: rule\n", "mode: rule\n", {}},
        {"already right", "external-controller: 127.0.0.1:19123\nmode: rule\n",
         "external-controller: 127.0.0.1:19123\nmode: rule\n", "✅ external-controller 已是 19123，无需替换"},
        {"already right in quotes", "external-controller: '127.0.0.1:19123'\n",
         "external-controller: '127.0.0.1:19123'\n", "已是 19123"},
        {"single-quoted standard port", "a: 1\nexternal-controller: '127.0.0.1:9090'\nmode: rule\n",
         "a: 1\nexternal-controller: 127.0.0.1:19123\nmode: rule\n", "✅ external-controller 端口已替换为 19123"},
        {"double-quoted standard port", "external-controller: \"127.0.0.1:9090\"\n",
         "external-controller: 127.0.0.1:19123\n", "端口已替换为 19123"},
        {"white space before the value crosses the line break", "external-controller:\n  127.0.0.1:9090\nx: 1\n",
         "external-controller: 127.0.0.1:19123\nx: 1\n", "端口已替换为 19123"},
        {"a standard match leaves other values alone",
         "external-controller: 127.0.0.1:9090\nexternal-controller: 0.0.0.0:1\n",
         "external-controller: 127.0.0.1:19123\nexternal-controller: 0.0.0.0:1\n", "端口已替换为 19123"},
        {"any other value: rest of the line, before CR", "external-controller: 0.0.0.0:9999 # lan\r\nmode: rule\r\n",
         "external-controller: 127.0.0.1:19123\r\nmode: rule\r\n", "🔧 已强制替换 external-controller 为 19123"},
        {"every other value", "external-controller: :1\n# external-controller: x\n",
         "external-controller: 127.0.0.1:19123\n# external-controller: 127.0.0.1:19123\n", "已强制替换"},
        {"a related key only", "external-controller-tls: 0.0.0.0:9443\n", "external-controller-tls: 0.0.0.0:9443\n",
         "已强制替换"},
    };
    for (const auto &c : cases) {
        LogCapture logs;
        EXPECT_EQ(PCM::patchExternalController(c.in, kController), c.out) << c.name;
        // Silence is part of the contract: a text without the key must not produce a message.
        if (c.log.isEmpty())
            EXPECT_TRUE(logs.lines().isEmpty()) << c.name;
        else
            EXPECT_TRUE(logs.contains(c.log)) << c.name << ": " << logs.lines().join('|').toStdString();
    }
}

// The first match in the text decides, even inside a comment, and later ones stay. Its number is
// compared as an integer, so 07899 equals 7899 and the line is left as written. For 7890, the
// white space and digits after the colon become one blank and 7899, and a comment behind them
// stays. Without a match, the key goes in as the first line. Digits too large for an integer
// change nothing and log nothing.
TEST(RuntimeSettings, MixedPortIsSetOnceOrAddedAsTheFirstLine)
{
    const struct {
        const char *name;
        QString in;
        QString out;
        QString log;
    } cases[] = {
        {"missing", "mode: rule\n", "mixed-port: 7899\nmode: rule\n", "[ProxyConfigManager] 添加 mixed-port: 7899"},
        {"empty text", "", "mixed-port: 7899\n", "添加 mixed-port: 7899"},
        {"same port", "mixed-port: 7899\nmode: rule\n", "mixed-port: 7899\nmode: rule\n", {}},
        {"same port with a leading zero", "mixed-port: 07899\n", "mixed-port: 07899\n", {}},
        {"other port", "port: 1\nmixed-port: 7890\nmode: rule\n", "port: 1\nmixed-port: 7899\nmode: rule\n",
         "[ProxyConfigManager] mixed-port 7890 -> 7899"},
        {"blanks and a comment", "mixed-port:    7890 # local\n", "mixed-port: 7899 # local\n", "7890 -> 7899"},
        {"only the first match", "# mixed-port: 1\nmixed-port: 7890\n", "# mixed-port: 7899\nmixed-port: 7890\n",
         "1 -> 7899"},
        {"value on the next line", "mixed-port:\n7890\n", "mixed-port: 7899\n", "7890 -> 7899"},
        {"digits beyond an integer", "mixed-port: 99999999999999999999\n", "mixed-port: 99999999999999999999\n", {}},
        {"a quoted value is not recognised", "mixed-port: '7890'\n", "mixed-port: 7899\nmixed-port: '7890'\n",
         "添加 mixed-port"},
        {"full-width digits are not digits", "mixed-port: \uFF17\uFF18\n",
         "mixed-port: 7899\nmixed-port: \uFF17\uFF18\n", "添加 mixed-port"},
    };
    for (const auto &c : cases) {
        LogCapture logs;
        EXPECT_EQ(PCM::patchMixedPort(c.in, kMixed), c.out) << c.name;
        if (c.log.isEmpty())
            EXPECT_TRUE(logs.lines().isEmpty()) << c.name;
        else
            EXPECT_TRUE(logs.contains(c.log)) << c.name << ": " << logs.lines().join('|').toStdString();
    }
}

// A section counts only when tun: stands in column 0, so an indented tun: or the key tunnels:
// still leads to an added one. It is appended even with TUN off, then with enable: false. An empty
// interface name selects automatic detection. A given name switches detection off and is written
// as a quoted scalar.
TEST(RuntimeSettings, MissingTunSectionIsAppendedWhole)
{
    const struct {
        const char *name;
        QString in;
        bool tun;
        QString interfaceName;
        QString tail;  // after "  auto-route: true\n"
        QString log;
    } cases[] = {
        {"TUN on, automatic interface",
         "mode: rule\n",
         true,
         {},
         "  auto-detect-interface: true\n",
         "添加完整 TUN 配置 (enable: true, device: tesmer, interface: auto)"},
        {"TUN off still adds the section",
         "mode: rule\n",
         false,
         {},
         "  auto-detect-interface: true\n",
         "(enable: false, device: tesmer, interface: auto)"},
        {"a name with quotes and a backslash", "mode: rule\n", true, "Wi-Fi \"2\"\\",
         "  auto-detect-interface: false\n  interface-name: \"Wi-Fi \\\"2\\\"\\\\\"\n",
         "interface: Wi-Fi \\\"2\\\"\\)"},
        {"a name with a line break stays one scalar", "mode: rule\n", true, "eth0\nsecret: x",
         "  auto-detect-interface: false\n  interface-name: \"eth0\\nsecret: x\"\n", "添加完整 TUN 配置"},
        {"an indented tun key is no section", "sub:\n  tun:\n    enable: true\n", true, "eth0",
         "  auto-detect-interface: false\n  interface-name: \"eth0\"\n", "添加完整 TUN 配置"},
        {"a longer key is no section",
         "tunnels: []\n",
         true,
         {},
         "  auto-detect-interface: true\n",
         "添加完整 TUN 配置"},
    };
    for (const auto &c : cases) {
        LogCapture logs;
        // The input comes first and unchanged, since this branch only appends.
        const QString expected = c.in + kAddedTunHead + QStringLiteral("  enable: ")
                                 + (c.tun ? QStringLiteral("true") : QStringLiteral("false"))
                                 + QStringLiteral("\n  device: tesmer\n  stack: gvisor\n  auto-route: true\n") + c.tail
                                 + QStringLiteral("  dns-hijack:\n    - any:53\n");
        const QString out = PCM::patchTun(c.in, c.tun, c.interfaceName, QStringLiteral("tesmer"));
        EXPECT_EQ(out, expected) << c.name;
        EXPECT_TRUE(logs.contains(c.log)) << c.name << ": " << logs.lines().join('|').toStdString();
        // The name with a line break shows why quoting matters. Written raw, eth0 followed by
        // secret: x would start a new top-level key. Escaped, it reads back as one value.
        if (!c.interfaceName.isEmpty()) {
            EXPECT_EQ(yamlValue(out, {"tun", "interface-name"}), c.interfaceName.toStdString()) << c.name;
        }
    }
}

// Two kinds of change apply to an existing block. Values of stack, device and auto-route are
// replaced where those lines stand. Old auto-detect-interface and interface-name lines are
// removed, and new ones go in behind the enable line, as do a missing stack and dns-hijack. This
// insertion, like the setting of enable itself, needs enable to be the first key under tun:. With
// stack or device first, enable keeps its value and nothing is inserted.
TEST(RuntimeSettings, ExistingTunBlockIsEditedInPlace)
{
    // In the first case, the lines after enable come out as auto-detect-interface, interface-name,
    // dns-hijack and stack, followed by the old device and auto-route lines with new values. A
    // missing device or auto-route is not added, as the cases without them show. Entries already
    // under dns-hijack are kept, and so is a comment behind a stack value.
    const struct {
        const char *name;
        QString in;
        bool tun;
        QString interfaceName;
        QString out;
    } cases[] = {
        {"enable first, stack and dns-hijack missing: inserted keys follow the enable line",
         "mode: rule\ntun:\n  enable: false\n  device: utun9\n  auto-route: false\n  auto-detect-interface: true\n"
         "dns:\n  enable: true\n",
         true, "eth0",
         "mode: rule\ntun:\n  enable: true\n  auto-detect-interface: false\n  interface-name: \"eth0\"\n"
         "  dns-hijack:\n    - any:53\n  stack: gvisor\n  device: tesmer\n  auto-route: true\n"
         "dns:\n  enable: true\n"},
        {"existing values are forced, other lines stay",
         "tun:\n  enable: true\n  stack: system # fast\n  device: utun0\n  auto-route: false\n  strict-route: true\n"
         "  dns-hijack:\n    - 0.0.0.0:53\n  interface-name: en0\n",
         false,
         {},
         "tun:\n  enable: false\n  auto-detect-interface: true\n  stack: gvisor # fast\n  device: tesmer\n"
         "  auto-route: true\n  strict-route: true\n  dns-hijack:\n    - 0.0.0.0:53\n"},
        {"first key not enable: enable kept, no insertions, forced values replaced",
         "tun:\n  stack: system\n  enable: false\n  device: x\n  auto-route: false\n"
         "  auto-detect-interface: false\n  interface-name: \"old\"\n  dns-hijack:\n    - any:53\n",
         true, "eth1",
         "tun:\n  stack: gvisor\n  enable: false\n  device: tesmer\n  auto-route: true\n  dns-hijack:\n    - any:53\n"},
        {"first key not enable and stack, dns-hijack missing: nothing added",
         "tun:\n  device: x\n  enable: false\n",
         true,
         {},
         "tun:\n  device: tesmer\n  enable: false\n"},
        {"an empty name removes every interface-name line",
         "tun:\n  enable: true\n  stack: gvisor\n  dns-hijack:\n    - any:53\n  interface-name: \"a\\\"b\"\n"
         "  interface-name: eth1\n  auto-detect-interface: false\n",
         true,
         {},
         "tun:\n  enable: true\n  auto-detect-interface: true\n  stack: gvisor\n  dns-hijack:\n    - any:53\n"},
        {"a name with a quote is escaped", "tun:\n  enable: true\n  stack: gvisor\n  dns-hijack: [any:53]\n", true,
         "My \"LAN\"",
         "tun:\n  enable: true\n  auto-detect-interface: false\n  interface-name: \"My \\\"LAN\\\"\"\n"
         "  stack: gvisor\n  dns-hijack: [any:53]\n"},
        {"a comment in column 0 ends the block",
         "tun:\n  enable: false\n# later\n  stack: system\n",
         true,
         {},
         "tun:\n  enable: true\n  auto-detect-interface: true\n  dns-hijack:\n    - any:53\n  stack: gvisor\n"
         "# later\n  stack: system\n"},
        {"a blank line inside the block stays with the next key",
         "tun:\n  enable: true\n\n  stack: system\n  dns-hijack: []\nrules: []\n",
         true,
         {},
         "tun:\n  enable: true\n  auto-detect-interface: true\n\n  stack: gvisor\n  dns-hijack: []\nrules: []\n"},
        {"a block at the end of the text",
         "a: 1\ntun:\n  enable: false",
         true,
         {},
         "a: 1\ntun:\n  enable: true\n  auto-detect-interface: true\n  dns-hijack:\n    - any:53\n  stack: gvisor"},
        {"a line with NBSP in front belongs to the block",
         "tun:\n  enable: true\n\u00A0 stack: system\ndns-hijack: x\n",
         true,
         {},
         "tun:\n  enable: true\n  auto-detect-interface: true\n  dns-hijack:\n    - any:53\n\u00A0 stack: gvisor\n"
         "dns-hijack: x\n"},
    };
    // No case may touch text outside the block. The block ends at the first line with a character
    // in column 0, even a comment, so the stack: system below "# later" stays while a new stack
    // line goes in above it. A no-break space counts as indentation.
    for (const auto &c : cases) {
        EXPECT_EQ(PCM::patchTun(c.in, c.tun, c.interfaceName, QStringLiteral("tesmer")), c.out) << c.name;
    }
}

// The settings are applied again to text that already carries them, so a repeated patch must
// neither pile up lines nor leave pieces of an old name behind.
TEST(RuntimeSettings, TunPatchLogsAndIsStableWhenRunTwice)
{
    LogCapture logs;
    const QString in = QStringLiteral("tun:\n  enable: false\n  stack: system\n");
    // A quote and a backslash are the two characters that the quoted form has to escape. In the
    // text the name becomes "a\"b\\c", and removal has to recognise that whole form.
    const QString name = QStringLiteral("a\"b\\c");
    const QString once = PCM::patchTun(in, true, name, QStringLiteral("tesmer"));
    // The message shows the name as it was passed in, without the escapes written to the text.
    EXPECT_TRUE(
        logs.contains(QStringLiteral("[ProxyConfigManager] 更新现有 TUN 配置 (enable: true, interface: a\"b\\c)")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyConfigManager] 添加 dns-hijack 配置")));
    EXPECT_EQ(yamlValue(once, {"tun", "interface-name"}), name.toStdString());
    // The quoted name goes whole the second time: nothing of it is left behind.
    EXPECT_EQ(PCM::patchTun(once, true, name, QStringLiteral("tesmer")), once);
    // Going from a named interface back to automatic detection removes the name line and turns the
    // detection value to true.
    const QString automatic = PCM::patchTun(once, true, {}, QStringLiteral("tesmer"));
    EXPECT_FALSE(automatic.contains(QLatin1String("interface-name"))) << automatic.toStdString();
    EXPECT_TRUE(automatic.contains(QLatin1String("  enable: true\n  auto-detect-interface: true\n")));
    logs.clear();
    PCM::patchTun(QStringLiteral("tun:\n  enable: false\n"), false, {}, QStringLiteral("tesmer"));
    EXPECT_TRUE(logs.contains(QStringLiteral("更新现有 TUN 配置 (enable: false, interface: auto)")));
}

// The patches for tun and dns work within the range found here, so its limits decide which lines
// they may change. A key matches only in column 0 with its colon directly behind it. Blank and
// indented lines belong to the block, and the first block wins when the key occurs twice.
TEST(RuntimeSettings, TopLevelBlocksStartAtTheKeyAndEndAtTheNextColumnZeroLine)
{
    const struct {
        const char *name;
        QString text;
        QString key;
        std::optional<QString> block;
    } cases[] = {
        {"between keys", "mode: rule\ntun:\n  enable: true\n\n# c\ndns:\n", "tun",
         QStringLiteral("tun:\n  enable: true\n\n")},
        {"value on the key line", "tun: {enable: true}\nx: 1\n", "tun", QStringLiteral("tun: {enable: true}\n")},
        {"value right after the colon", "tun:x\n  y: 1\nz: 2\n", "tun", QStringLiteral("tun:x\n  y: 1\n")},
        {"at the end", "a: 1\ntun:", "tun", QStringLiteral("tun:")},
        {"CR line breaks", "a: 1\rtun:\r  x: 1\rb: 2", "tun", QStringLiteral("tun:\r  x: 1\r")},
        {"NEL is not white space", "tun:\n  x: 1\n\u0085y: 2\n", "tun", QStringLiteral("tun:\n  x: 1\n")},
        {"first of two", "tun:\n  a: 1\ntun:\n  b: 2\n", "tun", QStringLiteral("tun:\n  a: 1\n")},
        {"indented only", "x:\n  tun:\n    a: 1\n", "tun", std::nullopt},
        {"longer key", "tunnels: []\n", "tun", std::nullopt},
        {"prefixed key", "xtun:\n", "tun", std::nullopt},
    };
    // The range is half open. In the first case, "mode: rule" and its break take 11 characters, so
    // start is 11. The block is 21 characters long, including the blank line, and end is 32, where
    // "# c" begins. A lone CR also ends a line, whereas NEL counts as an ordinary character in
    // column 0 and so ends the block.
    for (const auto &c : cases) {
        const auto block = PCM::findTopLevelBlock(c.text, c.key);
        // This must be an assertion that stops the test, because the comparison below reads the
        // expected value whenever a block was found.
        ASSERT_EQ(block.has_value(), c.block.has_value()) << c.name;
        if (block) {
            EXPECT_EQ(c.text.mid(block->start, block->end - block->start), *c.block) << c.name;
        }
    }
}

// Each server list is chosen on its own: the custom one if the settings are enabled and it has
// entries, otherwise the four built-in servers. The log reports both choices with their counts,
// for example custom(2) beside fallback(4).
TEST(RuntimeSettings, MissingDnsSectionGetsTheFallbackBlock)
{
    DnsConfig custom;
    custom.enabled = true;
    // The second entry holds a quote, a backslash and a line break, so it can come back intact
    // only if the list entries are quoted and escaped.
    custom.nameservers = {QStringLiteral("https://doh.example/dns-query"), QStringLiteral("tls://a\"b\\c\n")};
    // This one has entries in both lists. If the disabled state were ignored, both halves of the
    // block would show it.
    DnsConfig disabled = custom;
    disabled.enabled = false;
    disabled.proxyServerNameservers = {QStringLiteral("1.2.3.4")};
    DnsConfig proxyOnly;
    proxyOnly.enabled = true;
    proxyOnly.proxyServerNameservers = {QStringLiteral("119.29.29.29")};

    const struct {
        const char *name;
        DnsConfig dns;
        QString proxyServers;
        QString nameservers;
        QString log;
    } cases[] = {
        {"built-in lists", DnsConfig{}, kDefaultList, kDefaultList,
         "nameserver=fallback(4), proxy-server-nameserver=fallback(4)"},
        {"custom nameservers, quoted", custom, kDefaultList,
         "    - \"https://doh.example/dns-query\"\n    - \"tls://a\\\"b\\\\c\\n\"",
         "nameserver=custom(2), proxy-server-nameserver=fallback(4)"},
        {"a disabled section counts as none", disabled, kDefaultList, kDefaultList,
         "nameserver=fallback(4), proxy-server-nameserver=fallback(4)"},
        {"custom proxy-server list", proxyOnly, "    - \"119.29.29.29\"", kDefaultList,
         "nameserver=fallback(4), proxy-server-nameserver=custom(1)"},
    };
    for (const auto &c : cases) {
        // A missing section is filled in the same way with TUN on or off. The switch matters only
        // when a section exists.
        for (const bool tun : {false, true}) {
            LogCapture logs;
            const QString in = QStringLiteral("mode: rule\n");
            const QString out = PCM::patchDns(in, tun, c.dns);
            EXPECT_EQ(out, in + addedDnsBlock(c.proxyServers, c.nameservers)) << c.name << " tun " << tun;
            EXPECT_TRUE(
                logs.contains(QStringLiteral("[ProxyConfigManager] ⚠️ 未找到 DNS 配置，添加默认配置")))
                << c.name;
            EXPECT_TRUE(logs.contains(QStringLiteral("[DnsDefaults] 🌐 兜底 DNS 块生成: ") + c.log))
                << c.name << ": " << logs.lines().join('|').toStdString();
            EXPECT_EQ(yamlValue(out, {"dns", "listen"}), "127.0.0.1:1053");
        }
    }
    // An empty text works as input too, and the result has to parse as a document of its own.
    const YAML::Node parsed = YAML::Load(PCM::patchDns(QString(), true, custom).toStdString());
    EXPECT_EQ(parsed["dns"]["nameserver"][1].as<std::string>(), "tls://a\"b\\c\n");
    EXPECT_EQ(parsed["dns"]["default-nameserver"].size(), 2u);
}

// An existing section is left alone unless TUN is on and the mode is fake-ip or not given. The
// mode is compared as written, so 'fake-ip' in quotes counts as a different one. Once past these
// checks, enable is forced to true, and a missing fake-ip-range is added behind the mode line.
TEST(RuntimeSettings, ExistingDnsSectionIsEnsuredOnlyWithTunAndFakeIp)
{
    // Without a mode, the mode and range lines go in behind enable, provided enable is the first
    // key. For enable: false followed by ipv6: false, the result is enable: true, the two new
    // lines, then ipv6. With ipv6 first, only the enable value changes, and with no enable line
    // the section stays as it is.
    const struct {
        const char *name;
        QString in;
        bool tun;
        QString out;
        QString log;
    } cases[] = {
        {"TUN off keeps it", "dns:\n  enable: false\n", false, "dns:\n  enable: false\n",
         "✅ TUN 未启用，保留现有 DNS 配置"},
        {"redir-host keeps it", "dns:\n  enable: false\n  enhanced-mode: redir-host\nrules: []\n", true,
         "dns:\n  enable: false\n  enhanced-mode: redir-host\nrules: []\n",
         "✅ DNS enhanced-mode=redir-host，非 fake-ip，保留不修改"},
        {"a quoted fake-ip is another mode", "dns:\n  enhanced-mode: 'fake-ip'\n", true,
         "dns:\n  enhanced-mode: 'fake-ip'\n", "enhanced-mode='fake-ip'，非 fake-ip"},
        {"fake-ip: enable forced, range added after the mode",
         "dns:\n  enable: false\n  enhanced-mode: fake-ip\n  nameserver:\n    - 223.5.5.5\nrules: []\n", true,
         "dns:\n  enable: true\n  enhanced-mode: fake-ip\n  fake-ip-range: 198.18.0.1/16\n  nameserver:\n"
         "    - 223.5.5.5\nrules: []\n",
         "🔧 TUN 启用 + fake-ip 模式，确保 DNS 配置正确"},
        {"fake-ip with its range", "dns:\n  enable: true\n  enhanced-mode: fake-ip\n  fake-ip-range: 10.0.0.1/8\n",
         true, "dns:\n  enable: true\n  enhanced-mode: fake-ip\n  fake-ip-range: 10.0.0.1/8\n", "确保 DNS 配置正确"},
        {"no mode: mode and range after the enable line", "dns:\n  enable: false\n  ipv6: false\n", true,
         "dns:\n  enable: true\n  enhanced-mode: fake-ip\n  fake-ip-range: 198.18.0.1/16\n  ipv6: false\n",
         "确保 DNS 配置正确"},
        {"no mode, enable not first: only enable forced", "dns:\n  ipv6: false\n  enable: false\n", true,
         "dns:\n  ipv6: false\n  enable: true\n", "确保 DNS 配置正确"},
        {"no enable line at all", "dns:\n  ipv6: false\nrules: []\n", true, "dns:\n  ipv6: false\nrules: []\n",
         "确保 DNS 配置正确"},
        {"a mode outside the block does not count", "dns:\n  enable: true\nx:\n  enhanced-mode: redir-host\n", true,
         "dns:\n  enable: true\n  enhanced-mode: fake-ip\n  fake-ip-range: 198.18.0.1/16\nx:\n"
         "  enhanced-mode: redir-host\n",
         "确保 DNS 配置正确"},
    };
    // The first message comes on every path through an existing section. The second tells the
    // branches apart, which the text alone cannot do when it is left unchanged.
    for (const auto &c : cases) {
        LogCapture logs;
        EXPECT_EQ(PCM::patchDns(c.in, c.tun, {}), c.out) << c.name;
        EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyConfigManager] 处理 DNS 配置 (TUN=")
                                  + (c.tun ? QStringLiteral("true") : QStringLiteral("false"))
                                  + QStringLiteral(")...")))
            << c.name;
        EXPECT_TRUE(logs.contains(c.log)) << c.name << ": " << logs.lines().join('|').toStdString();
    }
}

TEST(RuntimeSettings, FallbackSanitizerDropsBlockedResolvers)
{
    const struct {
        const char *name;
        QString in;
        QString out;
        QString log;  // empty: nothing logged
    } cases[] = {
        {"one left: only the blocked line goes",
         "dns:\n  enable: true\n  fallback:\n    - 223.5.5.5\n    - 8.8.8.8\n  fallback-filter:\n    geoip: true\n"
         "rules:\n  - MATCH,DIRECT\n",
         "dns:\n  enable: true\n  fallback:\n    - 223.5.5.5\n  fallback-filter:\n    geoip: true\n"
         "rules:\n  - MATCH,DIRECT\n",
         "🧹 DNS sanitizer: 清理 1 条被封 DNS (fallback 剩 1 条)"},
        {"all blocked: fallback and fallback-filter go",
         "dns:\n  enable: true\n  fallback:\n    - tls://8.8.8.8:853\n    - \"https://dns.google/dns-query\"\n"
         "    # a note\n  fallback-filter:\n    geoip: true\n    ipcidr:\n      - 240.0.0.0/4\n"
         "  nameserver:\n    - 223.5.5.5\n",
         "dns:\n  enable: true\n  nameserver:\n    - 223.5.5.5\n",
         "🧹 DNS sanitizer: 清理 2 条被封 DNS，fallback 清空，移除 fallback + fallback-filter"},
        {"a trailing comment does not count; a comment line stays",
         "dns:\n  fallback:\n    - 223.5.5.5 # instead of 8.8.8.8\n    # 1.1.1.1 was here\n    - 'Quad9.net' # x\n",
         "dns:\n  fallback:\n    - 223.5.5.5 # instead of 8.8.8.8\n    # 1.1.1.1 was here\n",
         "清理 1 条被封 DNS (fallback 剩 1 条)"},
        {"markers match inside longer texts",
         "dns:\n  fallback:\n    - 101.1.1.1\n    - https://my.nextdns.io/x\n    - DNS.SB\n    - 119.29.29.29\n",
         "dns:\n  fallback:\n    - 119.29.29.29\n", "清理 3 条被封 DNS (fallback 剩 1 条)"},
        {"the list ends at the next key of its level",
         "dns:\n  fallback:\n    - 8.8.8.8\n  nameserver:\n    - 8.8.8.8\n", "dns:\n  nameserver:\n    - 8.8.8.8\n",
         "fallback 清空"},
        {"a block at the end of the text gets a line break", "dns:\n  fallback:\n    - 223.5.5.5\n    - 1.0.0.1",
         "dns:\n  fallback:\n    - 223.5.5.5\n", "剩 1 条"},
        {"nothing blocked", "dns:\n  fallback:\n    - 223.5.5.5\n", "dns:\n  fallback:\n    - 223.5.5.5\n", {}},
        {"flow style is not sanitised",
         "dns:\n  fallback: [8.8.8.8, 1.1.1.1]\n",
         "dns:\n  fallback: [8.8.8.8, 1.1.1.1]\n",
         {}},
        {"outside the dns block", "other:\n  fallback:\n    - 8.8.8.8\n", "other:\n  fallback:\n    - 8.8.8.8\n", {}},
        {"entries without a blank after the dash are other lines",
         "dns:\n  fallback:\n    -8.8.8.8\n",
         "dns:\n  fallback:\n    -8.8.8.8\n",
         {}},
    };
    // An unchanged text comes back exactly as it was and without a message. A rewritten list
    // always ends in a line break, even if the input ended without one.
    for (const auto &c : cases) {
        LogCapture logs;
        EXPECT_EQ(PCM::sanitizeDns(c.in), c.out) << c.name;
        if (c.log.isEmpty())
            EXPECT_TRUE(logs.lines().isEmpty()) << c.name;
        else
            EXPECT_TRUE(logs.contains(c.log)) << c.name << ": " << logs.lines().join('|').toStdString();
    }
}

TEST(RuntimeSettings, BlockedEntriesAreJudgedCleaned)
{
    const struct {
        QString entry;
        bool blocked;
    } cases[] = {
        {"8.8.4.4", true},
        {"\"tls://1.1.1.1\"", true},
        {"'https://cloudflare-dns.com/dns-query'", true},
        {"  9.9.9.9  ", true},
        {"https://dns.adguard-dns.com/dns-query", true},
        {"doh.opendns.com", true},
        {"223.5.5.5", false},
        {"https://doh.pub/dns-query", false},
        {"https://dns.alidns.com/dns-query", false},
        {"# 8.8.8.8", false},
        {"\"\"", false},
        {"", false},
        {"223.5.5.5#8.8.8.8", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PCM::isBlockedDnsEntry(c.entry), c.blocked) << c.entry.toStdString();
    // The size is pinned, so adding or removing a marker has to be matched by a change here.
    EXPECT_EQ(PCM::blockedDnsMarkers().size(), 12);
    // The built-in servers must pass this filter, or a list filled from the defaults would lose
    // entries as soon as it was sanitised.
    for (const QString &server : DnsDefaults::defaultNameservers())
        EXPECT_FALSE(PCM::isBlockedDnsEntry(server)) << server.toStdString();
}

// Removal takes the key line, the deeper-indented lines below it and the blank lines among or
// after them, up to the next line at the key's level. The colon belongs to the match, so removing
// fallback leaves fallback-filter in place. A blank line before the key stays.
TEST(RuntimeSettings, KeyBlockRemovalTakesNestedLinesAndBlankLines)
{
    const struct {
        const char *name;
        QString in;
        QString key;
        QString out;
    } cases[] = {
        {"not the longer key", "a:\n  fallback:\n    - x\n\n  fallback-filter:\n    geoip: true\n  b: 1\n", "fallback",
         "a:\n  fallback-filter:\n    geoip: true\n  b: 1\n"},
        {"the longer key", "a:\n  fallback:\n    - x\n\n  fallback-filter:\n    geoip: true\n  b: 1\n",
         "fallback-filter", "a:\n  fallback:\n    - x\n\n  b: 1\n"},
        {"the final blank line stays", "a:\n  fallback:\n    - x\n", "fallback", "a:\n"},
        {"every key line", "  fallback:\n    - a\n  x: 1\n  fallback:\n    - b\n", "fallback", "  x: 1\n"},
        {"no key", "a: 1\n", "fallback", "a: 1\n"},
    };
    // When the block is the last thing in the text, the line break before it is kept, so "a:"
    // still ends its line.
    for (const auto &c : cases)
        EXPECT_EQ(PCM::removeKeyBlock(c.in, c.key), c.out) << c.name;
}

// The input meets nearly all the patches at once: both ports have standard values, dns is disabled
// in fake-ip mode with a single blocked fallback, and there is no tun section.
TEST(RuntimeSettings, FullPassOverAGeneratedConfiguration)
{
    const QString in = QStringLiteral(
        "# generated\nmixed-port: 7890\nallow-lan: false\nmode: rule\nexternal-controller: 127.0.0.1:9090\n"
        "secret: \"s3cret\"\ndns:\n  enable: false\n  enhanced-mode: fake-ip\n  fallback:\n    - 8.8.8.8\n"
        "  fallback-filter:\n    geoip: true\nproxies:\n  - {name: a, type: ss, server: 1.2.3.4, port: 443}\n"
        "rules:\n  - MATCH,DIRECT\n");
    const PCM::RuntimeValues values{kController, kMixed, QStringLiteral("tesmer"), {}};
    const QString out = PCM::applyRuntimeSettings(in, QStringLiteral("eth0"), true, values);
    EXPECT_EQ(out, QStringLiteral("# generated\nmixed-port: 7899\nallow-lan: false\nmode: rule\n"
                                  "external-controller: 127.0.0.1:19123\nsecret: \"s3cret\"\ndns:\n  enable: true\n"
                                  "  enhanced-mode: fake-ip\n  fake-ip-range: 198.18.0.1/16\n"
                                  "proxies:\n  - {name: a, type: ss, server: 1.2.3.4, port: 443}\n"
                                  "rules:\n  - MATCH,DIRECT\n")
                       + kAddedTunHead
                       + QStringLiteral("  enable: true\n  device: tesmer\n  stack: gvisor\n  auto-route: true\n"
                                        "  auto-detect-interface: false\n  interface-name: \"eth0\"\n"
                                        "  dns-hijack:\n    - any:53\n"));
    // A second pass moves the interface lines up behind the enable line, and then nothing changes any more.
    const QString again = PCM::applyRuntimeSettings(out, QStringLiteral("eth0"), true, values);
    // The comparison is with the second result, not the first: an appended section has its
    // interface lines after auto-route, whereas editing an existing section puts them directly
    // behind enable.
    EXPECT_EQ(PCM::applyRuntimeSettings(again, QStringLiteral("eth0"), true, values), again);
    // The two texts order their lines differently, so both are parsed to show that they mean the
    // same.
    for (const QString &text : {out, again}) {
        const YAML::Node root = YAML::Load(text.toStdString());
        EXPECT_EQ(root["tun"]["interface-name"].as<std::string>(), "eth0");
        EXPECT_EQ(root["tun"]["auto-detect-interface"].as<std::string>(), "false");
        EXPECT_EQ(root["tun"]["device"].as<std::string>(), "tesmer");
        // Looking up a key that is not there gives a node that converts to false.
        EXPECT_FALSE(root["dns"]["fallback"]);
    }
}

// The result is always a double-quoted scalar. Quotes, backslashes and control characters are
// escaped, and so are U+0085, U+2028 and U+2029, which YAML 1.1 treats as line breaks. Printable
// characters outside ASCII stay readable.
TEST(YamlQuote, EscapesWhatCouldEndTheScalar)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"", "\"\""},
        {"eth0", "\"eth0\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"a\nb\r\tc", "\"a\\nb\\r\\tc\""},
        {QStringLiteral("\x01\x1F\x7F"), "\"\\x01\\x1F\\x7F\""},
        {QStringLiteral("\u0085\u2028\u2029"), "\"\\x85\\u2028\\u2029\""},
        {QStringLiteral("以太网 2"), QStringLiteral("\"以太网 2\"")},
        {"- x: [y]", "\"- x: [y]\""},
    };
    for (const auto &c : cases) {
        // The spelling and the meaning are checked separately, because a value can read back
        // correctly from a form other than the one expected here.
        EXPECT_EQ(yamlQuote(c.in), c.out) << c.in.toStdString();
        const YAML::Node node = YAML::Load("k: " + yamlQuote(c.in).toStdString());
        // The empty string must come back as an empty string and not as a null value, which is why
        // it gets quotes as well.
        EXPECT_EQ(node["k"].as<std::string>(), c.in.toStdString()) << "read back: " << c.in.toStdString();
    }
    // Entries are joined by line breaks with none at the end, so the caller adds the break that
    // closes the list. An empty list gives empty text.
    EXPECT_EQ(yamlListEntries({QStringLiteral("a"), QStringLiteral("b\"")}),
              QStringLiteral("    - \"a\"\n    - \"b\\\"\""));
    EXPECT_EQ(yamlListEntries({}), QString());
}

// The first two defaults are plain addresses and can be reached before any name is resolved. The
// two HTTPS servers have host names, which need such a resolver first.
TEST(DnsDefaults, BuiltInServers)
{
    EXPECT_EQ(DnsDefaults::bootstrapNameservers(), (QStringList{"223.5.5.5", "119.29.29.29"}));
    // The size is asserted first because the slices below rely on two addresses followed by two
    // URLs.
    ASSERT_EQ(DnsDefaults::defaultNameservers().size(), 4);
    EXPECT_EQ(DnsDefaults::defaultNameservers().mid(0, 2), DnsDefaults::bootstrapNameservers());
    for (const QString &url : DnsDefaults::defaultNameservers().mid(2)) {
        EXPECT_TRUE(url.startsWith(QLatin1String("https://")) && url.endsWith(QLatin1String("/dns-query")))
            << url.toStdString();
        EXPECT_TRUE(DnsConfig::isValidEntry(url)) << url.toStdString();
    }
}

// A rule is rewritten only if it has a type, an address without a slash and a target. The suffix
// is /32 for a plain IPv4 address and /128 for one with colons or for the IPv6 rule types, which
// get it whatever the address looks like. The spelling of the type is kept.
TEST(IpCidrRules, MissingPrefixLengthIsAdded)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"ip-cidr , 10.0.0.1 , DIRECT", "ip-cidr,10.0.0.1/32,DIRECT"},
        {"IP-CIDR,2001:db8::1,Proxy,no-resolve", "IP-CIDR,2001:db8::1/128,Proxy,no-resolve"},
        {"IP-CIDR6,::1,DIRECT", "IP-CIDR6,::1/128,DIRECT"},
        {"IP6-CIDR,fe80::1,DIRECT", "IP6-CIDR,fe80::1/128,DIRECT"},
        {"ip-cidr6,1.2.3.4,DIRECT", "ip-cidr6,1.2.3.4/128,DIRECT"},
        {"  IP-CIDR,1.2.3.4,DIRECT", "IP-CIDR,1.2.3.4/32,DIRECT"},
        {"IP-CIDR,1.2.3.4,DIRECT ", "IP-CIDR,1.2.3.4/32,DIRECT "},
        {QStringLiteral("IP-CIDR,\u00A01.2.3.4,DIRECT"), "IP-CIDR,1.2.3.4/32,DIRECT"},
        {"IP-CIDR,1.2.3.4/24,DIRECT", "IP-CIDR,1.2.3.4/24,DIRECT"},
        {"# IP-CIDR,1.2.3.4,DIRECT", "# IP-CIDR,1.2.3.4,DIRECT"},
        {"  #IP-CIDR,1.2.3.4,DIRECT", "  #IP-CIDR,1.2.3.4,DIRECT"},
        {"", ""},
        {"IP-CIDR,1.2.3.4", "IP-CIDR,1.2.3.4"},
        {"IP-CIDR,1.2.3.4,DIRECT\n", "IP-CIDR,1.2.3.4,DIRECT\n"},
        {"DOMAIN,example.com,DIRECT", "DOMAIN,example.com,DIRECT"},
        {"IP-CIDR-X,1.2.3.4,DIRECT", "IP-CIDR-X,1.2.3.4,DIRECT"},
        {QStringLiteral("\u0131p-cidr,1.2.3.4,DIRECT"), QStringLiteral("\u0131p-cidr,1.2.3.4,DIRECT")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fixIpCidrRule(c.in), c.out) << c.in.toStdString();
}

// The list is edited in place: entries keep their positions, and those that are not text are
// skipped, not dropped.
TEST(IpCidrRules, SanitizerEditsTextRulesInPlace)
{
    {
        LogCapture logs;
        Json config = Json::object();
        config["mode"] = "rule";
        // Of these five entries, only the first and the last lack a suffix, so the single log line
        // reports 2.
        config["rules"] =
            Json::array({"IP-CIDR,1.2.3.4,DIRECT", 5, Json::object({{"x", 1}}), "MATCH,DIRECT", "IP-CIDR6,::1,P"});
        sanitizeIpCidrRules(config);
        EXPECT_EQ(config["rules"], Json::array({"IP-CIDR,1.2.3.4/32,DIRECT", 5, Json::object({{"x", 1}}),
                                                "MATCH,DIRECT", "IP-CIDR6,::1/128,P"}));
        EXPECT_EQ(logs.lines(),
                  QStringList{"[ClashConfigService] 🛠️ 规则 sanitizer 修补了 2 条 (订阅源 IP-CIDR "
                              "缺 CIDR 后缀的容错)"});
    }
    // There are two reasons for leaving a configuration alone: no rule needs a suffix, or there is
    // no list under rules to work on, as with a single string, a missing key or an array at the
    // top level.
    const Json untouched[] = {
        Json::object({{"rules", Json::array({"IP-CIDR,1.2.3.4/24,DIRECT", "# IP-CIDR,1.2.3.4,DIRECT"})}}),
        Json::object({{"rules", "IP-CIDR,1.2.3.4,DIRECT"}}),
        Json::object({{"rules", Json::array({1, 2})}}),
        Json::object({{"mode", "rule"}}),
        Json::array({"IP-CIDR,1.2.3.4,DIRECT"}),
    };
    for (const Json &before : untouched) {
        LogCapture logs;
        Json config = before;
        sanitizeIpCidrRules(config);
        EXPECT_EQ(config, before) << before.dump();
        // A pass that repaired nothing must not report a count of zero.
        EXPECT_TRUE(logs.lines().isEmpty()) << before.dump();
    }
}
