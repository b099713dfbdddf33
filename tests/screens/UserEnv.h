/*
 * Runs the application's panel services against a fake panel process, with fixed answers for
 * device, connection and port. Building a UserEnv points the configuration at the fake panel,
 * creates the stack, loads the tokens and waits for the network setup, so a test can sign in and
 * fetch straight away. Tests then compare the state of the user provider with the requests the
 * panel recorded.
 */
#pragma once

#include "config/AppConfig.h"
#include "config/AppConfigService.h"
#include "l10n/LookupS.h"
#include "net/ApiEndpointManager.h"
#include "net/ConfiguredNetworkSource.h"
#include "net/DeviceInfoSource.h"
#include "net/UserAgentService.h"
#include "net/v2board/FakePanelProcess.h"
#include "platform/PreferenceStore.h"
#include "screens/UserProvider.h"
#include "startup/AppPanelStack.h"
#include "storage/StorageFixture.h"
#include "storage/TokenService.h"
#include "support/RecordingCustomerService.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/Json.h"

#include <QSignalSpy>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace testscreens {

using namespace tamsel;

struct Desktop final : DeviceInfoSource {
    QCoro::Task<DeviceInfo> read() override { co_return DeviceInfo{QStringLiteral("Windows 10 Pro"), 19045}; }
};
struct Disconnected final : ConnectionState {
    bool isRunning() const override { return false; }
    bool isCoreReady() const override { return false; }
};
// Gives a fixed port number even though Disconnected reports that nothing is running.
struct NoPort final : MixedPortSource {
    int mixedPort() const override { return 7890; }
};
// Finishes at once and counts its calls, so a test can check how often cleanup was requested.
struct CountingCleanup final : ProxyCleanup {
    int calls = 0;
    QCoro::Task<> dispose() override
    {
        ++calls;
        co_return;
    }
};

// The application's panel stack over tesmer-fakepanel, built as the
// composition root builds it, with a recording customer service.
struct UserEnv {
    // `configExtra`: more top-level members of the configuration.
    // `state` and `flags`: the connection's, for a subscription fetch that reads them.
    explicit UserEnv(const Json &scenario, Json configExtra = Json::object(), QString locale = QStringLiteral("zh_CN"),
                     const ProxyServiceState *connectionState = nullptr, ConnectionFlags *connectionFlags = nullptr)
        : panel(scenario), texts(&lookupS(locale.section(u'_', 0, 0), locale.section(u'_', 1, 1))),
          proxyState(connectionState ? *connectionState : ownState),
          flags(connectionFlags ? *connectionFlags : ownFlags)
    {
        Json root = std::move(configExtra);
        // Written after configExtra is taken over: other apiSettings members from the caller
        // survive, but urls and subscriptionUrls are replaced. The API address ends in /a, the
        // base path the demo scenarios declare.
        root["apiSettings"]["urls"] = Json::array({(panel.url() + QStringLiteral("/a")).toStdString()});
        // A subscription link of the panel is fetched from the panel's own host.
        root["apiSettings"]["subscriptionUrls"] = Json::array({panel.url().toStdString()});
        config.setConfig(AppConfig::fromJson(root).config);
        config.setInitialized(true);
        // The stack receives references to members and a lambda holding this, so a UserEnv must
        // stay where it was built. The lambda reads texts at each call, so pointing texts
        // elsewhere changes the language from then on.
        stack = std::make_unique<AppPanelStack>(
            AppPanelPeers{clock, config, *store.storage, tokens, networkConfig, userAgent, endpoints, connection, port,
                          cleanup, customerService, [this]() -> const S & { return *texts; }, [] { return false; },
                          proxyState, flags, [] { return UserRegion::unknown; }});
        // Tokens are loaded before the network starts, and the proxy setup is awaited last, so the
        // constructor returns with both done.
        testutil::runSync(tokens.init());
        stack->network.init();
        testutil::runSync(stack->network.waitForProxySetup());
    }

    // A 401's sign-out runs in the background; it ends before the services go.
    ~UserEnv()
    {
        // Waits for the subscription cache as well as the sign-out, since both work through
        // members about to be destroyed. After 20 seconds the teardown goes on regardless.
        testutil::waitUntil([this] { return !stack->signOut.isRunning() && !stack->subscriptionCache.isRunning(); },
                            std::chrono::seconds(20));
    }

    UserProvider &user() { return stack->user; }

    // Signs in as the scenario's account through the application's sign-in.
    void signIn(const QString &email = QStringLiteral("demo@example.com"),
                const QString &password = QStringLiteral("demo-pass"))
    {
        const AuthResult r = testutil::runSync(stack->auth.login(email, password));
        // A fatal failure leaves only this function; the calling test carries on unless it checks
        // for it.
        ASSERT_TRUE(r.success) << r.message.value_or(QString()).toStdString();
    }

    void fetch() { testutil::runSync(user().fetchUserInfo()); }

    // How many requests reached one panel path.
    int requests(const QString &panelPath) const { return int(panel.basesOf(panelPath).size()); }

    Json state() const { return stack->user.stateJson(); }

    // The order of the members matters: later ones take references to earlier ones, as tokens does
    // to store, preferences and config.
    testnet::FakePanelProcess panel;
    const S *texts;
    SystemClock clock;
    StorageFixture store;
    MemoryPreferenceStore preferences;
    AppConfigService config;
    TokenService tokens{*store.storage, preferences, config};
    ConfiguredNetworkSource networkConfig{config};
    Desktop device;
    UserAgentService userAgent{networkConfig, device, QStringLiteral("1.0.0")};
    ApiEndpointManager endpoints{clock, *store.storage, networkConfig, userAgent};
    Disconnected connection;
    NoPort port;
    CountingCleanup cleanup;
    RecordingCustomerService customerService;
    ProxyServiceState ownState;
    ConnectionFlags ownFlags;
    // Bound to the caller's objects if given, otherwise to ownState and ownFlags, which must be
    // declared first. The caller's objects have to outlive this one.
    const ProxyServiceState &proxyState;
    ConnectionFlags &flags;
    // Declared last so that it is destroyed first, while the services it refers to still exist.
    std::unique_ptr<AppPanelStack> stack;
};

// The fields of the last request to that panel path: its JSON body, else its form.
inline QVariantMap lastRequestFields(const testnet::FakePanelProcess &panel, const QString &panelPath)
{
    // Stays null if no request matches, which gives an empty map below; otherwise each match
    // overwrites the one before.
    Json last;
    for (const Json &r : panel.records()) {
        if (QString::fromStdString(r.value("panelPath", std::string())) == panelPath)
            last = r;
    }
    QVariantMap out;
    if (!last.is_object())
        return out;
    const std::string body = last.value("body", std::string());
    // JSON that is not an object, such as a bare number, falls through to the form reading.
    // Strings are taken as they are, other values in their text form.
    if (const std::optional<Json> json = tryParseJson(body); json && json->is_object()) {
        for (auto it = json->begin(); it != json->end(); ++it)
            out.insert(QString::fromStdString(it.key()), it->is_string()
                                                             ? QVariant(QString::fromStdString(it->get<std::string>()))
                                                             : QVariant(textForm(*it)));
        return out;
    }
    // QUrlQuery does not read a plus as a space, so it is replaced before decoding. An encoded
    // plus survives: a+b%2Bc becomes "a b+c".
    const QUrlQuery form(QString::fromStdString(body).replace(u'+', u' '));
    for (const auto &[key, value] : form.queryItems(QUrl::FullyDecoded))
        out.insert(key, value);
    return out;
}

}  // namespace testscreens
