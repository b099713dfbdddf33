/*
 * Checks how a proxy node turns into the core's JSON map, and how campus mappings are found and
 * swapped in for a server address. The conversion tests need no environment: nodes go through
 * toCoreProxy and the result is compared as text, so key order counts as much as the values. The
 * mapping tests first call applyCampusMapping on small hand-made maps. They then build a
 * CampusEnv, where load() puts a parsed and a raw configuration in place before domains() asks the
 * service for the mappings, with a local HTTP server as the remote source.
 */
#include "config/AppConfig.h"
#include "config/AppConfigService.h"
#include "config/RemoteConfigLoader.h"
#include "core/ClashConfigService.h"
#include "core/ControllerSecret.h"
#include "core/CustomRulesService.h"
#include "core/DirectTemplateFetcher.h"
#include "net/ApiEndpointManager.h"
#include "net/ConfiguredNetworkSource.h"
#include "net/NetworkPeers.h"
#include "net/UserAgentService.h"
#include "storage/StorageFixture.h"
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"
#include "util/Json.h"
#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;
using namespace std::chrono_literals;
using testutil::HttpFixtureReply;
using testutil::HttpFixtureServer;
using testutil::runSync;

namespace {

// Name, server and port are the same for all nodes, so an expected map varies just with the
// arguments. The uuid "u" comes back as uuid, password or auth-str, depending on the protocol.
// params has to be JSON text because it is parsed here.
ProxyNode node(const char *type, const char *params = "{}", const char *cipher = "", const char *uuid = "u")
{
    ProxyNode n;
    n.name = QStringLiteral("N");
    n.type = QString::fromUtf8(type);
    n.server = QStringLiteral("s.example");
    n.port = 443;
    n.uuid = QString::fromUtf8(uuid);
    n.cipher = QString::fromUtf8(cipher);
    n.additionalParams = parseJson(std::string_view(params));
    return n;
}

// The map's members after the four common ones, and before "udp".
std::string bodyOf(const Json &proxy)
{
    // Members are copied in the order the source yields them and Json keeps insertion order, so a
    // conversion that writes its keys in another order fails the text comparison.
    Json body = Json::object();
    for (auto it = proxy.begin(); it != proxy.end(); ++it) {
        // "type" passes the filter, so an expected body begins with it and shows what an alias
        // became, such as HY2 turning into hysteria2. "udp" is dropped wherever it stands; its
        // place at the end is checked by the test below.
        if (it.key() != "name" && it.key() != "server" && it.key() != "port" && it.key() != "udp")
            body[it.key()] = it.value();
    }
    return dumpCompact(body);
}

}  // namespace

// The frame is the same for an unknown type, here "x", as for the known protocols.
TEST(CoreProxyConversion, EveryMapStartsWithTheNodeAndEndsWithUdp)
{
    for (const char *type : {"ss", "vmess", "vless", "trojan", "hysteria", "hysteria2", "tuic", "anytls", "x"}) {
        const Json proxy = ClashConfigService::toCoreProxy(node(type));
        // Four leading keys and "udp" make five. This is an ASSERT because the iterator steps
        // below would run past the end of a shorter map.
        ASSERT_GE(proxy.size(), 5u) << type;
        auto it = proxy.begin();
        EXPECT_EQ(it.key(), "name");
        EXPECT_EQ((++it).key(), "type");
        EXPECT_EQ((++it).key(), "server");
        EXPECT_EQ((++it).key(), "port");
        EXPECT_EQ(proxy["port"], 443);
        // back() reads the last value and --end() the last key; together they require "udp": true
        // as the final member.
        EXPECT_EQ(proxy.back(), true) << type;
        EXPECT_EQ((--proxy.end()).key(), "udp") << type;
    }
}

