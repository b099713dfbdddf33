#pragma once

#include "config/SSPanelConfig.h"

#include <QList>

namespace tamsel {

class AppConfigService;

// What the SSPanel-Metron shop and subscription read of the configuration,
// each call at that moment.
class SSPanelMetronSettingsSource {
public:
    virtual ~SSPanelMetronSettingsSource() = default;
    virtual QList<SSPanelShop> sspanelShops() const = 0;
    virtual SSPanelSubscriptionConfig sspanelSubscriptionConfig() const = 0;
};

// The configuration service as those clients see it.
class AppSSPanelMetronSettings final : public SSPanelMetronSettingsSource {
public:
    explicit AppSSPanelMetronSettings(const AppConfigService &config) : m_config(config) {}
    QList<SSPanelShop> sspanelShops() const override;
    SSPanelSubscriptionConfig sspanelSubscriptionConfig() const override;

private:
    const AppConfigService &m_config;
};

}  // namespace tamsel
