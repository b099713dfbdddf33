/*
 * Builds the base configuration that a generation starts from, and holds the campus mapping
 * helpers. loadAndMergeTemplate awaits the built-in template, merges the remote ones into it,
 * moves listeners to the loopback, applies the DNS settings and finally writes the IPv6 switch;
 * these steps rework one Json value in turn. Settings are read through m_config at the moment they
 * are needed. Campus mappings are loaded separately and then applied to one proxy at a time.
 */
#include "core/ClashConfigService.h"

#include "config/AppConfigService.h"
#include "core/DnsDefaults.h"
#include "net/NetworkPeers.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[ClashConfigService] ");

void log(const QString &text)
{
    appLog(kTag + text);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool isLoopbackHost(const QString &host)
{
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost");
}

// Host and port of a listen address: "h:p", "[h]:p", or a host alone.
std::pair<QString, QString> splitListen(const QString &listen)
{
    if (listen.startsWith(QLatin1Char('['))) {
        // "[::1]:53" gives "::1" and "53", and "[::1]" gives an empty port. Without a closing
        // bracket the text falls through to the plain forms below.
        const qsizetype close = listen.indexOf(QLatin1Char(']'));
        if (close > 0) {
            const QString rest = listen.mid(close + 1);
            return {listen.mid(1, close - 1), rest.startsWith(QLatin1Char(':')) ? rest.mid(1) : QString()};
        }
    }
    // Exactly one colon marks a port. A bare "::1" has two and is returned whole as the host,
    // while ":53" gives an empty host and port "53".
    if (listen.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = listen.indexOf(QLatin1Char(':'));
        return {listen.left(colon), listen.mid(colon + 1)};
    }
    return {listen, QString()};
}

}  // namespace

// The configuration, port source and secret are held by reference and must outlive the service.
ClashConfigService::ClashConfigService(AppConfigService &config, TemplateFetcher &fetcher,
                                       const MixedPortSource &proxyPort, int controllerPort, ControllerSecret &secret,
                                       CustomRulesService &customRules, QString templateAsset)
    : m_config(config), m_proxyPort(proxyPort), m_controllerPort(controllerPort), m_secret(secret),
      m_loader(fetcher, proxyPort, controllerPort, config, customRules, std::move(templateAsset))
{}

ClashConfigService::~ClashConfigService()
{
    // Makes the watches report the end of the service, which loadAndMergeTemplate tests when it
    // resumes.
    m_life.end();
}

QCoro::Task<Json> ClashConfigService::loadAndMergeTemplate()
{
    // Taken before the first await, because the service may be destroyed while the coroutine is
    // suspended. Once the watch reports that, the config is returned as it stands and no member is
    // touched.
    const Lifetime::Watch alive = m_life.watch();
    Json config = co_await m_loader.loadBuiltinTemplate();
    if (!alive.alive())
        co_return config;
    log(QStringLiteral("📋 加载内置规则模板"));
    const std::optional<Json> remote = co_await m_loader.loadRemoteTemplates();
    if (!alive.alive())
        co_return config;
    // Without a remote result the built-in template goes on alone.
    if (remote) {
        const bool replace = m_loader.replaceMode();
        config = ClashTemplateLoader::mergeTemplate(config, *remote, replace);
        log(QStringLiteral("🎯 已合并远程规则模板（mode=")
            + (replace ? QStringLiteral("replace") : QStringLiteral("merge")) + QStringLiteral("）"));
    }
    // Must follow the merge, so that values brought in by a remote template are covered too.
    keepOnLoopback(config);
    mergeDns(config, QStringLiteral("_loadAndMergeTemplate"));
    // Written last, so the switch overrides an "ipv6" from the templates.
    applyIpv6(config);
    co_return config;
}

void ClashConfigService::keepOnLoopback(Json &config)
{
    if (!config.is_object())
        return;
    // Only keys that are present are changed; a missing one is not added.
    if (config.contains("allow-lan"))
        config["allow-lan"] = false;
    if (config.contains("bind-address"))
        config["bind-address"] = "127.0.0.1";
    auto dns = config.find("dns");
    if (dns == config.end() || !dns->is_object())
        return;
    const Json *listen = member(*dns, "listen");
    if (!listen)
        return;
    const auto [host, port] = splitListen(textForm(*listen).trimmed());
    if (isLoopbackHost(host))
        return;
    (*dns)["listen"] = (port.isEmpty() ? DnsDefaults::kListen : QStringLiteral("127.0.0.1:") + port).toStdString();
}

