#include "connection/ProtocolParser.h"
#include "util/Log.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tamsel;

namespace {

std::string json(const std::optional<ProxyNode> &node)
{
    return node ? dumpCompact(node->toJson()) : std::string("nothing");
}

std::string json(const QList<ProxyNode> &nodes)
{
    Json list = Json::array();
    for (const ProxyNode &node : nodes)
        list.push_back(node.toJson());
    return dumpCompact(list);
}

enum class Pad { keep, drop };

QString base64(const QByteArray &bytes, QByteArray::Base64Options alphabet = QByteArray::Base64Encoding,
               Pad pad = Pad::keep)
{
    return QString::fromLatin1(bytes.toBase64(
        alphabet | (pad == Pad::drop ? QByteArray::OmitTrailingEquals : QByteArray::KeepTrailingEquals)));
}

using Reader = std::function<std::optional<ProxyNode>(const QString &, int)>;

struct LinkCase {
    const char *what;
    Reader read;
    QString line;
    std::string expected;
};

}  // namespace

TEST(ProtocolParser, TheThreeSsFormsGiveTheSameNode)
{
    const std::string expected = R"({"id":"0","name":"My Node","type":"ss","server":"1.2.3.4","port":8388,)"
                                 R"("uuid":"pa:ss","cipher":"aes-256-gcm","additionalParams":{}})";
    const QString forms[] = {
        QStringLiteral("ss://") + base64("aes-256-gcm:pa:ss@1.2.3.4:8388") + QStringLiteral("#My%20Node"),
        QStringLiteral("ss://") + base64("aes-256-gcm:pa:ss@1.2.3.4:8388", QByteArray::Base64UrlEncoding, Pad::drop)
            + QStringLiteral("#My%20Node"),
        QStringLiteral("ss://") + base64("aes-256-gcm:pa:ss", QByteArray::Base64UrlEncoding, Pad::drop)
            + QStringLiteral("@1.2.3.4:8388#My%20Node"),
        QStringLiteral("ss://aes-256-gcm:pa:ss@1.2.3.4:8388#My%20Node"),
    };
    for (const QString &line : forms)
        EXPECT_EQ(json(ProtocolParser::parseSs(line, 0)), expected) << line.toStdString();
}

