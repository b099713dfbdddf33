/*
 * Supplies DNS settings to core configurations in two forms: as YAML text for a configuration
 * without a DNS block, and as an overlay on parsed JSON. Both take their lists from the same
 * DnsConfig section and ignore it when it is disabled. The text form fills an empty list from the
 * built-in servers, while the overlay leaves the matching key alone.
 */
#include "core/DnsDefaults.h"

#include "core/YamlQuote.h"
#include "util/Log.h"

namespace tamsel {

const QStringList &DnsDefaults::bootstrapNameservers()
{
    static const QStringList servers{QStringLiteral("223.5.5.5"), QStringLiteral("119.29.29.29")};
    return servers;
}

const QStringList &DnsDefaults::defaultNameservers()
{
    static const QStringList servers =
        bootstrapNameservers()
        + QStringList{QStringLiteral("https://dns.alidns.com/dns-query"), QStringLiteral("https://doh.pub/dns-query")};
    return servers;
}

QString DnsDefaults::fallbackDnsBlock(const DnsConfig &dns)
{
    // Each list falls back on its own. A disabled section with two nameservers is logged as
    // "fallback(4)", because the two bootstrap addresses and two HTTPS resolvers are used instead.
    const bool customNameservers = dns.enabled && !dns.nameservers.isEmpty();
    const bool customProxyServers = dns.enabled && !dns.proxyServerNameservers.isEmpty();
    const QStringList &nameservers = customNameservers ? dns.nameservers : defaultNameservers();
    const QStringList &proxyServers = customProxyServers ? dns.proxyServerNameservers : defaultNameservers();
    const auto describe = [](bool custom, const QStringList &list) {
        return (custom ? QStringLiteral("custom(") : QStringLiteral("fallback(")) + QString::number(list.size())
               + QLatin1Char(')');
    };
    appLog(QStringLiteral("[DnsDefaults] 🌐 兜底 DNS 块生成: nameserver=") + describe(customNameservers, nameservers)
           + QStringLiteral(", proxy-server-nameserver=") + describe(customProxyServers, proxyServers));

    QStringList lines{
        QStringLiteral("# DNS 配置（自动添加）"),
        QStringLiteral("dns:"),
        QStringLiteral("  enable: true"),
        QStringLiteral("  ipv6: false"),
        QStringLiteral("  listen: ") + kListen,
        QStringLiteral("  enhanced-mode: fake-ip"),
        QStringLiteral("  fake-ip-range: ") + kFakeIpRange,
        QStringLiteral("  default-nameserver:"),
    };
    // These entries are plain addresses, since the HTTPS resolvers below are given by host name
    // and need a lookup before they can be reached.
    for (const QString &server : bootstrapNameservers())
        lines << QStringLiteral("    - ") + server;
    lines << QStringLiteral("  proxy-server-nameserver:") << yamlListEntries(proxyServers);
    lines << QStringLiteral("  nameserver:") << yamlListEntries(nameservers);
    return QLatin1Char('\n') + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void DnsDefaults::applyOssOverride(Json &config, const DnsConfig &dns)
{
    // Leaving before the map is touched keeps a configuration without "dns" from gaining an empty
    // block.
    if (!dns.enabled || (dns.nameservers.isEmpty() && dns.proxyServerNameservers.isEmpty()))
        return;
    const auto list = [](const QStringList &servers) {
        Json out = Json::array();
        for (const QString &server : servers)
            out.push_back(server.toStdString());
        return out;
    };
    // A "dns" value that is not a map counts as missing and is replaced whole. The work is done on
    // a copy that is moved back at the end.
    Json block = config.contains("dns") && config["dns"].is_object() ? config["dns"] : Json{{"enable", true}};
    if (!dns.nameservers.isEmpty()) {
        block["nameserver"] = list(dns.nameservers);
        appLog(QStringLiteral("[DnsDefaults] 🔧 OSS 覆盖 dns.nameserver (") + QString::number(dns.nameservers.size())
               + QStringLiteral(" 条)"));
    }
    if (!dns.proxyServerNameservers.isEmpty()) {
        block["proxy-server-nameserver"] = list(dns.proxyServerNameservers);
        appLog(QStringLiteral("[DnsDefaults] 🔧 OSS 覆盖 dns.proxy-server-nameserver (")
               + QString::number(dns.proxyServerNameservers.size()) + QStringLiteral(" 条)"));
    }
    config["dns"] = std::move(block);
}

}  // namespace tamsel
