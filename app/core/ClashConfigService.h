#pragma once

#include "config/CampusNetworkConfig.h"
#include "connection/ProxyNode.h"
#include "core/ClashTemplateLoader.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace tamsel {

class AppConfigService;
class MixedPortSource;
class TemplateFetcher;

// The core configuration generator: the template of one generation, the DNS
// merge, and the conversion of subscription nodes into the core's proxies.
class ClashConfigService {
public:
    ClashConfigService(AppConfigService &config, TemplateFetcher &fetcher, const MixedPortSource &proxyPort,
                       int controllerPort, QString templateAsset = ClashTemplateLoader::kAssetPath);
    ~ClashConfigService();
    ClashConfigService(const ClashConfigService &) = delete;
    ClashConfigService &operator=(const ClashConfigService &) = delete;

    ClashTemplateLoader &templateLoader() { return m_loader; }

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

private:
    AppConfigService &m_config;
    ClashTemplateLoader m_loader;
    bool m_ipv6Enabled = false;
    Lifetime m_life;
};

}  // namespace tamsel
