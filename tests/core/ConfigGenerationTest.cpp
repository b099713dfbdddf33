/*
 * Checks how a Clash config is generated, from the choice of mode down to single rule lines. Tests
 * of whole configs build a GenEnv, load app settings and custom rules where they need them,
 * generate through it or its service, and parse the YAML again to assert on structure. Tests of
 * group filling and rule mapping call the static ClashTemplateLoader functions directly on small
 * inline inputs. Key order and list order are part of what is compared. Where log output matters,
 * a LogCapture is created before the call, to find expected messages and to see that credentials
 * stay out.
 */
#include "config/AppConfig.h"
#include "config/AppConfigService.h"
#include "connection/ProxyNode.h"
#include "connection/Subscription.h"
#include "connection/SubscriptionService.h"
#include "core/ClashConfigService.h"
#include "core/ClashTemplateLoader.h"
#include "core/ControllerSecret.h"
#include "core/CustomRulesService.h"
#include "core/DirectTemplateFetcher.h"
#include "core/GenerationEnv.h"
#include "net/NetworkPeers.h"
#include "storage/StorageFixture.h"
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"
#include "util/Json.h"
#include "util/Log.h"
#include "util/YamlReader.h"

#include <gtest/gtest.h>

using namespace tamsel;
using gentest::GenEnv;
using testutil::HttpFixtureReply;
using testutil::HttpFixtureServer;
using testutil::runSync;

namespace {

// Anything that is not an array gives an empty list, so comparing with an empty expectation does
// not tell a missing list from an empty one.
QStringList texts(const Json &list)
{
    QStringList out;
    if (list.is_array())
        for (const Json &item : list)
            out << textForm(item);
    return out;
}

QStringList lines(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out << QString::fromUtf8(item);
    return out;
}

Json groupsOf(const char *yaml)
{
    return YamlReader::read(QString::fromUtf8(yaml));
}

// Keys come out in the map's own iteration order, which is what lets the tests check the order in
// which keys were written.
QStringList keysOf(const Json &map)
{
    QStringList out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}

// The id equals the name, so two nodes made with the same name collide on both. The duplicate test
// relies on this and varies only the type.
ProxyNode node(const char *name, const char *type = "ss", const char *server = "a.example", int port = 443)
{
    ProxyNode n;
    n.id = QString::fromUtf8(name);
    n.name = QString::fromUtf8(name);
    n.type = QString::fromUtf8(type);
    n.server = QString::fromUtf8(server);
    n.port = port;
    n.cipher = QStringLiteral("aes-128-gcm");
    n.uuid = QStringLiteral("secret-pass");
    return n;
}

Subscription subscription(QList<ProxyNode> nodes, std::optional<QString> fetchUrl = std::nullopt)
{
    return Subscription::cached(std::move(nodes), QDateTime::currentDateTimeUtc(), fetchUrl, {});
}

// Each entry feeds a separate patching step: a placeholder with port 0, a node with a null field
// and no fingerprint, and a node that brings its own fingerprint. The group Info lists the
// placeholder alone, so it runs empty once placeholders are removed. The three port keys and
// allow-lan are there to be removed or overwritten.
const char *kPanelYaml = R"(port: 7000
socks-port: 7001
mixed-port: 7002
allow-lan: true
proxies:
  - {name: 到期时间, type: ss, server: 127.0.0.1, port: 0}
  - {name: HK, type: vless, server: hk.example, port: 443, uuid: u, flow: null, reality-opts: {public-key: k}}
  - {name: JP, type: ss, server: jp.example, port: 443, cipher: aes-128-gcm, password: p, client-fingerprint: firefox}
proxy-groups:
  - {name: Panel, type: select, proxies: [HK, JP, 到期时间]}
  - {name: Info, type: select, proxies: [到期时间]}
rules:
  - MATCH,Panel
)";

}  // namespace