TEST(ProtocolParser, ReadsEachSchemeWithItsParameters)
{
    using P = ProtocolParser;
    const QByteArray vmessFull =
        R"({"v":"2","ps":"🇭🇰 香港","add":"v.example","port":"443","id":"uuid-1","aid":"0","scy":"aes-128-gcm",)"
        R"("net":"ws","type":"none","host":"cdn.example","path":"/ray","tls":"tls","sni":"sni.example"})";
    const QByteArray vmessBare = R"({"add":"v.example","port":8443,"id":"u??>>","tls":true})";
    const QString vmessBareUrlSafe = base64(vmessBare, QByteArray::Base64UrlEncoding, Pad::drop);
    ASSERT_TRUE(vmessBareUrlSafe.contains(u'_') || vmessBareUrlSafe.contains(u'-'));

    const LinkCase cases[] = {
        {"ss: plain user part percent-decoded", P::parseSs,
         QStringLiteral("ss://2022-blake3-aes-128-gcm:a2V5%2Bk%2Fey%3D@h.example:443#%E6%97%A5%E6%9C%AC"),
         R"({"id":"0","name":"日本","type":"ss","server":"h.example","port":443,"uuid":"a2V5+k/ey=",)"
         R"("cipher":"2022-blake3-aes-128-gcm","additionalParams":{}})"},
        {"ss: a malformed escape leaves the user part as written", P::parseSs,
         QStringLiteral("ss://aes-128-gcm:100%25off%zz@h.example:443"),
         R"({"id":"0","name":"节点1","type":"ss","server":"h.example","port":443,"uuid":"100%25off%zz",)"
         R"("cipher":"aes-128-gcm","additionalParams":{}})"},
        {"ss: a path behind the port gives port 0", P::parseSs,
         QStringLiteral("ss://") + base64("aes-128-gcm:p", QByteArray::Base64UrlEncoding, Pad::drop)
             + QStringLiteral("@h.example:8388/?plugin=obfs-local#x"),
         R"({"id":"0","name":"x","type":"ss","server":"h.example","port":0,"uuid":"p","cipher":"aes-128-gcm",)"
         R"("additionalParams":{}})"},
        {"vmess: every field", P::parseVmess, QStringLiteral("vmess://") + base64(vmessFull),
         R"({"id":"0","name":"🇭🇰 香港","type":"vmess","server":"v.example","port":443,"uuid":"uuid-1",)"
         R"("cipher":"aes-128-gcm","additionalParams":{"v":"2","ps":"🇭🇰 香港","add":"v.example","port":"443",)"
         R"("id":"uuid-1","aid":"0","scy":"aes-128-gcm","net":"ws","type":"none","host":"cdn.example",)"
         R"("path":"/ray","tls":true,"sni":"sni.example","alterId":"0","network":"ws","ws-host":"cdn.example",)"
         R"("ws-path":"/ray"}})"},
        {"vmess: URL-safe without padding, no name, boolean tls", P::parseVmess,
         QStringLiteral("vmess://") + vmessBareUrlSafe,
         R"({"id":"3","name":"节点4","type":"vmess","server":"v.example","port":8443,"uuid":"u??>>","cipher":"auto",)"
         R"("additionalParams":{"add":"v.example","port":8443,"id":"u??>>","tls":true}})"},
        {"vmess: an empty tls text stays", P::parseVmess,
         QStringLiteral("vmess://") + base64(R"({"add":"v.example","port":"x","tls":""})"),
         R"({"id":"0","name":"节点1","type":"vmess","server":"v.example","port":0,"uuid":"","cipher":"auto",)"
         R"("additionalParams":{"add":"v.example","port":"x","tls":""}})"},
        {"vless: IPv6, encoded user-info, form-encoded query, encoded fragment", P::parseVless,
         QStringLiteral("vless://u%40x%3Ay@[2001:DB8::1]:443?type=ws&security=tls&path=%2Fray%3Fed%3D2048&host=a+b&"
                        "insecure=1#%E9%A6%99%E6%B8%AF%20HK"),
         R"({"id":"0","name":"香港 HK","type":"vless","server":"2001:db8::1","port":443,"uuid":"u@x:y","cipher":"",)"
         R"("additionalParams":{"type":"ws","security":"tls","path":"/ray?ed=2048","host":"a b","insecure":"1",)"
         R"("network":"ws","skip-cert-verify":true}})"},
        {"vless: no port, raw Unicode fragment", P::parseVless,
         QStringLiteral("vless://uuid@H.Example?encryption=none#香港 01 ✈"),
         R"({"id":"0","name":"香港 01 ✈","type":"vless","server":"h.example","port":0,"uuid":"uuid","cipher":"",)"
         R"("additionalParams":{"encryption":"none"}})"},
        {"vless: empty fragment gives the default name", P::parseVless, QStringLiteral("vless://uuid@h.example:1/#"),
         R"({"id":"0","name":"节点1","type":"vless","server":"h.example","port":1,"uuid":"uuid","cipher":"",)"
         R"("additionalParams":{}})"},
        {"trojan: peer becomes sni", P::parseTrojan,
         QStringLiteral("trojan://p%23ss@t.example:443?peer=p.example&type=grpc&allowInsecure=1#T"),
         R"({"id":"0","name":"T","type":"trojan","server":"t.example","port":443,"uuid":"p#ss","cipher":"",)"
         R"("additionalParams":{"peer":"p.example","type":"grpc","allowInsecure":"1","sni":"p.example",)"
         R"("network":"grpc","skip-cert-verify":true}})"},
        {"trojan: a given sni stays, allowInsecure=0 adds nothing", P::parseTrojan,
         QStringLiteral("trojan://pw@t.example:443?sni=s.example&peer=p.example&allowInsecure=0"),
         R"({"id":"0","name":"节点1","type":"trojan","server":"t.example","port":443,"uuid":"pw","cipher":"",)"
         R"("additionalParams":{"sni":"s.example","peer":"p.example","allowInsecure":"0"}})"},
        {"hy2: insecure=1", P::parseHysteria2, QStringLiteral("hy2://pw@h.example:8443?insecure=1&sni=s#H"),
         R"({"id":"0","name":"H","type":"hysteria2","server":"h.example","port":8443,"uuid":"pw","cipher":"",)"
         R"("additionalParams":{"insecure":"1","sni":"s","skip-cert-verify":true}})"},
        {"hysteria2: allowInsecure=0", P::parseHysteria2,
         QStringLiteral("hysteria2://p%3Aw@h.example:8443/?allowInsecure=0"),
         R"({"id":"0","name":"节点1","type":"hysteria2","server":"h.example","port":8443,"uuid":"p:w","cipher":"",)"
         R"("additionalParams":{"allowInsecure":"0"}})"},
        {"hysteria: auth from the query and the renamed keys", P::parseHysteria,
         QStringLiteral("hysteria://h.example:443?auth=secret&peer=p.example&upmbps=50&downmbps=100&obfsParam=ob&"
                        "insecure=1#Hy"),
         R"({"id":"0","name":"Hy","type":"hysteria","server":"h.example","port":443,"uuid":"secret","cipher":"",)"
         R"("additionalParams":{"auth":"secret","peer":"p.example","upmbps":"50","downmbps":"100","obfsParam":"ob",)"
         R"("insecure":"1","sni":"p.example","skip-cert-verify":true,"up":"50","down":"100","obfs-password":"ob"}})"},
        {"tuic: two pieces, an encoded colon inside the password", P::parseTuic,
         QStringLiteral("tuic://uuid-1:p%3Ass@t.example:443?congestion_control=bbr&disable_sni=1&allow_insecure=1#T"),
         R"({"id":"0","name":"T","type":"tuic","server":"t.example","port":443,"uuid":"uuid-1","cipher":"",)"
         R"("additionalParams":{"congestion_control":"bbr","disable_sni":true,"allow_insecure":"1",)"
         R"("password":"p:ss","skip-cert-verify":true}})"},
        {"tuic: one piece repeats the uuid", P::parseTuic,
         QStringLiteral("tuic://uuid%2D1@t.example:443?disable_sni=0"),
         R"({"id":"0","name":"节点1","type":"tuic","server":"t.example","port":443,"uuid":"uuid-1","cipher":"",)"
         R"("additionalParams":{"disable_sni":"0","password":"uuid-1"}})"},
        {"anytls: skip-cert-verify=true becomes a boolean", P::parseAnytls,
         QStringLiteral("anytls://p%40ss@a.example:443?skip-cert-verify=true#A"),
         R"({"id":"0","name":"A","type":"anytls","server":"a.example","port":443,"uuid":"p@ss","cipher":"",)"
         R"("additionalParams":{"skip-cert-verify":true}})"},
    };
    for (const LinkCase &c : cases) {
        const int position = c.expected.find(R"("id":"3")") != std::string::npos ? 3 : 0;
        EXPECT_EQ(json(c.read(c.line, position)), c.expected) << c.what;
    }
}

