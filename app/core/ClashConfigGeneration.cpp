// The four generation modes of ClashConfigService and their shared finish.

#include "config/AppConfig.h"
#include "config/AppConfigService.h"
#include "connection/SubscriptionService.h"
#include "core/ClashConfigService.h"
#include "core/ConnectivityProbe.h"
#include "core/ControllerSecret.h"
#include "core/IpCidrRules.h"
#include "net/NetworkPeers.h"
#include "util/Log.h"
#include "util/Text.h"
#include "util/YamlReader.h"
#include "util/YamlWriter.h"

#include <QSet>
#include <QStringBuilder>

#include <stdexcept>
#include <string>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[ClashConfigService] ");

void log(const QString &text)
{
    appLog(kTag + text);
}

// A missing key and a null both give an empty string, so callers need not tell them apart; other
// values, such as a numeric port, go through textForm.
QString textOf(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    return value && !value->is_null() ? textForm(*value) : QString();
}

// Name, type, server and port: never a credential.
QString describe(const Json &proxy)
{
    return textOf(proxy, "type") % QLatin1Char(' ') % textOf(proxy, "server") % QLatin1Char(':')
           % textOf(proxy, "port");
}

// A proxy without a port yields one shared null that outlives the call, so a reference can be
// returned in both cases.
const Json &portOf(const Json &proxy)
{
    static const Json none;
    const Json *port = member(proxy, "port");
    return port ? *port : none;
}

// Only the length reaches the log, not the text itself, which holds the controller secret and the
// credentials of the nodes.
void logFinalConfig(const QString &text)
{
    log(QStringLiteral("📄 最终 Clash 配置（") + QString::number(text.size()) + QStringLiteral(" 字符）:"));
    log(QStringLiteral("═══ 配置输出结束 ═══"));
}

}  // namespace

// Drops null members of objects at any depth but keeps null elements of arrays, so positions in a
// list do not shift. An object that loses all its members stays as an empty one:
// {"a":null,"b":[null,{"c":null}]} becomes {"b":[null,{}]}.
void ClashConfigService::removeNulls(Json &value)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end();) {
            if (it->is_null()) {
                // erase returns the iterator to the next member, so the loop advances by itself
                // only when nothing was erased.
                it = value.erase(it);
            } else {
                removeNulls(*it);
                ++it;
            }
        }
    } else if (value.is_array()) {
        for (Json &item : value)
            removeNulls(item);
    }
}

Json ClashConfigService::withoutNulls(Json value)
{
    removeNulls(value);
    return value;
}

// Reality nodes need a client fingerprint, and this fills in a default where none is given. A key
// that is present blocks the default even when its value is null, so callers remove nulls first.
void ClashConfigService::applyRealityFingerprint(Json &proxy)
{
    if (!proxy.is_object() || proxy.contains("client-fingerprint"))
        return;
    const Json *reality = member(proxy, "reality-opts");
    if (reality && !reality->is_null())
        proxy["client-fingerprint"] = "chrome";
}

// The placeholder is replaced in the finished text, not in the tree, so it is found wherever it
// stands: in a key, a name or a rule.
QString ClashConfigService::writeConfig(const Json &config, const QString &appName) const
{
    QString text = YamlWriter::writeText(config);
    text.replace(QLatin1String("$app_name"), appName);
    return text;
}

