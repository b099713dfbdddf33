/*
 * Builds three large subscription texts from the node number alone, so each run parses the same
 * input, and times ProtocolParser::parse() on them. Each text is made on first use and kept in a
 * static, and as an argument of run() it is complete before the timed loop begins. The two YAML
 * texts share their nodes through yamlEntries(), while the links have a mix of their own. A parse
 * that does not give exactly kNodes nodes is reported as an error, so a fast but incomplete read
 * can't pass as a good time.
 */
#include "connection/ProtocolParser.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include <benchmark/benchmark.h>

// Large subscriptions: 10,000 nodes as share links, as a block-style Clash
// YAML (read by the YAML reader) and as one-line flow entries (read by the
// line patterns). The goal is under 100 ms for the first two.
namespace {

constexpr int kNodes = 10000;

// Flags, Chinese text and a symbol make the names mostly multi-byte in UTF-8, so decoding is part
// of the load.
const char *const kRegions[] = {"🇭🇰 香港", "🇯🇵 日本", "🇸🇬 新加坡", "🇺🇸 美国", "🇹🇼 台湾 ✈"};

// Number 7 takes region 7 % 5 = 2 and is written 0007. Four digits hold all numbers up to 9999, so
// no two nodes share a name.
QString nodeName(int i)
{
    return QStringLiteral("%1 %2 | 专线").arg(QString::fromUtf8(kRegions[i % 5])).arg(i, 4, 10, QLatin1Char('0'));
}

// Lays the number out in the 8-4-4-4-12 shape: 10 gives 0000000a in front and 10 * 7919 = 79190,
// or 000000013556, at the end. The largest product, 9999 * 7919 = 79182081, still fits an int.
QString uuid(int i)
{
    return QStringLiteral("%1-4c2e-8d1f-a7b3-%2")
        .arg(i, 8, 16, QLatin1Char('0'))
        .arg(i * 7919, 12, 16, QLatin1Char('0'));
}

// The URL alphabet writes '-' and '_' for '+' and '/', and the padding is dropped, so nothing in
// the result is a separator in a link.
QString base64Url(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString percentEncoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Deals the nodes out by i % 11, with two slots each for vless and hy2. Since 10000 = 909 * 11 +
// 1, slot 0 gets 910 links and the others 909.
const QString &shareLinks()
{
    static const QString text = [] {
        QStringList lines;
        for (int i = 0; i < kNodes; ++i) {
            const QString host = QStringLiteral("node-%1.example.net").arg(i);
            // Appended after arg() has run in the links below: an encoded space is %20, which
            // arg() would take for a place marker.
            const QString name = percentEncoded(nodeName(i));
            // Holds '@', ':', '/' and '+', characters that also separate the parts of a link.
            const QString pass = QStringLiteral("p@ss:%1/w+rd").arg(i);
            switch (i % 11) {
            case 0:  // whole form
                // The password sits unescaped inside the Base64, as in
                // aes-256-gcm:p@ss:0/w+rd@node-0.example.net:8388, so only the first ':' and the
                // last '@' split it correctly.
                lines << QStringLiteral("ss://") + base64Url(QStringLiteral("aes-256-gcm:%1@%2:8388").arg(pass, host))
                             + '#' + name;
                break;
            case 1:  // user part in Base64
                lines << QStringLiteral("ss://") + base64Url(QStringLiteral("chacha20-ietf-poly1305:") + pass)
                             + QStringLiteral("@%1:8389#").arg(host) + name;
                break;
            case 2:  // plain user part
                // The two '=' at the end of the key go out as %3D%3D.
                lines << QStringLiteral("ss://2022-blake3-aes-128-gcm:%1@%2:8390#")
                                 .arg(percentEncoded(QStringLiteral("a2V5a2V5a2V5a2V5a2V5aw==")), host)
                             + name;
                break;
            case 3:
                // The name travels inside the JSON as "ps", so no '#' part follows. It holds no
                // quote or backslash and needs no JSON escaping.
                lines << QStringLiteral("vmess://")
                             + QString::fromLatin1(
                                 QStringLiteral(R"({"v":"2","ps":"%1","add":"%2","port":"443","id":"%3",)"
                                                R"("aid":"0","scy":"auto","net":"ws","type":"none",)"
                                                R"("host":"%2","path":"/ray","tls":"tls","sni":"%2"})")
                                     .arg(nodeName(i), host, uuid(i))
                                     .toUtf8()
                                     .toBase64());
                break;
            case 4:
            case 5:
                lines << QStringLiteral("vless://%1@%2:443?encryption=none&security=reality&type=tcp&flow=xtls-rprx-"
                                        "vision&sni=www.example.com&fp=chrome&pbk=abcDEF123&sid=6ba85179#")
                                 .arg(uuid(i), host)
                             + name;
                break;
            case 6:
                lines << QStringLiteral("trojan://%1@%2:443?peer=%2&type=ws&path=%2Fws&allowInsecure=1#")
                                 .arg(percentEncoded(pass), host)
                             + name;
                break;
            case 7:
            case 8:
                lines << QStringLiteral("hy2://%1@%2:8443?sni=%2&insecure=0&obfs=salamander&obfs-password=x#")
                                 .arg(percentEncoded(pass), host)
                             + name;
                break;
            case 9:
                lines << QStringLiteral("tuic://%1:%2@%3:443?congestion_control=bbr&alpn=h3&disable_sni=1#")
                                 .arg(uuid(i), percentEncoded(pass), host)
                             + name;
                break;
            default:
                lines << QStringLiteral("anytls://%1@[2001:db8::%2]:443?sni=%3&insecure=1#")
                                 .arg(percentEncoded(pass))
                                 .arg(i % 0xffff, 0, 16)
                                 .arg(host)
                             + nodeName(i);
                break;
            }
        }
        return lines.join(QLatin1Char('\n'));
    }();
    return text;
}

using Entries = QList<QPair<QString, QString>>;

// One node as YAML entries (key, value as written in the file).
Entries yamlEntries(int i)
{
    const QString host = QStringLiteral("node-%1.example.net").arg(i);
    const QString id = uuid(i);
    Entries e = {{"name", '"' + nodeName(i) + '"'}};
    switch (i % 4) {
    case 0:
        e += Entries{{"type", "vmess"},  {"server", host}, {"port", "443"}, {"uuid", id},      {"alterId", "0"},
                     {"cipher", "auto"}, {"udp", "true"},  {"tls", "true"}, {"network", "ws"}, {"servername", host}};
        break;
    case 1:
        e += Entries{{"type", "ss"},
                     {"server", host},
                     {"port", "8388"},
                     {"cipher", "aes-256-gcm"},
                     {"password", QStringLiteral("\"pass-%1\"").arg(i)},
                     {"udp", "true"}};
        break;
    case 2:
        e += Entries{{"type", "trojan"}, {"server", host},  {"port", "443"},
                     {"password", id},   {"sni", host},     {"skip-cert-verify", "false"},
                     {"udp", "true"},    {"network", "tcp"}};
        break;
    default:
        e += Entries{{"type", "hysteria2"},  {"server", host},
                     {"port", "8443"},       {"password", id},
                     {"obfs", "salamander"}, {"obfs-password", "secret"},
                     {"sni", host},          {"skip-cert-verify", "true"}};
        break;
    }
    return e;
}

// Ends with the open "proxies:" key, so the nodes have to follow directly.
const QString kHeader = QStringLiteral("mixed-port: 7890\nallow-lan: false\nmode: rule\nlog-level: info\nproxies:\n");
// The group also begins with "- name:", but it is no node: counting it would give 10001 and fail
// the check in run().
const QString kFooter = QStringLiteral("proxy-groups:\n  - name: 自动选择\n    type: url-test\n    proxies:\n"
                                       "      - DIRECT\nrules:\n  - MATCH,自动选择\n");

const QString &blockYaml()
{
    static const QString text = [] {
        QString out = kHeader;
        for (int i = 0; i < kNodes; ++i) {
            bool first = true;
            for (const auto &[key, value] : yamlEntries(i)) {
                // Both prefixes are four characters wide, so the keys of one node line up as a
                // single YAML mapping.
                out += first ? QStringLiteral("  - ") : QStringLiteral("    ");
                out += key + QStringLiteral(": ") + value + QLatin1Char('\n');
                first = false;
            }
            // These are the vmess nodes, whose network is ws. The options are nested, which the
            // flat key and value pairs can't express, so they are added here and the flow text
            // goes without them.
            if (i % 4 == 0) {
                out += QStringLiteral(
                           "    ws-opts:\n      path: /ray\n      headers:\n        Host: node-%1.example.net\n")
                           .arg(i);
            }
        }
        return out + kFooter;
    }();
    return text;
}

const QString &flowYaml()
{
    static const QString text = [] {
        QString out = kHeader;
        for (int i = 0; i < kNodes; ++i) {
            QStringList parts;
            for (const auto &[key, value] : yamlEntries(i))
                parts << key + QStringLiteral(": ") + value;
            // One node becomes one line, such as - {name: "...", type: ss, server: ...}. No value
            // holds a comma or a brace, so the joined text splits back into the same pairs.
            out += QStringLiteral("  - {") + parts.join(QStringLiteral(", ")) + QStringLiteral("}\n");
        }
        return out + kFooter;
    }();
    return text;
}

void run(benchmark::State &state, const QString &text)
{
    qsizetype count = 0;
    for (auto _ : state) {
        // The list dies at the end of each pass, so freeing the nodes is timed along with the
        // parse.
        const QList<tamsel::ProxyNode> nodes = tamsel::ProtocolParser::parse(text);
        count = nodes.size();
        benchmark::DoNotOptimize(nodes.constData());
    }
    if (count != kNodes)
        state.SkipWithError("not every node was read");
    state.counters["nodes"] = double(count);
    // Size in UTF-8 bytes over 1e6, not the UTF-16 size held in memory; converted after the loop,
    // so it is not timed.
    state.counters["MB"] = double(text.toUtf8().size()) / 1e6;
}

void BM_ShareLinks(benchmark::State &state)
{
    run(state, shareLinks());
}
BENCHMARK(BM_ShareLinks)->Unit(benchmark::kMillisecond);

void BM_ClashYamlBlocks(benchmark::State &state)
{
    run(state, blockYaml());
}
BENCHMARK(BM_ClashYamlBlocks)->Unit(benchmark::kMillisecond);

void BM_ClashYamlFlowLines(benchmark::State &state)
{
    run(state, flowYaml());
}
BENCHMARK(BM_ClashYamlFlowLines)->Unit(benchmark::kMillisecond);

}  // namespace
