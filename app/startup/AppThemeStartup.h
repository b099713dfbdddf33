#pragma once

#include "startup/StartupServices.h"
#include "theme/ThemeProvider.h"

namespace tamsel {

// Start-up's view of the theme provider.
class AppThemeStartup final : public ThemeProviderStartup {
public:
    explicit AppThemeStartup(ThemeProvider &provider) : m_provider(provider) {}

    QCoro::Task<> init() override { return m_provider.init(); }
    void onThemeConfig(const ThemeConfig &theme) override { m_provider.onThemeConfig(theme); }

private:
    ThemeProvider &m_provider;
};

}  // namespace tamsel
