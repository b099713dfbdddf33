/*
 * Wires the User-Agent, endpoint, remote configuration and custom rule services around one
 * ClashConfigService, which callers use through the service member. Construction attaches the
 * caller's AppConfigService to this session's loader and endpoints and then builds the User-Agent
 * to completion; destruction detaches it. The objects passed in must outlive the session.
 */
#pragma once

#include "cli/CliAsync.h"
#include "config/AppConfigService.h"
#include "config/RemoteConfigLoader.h"
#include "core/ClashConfigService.h"
#include "core/ClashTemplateLoader.h"
#include "core/ControllerSecret.h"
#include "core/CustomRulesService.h"
#include "core/DirectTemplateFetcher.h"
#include "net/ApiEndpointManager.h"
#include "net/ConfiguredNetworkSource.h"
#include "net/NetworkPeers.h"
#include "net/UserAgentService.h"
#include "storage/SecureStorage.h"
#include "util/Clock.h"

#include <QString>

namespace tamsel::cli {

// The configuration generator as the application builds it, over the given
// record, store, port and secret, with the application's User-Agent.
struct GenerationSession {
    GenerationSession(Clock &clock, AppConfigService &appConfig, SecureStorage &storage,
                      const MixedPortSource &mixedPort, int controllerPort, ControllerSecret &secret,
                      QString templateAsset = ClashTemplateLoader::kAssetPath)
        : config(appConfig), networkConfig(appConfig), userAgent(networkConfig, device),
          endpoints(clock, storage, networkConfig, userAgent),
          loader(
              clock, RemoteConfigSettings::builtIn(), [&appConfig] { return appConfig.configOrDefault()->dns(); },
              [this] { return userAgent.userAgent(); }),
          fetcher(HttpClient::create(clock, HttpRoute::direct(), {}, {})),
          customRules(storage, HttpClient::create(clock, HttpRoute::direct(), {}, {}), [this] { return agent; }),
          service(appConfig, fetcher, mixedPort, controllerPort, secret, customRules, std::move(templateAsset))
    {
        config.attach({clock, loader, endpoints, storage, []() -> QCoro::Task<> { co_return; }});
        // The callback given to customRules reads agent when it is called and would return an
        // empty text before this assignment.
        agent = runToEnd(userAgent.buildUserAgent());
    }
    // The record outlives the session, so it must be detached while the loader and endpoints it
    // was given still exist.
    ~GenerationSession() { config.detach(); }
    // The callbacks capture this, so a copy would call back into the original object.
    GenerationSession(const GenerationSession &) = delete;
    GenerationSession &operator=(const GenerationSession &) = delete;

    AppConfigService &config;
    ConfiguredNetworkSource networkConfig;
    OsReleaseDeviceInfo device;
    UserAgentService userAgent;
    ApiEndpointManager endpoints;
    RemoteConfigLoader loader;
    QString agent;
    DirectTemplateFetcher fetcher;
    CustomRulesService customRules;
    ClashConfigService service;
};

}  // namespace tamsel::cli
