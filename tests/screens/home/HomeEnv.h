#pragma once

#include "connection/ServiceEnv.h"
#include "screens/UserEnv.h"
#include "screens/home/HomeScreenProvider.h"
#include "screens/main/MainScreenContext.h"
#include "screens/main/MainState.h"
#include "shell/Navigator.h"
#include "support/TestUtil.h"
#include "util/Clock.h"

#include <QFile>

#include <memory>

namespace testscreens {

inline Json json(const char *text)
{
    return tamsel::parseJson(std::string_view(text));
}

// Share links of a subscription: each "NAME@SERVER".
inline std::string shareLinks(std::initializer_list<std::pair<const char *, const char *>> nodes)
{
    std::string out;
    for (const auto &[name, server] : nodes)
        out += std::string("ss://YWVzLTEyOC1nY206c2VjcmV0@") + server + ":8388#" + name + "\n";
    return out;
}

// The v2board scenario of the sign-in tests with a subscription link whose
// body is `body` (the panel's own host serves it through the configured
// subscription host), and `userChanges` laid over the user.
inline Json homeScenario(const std::string &body, Json userChanges = Json::object())
{
    Json scenario =
        tamsel::parseJson(testutil::readFile(QStringLiteral(TAMSEL_FAKEPANEL_DIR "/v2board-basic.json")).toStdString());
    for (auto it = userChanges.begin(); it != userChanges.end(); ++it)
        scenario["user"][it.key()] = it.value();
    scenario["subscription"] = json(R"({"subscribe_url": "http://127.0.0.1:9/a/sub?token=t",
        "transfer_enable": 107374182400, "u": 0, "d": 0, "plan_id": 2, "expired_at": 4102444800})");
    Json route = Json::object();
    route["method"] = "GET";
    route["path"] = "sub";
    route["replies"] = Json::array({Json::object({{"body", body}})});
    scenario["routes"].push_back(route);
    return scenario;
}

// The home tab's state holder over the application's connection service on
// the stand-in core and its panel stack over tesmer-fakepanel; the tab's own
// waits run on a manual clock.
struct HomeEnv {
    explicit HomeEnv(const Json &scenario, Json configExtra = Json::object())
        : user(scenario, std::move(configExtra), QStringLiteral("zh_CN"), &service.service->state(), &service.flags)
    {
        service.account.user = conntest::usableUser();
        // The automatic delay test is the delay tests' own; here it would only wait on time-outs.
        service.delaySettings.config.autoTest = false;
        user.signIn();
        navigator.setAttached(true);
        context = std::make_unique<MainScreenContext>(MainScreenContext::Services{
            clock, *service.service, user.stack->subscriptions, service.flags, *user.store.storage, user.stack->bus,
            user.stack->user, user.tokens, user.config, navigator, user.customerService,
            [this]() -> const S & { return *user.texts; }, [this] { ++closed; }});
        // The last step of a load with nodes: past it nothing of the load is left running.
        context->services.refreshTrayNodes = [this] { ++trayRefreshes; };
    }
    ~HomeEnv()
    {
        provider.reset();
        if (service.status() != ProxyState::stopped)
            testutil::runSync(service.service->disconnect(), std::chrono::seconds(30));
        testutil::runSync(service.service->dispose(), std::chrono::seconds(30));
    }

    // A provider started as the tab starts it; its first load has ended.
    HomeScreenProvider &start()
    {
        provider = std::make_unique<HomeScreenProvider>();
        QObject::connect(provider.get(), &HomeScreenProvider::message,
                         [this](const QString &text, int) { messages << text; });
        provider->start(*context);
        EXPECT_TRUE(testutil::waitUntil([this] { return !provider->isLoading(); }));
        // The load starts the core for the subscription; it is up, and the load
        // has ended, before the test goes on.
        if (provider->nodeCount() > 0) {
            EXPECT_TRUE(testutil::waitUntil([this] { return trayRefreshes > 0; }, std::chrono::seconds(30)));
            EXPECT_TRUE(service.service->isCoreReady());
        }
        return *provider;
    }
    int subscriptionFetches() const { return user.requests(QStringLiteral("sub")); }

    conntest::ServiceEnv service;
    UserEnv user;
    ManualClock clock;
    Navigator navigator{nullptr};
    std::unique_ptr<MainScreenContext> context;
    std::unique_ptr<HomeScreenProvider> provider;
    QStringList messages;
    int closed = 0;
    int trayRefreshes = 0;
};

}  // namespace testscreens
