#include "core/PreProxyService.h"

#include "core/DnsDefaults.h"
#include "core/YamlQuote.h"
#include "util/Log.h"
#include "util/YamlWriter.h"

#include <QStringList>

namespace tamsel {

namespace {

void log(const QString &text)
{
    appLog(QStringLiteral("[PreProxyService] ") + text);
}

}  // namespace

QString PreProxyService::formatProxyEntry(const Json &entry)
{
    Json copy = Json::object();
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (!it.value().is_null())
            copy[it.key()] = it.value();
    }
    QStringList lines = YamlWriter::writeText(copy).split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString &line = lines[i];
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        if (i > 0)
            line.prepend(QStringLiteral("    "));
    }
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> PreProxyService::buildConfigYaml(const ConfigInputs &inputs)
{
    if (inputs.nodes.isEmpty()) {
        log(QStringLiteral("⚠️ 无前置代理节点"));
        return std::nullopt;
    }
    const int port = inputs.mixedPort + 1;
    if (port < 1 || port > 65535) {
        log(QStringLiteral("❌ 前置代理端口无效: %1").arg(port));
        return std::nullopt;
    }
    // Without a secret any local process could steer the core.
    if (inputs.secret.isEmpty()) {
        log(QStringLiteral("❌ 控制器密钥未生成"));
        return std::nullopt;
    }
    const PreProxyNode node = inputs.current.value_or(inputs.nodes.first());
    const QString entry = formatProxyEntry(node.toCoreProxyMap(kEntryName));

    const bool customProxyServers = inputs.dns.enabled && !inputs.dns.proxyServerNameservers.isEmpty();
    const QStringList proxyServers =
        customProxyServers ? inputs.dns.proxyServerNameservers : DnsDefaults::defaultNameservers();
    QStringList bootstrap;
    for (const QString &server : proxyServers) {
        if (!server.contains(QStringLiteral("://")))
            bootstrap << server;
    }
    if (bootstrap.isEmpty())
        bootstrap = DnsDefaults::bootstrapNameservers();
    const QStringList &nameservers = DnsDefaults::defaultNameservers();

    log(QStringLiteral("📝 生成配置，节点: ") + node.type + QStringLiteral("://") + node.server
        + QStringLiteral(":%1").arg(node.port));
    log(QStringLiteral("📝 端口: %1").arg(port));
    log(QStringLiteral("🌐 DNS: nameserver=%1 proxy-server-nameserver=%2 bootstrap=%3")
            .arg(nameservers.size())
            .arg(proxyServers.size())
            .arg(bootstrap.size()));

    const QStringList lines = {
        QStringLiteral("# 前置代理配置 - 桌面 HTTP 代理模式"),
        QString(),
        QStringLiteral("mixed-port: %1").arg(port),
        QStringLiteral("external-controller: 127.0.0.1:%1").arg(inputs.controllerPort),
        QStringLiteral("secret: ") + yamlQuote(inputs.secret),
        QStringLiteral("allow-lan: false"),
        QStringLiteral("mode: global"),
        QStringLiteral("log-level: info"),
        QString(),
        QStringLiteral("dns:"),
        QStringLiteral("  enable: true"),
        QStringLiteral("  listen: ") + DnsDefaults::kListen,
        QStringLiteral("  default-nameserver:"),
        yamlListEntries(bootstrap),
        QStringLiteral("  nameserver:"),
        yamlListEntries(nameservers),
        QStringLiteral("  proxy-server-nameserver:"),
        yamlListEntries(proxyServers),
        QString(),
        QStringLiteral("proxies:"),
        QStringLiteral("  - ") + entry,
        QString(),
        QStringLiteral("proxy-groups:"),
        QStringLiteral("  - name: GLOBAL"),
        QStringLiteral("    type: select"),
        QStringLiteral("    proxies:"),
        QStringLiteral("      - PreProxy"),
        QStringLiteral("      - DIRECT"),
        QString(),
        QStringLiteral("rules:"),
        QStringLiteral("  - MATCH,GLOBAL"),
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace tamsel