// Works on a complete configuration instead of the template: sets the local ports, controller,
// secret, DNS and TUN, cleans nodes and groups, then merges the rules. The tree is a separate
// copy, so a standard exception at any step gives back the input text and never a half-patched
// one.
QCoro::Task<QString> ClashConfigService::patchClashConfig(QString text)
{
    const Lifetime::Watch alive = m_life.watch();
    try {
        log(QStringLiteral("🔧 开始修补 SSPanel Clash 配置"));
        Json config = YamlReader::read(text);
        // Text that parses to a list or a plain scalar ends in the handler below and is returned
        // as it came.
        if (!config.is_object())
            throw std::runtime_error("type '" + jsonTypeName(config).toStdString()
                                     + "' is not a subtype of type 'Map<dynamic, dynamic>'");
        const int port = m_proxyPort.mixedPort();
        config["mixed-port"] = port;
        // Left in place, these keys would open listeners of their own beside the mixed port.
        for (const char *key : {"port", "socks-port", "redir-port"})
            config.erase(key);
        log(QStringLiteral("📌 端口已修补: ") + QString::number(port));
        const QString controller = QStringLiteral("127.0.0.1:") + QString::number(m_controllerPort);
        config["external-controller"] = controller.toStdString();
        log(QStringLiteral("📌 external-controller 已修补: ") + controller);
        config["secret"] = m_secret.ensure().toStdString();
        log(QStringLiteral("📌 API 密钥已设置"));
        // The proxy port and the resolver serve this machine only.
        config["allow-lan"] = false;
        config["bind-address"] = "127.0.0.1";
        config["mode"] = "rule";
        config["log-level"] = "debug";
        config["unified-delay"] = true;
        applyIpv6(config);

        const Json builtin = co_await m_loader.loadBuiltinTemplate();
        // The service may be gone once the wait ends. Nothing below may touch its members then, so
        // the input goes back unpatched.
        if (!alive.alive())
            co_return text;
        // The DNS section is replaced whole, and only when the built-in template has one. mergeDns
        // and keepOnLoopback come afterwards so that they work on the section that is kept.
        if (const Json *dns = member(builtin, "dns"); dns && !dns->is_null()) {
            config["dns"] = *dns;
            log(QStringLiteral("📌 DNS 配置已使用应用内置配置"));
        }
        mergeDns(config, QStringLiteral("patchClashConfig"));
        keepOnLoopback(config);

        // Whatever TUN section the subscription brought is replaced whole, so its settings cannot
        // switch TUN on.
        Json tun = Json::object();
        tun["enable"] = false;
        tun["stack"] = "gvisor";
        tun["dns-hijack"] = Json::array({"any:53"});
        tun["auto-route"] = true;
        tun["auto-detect-interface"] = true;
        config["tun"] = tun;

        QSet<QString> removed;
        auto proxies = config.find("proxies");
        if (proxies != config.end() && proxies->is_array()) {
            const CampusNetworkConfig campus = m_config.configOrDefault()->campusNetwork();
            const bool campusOn = campus.hasUsableMappings();
            // Going backwards, an erase shifts only entries already visited. The index is signed
            // so that it can pass zero and end the loop; for an empty list it starts at -1 and the
            // body never runs.
            for (auto i = std::ptrdiff_t(proxies->size()) - 1; i >= 0; --i) {
                Json &entry = (*proxies)[std::size_t(i)];
                // Entries without a name are neither tested nor removed here; they stay in the
                // list.
                if (!entry.is_object() || !entry.contains("name"))
                    continue;
                const QString name = textOf(entry, "name");
                const QString server = textOf(entry, "server");
                if (isPlaceholderNode(server, portOf(entry))) {
                    log(QStringLiteral("⏭️ patchClashConfig 跳过信息占位节点: ") + name
                        + QStringLiteral(" (") + server + QLatin1Char(':') + textOf(entry, "port") + QLatin1Char(')'));
                    // The name is remembered because proxy groups refer to nodes by name and are
                    // cleaned from this set below.
                    removed.insert(name);
                    proxies->erase(proxies->begin() + i);
                    continue;
                }
                if (campusOn && entry.contains("server")) {
                    const QString ip = campus.lookupIp(server);
                    // An address that comes back unchanged needs no replacement and no log line.
                    if (ip != server) {
                        log(QStringLiteral("🏫 [") + name + QStringLiteral("] server: ") + server + QStringLiteral(" → ")
                            + ip);
                        entry["server"] = ip.toStdString();
                    }
                }
            }
            int kept = 0;
            for (const Json &entry : *proxies) {
                if (entry.is_object() && entry.contains("name")) {
                    log(QStringLiteral("📌 节点[") + textOf(entry, "name") + QStringLiteral("]: ") + describe(entry));
                    ++kept;
                }
            }
            QString line = QStringLiteral("📌 保留原始 proxies: ") + QString::number(kept) + QStringLiteral(" 个节点");
            if (!removed.isEmpty())
                line += QStringLiteral("（剔除占位 ") + QString::number(removed.size()) + QStringLiteral("）");
            log(line);
        }
        auto groups = config.find("proxy-groups");
        // The core refuses a group that names a proxy which does not exist, so the removed names
        // must leave the groups too. Without removals the groups stay exactly as the subscription
        // wrote them.
        if (!removed.isEmpty() && groups != config.end() && groups->is_array()) {
            for (Json &group : *groups) {
                auto members = group.is_object() ? group.find("proxies") : group.end();
                if (!group.is_object() || members == group.end() || !members->is_array())
                    continue;
                Json kept = Json::array();
                for (const Json &entry : *members) {
                    if (!(entry.is_string() && removed.contains(QString::fromStdString(entry.get<std::string>()))))
                        kept.push_back(entry);
                }
                // With A and B removed, a group of ["A","B"] becomes ["DIRECT"], since the core
                // does not accept a group with nothing in it. A group whose list was empty from
                // the start gets DIRECT here as well.
                if (kept.empty()) {
                    kept.push_back("DIRECT");
                    log(QStringLiteral("⚠️ 组 [") + textOf(group, "name")
                        + QStringLiteral("] 清完占位节点后为空，塞入 DIRECT 兜底"));
                }
                *members = std::move(kept);
            }
        }
        proxies = config.find("proxies");
        if (proxies != config.end() && proxies->is_array()) {
            for (Json &entry : *proxies) {
                // Nulls go first: a null client-fingerprint would otherwise count as present and
                // keep the default out.
                removeNulls(entry);
                applyRealityFingerprint(entry);
            }
        }
        // Custom rules are merged before the IP-CIDR check so that they pass through it as well.
        m_loader.mergeCustomRules(config);
        sanitizeIpCidrRules(config);
        QString out = writeConfig(config, QStringLiteral("Tamsel"));
        log(QStringLiteral("✅ SSPanel 配置修补完成"));
        logFinalConfig(out);
        co_return out;
    } catch (const std::exception &e) {
        if (alive.alive()) {
            log(QStringLiteral("❌ 修补配置失败: ") + errorText(e));
            log(QStringLiteral("堆栈: ") + QString::fromUtf8(typeid(e).name()));
        }
    }
    co_return text;
}

