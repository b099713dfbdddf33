#pragma once

#include "shell/StartupServices.h"
#include "theme/Theme.h"
#include "theme/ThemeProvider.h"

namespace tamsel {

// Start-up's view of the theme provider.
class AppThemeStartup final : public ThemeProviderStartup {
public:
    AppThemeStartup(ThemeProvider &provider, Theme &theme) : m_provider(provider), m_theme(theme) {}

    QCoro::Task<> init() override { return m_provider.init(); }
    void onThemeConfig(const ThemeConfig &theme) override { m_provider.onThemeConfig(theme); }
    // QML reaches the provider through Theme.provider.
    void offerTo(QQmlEngine &engine) override { Theme::provide(engine, m_theme); }

private:
    ThemeProvider &m_provider;
    Theme &m_theme;
};

}  // namespace tamsel
