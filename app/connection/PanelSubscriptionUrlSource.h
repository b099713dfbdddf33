#pragma once

#include "connection/SubscriptionPeers.h"

#include <QCoro/QCoroTask>

namespace tamsel {

class AppConfigService;
class SSPanelMetronSettingsSource;
class SSPanelMetronSubscriptionService;
class UserApi;

// Asks the configured panel family where the user's subscription is: the
// SSPanel-Metron link (a mirror when custom sources are configured), else the
// v2board family's getSubscribe answer.
class PanelSubscriptionUrlSource final : public SubscriptionUrlSource {
public:
    PanelSubscriptionUrlSource(const AppConfigService &config, UserApi &userApi,
                               SSPanelMetronSubscriptionService &metron, const SSPanelMetronSettingsSource &settings)
        : m_config(config), m_userApi(userApi), m_metron(metron), m_settings(settings)
    {}

    QCoro::Task<SubscriptionUrlAnswer> subscriptionUrl() override;

private:
    const AppConfigService &m_config;
    UserApi &m_userApi;
    SSPanelMetronSubscriptionService &m_metron;
    const SSPanelMetronSettingsSource &m_settings;
};

}  // namespace tamsel