// Appends the pre-proxy nodes to the given array and returns their names, in the same order. The
// prefix is part of the name the core sees, so a node "hk" has to be referred to as "🔒 hk". An
// inactive pre-proxy gives an empty list, which finishWithGroups takes as the sign to add no
// pre-proxy group or API rules.
QStringList ClashConfigService::preProxyNodes(Json &proxies) const
{
    const PreProxyConfig &preProxy = m_config.configOrDefault()->preProxy();
    if (!preProxy.isActive())
        return {};
    QStringList names;
    for (const PreProxyNode &node : preProxy.nodes) {
        const QString name = QStringLiteral("🔒 ") + node.name;
        proxies.push_back(node.toCoreProxyMap(name));
        names << name;
        log(QStringLiteral("➕ 添加前置代理节点: ") + name + QStringLiteral(" (") + node.type + QLatin1Char(')'));
    }
    log(QStringLiteral("✅ 共添加 ") + QString::number(names.size()) + QStringLiteral(" 个前置代理节点"));
    return names;
}

// Builds the configuration from the template and the proxy maps as the subscription wrote them, so
// options unknown to this program survive. An empty text means the service went away during a
// wait; exceptions are not caught here and reach the caller.
QCoro::Task<QString> ClashConfigService::generateClashConfigWithRawProxies(Json rawProxies)
{
    log(QStringLiteral("🔧 generateClashConfigWithRawProxies 开始"));
    log(QStringLiteral("📦 原始代理数量: ") + QString::number(rawProxies.size()));
    const Lifetime::Watch alive = m_life.watch();
    Json config = co_await loadAndMergeTemplate();
    if (!alive.alive())
        co_return QString();
    config["mixed-port"] = m_proxyPort.mixedPort();
    Json proxies = Json::array();
    const QStringList preProxyNames = preProxyNodes(proxies);
    // Pre-proxy names are reserved first, so a subscription node with the same name loses to them.
    // Among subscription nodes the first one with a name wins.
    QSet<QString> taken(preProxyNames.cbegin(), preProxyNames.cend());
    const CampusNetworkConfig mappings = co_await loadCampusMappings();
    if (!alive.alive())
        co_return QString();
    if (mappings.hasUsableMappings()) {
        log(QStringLiteral("🏫 校园网域名替换已启用，") + QString::number(mappings.mappings.size())
            + QStringLiteral(" 条映射"));
        mappings.logMappings();
    }
    QStringList nodeNames;
    for (const Json &raw : rawProxies) {
        if (!raw.is_object())
            continue;
        const QString name = textOf(raw, "name");
        // Groups can refer to a node only by name, so one without a name would be of no use.
        if (name.isEmpty() || isPlaceholderNode(textOf(raw, "server"), portOf(raw)))
            continue;
        // The core refuses a configuration that names a proxy twice.
        if (taken.contains(name)) {
            log(QStringLiteral("⚠️ 节点名称重复，已跳过: ") + name);
            continue;
        }
        taken.insert(name);
        // Works on a copy without nulls, which also lets the fingerprint default apply where the
        // subscription wrote null.
        Json proxy = withoutNulls(raw);
        applyRealityFingerprint(proxy);
        applyCampusMapping(proxy, mappings, name);
        log(QStringLiteral("📌 节点[") + name + QStringLiteral("]: ") + describe(proxy));
        proxies.push_back(std::move(proxy));
        nodeNames << name;
    }
    log(QStringLiteral("✅ 添加 ") + QString::number(nodeNames.size()) + QStringLiteral(" 个有效代理节点"));
    QString text = finishConfig(std::move(config), preProxyNames, std::move(proxies), nodeNames);
    log(QStringLiteral("✅ 配置生成完成，长度: ") + QString::number(text.size()));
    co_return text;
}

