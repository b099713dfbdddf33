#pragma once

#include "connection/ConnectionPeers.h"

#include <functional>
#include <optional>

namespace tamsel {

class AppConfigService;
class ClashConfigService;
class ProxyPortService;
struct CorePorts;

// The connection's configuration as the application makes it: the generator
// over the subscription and the text of its last fetch, with this run's ports.
class ClashConnectionConfig final : public ConnectionConfigSource {
public:
    struct Dependencies {
        ClashConfigService &generator;
        const AppConfigService &config;
        const CorePorts &ports;
        const ProxyPortService &portService;
        // The subscription text of the last fetch, if any.
        std::function<std::optional<QString>()> subscriptionText;
        std::function<QString()> userAgent;
    };

    explicit ClashConnectionConfig(Dependencies deps);

    QCoro::Task<QString> generateClashConfig(Subscription subscription) override;
    ProxyConfigManager::RuntimeValues runtimeValues() const override;
    void setIpv6Enabled(bool enabled) override;

private:
    Dependencies m_deps;
};

}  // namespace tamsel