// Builds the same node for each row and varies only the text, the rule sources, the fetch URL and
// the campus mapping, so a different mode can only come from those four inputs.
TEST(ConfigGeneration, TheModeFollowsTheTextTheRuleSourcesAndTheFetchUrl)
{
    struct Case {
        const char *name;
        std::optional<const char *> text;
        bool rulesUrls;
        bool fetchUrl;
        bool campus;
        ClashConfigMode mode;
    };
    // A valid YAML mapping with no proxies key; it passes the YAML test but gives raw-proxy mode
    // nothing to work with.
    const char *noProxies = "mixed-port: 7890\nproxy-groups: []\n";
    // The rows trace the decision in order. Missing text or share links give client-built, even
    // with a fetch URL. YAML without rule sources is passed through, campus mapping or not. With
    // rule sources, YAML that has proxies gives raw proxies. YAML without them gives provider mode
    // if there is a fetch URL and no campus mapping, and client-built otherwise.
    const Case cases[] = {
        {"no text", std::nullopt, true, true, false, ClashConfigMode::clientBuilt},
        {"share links", "ss://abc", true, true, false, ClashConfigMode::clientBuilt},
        {"yaml, no rule sources", kPanelYaml, false, true, false, ClashConfigMode::passThrough},
        {"yaml, no rule sources, campus", kPanelYaml, false, true, true, ClashConfigMode::passThrough},
        {"yaml with proxies and rule sources", kPanelYaml, true, false, false, ClashConfigMode::rawProxies},
        {"yaml without proxies, fetch URL", noProxies, true, true, false, ClashConfigMode::provider},
        {"yaml without proxies, campus", noProxies, true, true, true, ClashConfigMode::clientBuilt},
        {"yaml without proxies, no fetch URL", noProxies, true, false, false, ClashConfigMode::clientBuilt},
    };
    for (const Case &c : cases) {
        GenEnv env;
        env.server.route("GET", "/t.yaml", HttpFixtureReply::text("rules:\n  - DOMAIN,t.example,DIRECT\n"));
        Json root = Json::object();
        // rulesUrl returns JSON text, so it is parsed into an object first; the campus entry can
        // then be added beside the rule sources before the whole is dumped for load.
        if (c.rulesUrls)
            root = parseJson(std::string_view(env.rulesUrl("/t.yaml")));
        if (c.campus)
            root["campusNetwork"] = Json::array({Json{{"domain", "hk.example"}, {"ip", "10.0.0.9"}}});
        env.load(dumpCompact(root));
        const std::optional<QString> text =
            c.text ? std::optional<QString>(QString::fromUtf8(*c.text)) : std::optional<QString>();
        const GeneratedClashConfig out = env.generate(
            subscription({node("N1")}, c.fetchUrl
                                           ? std::optional<QString>(QStringLiteral("https://sub.example/s?token=abc"))
                                           : std::nullopt),
            text);
        EXPECT_EQ(clashConfigModeName(out.mode), clashConfigModeName(c.mode)) << c.name;
        EXPECT_TRUE(YamlReader::read(out.text).is_object()) << c.name;
    }
}

