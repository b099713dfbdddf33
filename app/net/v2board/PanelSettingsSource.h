#pragma once

#include "config/NoticesConfig.h"
#include "config/PanelFeature.h"
#include "config/PanelType.h"

namespace tamsel {

class AppConfigService;

// What the panel clients read of the configuration, each call at that moment.
class PanelSettingsSource {
public:
    virtual ~PanelSettingsSource() = default;
    virtual PanelType panelType() const = 0;
    virtual bool isFeatureEnabled(PanelFeature feature) const = 0;
    virtual NoticesConfig noticesConfig() const = 0;
};

// The configuration service as the panel clients see it.
class AppPanelSettings final : public PanelSettingsSource {
public:
    explicit AppPanelSettings(const AppConfigService &config) : m_config(config) {}
    PanelType panelType() const override;
    bool isFeatureEnabled(PanelFeature feature) const override;
    NoticesConfig noticesConfig() const override;

private:
    const AppConfigService &m_config;
};

}  // namespace tamsel
