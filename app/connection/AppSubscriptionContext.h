/*
 * Gathers what a subscription fetch asks about behind one interface: the configuration, the mixed
 * port, the user agent and the region. Each getter forwards at the time of the call and nothing is
 * cached here, so two calls during one fetch may differ if a source has changed in between.
 */
#pragma once

#include "config/AppConfigService.h"
#include "connection/SubscriptionPeers.h"
#include "connection/UserRegion.h"
#include "net/NetworkPeers.h"
#include "net/UserAgentService.h"

#include <functional>
#include <utility>

namespace tamsel {

// The fetch's view of the application configuration and the running client.
class AppSubscriptionContext final : public SubscriptionContext {
public:
    using RegionSource = std::function<UserRegion()>;

    AppSubscriptionContext(const AppConfigService &config, const MixedPortSource &ports,
                           const UserAgentService &userAgent, RegionSource region)
        : m_config(config), m_ports(ports), m_userAgent(userAgent), m_region(std::move(region))
    {}

    ApiSettings apiSettings() const override { return m_config.apiSettings(); }
    QStringList subscriptionParams() const override { return m_config.subscriptionParams(); }
    QMap<QString, QString> subscriptionCustomHeaders() const override { return m_config.subscriptionCustomHeaders(); }
    bool isPreProxyActive() const override { return m_config.isPreProxyActive(); }
    int mixedPort() const override { return m_ports.mixedPort(); }
    QString userAgent() const override { return m_userAgent.userAgent(); }
    // The region source runs on each call and must hold a callable, since an empty std::function
    // throws when invoked.
    QString regionName() const override { return userRegionName(m_region()); }

private:
    // The three references are not owned; their objects must outlive this context.
    const AppConfigService &m_config;
    const MixedPortSource &m_ports;
    const UserAgentService &m_userAgent;
    RegionSource m_region;
};

}  // namespace tamsel
