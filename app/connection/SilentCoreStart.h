#pragma once

#include "connection/SubscriptionPeers.h"
#include "util/Clock.h"

#include <QCoro/QCoroTask>

namespace tamsel {

class ControllerSecret;
class CoreController;
class PreProxyService;
class PreProxySettings;
class ProxyConfigManager;
class ProxyServiceState;

// The network layer's switch to the local proxy port.
class ProxyForcing {
public:
    virtual ~ProxyForcing() = default;
    // Sends the application's own requests to 127.0.0.1 at the mixed port + 1.
    virtual void forceEnableProxy() = 0;
};

// Starts the shared core with the minimal configuration so that a subscription
// can be fetched through a proxy before the user has connected.
class SilentCoreStart final : public SubscriptionCoreStarter {
public:
    static constexpr Millis kSettleDelay{500};

    struct Dependencies {
        Clock &clock;
        CoreController &core;
        ProxyConfigManager &configManager;
        ControllerSecret &secret;
        const PreProxySettings &settings;
        const ProxyServiceState &state;
        PreProxyService &preProxy;
        ProxyForcing &network;
    };

    explicit SilentCoreStart(Dependencies deps) : m_deps(deps) {}

    // True when the user's core is ready or the minimal configuration runs; never throws.
    QCoro::Task<bool> startCoreForSubscriptionFetch() override;

private:
    Dependencies m_deps;
};

}  // namespace tamsel