// A port outside 1-65535 reads as none (the node is then a placeholder), and an
// empty name falls back to the default one: the core refuses both.
TEST(ProtocolParser, UnusablePortsReadAsNoneAndEmptyNamesAsTheDefault)
{
    using P = ProtocolParser;
    const LinkCase cases[] = {
        {"ss: port above 65535", P::parseSs, QStringLiteral("ss://aes-256-gcm:p@h.example:70000#A"),
         R"({"id":"0","name":"A","type":"ss","server":"h.example","port":0,"uuid":"p","cipher":"aes-256-gcm",)"
         R"("additionalParams":{}})"},
        {"ss: negative port", P::parseSs, QStringLiteral("ss://aes-256-gcm:p@h.example:-443#A"),
         R"({"id":"0","name":"A","type":"ss","server":"h.example","port":0,"uuid":"p","cipher":"aes-256-gcm",)"
         R"("additionalParams":{}})"},
        {"ss: empty fragment", P::parseSs, QStringLiteral("ss://aes-256-gcm:p@h.example:443#"),
         R"({"id":"0","name":"节点1","type":"ss","server":"h.example","port":443,"uuid":"p",)"
         R"("cipher":"aes-256-gcm","additionalParams":{}})"},
        {"vmess: port above 65535, empty ps", P::parseVmess,
         QStringLiteral("vmess://") + base64(R"({"ps":"","add":"v.example","port":"65536","id":"u"})"),
         R"({"id":"0","name":"节点1","type":"vmess","server":"v.example","port":0,"uuid":"u","cipher":"auto",)"
         R"("additionalParams":{"ps":"","add":"v.example","port":"65536","id":"u"}})"},
        {"trojan: port above 65535", P::parseTrojan, QStringLiteral("trojan://pw@t.example:99999#T"),
         R"({"id":"0","name":"T","type":"trojan","server":"t.example","port":0,"uuid":"pw","cipher":"",)"
         R"("additionalParams":{}})"},
    };
    for (const LinkCase &c : cases)
        EXPECT_EQ(json(c.read(c.line, 0)), c.expected) << c.what;
}

