/*
 * Wires the real network service, token service and API clients to a fake panel process, and puts
 * recorders where a sign-out would reach the proxy and the subscription cache. The members take
 * references to one another, so their declaration order is the order in which they can be built.
 * The network service needs a sign-out before AuthService exists; ForwardSignOut fills that gap,
 * and the constructor connects it. A test calls serve() before its first request, since that
 * starts the panel and fills in the configured URLs.
 */
#pragma once

#include "net/NetEnv.h"
#include "net/NetworkService.h"
#include "net/metron/SSPanelMetronPasswordChange.h"
#include "net/metron/SSPanelMetronSettingsSource.h"
#include "net/v2board/AppEventBus.h"
#include "net/v2board/AuthService.h"
#include "net/v2board/FakePanelProcess.h"
#include "net/v2board/PanelFakes.h"
#include "net/v2board/PlanApi.h"
#include "net/v2board/UserApi.h"
#include "platform/PreferenceStore.h"
#include "storage/TokenService.h"
#include "support/TestUtil.h"
#include "util/Json.h"

#include <QFile>

#include <memory>
#include <stdexcept>

namespace testmetron {

using namespace tamsel;

// The network service's sign-out, handed on to the AuthService built after it.
struct ForwardSignOut final : SignOutService {
    // Not owned. While it is null, logout() only counts the call.
    SignOutService *to = nullptr;
    int calls = 0;
    // Stays above zero while a forwarded sign-out is suspended, which is what the fixture's
    // destructor waits on.
    int running = 0;
    QCoro::Task<> logout() override
    {
        ++calls;
        ++running;
        if (to)
            co_await to->logout();
        --running;
    }
};

struct RecordingProxy final : ProxyCleanup {
    int calls = 0;
    // When set, dispose() throws after counting, so a failed attempt still shows in the calls.
    bool fail = false;
    QCoro::Task<> dispose() override
    {
        ++calls;
        if (fail)
            throw std::runtime_error("core does not stop");
        // Without a co_return or co_await in the body this would not be a coroutine.
        co_return;
    }
};

struct RecordingSubscription final : SubscriptionCache {
    int calls = 0;
    QCoro::Task<> clearCache() override
    {
        ++calls;
        co_return;
    }
};

struct Metron final : PanelKindSource {
    bool isSSPanelMetron() const override { return true; }
};

struct FakeMetronSettings final : SSPanelMetronSettingsSource {
    QList<SSPanelShop> shops;
    SSPanelSubscriptionConfig subscription;
    QList<SSPanelShop> sspanelShops() const override { return shops; }
    SSPanelSubscriptionConfig sspanelSubscriptionConfig() const override { return subscription; }
};

// Reads the file again on each call, so a test may change its copy without affecting others.
inline Json metronScenario()
{
    QFile file(QStringLiteral(FAKEPANEL_METRON_SCENARIO));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("no scenario");
    return parseJson(file.readAll());
}

// Without a base the key is left out and the route isn't tied to one URL; "/a" limits it to that
// base.
inline Json route(const char *method, const char *path, Json replies, std::optional<const char *> base = std::nullopt)
{
    Json r = Json::object();
    r["method"] = method;
    r["path"] = path;
    if (base)
        r["base"] = *base;
    r["replies"] = std::move(replies);
    return r;
}

// The real clients and services over the network service, against tesmer-fakepanel.
struct MetronFixture : testnet::NetEnv {
    ForwardSignOut signOut;
    NetworkService network{clock, peers(), endpoints, signOut, [] { return false; }, url("/generate_204")};
    MemoryPreferenceStore preferences;
    Metron kind;
    TokenService tokens{*store.storage, preferences, kind};
    AppEventBus bus;
    PanelServices services{network, tokens, endpoints, config, userAgent, bus};
    FakeMetronSettings metronSettings;
    testnet::FakePanelSettings settings;
    SSPanelMetronPasswordChange metronPassword{services};
    UserApi userApi{services, settings, metronPassword};
    PlanApi planApi{services};
    RecordingProxy proxy;
    RecordingSubscription subscription;
    AuthService auth{services, settings, userApi, *store.storage, proxy, subscription};
    // Null until serve() is called. Being declared last, it is destroyed first.
    std::unique_ptr<testnet::FakePanelProcess> panel;

    MetronFixture()
    {
        settings.type = PanelType::sspanelMetron;
        // Connected before init(), so a sign-out started by the network service finds its target.
        signOut.to = &auth;
        network.init();
        testutil::runSync(network.waitForProxySetup());
    }
    // A sign-out a 401 started must not outlive the store it writes.
    ~MetronFixture()
    {
        // Runs in the destructor's body, while the members and the store in the base class still
        // exist.
        testutil::waitUntil([this] { return signOut.running == 0; });
    }

    // Starts the panel; `urls` are base names ("a") or full URLs, in order.
    void serve(const Json &scenario, const QStringList &urls = {QStringLiteral("a")})
    {
        // The new panel is started before the previous one is destroyed.
        panel = std::make_unique<testnet::FakePanelProcess>(scenario);
        if (!panel->url().startsWith(QStringLiteral("http://127.0.0.1:")))
            throw std::runtime_error("fake panel did not start");
        // Drops the URLs of an earlier panel, which a repeated call would otherwise keep in the
        // list.
        config.urls.clear();
        for (const QString &u : urls)
            config.urls.append(u.startsWith(QStringLiteral("http")) ? u : panel->base(u));
    }

    // Serves the scenario with the demo account signed in.
    void serveSignedIn(const Json &scenario)
    {
        // Stores the session directly, so no sign-in request appears in the panel's records.
        serve(scenario);
        testutil::runSync(tokens.setSspanelCookie(QStringLiteral("PHPSESSID=sess-demo")));
    }

    // Needs a served panel. The path is compared whole and without the base, and the records keep
    // their order.
    QList<Json> requestsTo(const QString &panelPath) const
    {
        QList<Json> out;
        for (const Json &r : panel->records()) {
            if (QString::fromStdString(r["panelPath"].get<std::string>()) == panelPath)
                out.append(r);
        }
        return out;
    }
};

// A URL on this machine where nothing listens.
inline QString refusedUrl()
{
    // The URL has to be read while the server is still open; closing it then leaves an address
    // that nothing answers.
    testutil::HttpFixtureServer gone;
    const QString url = gone.baseUrl().toString();
    gone.close();
    return url;
}

}  // namespace testmetron