// Changes the config in place; the caller's name serves only to label the log lines before and
// after.
void ClashConfigService::mergeDns(Json &config, const QString &caller) const
{
    const DnsConfig &dns = m_config.configOrDefault()->dns();
    log(QStringLiteral("🔎 DNS 合并前 (") + caller + QStringLiteral("): OSS enabled=") + boolText(dns.enabled)
        + QStringLiteral(", nameservers=") + QString::number(dns.nameservers.size())
        + QStringLiteral(", proxyServerNameservers=") + QString::number(dns.proxyServerNameservers.size()));
    logDnsBlock(config, QStringLiteral("合并前"), caller);
    DnsDefaults::applyOssOverride(config, dns);
    logDnsBlock(config, QStringLiteral("合并后"), caller);
}

void ClashConfigService::logDnsBlock(const Json &config, const QString &stage, const QString &caller)
{
    const Json *dns = member(config, "dns");
    if (!dns || !dns->is_object()) {
        log(QStringLiteral("🌐 DNS ") + stage + QStringLiteral(" (") + caller + QStringLiteral("): 无 dns 块"));
        return;
    }
    // A missing key is logged as "null", which keeps it apart from an empty list.
    const auto text = [dns](const char *key) {
        const Json *value = member(*dns, key);
        return value ? textForm(*value) : QStringLiteral("null");
    };
    log(QStringLiteral("🌐 DNS ") + stage + QStringLiteral(" (") + caller + QStringLiteral("): nameserver=")
        + text("nameserver") + QStringLiteral(", proxy-server-nameserver=") + text("proxy-server-nameserver"));
}

void ClashConfigService::applyIpv6(Json &config) const
{
    config["ipv6"] = m_ipv6Enabled;
    log(QStringLiteral("🌐 IPv6 setting: ipv6=") + boolText(m_ipv6Enabled));
}

QCoro::Task<CampusNetworkConfig> ClashConfigService::loadCampusMappings()
{
    const CampusNetworkConfig parsed = m_config.configOrDefault()->campusNetwork();
    // Usable parsed mappings win; the raw section is consulted only when there are none.
    if (parsed.hasUsableMappings())
        co_return parsed;
    const std::optional<Json> &raw = m_config.rawConfig();
    const Json *section = raw ? member(*raw, "campusNetwork") : nullptr;
    if (section && section->is_array() && !section->empty()) {
        log(QStringLiteral("🏫 从原始 JSON 读取 campusNetwork: ") + QString::number(section->size())
            + QStringLiteral(" 项"));
        // A list that cannot be read is logged and the parsed value returned, so the exception
        // does not reach the caller.
        try {
            co_return CampusNetworkConfig::fromJsonArray(*section);
        } catch (const std::exception &e) {
            log(QStringLiteral("🏫 campusNetwork 读取失败: ") + errorText(e));
            co_return parsed;
        }
    }
    // A non-empty text means a remote source, and the caller waits for that load to finish.
    if (section && section->is_string() && !section->get<std::string>().empty()) {
        log(QStringLiteral("🏫 检测到远程源，同步等待加载..."));
        co_return co_await m_config.loadCampusNetworkNow();
    }
    co_return parsed;
}

int ClashConfigService::applyCampusMapping(Json &proxy, const CampusNetworkConfig &mappings, const QString &nodeName)
{
    if (!mappings.hasUsableMappings())
        return 0;
    const Json *serverValue = member(proxy, "server");
    if (!serverValue)
        return 0;
    const QString server = textForm(*serverValue);
    const QString ip = mappings.lookupIp(server);
    // An unchanged result from the lookup means that no mapping applies, so nothing is written or
    // counted.
    if (ip == server)
        return 0;
    log(QStringLiteral("🏫 [") + nodeName + QStringLiteral("] 替换: ") + server + QStringLiteral(" → ") + ip);
    proxy["server"] = ip.toStdString();
    return 1;
}

}  // namespace tamsel