TEST(ProtocolParser, InsecureRules)
{
    const std::pair<const char *, bool> cases[] = {
        {R"({"insecure":"1"})", true},
        {R"({"allowInsecure":"1"})", true},
        {R"({"allow_insecure":"1"})", true},
        {R"({"skip-cert-verify":"true"})", true},
        {R"({"skip-cert-verify":"1"})", true},
        {R"({"insecure":"true"})", false},
        {R"({"allowInsecure":"0"})", false},
        {R"({"skip-cert-verify":"True"})", false},
        {R"({"insecure":" 1"})", false},
        {R"({"insecure":1})", false},
        {R"({})", false},
    };
    for (const auto &[params, insecure] : cases)
        EXPECT_EQ(ProtocolParser::isInsecure(parseJson(std::string_view(params))), insecure) << params;
}

TEST(ProtocolParser, FailingLinksAreLoggedWithKindAndPlaceButNoCredential)
{
    const struct {
        QString line;
        QString failure;
    } cases[] = {
        {QStringLiteral("vless://hunter2@h.example:44x3#n"),
         QStringLiteral("解析 VLESS 链接失败: FormatException: Invalid port (at character 27)")},
        {QStringLiteral("trojan://hunter2@[zz::1]:443"),
         QStringLiteral("解析 Trojan 链接失败: FormatException: Invalid IPv6 address (at character 18)")},
        {QStringLiteral("tuic://hunter2@h.example:99999999999"),
         QStringLiteral("解析 TUIC 链接失败: FormatException: Invalid port (at character 26)")},
        {QStringLiteral("hy2://hunter2@h.example:abc"),
         QStringLiteral("解析 Hysteria2 链接失败: FormatException: Invalid port (at character 25)")},
        {QStringLiteral("anytls://hunter2@[::1"),
         QStringLiteral("解析 AnyTLS 链接失败: FormatException: Invalid IPv6 address (at character 18)")},
        {QStringLiteral("hysteria://h.example:1:2?auth=hunter2"),
         QStringLiteral("解析 Hysteria 链接失败: FormatException: Invalid port (at character 22)")},
        {QStringLiteral("vmess://") + base64(R"({"id":"hunter2",)"),
         QStringLiteral("解析 VMess 链接失败: FormatException: Invalid JSON (at byte 17)")},
        {QStringLiteral("vmess://") + base64(R"(["hunter2"])"),
         QStringLiteral("解析 VMess 链接失败: TypeError: the link holds List, not Map")},
        {QStringLiteral("vmess://") + base64(R"({"ps":7,"id":"hunter2"})"),
         QStringLiteral("解析 VMess 链接失败: TypeError: \"ps\" is int, not String")},
        {QStringLiteral("vmess://hunter2!!"),
         QStringLiteral("解析 VMess 链接失败: FormatException: Invalid character (at character 8)")},
        {QStringLiteral("ss://hunter2"), QStringLiteral("解析 SS 链接失败: FormatException: Invalid UTF-8 data")},
        {QStringLiteral("ss://YWVzOnA@h.example:1#bad%zzhunter2"),
         QStringLiteral("解析 SS 链接失败: FormatException: Invalid URL encoding (at character 4)")},
    };
    for (const auto &c : cases) {
        LogCapture log;
        const QList<ProxyNode> nodes = ProtocolParser::parse(c.line);
        EXPECT_TRUE(nodes.isEmpty()) << c.line.toStdString();
        const QString scheme = c.line.left(c.line.indexOf(QLatin1String("://")));
        EXPECT_EQ(log.lines(),
                  (QStringList{c.failure,
                               QStringLiteral("[ProtocolParser] ⚠️ 解析返回 null: %1:// (%2 chars)")
                                   .arg(scheme)
                                   .arg(c.line.size()),
                               QStringLiteral("[ProtocolParser] ✅ 成功解析 0 个节点 (共 1 行)")}))
            << c.line.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("hunter2"))) << c.line.toStdString();
    }
}