// The same path as for raw proxies, but from parsed nodes that toCoreProxy turns into core maps.
// It too returns an empty text when the service goes away during a wait and lets exceptions
// through.
QCoro::Task<QString> ClashConfigService::generateFromNodes(QList<ProxyNode> nodes)
{
    const Lifetime::Watch alive = m_life.watch();
    Json config = co_await loadAndMergeTemplate();
    if (!alive.alive())
        co_return QString();
    config["mixed-port"] = m_proxyPort.mixedPort();
    Json proxies = Json::array();
    const QStringList preProxyNames = preProxyNodes(proxies);
    QSet<QString> taken(preProxyNames.cbegin(), preProxyNames.cend());
    const CampusNetworkConfig mappings = co_await loadCampusMappings();
    if (!alive.alive())
        co_return QString();
    log(QStringLiteral("📋 开始处理 ") + QString::number(nodes.size()) + QStringLiteral(" 个节点"));
    taken.reserve(taken.size() + nodes.size());
    // Reserving needs the underlying vector, which get_ref hands out only while the value is an
    // array; it throws on another type.
    proxies.get_ref<Json::array_t &>().reserve(proxies.size() + std::size_t(nodes.size()));
    QStringList nodeNames;
    nodeNames.reserve(nodes.size());
    int skipped = 0;
    int replaced = 0;
    // Read through a const view: the list is shared with the caller, and a detach would copy every node.
    for (const ProxyNode &node : std::as_const(nodes)) {
        // The placeholder test takes the port as Json, the form it has in raw proxies, so the
        // number is wrapped first.
        const Json port = node.port;
        if (isPlaceholderNode(node.server, port)) {
            log(QStringLiteral("⏭️ 跳过信息占位节点: ") + node.name + QStringLiteral(" (") + node.server
                + QLatin1Char(':') + QString::number(node.port) + QLatin1Char(')'));
            ++skipped;
            continue;
        }
        if (taken.contains(node.name)) {
            log(QStringLiteral("⚠️ 节点名称重复，已跳过: ") + node.name);
            continue;
        }
        taken.insert(node.name);
        Json proxy = toCoreProxy(node);
        log(QStringLiteral("节点配置: ") % node.name % QStringLiteral(" (") % describe(proxy) % QLatin1Char(')'));
        replaced += applyCampusMapping(proxy, mappings, node.name);
        proxies.push_back(std::move(proxy));
        nodeNames << node.name;
    }
    if (skipped > 0)
        log(QStringLiteral("共跳过 ") + QString::number(skipped) + QStringLiteral(" 个信息占位节点"));
    // The total is the whole input, placeholders and duplicates included: with 10 nodes, 2 of them
    // skipped, a replacement count of 3 is logged as 3/10.
    if (mappings.hasUsableMappings())
        log(QStringLiteral("🏫 校园网替换完成: ") + QString::number(replaced) + QLatin1Char('/')
            + QString::number(nodes.size()));
    co_return finishConfig(std::move(config), preProxyNames, std::move(proxies), nodeNames);
}

// Joins the two modes that list their nodes in the configuration. Only the subscription's node
// names go into the template's groups; the pre-proxy names are passed on separately, so that
// finishWithGroups can give them a group of their own.
QString ClashConfigService::finishConfig(Json config, const QStringList &preProxyNames, Json proxies,
                                         const QStringList &nodeNames)
{
    for (Json &proxy : proxies)
        removeNulls(proxy);
    config["proxies"] = std::move(proxies);
    if (const Json *groups = member(config, "proxy-groups"); groups && !groups->is_null()) {
        // The result is built in a local first, because the assignment below replaces the very
        // value that groups points to.
        Json filled = ClashTemplateLoader::fillProxyGroups(*groups, nodeNames);
        config["proxy-groups"] = std::move(filled);
    }
    QString text = finishWithGroups(config, preProxyNames);
    logFinalConfig(text);
    return text;
}