// Parameters may come as text or as typed JSON, and the type matters. In vmess, "tls":"tls" yields
// no TLS keys and drops sni with them, while true and 1 both give "tls":true. In tuic, the text
// "true" sets no switch but a boolean does. Hysteria passes up and down through as given, so 100
// stays a number and "200" stays text.
TEST(CoreProxyConversion, EachSchemeConvertsItsTypedParameters)
{
    // alpn text is split at each comma with nothing trimmed or skipped: "h2, http/1.1" gives "h2"
    // and " http/1.1" with its blank, and "h3,,x" keeps an empty middle entry. AnyTLS leaves alpn
    // out even when it is given.
    struct Case {
        const char *name;
        ProxyNode node;
        const char *expected;  // "type" and the protocol's keys, in order
    };
    // For Shadowsocks the password is normally the uuid. With a 2022 cipher and a serverKey it
    // becomes serverKey, a colon, then userKey or else the uuid: SK and UK give "SK:UK", SK alone
    // gives "SK:u". A userKey without a serverKey, or a serverKey with an older cipher, changes
    // nothing. The plugin rows differ in how a missing host is treated: "obfs-host":null still
    // writes an empty host, while "network":"http" without a host adds no plugin at all.
    const Case cases[] = {
        // Shadowsocks, by any letter case; unknown types convert as Shadowsocks.
        {"SS", node("SS", "{}", "aes-128-gcm"), R"({"type":"ss","cipher":"aes-128-gcm","password":"u"})"},
        {"shadowsocks without cipher", node("Shadowsocks"), R"({"type":"ss","cipher":"aes-256-gcm","password":"u"})"},
        {"wireguard", node("wireguard", "{}", "chacha20"), R"({"type":"ss","cipher":"chacha20","password":"u"})"},
        {"ss-2022 both keys", node("ss", R"({"serverKey":"SK","userKey":"UK"})", "2022-blake3-aes-128-gcm"),
         R"({"type":"ss","cipher":"2022-blake3-aes-128-gcm","password":"SK:UK"})"},
        {"ss-2022 server key", node("ss", R"({"serverKey":"SK"})", "2022-blake3-aes-256-gcm"),
         R"({"type":"ss","cipher":"2022-blake3-aes-256-gcm","password":"SK:u"})"},
        {"ss-2022 without keys", node("ss", R"({"userKey":"UK"})", "2022-blake3-aes-256-gcm"),
         R"({"type":"ss","cipher":"2022-blake3-aes-256-gcm","password":"u"})"},
        {"server key without 2022", node("ss", R"({"serverKey":"SK"})", "aes-256-gcm"),
         R"({"type":"ss","cipher":"aes-256-gcm","password":"u"})"},
        {"obfs case A by obfs", node("ss", R"({"obfs":"http","obfs-host":"h.com"})", "aes-256-gcm"),
         R"({"type":"ss","cipher":"aes-256-gcm","password":"u","plugin":"obfs","plugin-opts":{"mode":"http","host":"h.com"}})"},
        {"obfs case A by plugin",
         node("ss", R"({"plugin":"obfs","obfs-mode":"tls","obfs-path":"/p","obfs-host":null})"),
         R"({"type":"ss","cipher":"aes-256-gcm","password":"u","plugin":"obfs","plugin-opts":{"mode":"tls","host":"","path":"/p"}})"},
        {"obfs case B", node("ss", R"({"network":"http","network-host":"nh","network-path":"/np"})"),
         R"({"type":"ss","cipher":"aes-256-gcm","password":"u","plugin":"obfs","plugin-opts":{"mode":"http","host":"nh","path":"/np"}})"},
        {"http network without host", node("ss", R"({"network":"http"})"),
         R"({"type":"ss","cipher":"aes-256-gcm","password":"u"})"},
        // VMess: TLS only for a real switch.
        {"vmess defaults and tls as text", node("vmess", R"({"tls":"tls","sni":"x.com","skip-cert-verify":true})"),
         R"({"type":"vmess","uuid":"u","alterId":0,"cipher":"auto"})"},
        {"vmess tls true", node("vmess", R"({"tls":true,"sni":"x.com","skip-cert-verify":false,"alterId":2})", "aes"),
         R"({"type":"vmess","uuid":"u","alterId":2,"cipher":"aes","tls":true,"servername":"x.com","skip-cert-verify":false})"},
        {"vmess tls 1", node("vmess", R"({"tls":1})"),
         R"({"type":"vmess","uuid":"u","alterId":0,"cipher":"auto","tls":true})"},
        {"vmess ws", node("vmess", R"({"network":"ws","ws-path":"/w","ws-host":"wh"})"),
         R"({"type":"vmess","uuid":"u","alterId":0,"cipher":"auto","network":"ws","ws-opts":{"path":"/w","headers":{"Host":"wh"}}})"},
        {"vmess tcp", node("vmess", R"({"network":"tcp","ws-path":"/w"})"),
         R"({"type":"vmess","uuid":"u","alterId":0,"cipher":"auto"})"},
        {"vmess http paths replace ws ones",
         node("vmess", R"({"network":"http","ws-path":"/w","http-path":"/h","http-host":"hh"})"),
         R"({"type":"vmess","uuid":"u","alterId":0,"cipher":"auto","network":"http","http-opts":{"path":["/h"],"headers":{"Host":["hh"]}}})"},
        {"vmess grpc", node("vmess", R"({"network":"grpc","grpc-serviceName":"svc"})"),
         R"({"type":"vmess","uuid":"u","alterId":0,"cipher":"auto","network":"grpc","grpc-opts":{"grpc-service-name":"svc"}})"},
        // VLESS.
        {"vless reality",
         node("vless", R"({"security":"reality","pbk":"PK","sid":"ab","sni":"r.com","fp":"chrome","flow":"",)"
                       R"("encryption":"none","alpn":"h2, http/1.1","type":"tcp"})"),
         R"({"type":"vless","uuid":"u","tls":true,"servername":"r.com","client-fingerprint":"chrome","alpn":["h2"," http/1.1"],)"
         R"("reality-opts":{"public-key":"PK","short-id":"ab"}})"},
        {"vless tls ws",
         node("vless",
              R"({"security":"tls","flow":"xtls-rprx-vision","encryption":"aes","type":"ws","path":"/v","host":"vh"})"),
         R"({"type":"vless","uuid":"u","encryption":"aes","tls":true,"flow":"xtls-rprx-vision","network":"ws","ws-opts":{"path":"/v","headers":{"Host":"vh"}}})"},
        {"vless reality without keys", node("vless", R"({"security":"reality"})"),
         R"({"type":"vless","uuid":"u","tls":true})"},
        {"vless none", node("vless", R"({"security":"none","type":"none"})"), R"({"type":"vless","uuid":"u"})"},
        // Trojan and its transports.
        {"trojan grpc from path",
         node("trojan", R"({"type":"grpc","path":"/g","sni":"t.com","skip-cert-verify":true})"),
         R"({"type":"trojan","password":"u","sni":"t.com","skip-cert-verify":true,"network":"grpc","grpc-opts":{"grpc-service-name":"/g"}})"},
        {"trojan h2", node("trojan", R"({"network":"h2","host":"hh","path":"/p","fp":"ff","alpn":"h2"})"),
         R"({"type":"trojan","password":"u","client-fingerprint":"ff","alpn":["h2"],"network":"h2","h2-opts":{"host":["hh"],"path":"/p"}})"},
        {"trojan other network", node("trojan", R"({"network":"quic","path":"/p"})"),
         R"({"type":"trojan","password":"u","network":"quic"})"},
        {"trojan ws without options", node("trojan", R"({"network":"ws"})"),
         R"({"type":"trojan","password":"u","network":"ws"})"},
        // Hysteria, Hysteria 2, TUIC, AnyTLS.
        {"hysteria",
         node("hysteria", R"({"mport":"1000-2000","down":"200","up":100,"protocol":"udp","obfs-password":"op"})"),
         R"({"type":"hysteria","auth-str":"u","protocol":"udp","up":100,"down":"200","obfs-password":"op","ports":"1000-2000"})"},
        {"HY2", node("HY2", R"({"obfs":"salamander","obfs-password":"p","sni":"h.com","skip-cert-verify":false})"),
         R"({"type":"hysteria2","password":"u","sni":"h.com","skip-cert-verify":false,"obfs":"salamander","obfs-password":"p"})"},
        {"tuic text switches",
         node(
             "tuic",
             R"({"disable_sni":"true","reduce_rtt":"true","alpn":"h3,,x","udp-relay-mode":"quic","congestion-control":"bbr"})"),
         R"({"type":"tuic","uuid":"u","password":"u","alpn":["h3","","x"],"udp-relay-mode":"quic","congestion-controller":"bbr"})"},
        {"tuic boolean switches",
         node(
             "tuic",
             R"({"password":"pw","disable-sni":true,"zero_rtt_handshake":true,"udp_relay_mode":"native","udp-relay-mode":"quic",)"
             R"("congestion_control":"cubic","skip-cert-verify":true})"),
         R"({"type":"tuic","uuid":"u","password":"pw","udp-relay-mode":"native","congestion-controller":"cubic",)"
         R"("skip-cert-verify":true,"disable-sni":true,"reduce-rtt":true})"},
        {"anytls", node("ANYTLS", R"({"sni":"a.com","fp":"chrome","skip-cert-verify":true,"alpn":"h2"})"),
         R"({"type":"anytls","password":"u","sni":"a.com","client-fingerprint":"chrome","skip-cert-verify":true})"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // says which one failed.
    for (const Case &c : cases)
        EXPECT_EQ(bodyOf(ClashConfigService::toCoreProxy(c.node)), c.expected) << c.name;

    // Started after the loop, so the message has to come from the call below and not from the
    // table's own wireguard row. An unknown type is reported, yet still converted.
    LogCapture log;
    ClashConfigService::toCoreProxy(node("wireguard"));
    EXPECT_TRUE(log.contains("[ClashConfigService] 未知协议类型: wireguard"));
}

TEST(CampusMapping, TheFirstExactCaseSensitiveMatchReplacesOnlyTheServer)
{
    // Two entries share a.example with different addresses, so the result shows which one wins.
    // The third has a capital letter to test case sensitivity in both directions.
    CampusNetworkConfig mappings;
    mappings.mappings = {{QStringLiteral("a.example"), QStringLiteral("10.0.0.1")},
                         {QStringLiteral("a.example"), QStringLiteral("10.0.0.2")},
                         {QStringLiteral("B.example"), QStringLiteral("10.0.0.3")}};
    struct Case {
        const char *proxy;
        // The return value is a count of replacements: 1 when the server was swapped, 0 when the
        // map was left as it was.
        int replaced;
        const char *server;
    };
    const Case cases[] = {
        {R"({"server":"a.example","sni":"a.example"})", 1, "10.0.0.1"},
        {R"({"server":"sub.a.example"})", 0, "sub.a.example"},
        {R"({"server":"A.example"})", 0, "A.example"},
        {R"({"server":"b.example"})", 0, "b.example"},
        {R"({"server":"B.example"})", 1, "10.0.0.3"},
    };
    for (const Case &c : cases) {
        // Parsed afresh for each row because applyCampusMapping changes the map in place.
        Json proxy = parseJson(std::string_view(c.proxy));
        EXPECT_EQ(ClashConfigService::applyCampusMapping(proxy, mappings, QStringLiteral("N")), c.replaced) << c.proxy;
        EXPECT_EQ(proxy["server"], c.server) << c.proxy;
        // contains() has to come first: operator[] on a non-const map would add a null "sni". The
        // value equals a mapped domain, yet must stay, as only the server is rewritten.
        if (proxy.contains("sni")) {
            EXPECT_EQ(proxy["sni"], "a.example");
        }
    }
    // A map without a server, or with a null one, counts as no match and must not throw.
    Json noServer = {{"name", "N"}};
    Json nullServer = {{"server", nullptr}};
    EXPECT_EQ(ClashConfigService::applyCampusMapping(noServer, mappings, QStringLiteral("N")), 0);
    EXPECT_EQ(ClashConfigService::applyCampusMapping(nullServer, mappings, QStringLiteral("N")), 0);
    // An empty mapping list leaves the server alone. The second use of this map below depends on
    // that, since it must still read a.example to be replaced.
    Json proxy = {{"server", "a.example"}};
    EXPECT_EQ(ClashConfigService::applyCampusMapping(proxy, CampusNetworkConfig{}, QStringLiteral("N")), 0);
    // One replacement writes two log lines, one with the node's name and one without.
    LogCapture log;
    EXPECT_EQ(ClashConfigService::applyCampusMapping(proxy, mappings, QStringLiteral("节点1")), 1);
    EXPECT_TRUE(log.contains("[ClashConfigService] 🏫 [节点1] 替换: a.example → 10.0.0.1"));
    EXPECT_TRUE(log.contains("[CampusNetwork] 替换: a.example → 10.0.0.1"));
}

namespace {

struct FixedPort final : MixedPortSource {
    int mixedPort() const override { return 6830; }
};

// A configuration service whose section loads reach a local host.
struct CampusEnv {
    // Members are built in the order written, and later ones are constructed from earlier ones:
    // config goes into networkConfig, which goes into userAgent and endpoints, and service comes
    // last because it takes five of the others. Moving a member above one it uses would pass on an
    // object that is not yet built.
    ManualClock clock;
    HttpFixtureServer server;
    StorageFixture store;
    AppConfigService config;
    ConfiguredNetworkSource networkConfig{config};
    OsReleaseDeviceInfo device{store.dir.filePath("no-os-release")};
    UserAgentService userAgent{networkConfig, device};
    ApiEndpointManager endpoints{clock, *store.storage, networkConfig, userAgent};
    // Filled in the constructor body, once the settings are ready. Being declared after config, it
    // is destroyed before config.
    std::unique_ptr<RemoteConfigLoader> loader;
    FixedPort port;
    DirectTemplateFetcher fetcher{HttpClient::create(clock, HttpRoute::direct(), {}, {})};
    ControllerSecret secret;
    CustomRulesService customRules{*store.storage, HttpClient::create(clock, HttpRoute::direct(), {}, {}), {}};
    ClashConfigService service{config, fetcher, port, 19415, secret, customRules};

    CampusEnv()
    {
        RemoteConfigSettings settings;
        settings.assetPath = store.dir.filePath("no-asset.dat");
        // The lambda reads the configuration at the time it is called, so it can see what load()
        // stores later. It captures this, so the environment must stay where it was built.
        loader = std::make_unique<RemoteConfigLoader>(
            clock, settings, [this] { return config.configOrDefault()->dns(); },
            [] { return QStringLiteral("Test/1.0"); });
        // Has to follow the creation of the loader, which is dereferenced here. The last argument
        // is a coroutine that finishes without doing anything.
        config.attach({clock, *loader, endpoints, *store.storage, []() -> QCoro::Task<> { co_return; }});
    }
    // Members die in reverse order, so loader and endpoints go before config. Detaching first
    // keeps config from holding on to objects that are already gone.
    ~CampusEnv() { config.detach(); }
    // The parsed and the raw form are set separately, so a test can make them disagree and see
    // which one is used. No file or network is read here.
    void load(const std::string &parsed, const std::string &raw)
    {
        config.setLoaded(AppConfig::fromJson(parseJson(parsed)), parseJson(raw));
    }
    // Runs the coroutine to its end, so a remote download, if there is one, is over when this
    // returns.
    QStringList domains() { return domainsOf(runSync(service.loadCampusMappings())); }
    static QStringList domainsOf(const CampusNetworkConfig &c)
    {
        QStringList out;
        for (const auto &m : c.mappings)
            out << m.domain + QLatin1Char('=') + m.ip;
        return out;
    }
};

}  // namespace

TEST(CampusMapping, MappingsComeFromTheParsedSectionThenTheRawListThenTheRemoteSource)
{
    const std::string parsed = R"({"campusNetwork":[{"domain":"p.example","ip":"10.1.1.1"}]})";
    {
        CampusEnv env;
        env.load(parsed, R"({"campusNetwork":[{"domain":"r.example","ip":"10.2.2.2"}]})");
        EXPECT_EQ(env.domains(), QStringList{"p.example=10.1.1.1"});
    }
    {
        // With nothing in the parsed form, the raw list is used. The entry with an empty domain is
        // left out of the result, but the log counts the raw entries and therefore says 2.
        CampusEnv env;
        env.load("{}", R"({"campusNetwork":[{"domain":"r.example","ip":"10.2.2.2"},{"domain":"","ip":"1"}]})");
        LogCapture log;
        EXPECT_EQ(env.domains(), QStringList{"r.example=10.2.2.2"});
        EXPECT_TRUE(log.contains("[ClashConfigService] 🏫 从原始 JSON 读取 campusNetwork: 2 项"));
    }
    {
        CampusEnv env;
        env.server.route("GET", "/campus.json", HttpFixtureReply::json(R"([{"domain":"x.example","ip":"10.3.3.3"}])"));
        // A string in place of the list is taken as the address to download the mappings from.
        const std::string remote =
            R"({"campusNetwork":")" + env.server.url("/campus.json").toString().toStdString() + R"("})";
        env.load(remote, remote);
        LogCapture log;
        EXPECT_EQ(env.domains(), QStringList{"x.example=10.3.3.3"});
        EXPECT_TRUE(log.contains("[ClashConfigService] 🏫 检测到远程源，同步等待加载..."));
        EXPECT_TRUE(log.contains("[CampusNetwork] ✅ 同步加载成功: 1 条映射"));
        // The record now holds them: no second download.
        EXPECT_EQ(env.domains(), QStringList{"x.example=10.3.3.3"});
        // Two calls to domains() and one request: the first download was stored in the
        // configuration, which the next line confirms.
        EXPECT_EQ(env.server.requestCount(), 1);
        EXPECT_TRUE(env.config.configOrDefault()->campusNetwork().hasUsableMappings());
    }
    {
        CampusEnv env;
        // A 404 from the remote source ends in an empty list and a log line, not in an exception.
        env.server.route("GET", "/campus.json", HttpFixtureReply::notFound());
        const std::string remote =
            R"({"campusNetwork":")" + env.server.url("/campus.json").toString().toStdString() + R"("})";
        env.load(remote, remote);
        LogCapture log;
        EXPECT_TRUE(env.domains().isEmpty());
        EXPECT_TRUE(log.contains("[CampusNetwork] ❌ 同步加载失败: "));
    }
    {
        // With no section at all, both the service and the config service's own loading call give
        // an empty result.
        CampusEnv env;
        env.load("{}", "{}");
        EXPECT_TRUE(env.domains().isEmpty());
        EXPECT_TRUE(runSync(env.config.loadCampusNetworkNow()).mappings.isEmpty());
    }
}
