/*
 * Lets start-up reach the configuration through the ConfigStartup seam by forwarding to
 * AppConfigService. It keeps no state of its own, holds the service by reference and so must not
 * outlive it. The theme is read through configOrDefault(), afresh on each call.
 */
#pragma once

#include "config/AppConfigService.h"
#include "shell/StartupServices.h"

namespace tamsel {

// Start-up's view of the configuration service.
class AppConfigStartup final : public ConfigStartup {
public:
    explicit AppConfigStartup(AppConfigService &service) : m_service(service) {}

    QCoro::Task<> init() override { return m_service.init(); }
    int failedSectionCount() const override { return m_service.failedCount(); }
    QStringList failedSectionKeys() const override { return m_service.failedConfigFields(); }
    ThemeConfig currentTheme() const override { return m_service.configOrDefault()->theme(); }
    void setThemeListener(std::function<void()> listener) override { m_service.setThemeListener(std::move(listener)); }

private:
    AppConfigService &m_service;
};

}  // namespace tamsel