// The last steps shared by the template-based modes. Groups must already be filled, and the order
// counts: the pre-proxy group comes before the policy names are collected, and the rules are
// checked only after the last one has been added.
QString ClashConfigService::finishWithGroups(Json &config, const QStringList &preProxyNames)
{
    if (!preProxyNames.isEmpty()) {
        // The target is the first select group with a non-empty name: with "Auto" of type url-test
        // followed by "Proxy" of type select, it is "Proxy". It stays empty when there is none.
        // The name is copied, as the groups may change in the call that uses it.
        std::optional<QString> target;
        if (const Json *groups = member(config, "proxy-groups"); groups && groups->is_array()) {
            for (const Json &group : *groups) {
                const Json *type = member(group, "type");
                const Json *name = member(group, "name");
                if (group.is_object() && type && name && textForm(*type) == QLatin1String("select")
                    && !textForm(*name).isEmpty()) {
                    target = textForm(*name);
                    break;
                }
            }
        }
        ClashTemplateLoader::addPreProxyGroup(config, preProxyNames, target);
    }
    // Overwrites a secret the template may carry, so the core answers to the one this application
    // holds.
    config["secret"] = m_secret.ensure().toStdString();
    // Only the rules change from here on, so the known names hold for both checks.
    const QSet<QString> known = ClashTemplateLoader::knownPolicyNames(config);
    m_loader.mergeCustomRules(config, known);
    // These rules are added only when pre-proxy nodes exist, and after the step that adds their
    // group.
    if (!preProxyNames.isEmpty())
        m_loader.addApiDomainRules(config);
    sanitizeIpCidrRules(config);
    // Runs last so that template, custom and API rules all pass through it. The names were
    // collected after the pre-proxy group was added, so rules pointing to that group can be
    // resolved.
    if (auto rules = config.find("rules"); rules != config.end() && rules->is_array())
        *rules = ClashTemplateLoader::keepResolvableRules(std::move(*rules), known);
    return writeConfig(config, QStringLiteral("Vorla"));
}

// Leaves the download to the core: the configuration carries the subscription URL and request
// headers as a proxy provider instead of a node list. Placeholder, duplicate and campus handling
// therefore do not take place in this mode.
QCoro::Task<QString> ClashConfigService::generateClashConfigWithProvider(QMap<QString, QString> headers,
                                                                         QString fetchUrl)
{
    log(QStringLiteral("🔗 generateClashConfigWithProvider 开始"));
    const QString masked = SubscriptionService::maskSubscriptionUrl(fetchUrl);
    // The URL is masked before it is cut, so the cut cannot hide from the masking a part it needs
    // to recognise. A masked URL of 60 characters is logged as its first 50 and "...".
    log(QStringLiteral("📡 订阅 URL: ") + (masked.size() <= 50 ? masked : masked.left(50) + QStringLiteral("...")));
    const Lifetime::Watch alive = m_life.watch();
    Json config = co_await loadAndMergeTemplate();
    if (!alive.alive())
        co_return QString();
    config["mixed-port"] = m_proxyPort.mixedPort();
    Json proxies = Json::array();
    const QStringList preProxyNames = preProxyNodes(proxies);
    // Only pre-proxy nodes are listed here, possibly none; the subscription's nodes come from the
    // provider at run time.
    config["proxies"] = std::move(proxies);

    Json provider = Json::object();
    provider["type"] = "http";
    provider["url"] = fetchUrl.toStdString();
    // Intervals are in seconds: the core fetches the subscription again once a day and tests its
    // nodes every five minutes.
    provider["interval"] = 86400;
    provider["path"] = "./providers/sub.yaml";
    Json health = Json::object();
    health["enable"] = true;
    health["url"] = ConnectivityProbe::kUrl.toStdString();
    health["interval"] = 300;
    provider["health-check"] = std::move(health);
    if (!headers.isEmpty()) {
        Json header = Json::object();
        // The core expects a list of values for each header name, so a User-Agent of "x" is
        // written as ["x"].
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            header[it.key().toStdString()] = Json::array({it.value().toStdString()});
        provider["header"] = std::move(header);
    }
    Json providers = Json::object();
    providers["subscription"] = std::move(provider);
    config["proxy-providers"] = std::move(providers);
    log(QStringLiteral("📦 proxy-provider 配置已添加"));
    if (const Json *groups = member(config, "proxy-groups"); groups && !groups->is_null()) {
        Json filled = ClashTemplateLoader::fillProviderGroups(*groups);
        config["proxy-groups"] = std::move(filled);
    }
    // finishConfig is passed over because there are no node names to fill in; the groups were
    // already pointed at the provider above.
    QString text = finishWithGroups(config, preProxyNames);
    log(QStringLiteral("✅ Provider 配置生成完成，长度: ") + QString::number(text.size()));
    logFinalConfig(text);
    co_return text;
}

}  // namespace tamsel