TEST(ProtocolParser, IdsCountOnlyAcceptedNodes)
{
    const QString text = QStringLiteral("\r\n"
                                        "vless://a@h1.example:1\r\n"
                                        "vless://a@h2.example:x\n"
                                        "\n"
                                        "  not a link  \n"
                                        "foo://bar\n"
                                        "ss://")
                         + base64("aes-128-gcm:p", QByteArray::Base64UrlEncoding, Pad::drop)
                         + QStringLiteral("@h3.example:2\n");
    LogCapture log;
    const QList<ProxyNode> nodes = ProtocolParser::parse(text);
    ASSERT_EQ(nodes.size(), 2);
    EXPECT_EQ(nodes[0].id, QStringLiteral("0"));
    EXPECT_EQ(nodes[0].name, QStringLiteral("节点1"));
    EXPECT_EQ(nodes[0].server, QStringLiteral("h1.example"));
    EXPECT_EQ(nodes[1].id, QStringLiteral("1"));
    EXPECT_EQ(nodes[1].name, QStringLiteral("节点2"));
    EXPECT_EQ(nodes[1].server, QStringLiteral("h3.example"));
    EXPECT_EQ(log.lines(), (QStringList{
                               QStringLiteral("解析 VLESS 链接失败: FormatException: Invalid port (at character 22)"),
                               QStringLiteral("[ProtocolParser] ⚠️ 解析返回 null: vless:// (22 chars)"),
                               QStringLiteral("[ProtocolParser] ⚠️ 解析返回 null: foo:// (9 chars)"),
                               QStringLiteral("[ProtocolParser] ✅ 成功解析 2 个节点 (共 8 行)"),
                           }));
}

TEST(ProtocolParser, UndecodedBase64AndEmptyTextGiveNoNodes)
{
    for (const QString &text : {base64("vless://a@h.example:1"), QString(), QStringLiteral("\n\n")}) {
        LogCapture log;
        EXPECT_TRUE(ProtocolParser::parse(text).isEmpty());
        EXPECT_EQ(log.lines().size(), 1);
    }
}

// --- Clash YAML ---

