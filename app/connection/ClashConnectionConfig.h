#pragma once

#include "connection/ConnectionPeers.h"
#include "core/ProxyPortService.h"
#include "net/NetworkPeers.h"

#include <functional>
#include <optional>

namespace tamsel {

class AppConfigService;
class ClashConfigService;
struct CorePorts;

// The mixed port the port service holds now.
class PortServiceMixedPort final : public MixedPortSource {
public:
    explicit PortServiceMixedPort(const ProxyPortService &ports) : m_ports(ports) {}
    int mixedPort() const override { return m_ports.currentPort(); }

private:
    const ProxyPortService &m_ports;
};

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
