/*
 * Builds a Clash config generator for tests together with the collaborators it takes. A test
 * constructs the environment, feeds it an app config as JSON text and, if wanted, a custom rules
 * text, then calls generate and inspects the result. Async steps go through runSync, so each call
 * has finished when it returns.
 */
#pragma once

#include "config/AppConfig.h"
#include "config/AppConfigService.h"
#include "connection/SubscriptionService.h"
#include "core/ClashConfigService.h"
#include "core/ControllerSecret.h"
#include "core/CustomRulesService.h"
#include "core/DirectTemplateFetcher.h"
#include "net/NetworkPeers.h"
#include "storage/StorageFixture.h"
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"
#include "util/Json.h"

#include <memory>

namespace gentest {

using namespace tamsel;

struct FixedPort final : MixedPortSource {
    int port = 7890;
    int mixedPort() const override { return port; }
};

// The generator over the fallback template, a local template host and a scratch store.
struct GenEnv {
    // Order counts: fetcher and customRules use clock and store in their initialisers, and service
    // stands last so that it is destroyed before the objects it was built from.
    ManualClock clock;
    testutil::HttpFixtureServer server;
    StorageFixture store;
    FixedPort port;
    DirectTemplateFetcher fetcher{HttpClient::create(clock, HttpRoute::direct(), {}, {})};
    AppConfigService config;
    ControllerSecret secret;
    CustomRulesService customRules{*store.storage, HttpClient::create(clock, HttpRoute::direct(), {}, {}), {}};
    std::unique_ptr<ClashConfigService> service;

    explicit GenEnv(int mixedPort = 7890, int controllerPort = 9090)
    {
        port.port = mixedPort;
        service = std::make_unique<ClashConfigService>(config, fetcher, port, controllerPort, secret, customRules,
                                                       store.dir.filePath("no-template.dat"));
    }
    void load(const std::string &json)
    {
        const Json root = parseJson(std::string_view(json));
        config.setLoaded(AppConfig::fromJson(root), root);
    }
    void setCustomRules(const char *text)
    {
        // The text has to be stored before init and mergeRules run, and each step completes before
        // the next begins.
        testutil::runSync(store.storage->write(CustomRulesService::kLocalKey, QString::fromUtf8(text)));
        testutil::runSync(customRules.init());
        testutil::runSync(customRules.mergeRules());
    }
    // Returns a whole config document ready for load, with one merge entry of high priority that
    // points at this environment's own server.
    std::string rulesUrl(const char *path)
    {
        return R"({"clashRulesUrls":[{"url":")" + server.url(path).toString().toStdString()
               + R"(","mode":"merge","priority":"high"}]})";
    }
    GeneratedClashConfig generate(const Subscription &sub, std::optional<QString> text)
    {
        return testutil::runSync(
            SubscriptionService::generateClashConfigFrom(*service, sub, std::move(text), QStringLiteral("UA/1")));
    }
};

}  // namespace gentest