// Pass-through keeps the panel's nodes, groups and rules, and changes only what the client has to
// control.
TEST(ConfigGeneration, PassThroughPatchesThePanelsOwnYaml)
{
    GenEnv env;
    // No rule sources are set here. The campus entry maps the server name of the node JP to an
    // address, which is checked on the second proxy below.
    env.load(R"({"campusNetwork":[{"domain":"jp.example","ip":"10.0.0.7"}]})");
    env.setCustomRules("DOMAIN,c.example,proxy\nDOMAIN,d.example,Nowhere\n");
    LogCapture log;
    const QString text = runSync(env.service->patchClashConfig(QString::fromUtf8(kPanelYaml)));
    const Json out = YamlReader::read(text);
    // The seven keys of the input lose port and socks-port, and the remaining five keep their
    // places; keys the client adds, such as bind-address and secret, come after them.
    EXPECT_EQ(keysOf(out).mid(0, 5), lines({"mixed-port", "allow-lan", "proxies", "proxy-groups", "rules"}));
    EXPECT_FALSE(out.contains("port"));
    EXPECT_FALSE(out.contains("socks-port"));
    // The panel's values 7002 and true are replaced by the client's own, not merely filled in when
    // absent.
    EXPECT_EQ(out["mixed-port"], 7890);
    EXPECT_EQ(out["allow-lan"], false);
    EXPECT_EQ(out["bind-address"], "127.0.0.1");
    EXPECT_EQ(out["external-controller"], "127.0.0.1:9090");
    EXPECT_EQ(QString::fromStdString(out["secret"].get<std::string>()), env.secret.value());
    EXPECT_EQ(out["tun"]["stack"], "gvisor");
    EXPECT_EQ(out["tun"]["enable"], false);
    const Json &proxies = out["proxies"];
    // Three proxies went in; the placeholder is dropped, leaving HK at index 0 and JP at index 1.
    ASSERT_EQ(proxies.size(), 2u);
    EXPECT_FALSE(proxies[0].contains("flow"));               // nulls stripped
    EXPECT_EQ(proxies[0]["client-fingerprint"], "chrome");   // added
    EXPECT_EQ(proxies[1]["client-fingerprint"], "firefox");  // kept
    EXPECT_EQ(proxies[1]["server"], "10.0.0.7");             // campus server
    EXPECT_EQ(texts(out["proxy-groups"][0]["proxies"]), lines({"HK", "JP"}));
    // Info listed only the placeholder. The group is kept with DIRECT instead of being dropped,
    // unlike groups that run empty in the template modes.
    EXPECT_EQ(texts(out["proxy-groups"][1]["proxies"]), lines({"DIRECT"}));
    // The custom rule goes to the first select group; one naming nothing is left out.
    EXPECT_EQ(texts(out["rules"]), lines({"DOMAIN,c.example,Panel", "MATCH,Panel"}));
    EXPECT_TRUE(
        log.contains("[ClashConfigService] ⚠️ 组 [Info] 清完占位节点后为空，塞入 DIRECT 兜底"));
    EXPECT_FALSE(log.lines().join(QLatin1Char(10)).contains(QStringLiteral("secret-pass")));
    EXPECT_FALSE(log.lines().join(QLatin1Char(10)).contains(env.secret.value()));

    // A top-level list, an unclosed bracket and a plain scalar are not mappings that can be
    // patched, so the text must come back exactly as it went in.
    for (const char *unchanged : {"- a\n- b\n", "proxies: [\n", "just text"}) {
        EXPECT_EQ(runSync(env.service->patchClashConfig(QString::fromUtf8(unchanged))), QString::fromUtf8(unchanged));
    }
}

TEST(ConfigGeneration, PassThroughNamesTheAppTamselAndTheTemplateModesVorla)
{
    GenEnv env;
    const char *yaml = "proxies:\n  - {name: A, type: ss, server: a.example, port: 1}\nproxy-groups:\n"
                       "  - {name: $app_name, type: select, proxies: [A]}\n";
    // The same $app_name marker is replaced by a different name depending on the path: the
    // patching path is checked here, the template path below.
    const QString passed = runSync(env.service->patchClashConfig(QString::fromUtf8(yaml)));
    EXPECT_TRUE(passed.contains(QStringLiteral("name: Tamsel")));
    const QString built = runSync(env.service->generateFromNodes({node("A")}));
    EXPECT_TRUE(built.contains(QStringLiteral("name: Vorla")));
    // Searches the whole text, so a marker left in a rule would fail this as well as one left in a
    // group name.
    EXPECT_FALSE(built.contains(QStringLiteral("$app_name")));
    EXPECT_TRUE(built.endsWith(QLatin1Char('\n')));
}

TEST(ConfigGeneration, ClientBuiltWritesTheFallbackTemplatesKeysInOrder)
{
    GenEnv env;
    // Four nodes go in: A, a placeholder, a second A of another type, and B. The type check below
    // shows that the first A wins over the later one.
    const Json out = YamlReader::read(runSync(env.service->generateFromNodes(
        {node("A"), node("info", "ss", "127.0.0.1", 0), node("A", "vmess"), node("B", "trojan")})));
    EXPECT_EQ(keysOf(out), lines({"mixed-port", "allow-lan", "mode", "log-level", "external-controller", "dns",
                                  "proxies", "proxy-groups", "rules", "ipv6", "secret"}));
    ASSERT_EQ(out["proxies"].size(), 2u);  // the placeholder and the second "A" are left out
    EXPECT_EQ(out["proxies"][0]["type"], "ss");
    EXPECT_EQ(texts(out["proxy-groups"][0]["proxies"]), lines({"A", "B"}));
    EXPECT_EQ(texts(out["rules"]), lines({"GEOIP,CN,DIRECT", "MATCH,Vorla"}));
}

