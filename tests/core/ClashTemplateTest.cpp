/*
 * Checks how the base Clash configuration comes about: the shipped template or its fallback, the
 * remote templates merged into it, the DNS override and the limit to loopback addresses.
 * TemplateEnv connects a ClashConfigService to a local HTTP server and to a clock that moves only
 * by hand. A test puts YAML on the server, names it to the loader with setRulesSources and then
 * calls generate, which runs loadAndMergeTemplate to its end and returns the JSON. Some rules are
 * also checked by calling the static helpers directly. Many expected rule lists end with those of
 * the shipped template, which shippedRules loads separately.
 */
#include "config/AppConfig.h"
#include "config/AppConfigService.h"
#include "core/AppTemplateFetcher.h"
#include "core/ClashConfigService.h"
#include "core/ClashTemplateLoader.h"
#include "core/ConnectivityProbe.h"
#include "core/ControllerSecret.h"
#include "core/CorePorts.h"
#include "core/CustomRulesService.h"
#include "core/DirectTemplateFetcher.h"
#include "core/DnsDefaults.h"
#include "net/AppHttpClient.h"
#include "net/NetEnv.h"
#include "net/NetTestUtil.h"
#include "net/NetworkPeers.h"
#include "storage/StorageFixture.h"
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"
#include "util/Json.h"
#include "util/Log.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace std::chrono_literals;
using testutil::HttpFixtureReply;
using testutil::HttpFixtureServer;
using testutil::runSync;

namespace {

struct FixedPort final : MixedPortSource {
    // Open to change after the service is built: the port is asked for when a template is made, so
    // a new value shows up in the next fallback.
    int port = 6830;
    int mixedPort() const override { return port; }
};

// The generator's template side against local template hosts.
struct TemplateEnv {
    // Time limits run on this clock, so a server that never answers costs no real waiting; a test
    // advances the clock instead.
    ManualClock clock;
    HttpFixtureServer server;
    QTemporaryDir dir;
    FixedPort port;
    DirectTemplateFetcher fetcher{HttpClient::create(clock, HttpRoute::direct(), {}, {})};
    AppConfigService config;
    ControllerSecret secret;
    StorageFixture store;
    CustomRulesService customRules{*store.storage, HttpClient::create(clock, HttpRoute::direct(), {}, {}), {}};
    // Declared last and so destroyed first, while the objects handed to its constructor still
    // exist.
    std::unique_ptr<ClashConfigService> service;

