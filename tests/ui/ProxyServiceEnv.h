/*
 * Builds the whole chain a connection service needs, from storage and ports through configuration
 * generation to the service itself, so a test gets it by declaring one object. Members refer to
 * members declared above them, so the declaration order is also the order of construction and must
 * hold. The constructor body then adjusts the settings and creates the service last, when
 * everything it is given exists.
 */
#pragma once

#include "config/AppConfigService.h"
#include "connection/ClashConnectionConfig.h"
#include "connection/ConnectEnv.h"
#include "connection/ConnectionFlags.h"
#include "connection/CoreStandinEnv.h"
#include "connection/DelayTestPeers.h"
#include "connection/NativeTcpPing.h"
#include "connection/ProxyService.h"
#include "core/ClashConfigService.h"
#include "core/CustomRulesService.h"
#include "core/DirectTemplateFetcher.h"
#include "core/ProxyPortService.h"
#include "platform/UnhandledMethodChannel.h"
#include "support/TestUtil.h"

#include <memory>

namespace uitest {

// delayTestConfig() returns a copy of the field as it stands at the call, so a test may change
// config at any time and the next read sees it.
struct SettableDelaySettings final : tamsel::DelayTestSettings {
    tamsel::DelayTestConfig config;
    tamsel::DelayTestConfig delayTestConfig() const override { return config; }
    int effectiveDelayReductionPercent() const override { return 0; }
};

// The application's one connection service over the stand-in core's
// controller, a temporary store and the real configuration generation; delay
// tests by TCP ping unless a test says otherwise. No core is started.
struct ProxyServiceEnv {
    ProxyServiceEnv() : portService(*core.storage.storage, int(standintest::freePort()), [] { return false; })
    {
        delaySettings.config.method.type = tamsel::DelayTestMethodType::ping;
        delaySettings.config.singleNodeEnabled = true;
        // The run gets its own free port, set before the service exists.
        portService.useForRun(int(standintest::freePort()));
        // The last two callbacks do nothing, and the coroutine among them finishes at once.
        service = std::make_unique<tamsel::ProxyService>(tamsel::ProxyService::Dependencies{
            clock, *core.controller, *core.storage.storage, systemProxy, portService, account, preProxy, source,
            core.crypto, core.ports, core.secret, delaySettings, pingChannel, flags,
            core.dir.filePath(QStringLiteral("home")), [] {}, []() -> QCoro::Task<> { co_return; }});
    }

    conntest::CoreStandinEnv core;
    tamsel::SystemClock clock;
    tamsel::ProxyPortService portService;
    tamsel::SystemProxyService systemProxy{core.commands, portService};
    conntest::FixedAccount account;
    conntest::FakeSharedCore preProxy;
    conntest::PortSource mixedPort{portService};
    tamsel::AppConfigService config;
    tamsel::DirectTemplateFetcher fetcher{tamsel::HttpClient::create(clock, tamsel::HttpRoute::direct(), {}, {})};
    tamsel::CustomRulesService customRules{
        *core.storage.storage, tamsel::HttpClient::create(clock, tamsel::HttpRoute::direct(), {}, {}), {}};
    tamsel::ClashConfigService generator{config,
                                         fetcher,
                                         mixedPort,
                                         core.ports.controllerPort,
                                         core.secret,
                                         customRules,
                                         core.dir.filePath(QStringLiteral("no-template.dat"))};
    tamsel::ClashConnectionConfig realSource{{generator, config, core.ports, portService, {}, {}}};
    // The service is given this wrapper, not realSource, which must be declared first.
    conntest::SwitchableConfig source{realSource};
    SettableDelaySettings delaySettings;
    tamsel::UnhandledMethodChannel pingChannel{tamsel::NativeTcpPing::kChannelName};
    tamsel::ConnectionFlags flags;
    // Declared last, so it is destroyed first, while all it was built from still lives.
    std::unique_ptr<tamsel::ProxyService> service;
};

}  // namespace uitest