TEST(ConfigGeneration, OnlyPlaceholdersLeaveNoGroupAndNoRuleNamingOne)
{
    GenEnv env;
    const Json out = YamlReader::read(runSync(env.service->generateFromNodes({node("info", "ss", "127.0.0.1", 0)})));
    // With its only node removed, the template's group has no entries and is dropped. The MATCH
    // rule that named it has to go too, because it would point to a group that does not exist; the
    // GEOIP rule stays since DIRECT is built in.
    EXPECT_TRUE(out["proxy-groups"].empty());
    EXPECT_EQ(texts(out["rules"]), lines({"GEOIP,CN,DIRECT"}));
}

TEST(ConfigGeneration, RawProxiesPassAsTheyStandWithoutThePanelsGroups)
{
    GenEnv env;
    const Json raw = YamlReader::read(QStringLiteral(
        "- {name: W, type: wireguard, server: w.example, port: 51820, ip: null, reality-opts: {short-id: s1}}\n"
        "- {name: '', type: ss, server: e.example, port: 1}\n"
        "- {type: ss, server: e.example, port: 1}\n"
        "- {name: P, type: ss, server: 0.0.0.0, port: 1}\n"
        "- {name: W, type: ss, server: dup.example, port: 1}\n"));
    LogCapture log;
    const Json out = YamlReader::read(runSync(env.service->generateClashConfigWithRawProxies(raw)));
    ASSERT_EQ(out["proxies"].size(), 1u);
    // The type is carried over from the raw map as it is, while null fields are stripped and a
    // fingerprint is added, as for the node HK in the pass-through test.
    EXPECT_EQ(out["proxies"][0]["type"], "wireguard");
    EXPECT_FALSE(out["proxies"][0].contains("ip"));
    EXPECT_EQ(out["proxies"][0]["client-fingerprint"], "chrome");
    EXPECT_EQ(texts(out["proxy-groups"][0]["proxies"]), lines({"W"}));
    EXPECT_TRUE(log.contains("[ClashConfigService] ⚠️ 节点名称重复，已跳过: W"));

    // Extraction logs the option keys, never their values.
    const Json extracted = SubscriptionService::extractRawProxies(
        QStringLiteral("proxies:\n  - {name: R, type: vless, reality-opts: {short-id: deadbeef}}\n  - text\n"));
    EXPECT_EQ(extracted.size(), 1u);
    EXPECT_TRUE(log.contains("[SubscriptionService]       ↳ reality-opts: [short-id]"));
    EXPECT_FALSE(log.lines().join(QLatin1Char(10)).contains(QStringLiteral("deadbeef")));
    // A top-level list and a proxies key that holds a number both give an empty result instead of
    // an error.
    EXPECT_TRUE(SubscriptionService::extractRawProxies(QStringLiteral("- a\n")).empty());
    EXPECT_TRUE(SubscriptionService::extractRawProxies(QStringLiteral("proxies: 3\n")).empty());
}

TEST(ConfigGeneration, ProviderModeLetsTheCoreFetchTheSubscription)
{
    GenEnv env;
    LogCapture log;
    const QString url = QStringLiteral("https://sub.example/api/v1/client/subscribe?token=0123456789abcdef");
    const Json out = YamlReader::read(runSync(env.service->generateClashConfigWithProvider(
        {{QStringLiteral("User-Agent"), QStringLiteral("UA/1")}, {QStringLiteral("X-A"), QStringLiteral("b")}}, url)));
    // The first nine keys are those of the fallback template, from mixed-port to rules, so the
    // comparison starts at index 9. The provider entry sits between ipv6 and secret.
    EXPECT_EQ(keysOf(out).mid(9), lines({"ipv6", "proxy-providers", "secret"}));
    const Json &provider = out["proxy-providers"]["subscription"];
    EXPECT_EQ(keysOf(provider), lines({"type", "url", "interval", "path", "health-check", "header"}));
    // Each header value is written as a list, even when there is just one value.
    EXPECT_EQ(texts(provider["header"]["X-A"]), lines({"b"}));
    EXPECT_EQ(provider["url"], url.toStdString());
    EXPECT_TRUE(out["proxies"].empty());
    // The name under use has to equal the key under proxy-providers, or the group would refer to a
    // provider that is not defined.
    EXPECT_EQ(texts(out["proxy-groups"][0]["use"]), lines({"subscription"}));
    EXPECT_FALSE(log.lines().join(QLatin1Char(10)).contains(QStringLiteral("0123456789abcdef")));
    const QString masked = SubscriptionService::maskSubscriptionUrl(url);
    // The log shows the first 50 characters of the masked URL followed by dots. This check makes
    // sure that there really is something to cut off, so the expected line is meaningful.
    ASSERT_GT(masked.size(), 50);
    EXPECT_TRUE(log.contains("[ClashConfigService] 📡 订阅 URL: " + masked.left(50) + "..."));
}