TEST(ProtocolParser, FlowEntriesAreReadByTheLinePatterns)
{
    const QString text = QString::fromUtf8(
        "mixed-port: 7890\n"
        "proxies:\n"
        "  - {name: \"🇭🇰 香港 01\", type: VMess, server: v.example, port: 443, uuid: u-1, alterId: 0, cipher: auto, "
        "tls: true, udp: false, network: ws}\n"
        "  - {name: 'ss-node', type: ss, server: s.example, port: 8388, cipher: aes-256-gcm, password: \"p1\", udp: "
        "true}\n"
        "  - {name: zero, type: ss, server: z.example, port: 0, cipher: x, password: y}\n"
        "  - {name:\u00a0nbsp, type: trojan, server: t.example, port: 443, password: pw, sni: s}\n"
        "  - {name: h, type: hysteria2, server: h.example, port: 1, obfs-password: ob, password: real}\n"
        "  - {type: ss, name: reordered, server: r.example, port: 1, password: q}\n"
        "  - {name: wide, type: ss, server: w.example, port: \uff14\uff14\uff13, password: q}\n"
        "proxy-groups:\n"
        "  - {name: 自动选择, type: url-test, proxies: [DIRECT]}\n");
    LogCapture log;
    EXPECT_EQ(json(ProtocolParser::parse(text)),
              R"([{"id":"0","name":"🇭🇰 香港 01","type":"vmess","server":"v.example","port":443,"uuid":"u-1",)"
              R"("cipher":"auto","additionalParams":{"udp":false,"alterId":0,"network":"ws","tls":true}},)"
              R"({"id":"1","name":"ss-node","type":"ss","server":"s.example","port":8388,"uuid":"\"p1\"",)"
              R"("cipher":"aes-256-gcm","additionalParams":{"udp":true}},)"
              R"({"id":"2","name":"nbsp","type":"trojan","server":"t.example","port":443,"uuid":"pw","cipher":"",)"
              R"("additionalParams":{}},)"
              R"({"id":"3","name":"h","type":"hysteria2","server":"h.example","port":1,"uuid":"ob","cipher":"",)"
              R"("additionalParams":{}}])");
    EXPECT_EQ(log.lines(), (QStringList{
                               QStringLiteral("检测到 Clash YAML 配置格式，使用 YAML 解析器"),
                               QStringLiteral("成功解析节点: 🇭🇰 香港 01 (vmess)"),
                               QStringLiteral("成功解析节点: ss-node (ss)"),
                               QStringLiteral("跳过无效节点: zero (server=z.example, port=0)"),
                               QStringLiteral("成功解析节点: nbsp (trojan)"),
                               QStringLiteral("成功解析节点: h (hysteria2)"),
                               QStringLiteral("从 Clash YAML 成功解析 4 个节点"),
                           }));
}

TEST(ProtocolParser, FlowEntriesInAnotherKeyOrderGoToTheYamlReader)
{
    LogCapture log;
    EXPECT_EQ(json(ProtocolParser::parse(QStringLiteral(
                  "proxies:\n  - {type: SS, name: a, server: s.example, port: 1, password: q, udp: true}\n"))),
              R"([{"id":"0","name":"a","type":"ss","server":"s.example","port":1,"uuid":"q","cipher":"",)"
              R"("additionalParams":{"udp":true}}])");
    EXPECT_EQ(log.lines(), (QStringList{
                               QStringLiteral("检测到 Clash YAML 配置格式，使用 YAML 解析器"),
                               QStringLiteral("单行格式未匹配，尝试多行 YAML 格式解析..."),
                               QStringLiteral("YAML 解析器找到 1 个节点"),
                               QStringLiteral("从 YAML 解析器成功解析 1 个节点"),
                           }));
}

