/*
 * Answers the network layer's configuration questions by forwarding each call to the configuration
 * service. It keeps no copy, so each call asks the service anew.
 */
#pragma once

#include "config/AppConfigService.h"
#include "net/NetworkConfigSource.h"

namespace tamsel {

// The network layer's view of the configuration service.
class ConfiguredNetworkSource final : public NetworkConfigSource {
public:
    explicit ConfiguredNetworkSource(const AppConfigService &config) : m_config(config) {}

    bool isInitialized() const override { return m_config.isInitialized(); }
    QStringList apiUrls() const override { return m_config.apiUrls(); }
    ApiSettings apiSettings() const override { return m_config.apiSettings(); }
    PreProxyConfig preProxy() const override { return m_config.currentPreProxyConfig(); }
    std::optional<QString> customUserAgent() const override { return m_config.customUserAgent(); }
    QList<QPair<QString, QString>> customHeadersForScope(CustomHeaderScope scope, bool includeAll) const override;

private:
    // Held by reference and not owned, so the service must outlive this object.
    const AppConfigService &m_config;
};

}  // namespace tamsel
