#pragma once

#include "connection/Subscription.h"
#include "core/ProxyConfigManager.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace tamsel {

// The pre-proxy as the user's connection sees it: both share the one core process.
class SharedCorePeer {
public:
    virtual ~SharedCorePeer() = default;
    // The pre-proxy's configuration runs on the core.
    virtual bool isRunning() const = 0;
    // The connection put its own configuration on the shared core.
    virtual void onSharedCoreClosed() = 0;
};

// No pre-proxy runs on the shared core.
class NoSharedCorePeer final : public SharedCorePeer {
public:
    bool isRunning() const override { return false; }
    void onSharedCoreClosed() override {}
};

// Where the connection's core configuration comes from.
class ConnectionConfigSource {
public:
    virtual ~ConnectionConfigSource() = default;
    // The generated YAML of the subscription; generation errors propagate.
    virtual QCoro::Task<QString> generateClashConfig(Subscription subscription) = 0;
    // This run's controller port, mixed port and DNS, read at each call.
    virtual ProxyConfigManager::RuntimeValues runtimeValues() const = 0;
    // Every later generation writes the IPv6 switch.
    virtual void setIpv6Enabled(bool enabled) = 0;
};

}  // namespace tamsel