TEST(ProtocolParser, BlockEntriesAreReadByTheYamlReader)
{
    const QString text = QStringLiteral("port: 7890\n"
                                        "proxies:\n"
                                        "  - name: \"vless 节点\"\n"
                                        "    type: vless\n"
                                        "    server: vl.example\n"
                                        "    port: 443\n"
                                        "    uuid: u-1\n"
                                        "    flow: xtls-rprx-vision\n"
                                        "    servername: sni.example\n"
                                        "    skip-cert-verify: true\n"
                                        "    client-fingerprint: chrome\n"
                                        "    udp: true\n"
                                        "    tls: true\n"
                                        "    network: ws\n"
                                        "    ws-opts:\n"
                                        "      path: /ray\n"
                                        "      headers:\n"
                                        "        Host: cdn.example\n"
                                        "  - just a text\n"
                                        "  - name: empty server\n"
                                        "    type: ss\n"
                                        "    server: \"\"\n"
                                        "    port: 1\n"
                                        "  - name: port zero\n"
                                        "    type: ss\n"
                                        "    server: z.example\n"
                                        "    port: 0\n"
                                        "  - name: tro\n"
                                        "    type: trojan\n"
                                        "    server: t.example\n"
                                        "    port: \"443\"\n"
                                        "    password: pw\n"
                                        "    sni: t.example\n"
                                        "    skip-cert-verify: false\n"
                                        "    alterId: x\n"
                                        "  - name: hy\n"
                                        "    type: Hysteria2\n"
                                        "    server: h.example\n"
                                        "    port: 8443\n"
                                        "    password: pw2\n"
                                        "    auth: a\n"
                                        "    obfs: salamander\n"
                                        "    obfs-password: ob\n"
                                        "    sni: h.example\n"
                                        "    grpc-opts: {grpc-service-name: g}\n"
                                        "  - name: r\n"
                                        "    type: ssr\n"
                                        "    server: r.example\n"
                                        "    port: 1\n"
                                        "    cipher: aes-256-cfb\n"
                                        "    password: p\n"
                                        "    obfs: tls1.2_ticket_auth\n"
                                        "    obfs-param: o.example\n"
                                        "    protocol: auth_aes128_md5\n"
                                        "    protocol-param: \"1:2\"\n"
                                        "  - 7\n"
                                        "rules:\n"
                                        "  - MATCH,DIRECT\n");
    LogCapture log;
    EXPECT_EQ(
        json(ProtocolParser::parse(text)),
        R"([{"id":"0","name":"vless 节点","type":"vless","server":"vl.example","port":443,"uuid":"u-1","cipher":"",)"
        R"("additionalParams":{"flow":"xtls-rprx-vision","servername":"sni.example","skip-cert-verify":true,)"
        R"("client-fingerprint":"chrome","udp":true,"tls":true,"network":"ws",)"
        R"("ws-opts":"{path: /ray, headers: {Host: cdn.example}}"}},)"
        R"({"id":"1","name":"tro","type":"trojan","server":"t.example","port":443,"uuid":"pw","cipher":"",)"
        R"("additionalParams":{"sni":"t.example","skip-cert-verify":false,"alterId":0}},)"
        R"({"id":"2","name":"hy","type":"hysteria2","server":"h.example","port":8443,"uuid":"pw2","cipher":"",)"
        R"("additionalParams":{"auth":"a","obfs":"salamander","obfs-password":"ob","sni":"h.example",)"
        R"("grpc-opts":"{grpc-service-name: g}"}},)"
        R"({"id":"3","name":"r","type":"ssr","server":"r.example","port":1,"uuid":"p","cipher":"aes-256-cfb",)"
        R"("additionalParams":{"obfs":"tls1.2_ticket_auth","obfs-param":"o.example","protocol":"auth_aes128_md5",)"
        R"("protocol-param":"1:2"}}])");
    EXPECT_EQ(log.lines(), (QStringList{
                               QStringLiteral("检测到 Clash YAML 配置格式，使用 YAML 解析器"),
                               QStringLiteral("单行格式未匹配，尝试多行 YAML 格式解析..."),
                               QStringLiteral("YAML 解析器找到 8 个节点"),
                               QStringLiteral("跳过无效节点: empty server (server=, port=1)"),
                               QStringLiteral("跳过无效节点: port zero (server=z.example, port=0)"),
                               QStringLiteral("从 YAML 解析器成功解析 4 个节点"),
                           }));
}

