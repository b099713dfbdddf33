#pragma once

#include "config/CampusNetworkConfig.h"
#include "connection/ProxyNode.h"
#include "core/ClashTemplateLoader.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace tamsel {

class AppConfigService;
class ControllerSecret;
class CustomRulesService;
class MixedPortSource;
class TemplateFetcher;

// The core configuration generator: the template of one generation, the DNS
// merge, the conversion of subscription nodes into the core's proxies, and the
// four ways of writing the configuration text.
class ClashConfigService {
public:
    // The run's controller secret is made on the first generation that needs it.
    ClashConfigService(AppConfigService &config, TemplateFetcher &fetcher, const MixedPortSource &proxyPort,
                       int controllerPort, ControllerSecret &secret, CustomRulesService &customRules,
                       QString templateAsset = ClashTemplateLoader::kAssetPath);
    ~ClashConfigService();
    ClashConfigService(const ClashConfigService &) = delete;
    ClashConfigService &operator=(const ClashConfigService &) = delete;

    ClashTemplateLoader &templateLoader() { return m_loader; }
    AppConfigService &appConfig() const { return m_config; }
    void setRulesSources(const QList<ClashRulesConfig> &entries) { m_loader.setRulesSources(entries); }

    // Written as every generation's "ipv6".
    void setIpv6Enabled(bool enabled) { m_ipv6Enabled = enabled; }
    bool ipv6Enabled() const { return m_ipv6Enabled; }

    // The built-in template merged with the remote ones, the DNS section and
    // the IPv6 switch; a copy, kept on the loopback.
    QCoro::Task<Json> loadAndMergeTemplate();
    void mergeDns(Json &config, const QString &caller) const;
    static void logDnsBlock(const Json &config, const QString &stage, const QString &caller);
    void applyIpv6(Json &config) const;
    // Whatever a template says, the proxy port and the resolver serve this
    // machine only: "allow-lan" false, "bind-address" 127.0.0.1, and a DNS
    // listener on another host moved to 127.0.0.1 with its port.
    static void keepOnLoopback(Json &config);

    // --- Nodes to core proxies ---

    static Json toCoreProxy(const ProxyNode &node);
    static Json toShadowsocksProxy(const ProxyNode &node);
    static Json toVmessProxy(const ProxyNode &node);
    static Json toVlessProxy(const ProxyNode &node);
    static Json toTrojanProxy(const ProxyNode &node);
    static Json toHysteriaProxy(const ProxyNode &node);
    static Json toHysteria2Proxy(const ProxyNode &node);
    static Json toTuicProxy(const ProxyNode &node);
    static Json toAnyTlsProxy(const ProxyNode &node);
    static void applyTransportOptions(Json &proxy, const Json &params);

    // The parsed mappings, else the raw configuration's list, else its remote source.
    QCoro::Task<CampusNetworkConfig> loadCampusMappings();
    // 1 when the server was replaced by a mapped IP, else 0.
    static int applyCampusMapping(Json &proxy, const CampusNetworkConfig &mappings, const QString &nodeName);

    // --- Generation ---

    // The panel's own YAML with this client's ports, controller, DNS and TUN
    // keys; the input unchanged on any failure.
    QCoro::Task<QString> patchClashConfig(QString text);
    // The template with the panel's proxy maps as they stand.
    QCoro::Task<QString> generateClashConfigWithRawProxies(Json rawProxies);
    // The template with a proxy provider through which the core fetches the subscription itself.
    QCoro::Task<QString> generateClashConfigWithProvider(QMap<QString, QString> headers, QString fetchUrl);
    // The template with one core proxy per node.
    QCoro::Task<QString> generateFromNodes(QList<ProxyNode> nodes);
    // Proxies, groups, pre-proxy group, secret, added rules, and the text.
    QString finishConfig(Json config, const QStringList &preProxyNames, Json proxies, const QStringList &nodeNames);
    // Appends the pre-proxy maps and returns their names.
    QStringList preProxyNodes(Json &proxies) const;

    // A proxy with "reality-opts" and no "client-fingerprint" gets "chrome".
    static void applyRealityFingerprint(Json &proxy);
    // Map entries whose value is null left out, at every depth.
    static Json withoutNulls(Json value);
    static void removeNulls(Json &value);

private:
    // The rest shared by the template-based modes, from the pre-proxy group on.
    QString finishWithGroups(Json &config, const QStringList &preProxyNames);
    QString writeConfig(const Json &config, const QString &appName) const;

    AppConfigService &m_config;
    const MixedPortSource &m_proxyPort;
    int m_controllerPort;
    ControllerSecret &m_secret;
    ClashTemplateLoader m_loader;
    bool m_ipv6Enabled = false;
    Lifetime m_life;
};

}  // namespace tamsel