// Each row runs fillProxyGroups on a few groups and node names, then flattens the result into one
// string. A group absent from that string was dropped, and an empty string means that no group is
// left.
TEST(ConfigGeneration, ProxyGroupsAreFilledFromTheNodes)
{
    struct Case {
        const char *name;
        const char *groups;
        QStringList nodes;
        const char *expected;  // name: entries; name: entries ...
    };
    // Entries between slashes are patterns. A group with a pattern takes only the matching nodes:
    // /hong kong|hk/ picks HK 01 and Hong Kong 2 but not JP. A group without one keeps its listed
    // entries and then gets every node: DIRECT with a and b becomes DIRECT,a,b. Unknown names
    // vanish, and a group left empty is dropped along with references to it. That repeats: X holds
    // only Ghost and goes, Mid held only X and goes, then Main has nothing left either.
    const Case cases[] = {
        {"listed entries then every node",
         "- {name: G, type: select, proxies: ['♻️ 自动选择', DIRECT]}\n"
         "- {name: ♻️ 自动选择, type: url-test}\n",
         lines({"a", "b"}), "G: ♻️ 自动选择,DIRECT,a,b; ♻️ 自动选择: a,b"},
        {"patterns in any letter case", "- {name: HK, type: select, proxies: ['/hong kong|hk/']}\n",
         lines({"HK 01", "Hong Kong 2", "JP"}), "HK: HK 01,Hong Kong 2"},
        {"no match drops the group and its references",
         "- {name: Main, type: select, proxies: [US, DIRECT]}\n- {name: US, type: select, proxies: ['/us/']}\n",
         lines({"JP"}), "Main: DIRECT,JP"},
        {"a group dropped later leaves no forward reference",
         "- {name: Main, type: select, proxies: [X, DIRECT]}\n- {name: X, type: select, proxies: [Ghost]}\n",
         {},
         "Main: DIRECT"},
        {"emptied groups go in turn",
         "- {name: Main, type: select, proxies: ['/zz/', Mid]}\n"
         "- {name: Mid, type: select, proxies: [X]}\n"
         "- {name: X, type: select, proxies: [Ghost]}\n",
         {},
         ""},
        {"an invalid pattern matches nothing", "- {name: X, type: select, proxies: ['/([/', DIRECT]}\n", lines({"JP"}),
         "X: DIRECT"},
        {"duplicates are removed", "- {name: X, type: select, proxies: [a, '/a/', REJECT, REJECT]}\n", lines({"a"}),
         "X: a,REJECT"},
        {"unknown names are dropped", "- {name: X, type: select, proxies: [Ghost, PASS, a]}\n", lines({"a"}),
         "X: PASS,a"},
        {"words match in any letter case, the Kelvin sign and the long s too",
         "- {name: X, type: select, proxies: ['/香港|hk|sg|日本/']}\n",
         {QStringLiteral("香港 1"), QStringLiteral("xHk"), QStringLiteral("h\u212A"), QStringLiteral("\u017FG"),
          QStringLiteral("JP"), QStringLiteral("日本")},
         "X: 香港 1,xHk,h\u212A,\u017FG,日本"},
        {"a pattern with syntax", "- {name: X, type: select, proxies: ['/^j.p$|\\d{2}/']}\n",
         lines({"jxp", "ajxp", "n12", "n1"}), "X: jxp,n12"},
        {"a group without entries takes every node, repeats included",
         "- {name: All, type: select}\n- {name: X, type: select, proxies: [DIRECT]}\n", lines({"a", "b", "a"}),
         "All: a,b,a; X: DIRECT,a,b"},
        {"a dropped group named like a node takes the node along",
         "- {name: a, type: select, proxies: ['/zz/']}\n- {name: M, type: select, proxies: [a, DIRECT]}\n",
         lines({"a"}), "M: DIRECT"},
    };
    for (const Case &c : cases) {
        const Json out = ClashTemplateLoader::fillProxyGroups(groupsOf(c.groups), c.nodes);
        QStringList written;
        for (const Json &group : out)
            written << textForm(group["name"]) + QStringLiteral(": ") + texts(group["proxies"]).join(QLatin1Char(','));
        EXPECT_EQ(written.join(QStringLiteral("; ")), QString::fromUtf8(c.expected)) << c.name;
    }
    EXPECT_TRUE(ClashTemplateLoader::matchesNodePattern(QStringLiteral("/hk/"), QStringLiteral("香港 HK")));
    // Two slashes enclose an empty pattern, which as a regular expression would match any name;
    // here it has to match none.
    EXPECT_FALSE(ClashTemplateLoader::matchesNodePattern(QStringLiteral("//"), QStringLiteral("x")));
}