TEST(ProtocolParser, ADocumentTheReaderRejectsFallsBackToTheBlocks)
{
    const QString text = QStringLiteral("proxies:\n"
                                        "  - name: n1\n"
                                        "    type: ss\n"
                                        "    server: a.example\n"
                                        "    port: 8388\n"
                                        "    cipher: aes-128-gcm\n"
                                        "    password: \"p1\"\n"
                                        "    alpn:\n"
                                        "      - h2\n"
                                        "  - name: n2\n"
                                        "    type: trojan\n"
                                        "    server: b.example\n"
                                        "    port: 443\n"
                                        "    password: 'hunter2'\n"
                                        "\tudp: true\n"
                                        "    ws-opts:\n"
                                        "      path: /ws\n"
                                        "  - name: bad\n"
                                        "    server: \"\"\n"
                                        "    port: 1\n"
                                        "proxy-groups:\n"
                                        "  - name: g\n"
                                        "    server: g.example\n"
                                        "    port: 1\n");
    LogCapture log;
    EXPECT_EQ(json(ProtocolParser::parseClashYaml(text)),
              R"([{"id":"0","name":"n1","type":"ss","server":"a.example","port":8388,"uuid":"p1",)"
              R"("cipher":"aes-128-gcm","additionalParams":{}},)"
              R"({"id":"1","name":"n2","type":"trojan","server":"b.example","port":443,"uuid":"hunter2","cipher":"",)"
              R"("additionalParams":{"udp":true,"ws-opts":""}}])");
    ASSERT_EQ(log.lines().size(), 4) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(
        log.lines()[0].startsWith(QStringLiteral("YAML 解析器失败，回退到正则: YAML error at line 15, column ")))
        << log.lines()[0].toStdString();
    EXPECT_EQ(log.lines().mid(1), (QStringList{
                                      QStringLiteral("找到 3 个节点块"),
                                      QStringLiteral("跳过无效节点: bad (server=, port=1)"),
                                      QStringLiteral("从多行 YAML 成功解析 2 个节点"),
                                  }));
    EXPECT_FALSE(log.lines()[0].contains(QStringLiteral("hunter2")));
}

TEST(ProtocolParser, YamlWithoutProxiesGivesNoNodes)
{
    const std::pair<QString, QStringList> cases[] = {
        {QStringLiteral("mixed-port: 7890\nallow-lan: true\n"),
         {QStringLiteral("检测到 Clash YAML 配置格式，使用 YAML 解析器"),
          QStringLiteral("单行格式未匹配，尝试多行 YAML 格式解析..."), QStringLiteral("未找到 proxies: 标记")}},
        {QStringLiteral("mixed-port: 7890\nproxies: none\n"),
         {QStringLiteral("检测到 Clash YAML 配置格式，使用 YAML 解析器"),
          QStringLiteral("单行格式未匹配，尝试多行 YAML 格式解析..."), QStringLiteral("找到 0 个节点块"),
          QStringLiteral("从多行 YAML 成功解析 0 个节点")}},
    };
    for (const auto &[text, lines] : cases) {
        LogCapture log;
        EXPECT_TRUE(ProtocolParser::parse(text).isEmpty());
        EXPECT_EQ(log.lines(), lines);
    }
}

TEST(ProtocolParser, NodeBlockReading)
{
    const std::pair<QString, std::string> cases[] = {
        // A dash-and-word list item is skipped; a dash line with a colon ends the block.
        {QStringLiteral("name: 'q'\ntype: VLESS\nserver: \"h.example\"\nport: 443\nalpn:\n- h2\nuuid: \"\"\n"
                        "password: pw\n- name: next\nflow: x"),
         R"({"id":"5","name":"q","type":"vless","server":"h.example","port":443,"uuid":"pw","cipher":"",)"
         R"("additionalParams":{}})"},
        // One quote character stays; a leading zero is still decimal; a later key wins.
        {QStringLiteral("name: '\nserver: h\nport: 08\nserver: h2\nudp: yes"),
         R"({"id":"5","name":"'","type":"ss","server":"h2","port":8,"uuid":"","cipher":"",)"
         R"("additionalParams":{"udp":false}})"},
        {QStringLiteral("server: h\nport: 1"),
         R"({"id":"5","name":"节点6","type":"ss","server":"h","port":1,"uuid":"","cipher":"","additionalParams":{}})"},
        {QStringLiteral(": orphan\nname: x\nserver: h\nport: 1"), "nothing"},
        {QStringLiteral("name: x\nserver: h\nport: 443/tcp"), "nothing"},
    };
    for (const auto &[block, expected] : cases)
        EXPECT_EQ(json(ProtocolParser::parseYamlProxyBlocks(block, 5)), expected) << block.toStdString();
}
