/*
 * Builds the YAML text of a small core configuration that holds a single proxy, the first
 * configured node, and sends all traffic to it through global mode. An inactive setting, an
 * unusable port or an empty secret each end in a log line and no text. The proxy entry and the
 * group blocks come from PreProxyService's static helpers, so the name inside the groups matches
 * the name of the entry.
 */
#include "core/DnsDefaults.h"
#include "core/PreProxyService.h"
#include "core/ProxyConfigManager.h"
#include "core/YamlQuote.h"
#include "util/Log.h"

#include <QStringList>

namespace tamsel {

std::optional<QString> ProxyConfigManager::buildPreProxyMinimalConfig(const PreProxyConfig &preProxy, int mixedPort,
                                                                      int controllerPort, const QString &secret,
                                                                      const DnsConfig &dns)
{
    const QString tag = QStringLiteral("[ProxyConfigManager] ");
    if (!preProxy.isActive()) {
        appLog(tag + QStringLiteral("ℹ️ 前置代理未启用，跳过"));
        return std::nullopt;
    }
    // The listener sits one above the mixed port: 7890 gives 7891, while 65535 gives 65536 and is
    // refused below.
    const int port = mixedPort + 1;
    if (port < 1 || port > 65535) {
        appLog(tag + QStringLiteral("❌ 生成最小配置失败: 前置代理端口无效 %1").arg(port));
        return std::nullopt;
    }
    // Without a secret any local process could steer the core.
    if (secret.isEmpty()) {
        appLog(tag + QStringLiteral("❌ 生成最小配置失败: 控制器密钥未生成"));
        return std::nullopt;
    }
    const PreProxyNode &node = preProxy.nodes.first();
    appLog(tag + QStringLiteral("📝 生成最小配置，节点: ") + node.type + QStringLiteral("://") + node.server
           + QStringLiteral(":%1").arg(node.port));
    appLog(tag + QStringLiteral("📝 前置代理专用端口: %1").arg(port));
    const QString entry = PreProxyService::formatProxyEntry(node.toCoreProxyMap(PreProxyService::kEntryName));
    // Each list falls back to the defaults by itself, so custom name servers can stand beside
    // default proxy servers. With dns.enabled off, both custom lists are ignored.
    const QStringList &nameservers =
        dns.enabled && !dns.nameservers.isEmpty() ? dns.nameservers : DnsDefaults::defaultNameservers();
    const QStringList &proxyServers = dns.enabled && !dns.proxyServerNameservers.isEmpty()
                                          ? dns.proxyServerNameservers
                                          : DnsDefaults::defaultNameservers();
    QStringList lines = {
        QStringLiteral("# 最小配置 - 仅包含前置代理节点"),
        QStringLiteral("mixed-port: %1").arg(port),
        // The controller lines let setupConfig reach the core at once.
        QStringLiteral("external-controller: 127.0.0.1:%1").arg(controllerPort),
        QStringLiteral("secret: ") + yamlQuote(secret),
        QStringLiteral("allow-lan: false"),
        QStringLiteral("mode: global"),
        QStringLiteral("log-level: info"),
        QString(),
        QStringLiteral("dns:"),
        QStringLiteral("  enable: true"),
        QStringLiteral("  listen: ") + DnsDefaults::kListen,
        QStringLiteral("  enhanced-mode: fake-ip"),
        QStringLiteral("  default-nameserver:"),
        yamlListEntries(DnsDefaults::bootstrapNameservers()),
        QStringLiteral("  nameserver:"),
        yamlListEntries(nameservers),
        QStringLiteral("  proxy-server-nameserver:"),
        yamlListEntries(proxyServers),
        QString(),
        QStringLiteral("proxies:"),
        QStringLiteral("  - ") + entry,
        QString(),
        QStringLiteral("proxy-groups:"),
    };
    // Both groups offer the node first and DIRECT second. Each block ends in an empty string,
    // which becomes the blank line before the next section.
    for (const QString &group : {QStringLiteral("GLOBAL"), QStringLiteral("Vorla")})
        lines << PreProxyService::selectGroupLines(group);
    lines << QStringLiteral("rules:") << QStringLiteral("  - MATCH,GLOBAL");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace tamsel
