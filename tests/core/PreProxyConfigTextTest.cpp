/*
 * Pins the configuration text for the core character by character, so a change in order, quoting
 * or indentation shows up as a failure. One test covers a single proxy entry, two compare whole
 * texts from PreProxyService::buildConfigYaml and ProxyConfigManager::buildPreProxyMinimalConfig,
 * and the last feeds both builders input they must refuse. The node and inputs helpers supply
 * fixed values, the secret among them, so the output is repeatable. The builders are called as
 * static functions and no core runs.
 */
#include "config/PreProxyConfig.h"
#include "core/PreProxyService.h"
#include "core/ProxyConfigManager.h"
#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

// The password holds a colon followed by a space, which plain YAML would read as a key and its
// value, so it has to come out in quotes. The udp field is left at its default, which the expected
// texts show as true.
PreProxyNode node(const QString &name, const QString &server, int port)
{
    PreProxyNode n;
    n.name = name;
    n.server = server;
    n.port = port;
    n.cipher = QStringLiteral("aes-128-gcm");
    n.password = QStringLiteral("p: w#1");
    return n;
}

// Leaves current and dns at their defaults for the tests to set. The mixed port 7890 appears in
// the text as 7891.
PreProxyService::ConfigInputs inputs()
{
    PreProxyService::ConfigInputs in;
    in.nodes = {node("first", "a.example", 8388), node("second", "b.example", 443)};
    in.mixedPort = 7890;
    in.controllerPort = 19100;
    in.secret = QStringLiteral("S3cr3tS3cr3tS3cr");
    return in;
}

// Starts without the list dash, which the surrounding text adds as two spaces, a dash and a space;
// the later lines are indented by four to line up below the name.
const QString kEntryFirst = QStringLiteral("name: PreProxy\n"
                                           "    type: ss\n"
                                           "    server: a.example\n"
                                           "    port: 8388\n"
                                           "    udp: true\n"
                                           "    cipher: aes-128-gcm\n"
                                           "    password: \"p: w#1\"");

// Keys from extra go between udp and cipher, and a nested object moves two spaces further in.
// Source order is kept: mode stays before host, although sorting would swap them.
TEST(PreProxyConfigText, EntryKeepsOrderQuotesAndNesting)
{
    PreProxyNode n = node("x", "10.0.0.1", 1);
    // An unset password must drop its line altogether rather than print an empty value.
    n.password.reset();
    n.udp = false;
    // The null value for skip leaves no line. The string yes is quoted because YAML 1.1 parsers
    // read the bare word as a boolean, while tls and obfs need no quotes.
    n.extra = Json::parse(R"({"plugin": "obfs", "plugin-opts": {"mode": "tls", "host": "yes"}, "skip": null})");
    EXPECT_EQ(PreProxyService::formatProxyEntry(n.toCoreProxyMap(QStringLiteral("PreProxy"))),
              QStringLiteral("name: PreProxy\n"
                             "    type: ss\n"
                             "    server: \"10.0.0.1\"\n"
                             "    port: 1\n"
                             "    udp: false\n"
                             "    plugin: obfs\n"
                             "    plugin-opts:\n"
                             "      mode: tls\n"
                             "      host: \"yes\"\n"
                             "    cipher: aes-128-gcm"));
}

// Only the chosen node is written: the list of proxies has one entry, always called PreProxy
// whatever the node's own name, and the group and rule below refer to that fixed name.
TEST(PreProxyConfigText, PreProxyConfigurationGolden)
{
    PreProxyService::ConfigInputs in = inputs();
    // Names the second node, so the text must show b.example on port 443 although a.example comes
    // first in the list.
    in.current = node("second", "b.example", 443);
    in.dns.enabled = true;
    in.dns.nameservers = {QStringLiteral("9.9.9.9")};  // never used here
    in.dns.proxyServerNameservers = {QStringLiteral("1.1.1.1"), QStringLiteral("https://dns.example/q")};
    const std::optional<QString> text = PreProxyService::buildConfigYaml(in);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, QStringLiteral("# 前置代理配置 - 桌面 HTTP 代理模式\n"
                                    "\n"
                                    "mixed-port: 7891\n"
                                    "external-controller: 127.0.0.1:19100\n"
                                    "secret: \"S3cr3tS3cr3tS3cr\"\n"
                                    "allow-lan: false\n"
                                    "mode: global\n"
                                    "log-level: info\n"
                                    "\n"
                                    "dns:\n"
                                    "  enable: true\n"
                                    "  listen: 127.0.0.1:1053\n"
                                    "  default-nameserver:\n"
                                    "    - \"1.1.1.1\"\n"
                                    "  nameserver:\n"
                                    "    - \"223.5.5.5\"\n"
                                    "    - \"119.29.29.29\"\n"
                                    "    - \"https://dns.alidns.com/dns-query\"\n"
                                    "    - \"https://doh.pub/dns-query\"\n"
                                    "  proxy-server-nameserver:\n"
                                    "    - \"1.1.1.1\"\n"
                                    "    - \"https://dns.example/q\"\n"
                                    "\n"
                                    "proxies:\n"
                                    "  - name: PreProxy\n"
                                    "    type: ss\n"
                                    "    server: b.example\n"
                                    "    port: 443\n"
                                    "    udp: true\n"
                                    "    cipher: aes-128-gcm\n"
                                    "    password: \"p: w#1\"\n"
                                    "\n"
                                    "proxy-groups:\n"
                                    "  - name: GLOBAL\n"
                                    "    type: select\n"
                                    "    proxies:\n"
                                    "      - PreProxy\n"
                                    "      - DIRECT\n"
                                    "\n"
                                    "rules:\n"
                                    "  - MATCH,GLOBAL\n"));

    // only DNS-over-HTTPS proxy servers: the built-in bootstrap list
    in.dns.proxyServerNameservers = {QStringLiteral("https://dns.example/q")};
    // The match runs on to the nameserver key, so the fallback list must hold these two addresses
    // and nothing more.
    EXPECT_TRUE(PreProxyService::buildConfigYaml(in)->contains(
        QStringLiteral("  default-nameserver:\n    - \"223.5.5.5\"\n    - \"119.29.29.29\"\n  nameserver:")));
}

