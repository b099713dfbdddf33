// A subscription body: Base64 or not, then Clash YAML or share links. A node
// read from share links has a name and a known type, and, unless it is a
// placeholder (no server, port 0, loopback: left out later), a port in
// 1-65535. The configuration written from the nodes reads back as written.
#include "FuzzSupport.h"
#include "connection/Base64Text.h"
#include "connection/ProtocolParser.h"
#include "core/ClashConfigService.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tamsel::fuzz::setUp();
    using namespace tamsel;
    static const QSet<QString> knownTypes = {
        QStringLiteral("ss"),       QStringLiteral("vmess"),     QStringLiteral("vless"), QStringLiteral("trojan"),
        QStringLiteral("hysteria"), QStringLiteral("hysteria2"), QStringLiteral("tuic"),  QStringLiteral("anytls"),
    };
    const QString text = decodeIfBase64Quietly(QString::fromUtf8(tamsel::fuzz::bytes(data, size)));
    const bool yaml = text.contains(QLatin1String("proxies:")) || text.contains(QLatin1String("mixed-port:"));
    const QList<ProxyNode> nodes = ProtocolParser::parse(text);
    Json proxies = Json::array();
    for (const ProxyNode &node : nodes) {
        if (!yaml) {
            const bool complete =
                !node.name.isEmpty() && knownTypes.contains(node.type)
                && (isPlaceholderNode(node.server, Json(node.port)) || (node.port >= 1 && node.port <= 65535));
            if (!complete) {
                std::fprintf(stderr, "incomplete node %s\n", dumpCompact(node.toJson()).c_str());
                tamsel::fuzz::fail("share-link node complete", __FILE__, __LINE__);
            }
        }
        proxies.push_back(ClashConfigService::withoutNulls(ClashConfigService::toCoreProxy(node)));
    }
    Json config = Json::object();
    config["proxies"] = proxies;
    tamsel::fuzz::expectYamlRoundTrip(config, "read(write(config)) == config", "wrote");
    return 0;
}
