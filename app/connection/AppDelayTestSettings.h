/*
 * Passes both delay-test queries straight to the configuration service and keeps no copy, so each
 * call gets what the service returns at that moment.
 */
#pragma once

#include "config/AppConfigService.h"
#include "connection/DelayTestPeers.h"

namespace tamsel {

// The delay-test settings of the application's configuration.
class AppDelayTestSettings final : public DelayTestSettings {
public:
    explicit AppDelayTestSettings(const AppConfigService &config) : m_config(config) {}

    DelayTestConfig delayTestConfig() const override { return m_config.delayTestConfig(); }
    int effectiveDelayReductionPercent() const override { return m_config.effectiveDelayReductionPercent(); }

private:
    // Must outlive this object, which holds only a reference.
    const AppConfigService &m_config;
};

}  // namespace tamsel