// Differs from the other builder in three ways that matter here: the user's nameservers are used,
// the fake-ip mode is set, and a second group called Vorla is added. That group name is what other
// tests look for to tell which of the two configurations the core runs.
TEST(PreProxyConfigText, MinimalConfigurationGolden)
{
    PreProxyConfig pre;
    pre.enabled = true;
    // Two nodes go in and the text holds just the first, as this builder is given no current node.
    pre.nodes = inputs().nodes;
    DnsConfig dns;
    dns.enabled = true;
    // Shows up under nameserver alone. The proxy-server list was left empty, so that key gets the
    // built-in servers, and default-nameserver gets their two plain addresses.
    dns.nameservers = {QStringLiteral("9.9.9.9")};
    const std::optional<QString> text =
        ProxyConfigManager::buildPreProxyMinimalConfig(pre, 7890, 19100, QStringLiteral("S3cr3tS3cr3tS3cr"), dns);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, QStringLiteral("# 最小配置 - 仅包含前置代理节点\n"
                                    "mixed-port: 7891\n"
                                    "external-controller: 127.0.0.1:19100\n"
                                    "secret: \"S3cr3tS3cr3tS3cr\"\n"
                                    "allow-lan: false\n"
                                    "mode: global\n"
                                    "log-level: info\n"
                                    "\n"
                                    "dns:\n"
                                    "  enable: true\n"
                                    "  listen: 127.0.0.1:1053\n"
                                    "  enhanced-mode: fake-ip\n"
                                    "  default-nameserver:\n"
                                    "    - \"223.5.5.5\"\n"
                                    "    - \"119.29.29.29\"\n"
                                    "  nameserver:\n"
                                    "    - \"9.9.9.9\"\n"
                                    "  proxy-server-nameserver:\n"
                                    "    - \"223.5.5.5\"\n"
                                    "    - \"119.29.29.29\"\n"
                                    "    - \"https://dns.alidns.com/dns-query\"\n"
                                    "    - \"https://doh.pub/dns-query\"\n"
                                    "\n"
                                    "proxies:\n"
                                    "  - ")
                         + kEntryFirst
                         + QStringLiteral("\n"
                                          "\n"
                                          "proxy-groups:\n"
                                          "  - name: GLOBAL\n"
                                          "    type: select\n"
                                          "    proxies:\n"
                                          "      - PreProxy\n"
                                          "      - DIRECT\n"
                                          "\n"
                                          "  - name: Vorla\n"
                                          "    type: select\n"
                                          "    proxies:\n"
                                          "      - PreProxy\n"
                                          "      - DIRECT\n"
                                          "\n"
                                          "rules:\n"
                                          "  - MATCH,GLOBAL\n"));
}

// Both builders give none rather than a configuration the core cannot run safely.
TEST(PreProxyConfigText, BuildersRefuseWithoutNodesSecretOrPort)
{
    PreProxyConfig active;
    active.enabled = true;
    active.nodes = inputs().nodes;
    // A copy of the active configuration with one flag turned off, so a refusal can have no other
    // cause.
    PreProxyConfig disabled = active;
    disabled.enabled = false;
    // Each case has one thing wrong, and log is the message that must name it. In the last one
    // 65535 is a valid port, but the pre-proxy would need 65536.
    const struct {
        const char *what;
        PreProxyConfig pre;
        int mixedPort;
        QString secret;
        const char *log;
    } cases[] = {
        {"no nodes", PreProxyConfig{true, false, {}}, 7890, "S", "无前置代理节点"},
        {"disabled", disabled, 7890, "S", "前置代理未启用"},
        {"empty secret", active, 7890, "", "控制器密钥未生成"},
        {"port 65536", active, 65535, "S", "端口无效"},
    };
    for (const auto &c : cases) {
        // Made anew for each case, so a message logged by an earlier one can't satisfy the check.
        LogCapture logs;
        PreProxyService::ConfigInputs in = inputs();
        // ConfigInputs receives the nodes but not the enabled flag, so what the flag says is lost
        // to the service builder.
        in.nodes = c.pre.nodes;
        in.mixedPort = c.mixedPort;
        in.secret = c.secret;
        // The disabled case is missing here on purpose: buildConfigYaml still returns text for it,
        // while the minimal builder below must refuse all four.
        const bool serviceRefuses = c.pre.nodes.isEmpty() || c.secret.isEmpty() || c.mixedPort == 65535;
        EXPECT_EQ(!PreProxyService::buildConfigYaml(in).has_value(), serviceRefuses) << c.what;
        EXPECT_FALSE(ProxyConfigManager::buildPreProxyMinimalConfig(c.pre, c.mixedPort, 1, c.secret, {})) << c.what;
        EXPECT_TRUE(logs.contains(QString::fromUtf8(c.log))) << c.what;
    }
}

}  // namespace