    // A test may name an asset file of its own; the controller port then appears in the fallback's
    // external-controller address.
    explicit TemplateEnv(QString asset = ClashTemplateLoader::kAssetPath, int controllerPort = 19415)
    {
        service = std::make_unique<ClashConfigService>(config, fetcher, port, controllerPort, secret, customRules,
                                                       std::move(asset));
    }
    ClashTemplateLoader &loader() { return service->templateLoader(); }
    // Mode and priority are passed on as written, which lets tests try other letter cases such as
    // "LOW" and "Replace".
    ClashRulesConfig source(const char *path, const char *mode = "merge", const char *priority = "high") const
    {
        return ClashRulesConfig{server.url(path).toString(), QStringLiteral("n"), QString::fromLatin1(mode),
                                QString::fromLatin1(priority)};
    }
    void serveYaml(const char *path, const char *yaml)
    {
        server.route("GET", path, HttpFixtureReply::text(QByteArray(yaml)));
    }
    void loadConfig(const char *json)
    {
        const Json root = parseJson(std::string_view(json));
        config.setLoaded(AppConfig::fromJson(root), root);
    }
    // Blocks until the task is done and never moves the clock. With a silent source, start the
    // task with startTask and advance the clock instead.
    Json generate() { return runSync(service->loadAndMergeTemplate()); }
};

QStringList textsOf(const Json &list)
{
    QStringList out;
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

// The rules of the shipped template.
QStringList shippedRules()
{
    // A separate environment, so no remote source of the calling test plays a part. The temporary
    // JSON lives until textsOf has copied the texts out of it.
    TemplateEnv env;
    return textsOf(runSync(env.loader().loadBuiltinTemplate()).at("rules"));
}

}  // namespace

TEST(ClashTemplate, TheShippedTemplateIsALoopbackMapWhoseRulesNameItsGroupsOrBuiltInPolicies)
{
    EXPECT_EQ(CorePorts::standard().controllerPort, 19415);
    EXPECT_EQ(CorePorts::standard().mixedPortDefault, 6830);
    TemplateEnv env;
    LogCapture log;
    const Json config = runSync(env.loader().loadBuiltinTemplate());
    // The second load adds no second success line, so the parsed template is kept after the first.
    runSync(env.loader().loadBuiltinTemplate());
    EXPECT_EQ(log.count("[ClashConfigService] 内置规则模板加载成功"), 1);

    ASSERT_TRUE(config.is_object());
    for (const char *key : {"mixed-port", "mode", "log-level", "proxies", "proxy-groups", "rules"})
        EXPECT_TRUE(config.contains(key)) << key;
    EXPECT_EQ(config["allow-lan"], false);
    EXPECT_EQ(config["external-controller"], "127.0.0.1:19415");
    const Json &dns = config["dns"];
    ASSERT_TRUE(dns.is_object());
    // Json keeps keys in the order they were inserted, so begin() is the first key of the block.
    EXPECT_EQ(dns.begin().key(), "enable");
    // The listen address is optional, but when present it has to be on loopback.
    if (dns.contains("listen")) {
        EXPECT_TRUE(QString::fromStdString(dns["listen"].get<std::string>()).startsWith("127.0.0.1:"));
    }
    const Json &groups = config["proxy-groups"];
    ASSERT_GE(groups.size(), 2u);
    EXPECT_EQ(groups[0]["name"], "$app_name");
    EXPECT_EQ(groups[0]["type"], "select");
    // Starts with the built-in policies and gains the name of each group, so that a rule pointing
    // to a group that does not exist is caught below.
    QSet<QString> policies{"DIRECT", "REJECT", "REJECT-DROP", "PASS"};
    bool autoSelect = false;
    for (const Json &group : groups) {
        policies.insert(textForm(group["name"]));
        autoSelect = autoSelect || group["name"] == "♻️ 自动选择";
        if (group.contains("url")) {
            EXPECT_EQ(group["url"], ConnectivityProbe::kUrl.toStdString());
        }
    }
    EXPECT_TRUE(autoSelect);
    const QStringList rules = textsOf(config["rules"]);
    ASSERT_FALSE(rules.isEmpty());
    EXPECT_EQ(rules.last(), QStringLiteral("MATCH,$app_name"));
    for (const QString &rule : rules) {
        const QStringList fields = rule.split(',');
        // The policy is the third field, as in "GEOIP,CN,DIRECT", except that MATCH has no value
        // to match and carries it second. value() gives an empty string for a field that is not
        // there, so a rule that is too short fails the check instead of crashing.
        const QString policy = fields.first() == "MATCH" ? fields.value(1) : fields.value(2);
        EXPECT_TRUE(policies.contains(policy)) << rule.toStdString();
    }
}

// A missing file, broken YAML and YAML that is not a map all lead to the same fallback. It is
// compared as dumped text, so the order of the keys counts as well; 7001 and 19999 come from this
// environment.
TEST(ClashTemplate, AnUnusableAssetGivesTheFallbackWhichIsNotKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("r.yaml");
    const char *expected =
        R"({"mixed-port":7001,"allow-lan":false,"mode":"rule","log-level":"info","external-controller":"127.0.0.1:19999",)"
        R"("dns":{"enable":true,"ipv6":false,"nameserver":["223.5.5.5","119.29.29.29"]},"proxies":[],)"
        R"("proxy-groups":[{"name":"$app_name","type":"select","proxies":[]},)"
        R"({"name":"♻️ 自动选择","type":"url-test","url":"http://www.gstatic.com/generate_204","interval":300,"proxies":[]}],)"
        R"("rules":["GEOIP,CN,DIRECT","MATCH,$app_name"]})";
    struct Case {
        const char *name;
        std::optional<QByteArray> content;  // none: no file
    };
    const Case cases[] = {
        {"missing", std::nullopt},
        {"a list", QByteArray("- a\n- b\n")},
        {"not YAML", QByteArray("key: [unclosed\n")},
        {"a scalar", QByteArray("just text\n")},
    };
    for (const Case &c : cases) {
        // The round before left a usable asset at this path, so it has to go first.
        QFile::remove(path);
        if (c.content)
            testutil::writeFile(path, *c.content);
        TemplateEnv env(path, 19999);
        env.port.port = 7001;
        LogCapture log;
        EXPECT_EQ(dumpCompact(runSync(env.loader().loadBuiltinTemplate())), expected) << c.name;
        EXPECT_TRUE(log.contains("[ClashConfigService] 加载内置规则模板失败: ")) << c.name;
        // The next call tries the asset again.
        testutil::writeFile(path, "mode: rule\nrules: [\"MATCH,DIRECT\"]\n");
        EXPECT_EQ(dumpCompact(runSync(env.loader().loadBuiltinTemplate())),
                  R"({"mode":"rule","rules":["MATCH,DIRECT"]})")
            << c.name;
    }
}

// Five remote rules become four. DOMAIN,shared.com,G1 is in both templates and stays with the
// first in the list, although that one has low priority: 1 high and 3 low remain. The high one
// leads, the low ones follow in their own order, and the shipped rules come last.
TEST(ClashTemplate, MergeSourcesDedupeWithHighPriorityRulesBeforeLowOnes)
{
    TemplateEnv env;
    // The last rule has a space and a lower-case policy, " direct"; it has to come out as DIRECT,
    // just as reject below becomes REJECT.
    env.serveYaml("/low.yaml", "mode: global\nproxy-groups:\n  - {name: G1, type: select, proxies: [DIRECT]}\n"
                               "rules:\n  - DOMAIN,a.com,G1\n  - DOMAIN,shared.com,G1\n  - DOMAIN,x.com, direct\n");
    env.serveYaml("/high.yaml", "mode: direct\nrules:\n  - DOMAIN,shared.com,G1\n  - DOMAIN,c.com,reject\n");
    env.loader().setRulesSources({env.source("/low.yaml", "merge", "LOW"), env.source("/high.yaml")});
    LogCapture log;
    const Json config = env.generate();
    EXPECT_TRUE(log.contains("[ClashConfigService] 📦 合并后规则数量: 4 (高优先: 1, 低优先: 3)"));
    EXPECT_TRUE(log.contains("[ClashConfigService] 🎯 已合并远程规则模板（mode=merge）"));
    EXPECT_EQ(config["mode"], "global");  // only the first template contributes other keys
    // The remote list of groups takes the place of the shipped one, which has at least two groups;
    // the lists are not joined.
    EXPECT_EQ(config["proxy-groups"].size(), 1u);
    EXPECT_EQ(config["proxy-groups"][0]["name"], "G1");
    const QStringList expected =
        lines({"DOMAIN,c.com,REJECT", "DOMAIN,a.com,G1", "DOMAIN,shared.com,G1", "DOMAIN,x.com,DIRECT"})
        + shippedRules();
    EXPECT_EQ(textsOf(config["rules"]), expected);
}

TEST(ClashTemplate, ReplaceTemplatesBecomeTheBaseAndAnEmptyOneKeepsTheBuiltInRules)
{
    {
        // The merge template is loaded first and then dropped when the replace template arrives,
        // so m.com is absent. The shipped rules are absent too, since replace mode leaves just the
        // template's own.
        TemplateEnv env;
        env.serveYaml("/merge.yaml", "mode: global\nrules: [\"DOMAIN,m.com,DIRECT\"]\n");
        env.serveYaml("/replace.yaml", "log-level: debug\nrules: [\"DOMAIN,r.com,DIRECT\", \"MATCH,DIRECT\"]\n");
        env.loader().setRulesSources({env.source("/merge.yaml"), env.source("/replace.yaml", "Replace")});
        LogCapture log;
        const Json config = env.generate();
        // One replace source is enough to put the loader in replace mode, even beside a merge
        // source, and the capital letter does not matter.
        EXPECT_TRUE(env.loader().replaceMode());
        EXPECT_TRUE(log.contains("[ClashConfigService] 🔄 Replace 模式: 清空已有规则，使用此模板"));
        EXPECT_EQ(textsOf(config["rules"]), lines({"DOMAIN,r.com,DIRECT", "MATCH,DIRECT"}));
        EXPECT_EQ(config["log-level"], "debug");
        EXPECT_EQ(config["mode"], "rule");  // the merge template is no longer the base
    }
    {
        // A replace template without rules would leave no rule at all, so the built-in ones stay,
        // while its other keys, here mode, are still taken over.
        TemplateEnv env;
        env.serveYaml("/empty.yaml", "mode: global\n");
        env.loader().setRulesSources({env.source("/empty.yaml", "replace")});
        LogCapture log;
        const Json config = env.generate();
        EXPECT_TRUE(log.contains("[ClashConfigService] 📦 Replace 规则数: 0"));
        EXPECT_TRUE(log.contains("[ClashConfigService] ⚠️ Replace rules: 远程规则为空，保留内置 "));
        EXPECT_EQ(textsOf(config["rules"]), shippedRules());
        EXPECT_EQ(config["mode"], "global");
    }
}

// Four kinds of failure: an HTTP error, no answer, YAML that is a list, and text that is not YAML.
// Each is logged and skipped, and with no template left the result has the shipped rules.
TEST(ClashTemplate, FailingAndSilentSourcesFailAloneAndNothingIsCached)
{
    TemplateEnv env;
    env.server.route("GET", "/missing.yaml", HttpFixtureReply::notFound());
    env.server.route("GET", "/silent.yaml", HttpFixtureReply::silent());
    env.serveYaml("/list.yaml", "- a\n- b\n");
    env.serveYaml("/broken.yaml", "rules: [unclosed\n");
    env.loader().setRulesSources({env.source("/missing.yaml"), env.source("/silent.yaml"), env.source("/list.yaml"),
                                  env.source("/broken.yaml")});
    LogCapture log;
    auto pending = testnet::startTask(env.service->loadAndMergeTemplate());
    // The silent request has to be under way before the clock moves; otherwise the advance could
    // pass before its time limit began to run.
    ASSERT_TRUE(env.server.waitForRequests(2));
    testutil::processEvents(20ms);
    // Stops one millisecond short of the limit, where the task must still be waiting. The last
    // millisecond then ends it, which pins the limit exactly.
    env.clock.advance(ClashTemplateLoader::kTemplateTimeout - 1ms);
    testutil::processEvents(20ms);
    EXPECT_FALSE(pending.done());
    env.clock.advance(1ms);
    const Json config = pending.result();
    // The HTTP failure is logged by its status; the other three messages name the URL.
    EXPECT_TRUE(log.contains("[ClashConfigService] ❌ 加载失败: HTTP 404"));
    EXPECT_TRUE(log.contains("[ClashConfigService] ❌ 加载 " + env.source("/silent.yaml").url + " 失败: "));
    EXPECT_TRUE(log.contains("[ClashConfigService] ❌ 加载 " + env.source("/list.yaml").url + " 失败: "));
    EXPECT_TRUE(log.contains("[ClashConfigService] ❌ 加载 " + env.source("/broken.yaml").url + " 失败: "));
    EXPECT_EQ(textsOf(config["rules"]), shippedRules());
    // A run in which nothing loaded must not count as cached, or the sources would not be tried
    // again.
    EXPECT_FALSE(env.loader().hasRemoteCache());

    env.server.route("GET", "/silent.yaml", HttpFixtureReply::text("rules: [\"DOMAIN,s.com,DIRECT\"]\n"));
    const qsizetype before = env.server.requestCount();
    const Json retried = env.generate();
    // All four sources are requested again, including those that fail a second time. No clock step
    // is needed, as the silent one now answers.
    EXPECT_EQ(env.server.requestCount(), before + 4);
    EXPECT_EQ(textsOf(retried["rules"]).first(), QStringLiteral("DOMAIN,s.com,DIRECT"));
}

TEST(ClashTemplate, TheSameSourcesUseTheCacheAndADifferentListClearsIt)
{
    TemplateEnv env;
    env.serveYaml("/a.yaml", "rules: [\"DOMAIN,a.com,DIRECT\"]\n");
    env.loader().setRulesSources({env.source("/a.yaml")});
    env.generate();
    EXPECT_EQ(env.server.requestCount(), 1);

    // Each step is compared with the list set by the step before it, so their order matters.
    struct Step {
        const char *name;
        QList<ClashRulesConfig> sources;
        bool cached;
    };
    // Its mode and priority differ from the other entry's, yet it must not disturb the cache,
    // because it is dropped before the lists are compared.
    const ClashRulesConfig noUrl{QString(), QStringLiteral("x"), QStringLiteral("replace"), QStringLiteral("low")};
    const Step steps[] = {
        {"same list", {env.source("/a.yaml")}, true},
        {"an entry without URL is dropped", {noUrl, env.source("/a.yaml")}, true},
        {"another priority", {env.source("/a.yaml", "merge", "low")}, false},
        {"the same again", {env.source("/a.yaml", "merge", "low")}, true},
        {"another mode", {env.source("/a.yaml", "replace", "low")}, false},
    };
    for (const Step &step : steps) {
        env.loader().setRulesSources(step.sources);
        // Asked before generate: setRulesSources itself clears the cache when URL, mode or
        // priority has changed.
        EXPECT_EQ(env.loader().hasRemoteCache(), step.cached) << step.name;
        const qsizetype before = env.server.requestCount();
        LogCapture log;
        const Json config = env.generate();
        EXPECT_EQ(env.server.requestCount(), before + (step.cached ? 0 : 1)) << step.name;
        EXPECT_EQ(log.contains("[ClashConfigService] ✅ 使用缓存的合并规则模板"), step.cached) << step.name;
        // Holds in every step: in merge mode the remote rule stands before the shipped ones, in
        // replace mode it is the only one.
        EXPECT_EQ(textsOf(config["rules"]).first(), QStringLiteral("DOMAIN,a.com,DIRECT")) << step.name;
    }
    // A generation never changes the cached maps.
    Json first = env.generate();
    first["rules"].clear();
    EXPECT_FALSE(env.generate()["rules"].empty());
}

TEST(ClashTemplate, NormalizeRulePolicyLooksOnlyAtTheThirdField)
{
    // A built-in policy in the third field is trimmed and put in capitals, so " Reject-Drop "
    // becomes REJECT-DROP and the no-resolve after it stays. "MATCH,direct" has only two fields
    // and is left alone, as are group names such as Proxy and a "direct" in the fourth field.
    // Empty text stays empty.
    const std::pair<const char *, const char *> cases[] = {
        {"DOMAIN,a.com,direct", "DOMAIN,a.com,DIRECT"},
        {"DOMAIN,a.com, Reject-Drop ,no-resolve", "DOMAIN,a.com,REJECT-DROP,no-resolve"},
        {"IP-CIDR,1.0.0.0/8,pass", "IP-CIDR,1.0.0.0/8,PASS"},
        {"DOMAIN,a.com,reject", "DOMAIN,a.com,REJECT"},
        {"MATCH,direct", "MATCH,direct"},
        {"DOMAIN,a.com,Proxy", "DOMAIN,a.com,Proxy"},
        {"DOMAIN,a.com,G1,direct", "DOMAIN,a.com,G1,direct"},
        {"", ""},
    };
    for (const auto &[rule, expected] : cases)
        EXPECT_EQ(ClashTemplateLoader::normalizeRulePolicy(rule), QString::fromUtf8(expected)) << rule;
}

TEST(ClashTemplate, MergeTemplateMergesMapsInPlaceAndReplacesEverythingElse)
{
    const Json base = parseJson(std::string_view(
        R"({"a":1,"dns":{"enable":true,"nameserver":["x"],"fallback":["f"]},"proxy-groups":[{"name":"B"}],"rules":["R1"]})"));
    const Json overlay = parseJson(std::string_view(
        R"({"new":true,"dns":{"nameserver":["y"],"listen":"127.0.0.1:53"},"proxy-groups":[{"name":"O"}],"rules":["X,y,direct",5],"a":2})"));
    struct Case {
        bool replace;
        const char *expected;
    };
    // The dns map is merged key by key: enable and fallback stay, the nameserver list is replaced
    // and listen is added. Known keys keep their place and new ones go to the end. Rules are the
    // exception among the lists: without replace, the overlay's come first and the base's R1
    // follows; with replace, R1 is gone. The number 5 passes through unchanged, while "direct" is
    // put in capitals.
    const Case cases[] = {
        {false,
         R"({"a":2,"dns":{"enable":true,"nameserver":["y"],"fallback":["f"],"listen":"127.0.0.1:53"},"proxy-groups":[{"name":"O"}],)"
         R"("rules":["X,y,DIRECT",5,"R1"],"new":true})"},
        {true,
         R"({"a":2,"dns":{"enable":true,"nameserver":["y"],"fallback":["f"],"listen":"127.0.0.1:53"},"proxy-groups":[{"name":"O"}],)"
         R"("rules":["X,y,DIRECT",5],"new":true})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dumpCompact(ClashTemplateLoader::mergeTemplate(base, overlay, c.replace)), c.expected) << c.replace;
    // Not both lists: the overlay's value replaces.
    EXPECT_EQ(ClashTemplateLoader::mergeTemplate(base, Json{{"rules", "none"}}, true)["rules"], "none");
}

TEST(ClashTemplate, TheDnsSectionOverridesOnlyTheListsItNames)
{
    struct Case {
        const char *name;
        DnsConfig dns;
        const char *before;
        const char *after;
    };
    const QStringList servers{QStringLiteral("https://1.1.1.1/dns-query")};
    // With the section disabled, its lists are ignored. Enabled without lists, it does not even
    // create a dns block. A dns value that is not a map, here "text", gives way to a new block in
    // the same place that starts with enable; when the key is absent, the block is added at the
    // end.
    const Case cases[] = {
        {"disabled",
         {false, servers, servers, {}},
         R"({"dns":{"enable":true,"nameserver":["a"]}})",
         R"({"dns":{"enable":true,"nameserver":["a"]}})"},
        {"enabled without lists", {true, {}, {}, {}}, R"({"mode":"rule"})", R"({"mode":"rule"})"},
        {"nameservers",
         {true, servers, {}, {}},
         R"({"dns":{"enable":true,"nameserver":["a"],"ipv6":false}})",
         R"({"dns":{"enable":true,"nameserver":["https://1.1.1.1/dns-query"],"ipv6":false}})"},
        {"proxy servers into no block",
         {true, {}, servers, {}},
         R"({"dns":"text","mode":"rule"})",
         R"({"dns":{"enable":true,"proxy-server-nameserver":["https://1.1.1.1/dns-query"]},"mode":"rule"})"},
        {"both",
         {true, servers, servers, {}},
         R"({"mode":"rule"})",
         R"({"mode":"rule","dns":{"enable":true,"nameserver":["https://1.1.1.1/dns-query"],)"
         R"("proxy-server-nameserver":["https://1.1.1.1/dns-query"]}})"},
    };
    for (const Case &c : cases) {
        Json config = parseJson(std::string_view(c.before));
        DnsDefaults::applyOssOverride(config, c.dns);
        EXPECT_EQ(dumpCompact(config), c.after) << c.name;
    }

    // The same override through a whole generation: the setting in the application config replaces
    // the shipped nameserver list, and the other keys of the block stay in order.
    TemplateEnv env;
    env.loadConfig(R"({"dns":{"enabled":true,"nameservers":["https://9.9.9.9/dns-query"]}})");
    LogCapture log;
    const Json config = env.generate();
    EXPECT_EQ(config["dns"]["nameserver"], Json::array({"https://9.9.9.9/dns-query"}));
    EXPECT_EQ(config["dns"].begin().key(), "enable");
    EXPECT_TRUE(log.contains("[ClashConfigService] 🔎 DNS 合并前 (_loadAndMergeTemplate): OSS enabled=true, "
                             "nameservers=1, proxyServerNameservers=0"));
    EXPECT_TRUE(log.contains("[DnsDefaults] 🔧 OSS 覆盖 dns.nameserver (1 条)"));
    EXPECT_TRUE(log.contains("[ClashConfigService] 🌐 DNS 合并后 (_loadAndMergeTemplate): "
                             "nameserver=[https://9.9.9.9/dns-query], proxy-server-nameserver=null"));
    EXPECT_TRUE(log.contains("[ClashConfigService] 🌐 IPv6 setting: ipv6=false"));
    EXPECT_EQ(config["ipv6"], false);
    // Changing the setting on the living service is enough; the next generation picks it up.
    env.service->setIpv6Enabled(true);
    EXPECT_EQ(env.generate()["ipv6"], true);
}

TEST(ClashTemplate, ARemoteTemplateCannotOpenThePortOrTheResolverToTheNetwork)
{
    struct Case {
        const char *listen;
        const char *expected;
    };
    const Case cases[] = {
        {"0.0.0.0:53", "127.0.0.1:53"},   {":1053", "127.0.0.1:1053"}, {"[::]:5353", "127.0.0.1:5353"},
        {"::", "127.0.0.1:1053"},         {"", "127.0.0.1:1053"},      {"192.168.1.2:53", "127.0.0.1:53"},
        {"127.0.0.1:53", "127.0.0.1:53"}, {"[::1]:53", "[::1]:53"},    {"localhost:1053", "localhost:1053"},
    };
    for (const Case &c : cases) {
        Json config = {{"allow-lan", true}, {"bind-address", "*"}, {"dns", {{"enable", true}, {"listen", c.listen}}}};
        ClashConfigService::keepOnLoopback(config);
        EXPECT_EQ(config["dns"]["listen"], c.expected) << c.listen;
        EXPECT_EQ(config["allow-lan"], false);
        EXPECT_EQ(config["bind-address"], "127.0.0.1");
    }
    // Keys that are absent are not added: a template without allow-lan, bind-address or listen
    // comes out unchanged.
    Json plain = {{"mode", "rule"}, {"dns", {{"enable", true}}}};
    ClashConfigService::keepOnLoopback(plain);
    EXPECT_EQ(dumpCompact(plain), R"({"mode":"rule","dns":{"enable":true}})");

    // The same limits have to hold for the result of a generation, even when a replace template
    // sets all three keys itself.
    TemplateEnv env;
    env.serveYaml("/open.yaml", "allow-lan: true\nbind-address: \"*\"\ndns:\n  listen: 0.0.0.0:53\n"
                                "rules: [\"MATCH,DIRECT\"]\n");
    env.loader().setRulesSources({env.source("/open.yaml", "replace")});
    const Json config = env.generate();
    EXPECT_EQ(config["allow-lan"], false);
    EXPECT_EQ(config["bind-address"], "127.0.0.1");
    EXPECT_EQ(config["dns"]["listen"], "127.0.0.1:53");
}

// Repeats the time limit with AppTemplateFetcher on the AppHttpClient in place of the direct
// fetcher that TemplateEnv uses. The time limit must not depend on which client does the loading.
TEST(ClashTemplate, TemplatesThroughTheApplicationClientAreBoundedToo)
{
    testnet::NetEnv net;
    AppHttpClient http{net.clock, net.peers()};
    AppTemplateFetcher fetcher(http);
    net.server.route("GET", "/t.yaml", HttpFixtureReply::text("rules: [\"DOMAIN,a.com,DIRECT\"]\n"));
    net.server.route("GET", "/silent.yaml", HttpFixtureReply::silent());
    FixedPort port;
    AppConfigService config;
    ControllerSecret secret;
    StorageFixture store;
    CustomRulesService customRules(*store.storage, HttpClient::create(net.clock, HttpRoute::direct(), {}, {}), {});
    ClashConfigService service(config, fetcher, port, 19415, secret, customRules);
    // The silent source stands first on purpose: the rule of the second one can appear only if the
    // timeout of the first does not end the whole load.
    service.templateLoader().setRulesSources(
        {ClashRulesConfig{net.url("/silent.yaml").toString(), {}, QStringLiteral("merge"), QStringLiteral("high")},
         ClashRulesConfig{net.url("/t.yaml").toString(), {}, QStringLiteral("merge"), QStringLiteral("high")}});
    LogCapture log;
    auto pending = testnet::startTask(service.loadAndMergeTemplate());
    ASSERT_TRUE(net.server.waitForRequests(1));
    testutil::processEvents(20ms);
    // The client runs on the clock of NetEnv, so this single step uses up the whole time limit of
    // the silent request.
    net.clock.advance(ClashTemplateLoader::kTemplateTimeout);
    const Json config1 = pending.result();
    EXPECT_TRUE(log.contains("[ClashConfigService] ❌ 加载 " + net.url("/silent.yaml").toString() + " 失败: "));
    EXPECT_EQ(textsOf(config1["rules"]).first(), QStringLiteral("DOMAIN,a.com,DIRECT"));
}