// In provider mode the node names are not known when the config is written, so a pattern becomes a
// filter that the core applies, with the slashes removed.
TEST(ConfigGeneration, ProviderGroupsUseTheSubscriptionWithAFilter)
{
    const Json out = ClashTemplateLoader::fillProviderGroups(
        groupsOf("- {name: A, type: select, proxies: ['/hk/', DIRECT]}\n- {name: B, type: url-test}\n"
                 "- {name: C, type: select, proxies: [Ghost]}\n- {name: D, type: select, proxies: ['/jp/', C]}\n"));
    // C lists just an unknown name and is dropped, so D moves up to index 2.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(texts(out[0]["use"]), lines({"subscription"}));
    EXPECT_EQ(out[0]["filter"], "hk");
    // The pattern has moved into the filter, so only the literal entry stays in proxies. A group
    // with no literal entries has no proxies key at all, as B and D show.
    EXPECT_EQ(texts(out[0]["proxies"]), lines({"DIRECT"}));
    EXPECT_FALSE(out[1].contains("proxies"));
    EXPECT_EQ(out[2]["name"], "D");
    EXPECT_FALSE(out[2].contains("proxies"));  // C was dropped
}

TEST(ConfigGeneration, RulePoliciesAreMappedWhereTheCoreReadsThem)
{
    struct Case {
        const char *line;
        const char *expected;
    };
    // The policy is not simply the last field: in the IP-CIDR row no-resolve follows it, in MATCH
    // it is the second field, and in the AND row the commas inside the parentheses must not count
    // as separators. proxy and the app name become G in any letter case and with spaces trimmed,
    // built-in policies are put in capitals, other names stay, and a line without a policy is
    // returned unchanged.
    const Case cases[] = {
        {"DOMAIN,a.com,proxy", "DOMAIN,a.com,G"},
        {"DOMAIN,a.com, Vorla ", "DOMAIN,a.com,G"},
        {"IP-CIDR,10.0.0.0/8,Vorla,no-resolve", "IP-CIDR,10.0.0.0/8,G,no-resolve"},
        {"MATCH,vorla", "MATCH,G"},
        {"DOMAIN,a.com,reject-drop", "DOMAIN,a.com,REJECT-DROP"},
        {"DOMAIN,a.com,Pass", "DOMAIN,a.com,PASS"},
        {"DOMAIN,a.com,Other", "DOMAIN,a.com,Other"},
        {"AND,((DOMAIN,a.com),(NETWORK,UDP)),direct", "AND,((DOMAIN,a.com),(NETWORK,UDP)),DIRECT"},
        {"DOMAIN", "DOMAIN"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClashTemplateLoader::mapRulePolicy(QString::fromUtf8(c.line), QStringLiteral("G")),
                  QString::fromUtf8(c.expected))
            << c.line;

    struct Target {
        const char *groups;
        const char *expected;
    };
    // A select group wins even when it comes last. Without one, another group is taken, but the
    // pre-proxy group is passed over although it stands first. With no groups at all, DIRECT is
    // the target.
    const Target targets[] = {
        {"[{name: '🔒 前置代理', type: fallback}, {name: U, type: url-test}, {name: S, type: select}]", "S"},
        {"[{name: '🔒 前置代理', type: fallback}, {name: U, type: url-test}]", "U"},
        {"[]", "DIRECT"},
    };
    for (const Target &t : targets) {
        Json config = Json::object();
        config["proxy-groups"] = YamlReader::read(QString::fromUtf8(t.groups));
        EXPECT_EQ(ClashTemplateLoader::customRuleTarget(config), QString::fromUtf8(t.expected)) << t.groups;
    }
}

TEST(ConfigGeneration, PreProxyNodesGroupAndDomainRules)
{
    // Both rounds expect the pre-proxy node and its group; only the domain rules depend on the
    // forced flag.
    for (const bool forced : {false, true}) {
        GenEnv env;
        env.setCustomRules("DOMAIN,c.example,proxy\n");
        std::string json = env.rulesUrl("/none.yaml");
        // Removes the closing brace of the object so that more keys can be appended; the appended
        // text ends with the brace that closes it again.
        json.pop_back();
        json +=
            R"(,"apiSettings":{"urls":["https://api.example/a","https://api.example/b","https://two.example"]},)"
            R"("preProxy":{"enabled":true,"forced":)"
            + std::string(forced ? "true" : "false")
            + R"(,"nodes":[{"name":"P1","type":"ss","server":"p.example","port":8388,"cipher":"aes-128-gcm","password":"pw"}]}})";
        env.load(json);
        // generateFromNodes is called on the service itself, so the test hands over the rule
        // sources; their host has to show up among the forced rules.
        env.service->setRulesSources(env.config.clashRulesUrls());
        LogCapture log;
        const Json out = YamlReader::read(runSync(env.service->generateFromNodes({node("A")})));
        EXPECT_EQ(out["proxies"][0]["name"], "🔒 P1");
        const Json &group = out["proxy-groups"][0];
        EXPECT_EQ(group["name"], "🔒 前置代理");
        // Besides its own node, the group offers the app's main group and DIRECT, so the user can
        // still choose another way out.
        EXPECT_EQ(texts(group["proxies"]), lines({"🔒 P1", "Vorla", "DIRECT"}));
        // Filling does not hand the pre-proxy maps to the template's groups.
        EXPECT_EQ(texts(out["proxy-groups"][1]["proxies"]), lines({"A"}));
        const QStringList rules = texts(out["rules"]);
        if (!forced) {
            EXPECT_EQ(rules, lines({"DOMAIN,c.example,Vorla", "GEOIP,CN,DIRECT", "MATCH,Vorla"}));
            EXPECT_TRUE(log.contains("[ClashConfigService] 非强制模式，不添加前置代理规则"));
            continue;
        }
        const QString host = env.server.url("/").host();
        // Three API URLs give two rules, because api.example occurs twice and is written once. The
        // host of the rule source comes third.
        EXPECT_EQ(rules.mid(0, 3),
                  QStringList({QStringLiteral("DOMAIN-SUFFIX,api.example,🔒 前置代理"),
                               QStringLiteral("DOMAIN-SUFFIX,two.example,🔒 前置代理"),
                               QStringLiteral("DOMAIN-SUFFIX,") + host + QStringLiteral(",🔒 前置代理")}));
        EXPECT_EQ(rules.mid(3, 3),
                  lines({"DOMAIN-SUFFIX,github.com,🔒 前置代理", "DOMAIN-SUFFIX,raw.githubusercontent.com,🔒 前置代理",
                         "DOMAIN-SUFFIX,objects.githubusercontent.com,🔒 前置代理"}));
        // The eight pre-proxy rules take indices 0 to 7, so the custom rule starts at 8, followed
        // by the template's rules. The order matters because Clash uses the first rule that
        // matches: a custom or GEOIP rule placed earlier could send these hosts elsewhere.
        EXPECT_EQ(rules.mid(8), lines({"DOMAIN,c.example,Vorla", "GEOIP,CN,DIRECT", "MATCH,Vorla"}));
        EXPECT_TRUE(log.contains("[ClashConfigService] ✅ 添加 8 条前置代理规则"));
    }
}
