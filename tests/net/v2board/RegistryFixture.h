/*
 * Wires a panel API registry from in-memory and fake parts on top of the service fixture, starts
 * it and stores a demo sign-in.
 */
#pragma once

#include "net/ServiceEnv.h"
#include "net/v2board/AppEventBus.h"
#include "net/v2board/MetronPasswordChange.h"
#include "net/v2board/PanelApiRegistry.h"
#include "net/v2board/PanelFakes.h"
#include "platform/PreferenceStore.h"
#include "storage/PanelKindSource.h"
#include "storage/TokenService.h"

#include <optional>

namespace testnet {

// Gives the token service below a fixed answer about the panel kind.
struct NotMetron final : tamsel::PanelKindSource {
    bool isSSPanelMetron() const override { return false; }
};

// The registry over a panel service at one URL (none: a port nobody listens on),
// signed in as the demo account.
struct RegistryFixture : ServiceFixture {
    // The order of these members matters. They are built from top to bottom, and tokens, services,
    // subscription and registry take members declared above them.
    tamsel::MemoryPreferenceStore preferences;
    NotMetron kind;
    tamsel::TokenService tokens{*store.storage, preferences, kind};
    tamsel::AppEventBus bus;
    tamsel::PanelServices services{*service, tokens, endpoints, config, userAgent, bus};
    FakePanelSettings settings;
    tamsel::NoMetronPasswordChange metronPassword;
    tamsel::BaseApi subscription{services};
    tamsel::PanelApiRegistry registry{services, settings, metronPassword, clock, subscription};

    explicit RegistryFixture(std::optional<QString> url)
    {
        start();
        // Exactly one URL is configured, so there is no second address to fall back to.
        config.urls = {url.value_or(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()))};
        testutil::runSync(tokens.setAuthData(QStringLiteral("Bearer demo-auth")));
    }
};

}  // namespace testnet
