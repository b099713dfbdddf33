#pragma once

// What the "panel ..." verbs share: the services one command line builds, the
// result envelope and the record writers.

#include "cli/CliOptions.h"
#include "cli/ConfigCommands.h"
#include "cli/DataFolders.h"
#include "config/AppConfig.h"
#include "config/AppConfigService.h"
#include "config/PanelType.h"
#include "logging/CrashReporter.h"
#include "net/ApiEndpointManager.h"
#include "net/ConfiguredNetworkSource.h"
#include "net/DeviceInfoSource.h"
#include "net/NetworkPeers.h"
#include "net/NetworkService.h"
#include "net/UserAgentService.h"
#include "net/metron/SSPanelMetronPasswordChange.h"
#include "net/metron/SSPanelMetronResult.h"
#include "net/metron/SSPanelMetronSettingsSource.h"
#include "net/metron/SSPanelMetronSubscriptionService.h"
#include "net/v2board/AccountActionService.h"
#include "net/v2board/ApiResult.h"
#include "net/v2board/AppEventBus.h"
#include "net/v2board/AuthService.h"
#include "net/v2board/CheckinService.h"
#include "net/v2board/CheckoutResult.h"
#include "net/v2board/CouponInfo.h"
#include "net/v2board/MetronPasswordChange.h"
#include "net/v2board/OrderInfo.h"
#include "net/v2board/PanelApiRegistry.h"
#include "net/v2board/PanelConfig.h"
#include "net/v2board/PanelJson.h"
#include "net/v2board/PanelSettingsSource.h"
#include "net/v2board/PaymentMethod.h"
#include "net/v2board/PaymentService.h"
#include "net/v2board/Plan.h"
#include "net/v2board/PlanApi.h"
#include "net/v2board/SubscribeInfo.h"
#include "net/v2board/User.h"
#include "net/v2board/UserApi.h"
#include "platform/PlatformCredentialStore.h"
#include "platform/PreferenceStore.h"
#include "storage/SecureStorage.h"
#include "storage/TokenService.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Log.h"
#include "util/Text.h"

#include <functional>
#include <map>

namespace tamsel::cli::panelcli {

extern const QString kConfig;
extern const QString kRepeat;
extern const QString kJson;
extern const QString kNoAuth;
extern const QString kRead;
extern const QString kAction;
extern const QString kPrice;
extern const QString kTradeNo;
extern const QString kMethod;
extern const QString kEmail;
extern const QString kPassword;

// The pre-proxy stand-in is not running here, and there is no connection: traffic goes direct.
struct NoPreProxy final : PreProxyControl {
    bool isRunning() const override { return false; }
    QCoro::Task<bool> ensureStarted() override { co_return false; }
    QCoro::Task<bool> switchNow() override { co_return false; }
};
struct NoConnection final : ConnectionState {
    bool isRunning() const override { return false; }
    bool isCoreReady() const override { return false; }
};
struct UnusedPort final : MixedPortSource {
    int mixedPort() const override { return 7890; }
};

// The sign-out of a 401, handed on to the AuthService built after the network
// service. Counted so the process waits for it before ending.
struct ForwardSignOut final : SignOutService {
    QCoro::Task<> logout() override
    {
        ++pending;
        if (to)
            co_await to->logout();
        --pending;
    }
    SignOutService *to = nullptr;
    int pending = 0;
};

// There is no connection here to clean up.
struct NoProxyCleanup final : ProxyCleanup {
    QCoro::Task<> dispose() override { co_return; }
};

// The subscription cache as the store holds it: its three keys deleted.
struct StoreSubscriptionCache final : SubscriptionCache {
    explicit StoreSubscriptionCache(SecureStorage &storage) : storage(storage) {}
    QCoro::Task<> clearCache() override
    {
        ++pending;
        for (const char *key : kCachedKeys)
            co_await storage.remove(QString::fromLatin1(key));
        --pending;
    }
    SecureStorage &storage;
    int pending = 0;
};

// The panel family a verb is for.
enum class Family { any, v2board, metron };

// Loads the configuration --config (or TAMSEL_CONFIG_FILE) names, or the built-in one, and refuses a verb
// of the other family (CliError). Answers true.
bool loadSessionConfig(const CliOptions &options, Family family, AppConfigService &config);

// What one command line builds, as start-up builds it.
struct PanelSession {
    PanelSession(const CliOptions &options, Family family)
        : configChecked(loadSessionConfig(options, family, config)), folders(dataDir(options)),
          storage(folders, platformStore),
          preferences(folders.appSupportDir() + u'/' + SettingsPreferenceStore::defaultFileName()),
          tokens(storage, preferences, config), networkConfig(config),
          userAgent(networkConfig, device, builtInPackageVersion().version),
          endpoints(clock, storage, networkConfig, userAgent),
          network(clock, {networkConfig, preProxy, connection, ports, userAgent}, endpoints, signOut,
                  [] { return false; }),
          services{network, tokens, endpoints, networkConfig, userAgent, bus}, panelSettings(config),
          metronPassword(services), subscriptionStandIn(services),
          registry(services, panelSettings, metronPassword, clock, subscriptionStandIn), userApi(registry.userApi()),
          planApi(registry.planApi()), checkin(registry.userApi(), storage, clock),
          actions(services, panelSettings, metronPassword), subscriptionCache(storage),
          auth(services, panelSettings, registry.userApi(), storage, proxyCleanup, subscriptionCache),
          payment(registry.planApi(), auth, subscriptionCache, bus, clock), metronSettings(config),
          metronSubscription(services, metronSettings, clock)
    {
        signOut.to = &auth;
        bus.subscribe([this](const AppEvent &e) { events.push_back(valueName(e.type).toStdString()); });
    }

    // Answers true: runToEnd takes a value.
    QCoro::Task<bool> start()
    {
        co_await tokens.init();
        // Once more now that the configuration is loaded (the registry ran it first).
        network.init();
        co_await network.waitForProxySetup();
        if (const auto cached = co_await endpoints.loadCachedApi(networkConfig.apiUrls()))
            endpoints.selectUrl(*cached);
        co_return true;
    }

    void waitForSignOut();

    bool isMetron() const { return config.panelType() == PanelType::sspanelMetron; }

    // First of all, before anything that logs: bad input leaves standard error with its one line.
    AppConfigService config;
    const bool configChecked;
    SystemClock clock;
    DataFolders folders;
    MemoryCredentialStore platformStore;
    SecureStorage storage;
    SettingsPreferenceStore preferences;
    TokenService tokens;
    ConfiguredNetworkSource networkConfig;
    OsReleaseDeviceInfo device;
    UserAgentService userAgent;
    ApiEndpointManager endpoints;
    NoPreProxy preProxy;
    NoConnection connection;
    UnusedPort ports;
    ForwardSignOut signOut;
    NetworkService network;
    AppEventBus bus;
    PanelServices services;
    AppPanelSettings panelSettings;
    SSPanelMetronPasswordChange metronPassword;
    // Stands in for the subscription fetcher, which the registry only holds.
    BaseApi subscriptionStandIn;
    PanelApiRegistry registry;
    UserApi &userApi;
    PlanApi &planApi;
    CheckinService checkin;
    AccountActionService actions;
    NoProxyCleanup proxyCleanup;
    StoreSubscriptionCache subscriptionCache;
    AuthService auth;
    PaymentService payment;
    AppSSPanelMetronSettings metronSettings;
    // One for the whole command line, so --repeat keeps the last good mirror.
    SSPanelMetronSubscriptionService metronSubscription;
    Json events = Json::array();
};

Json optionalText(const std::optional<QString> &v);
Json text(const QString &t);

// {"success", "data", "message", "statusCode"}.
template<typename T>
Json resultJson(const ApiResult<T> &r, const std::function<Json(const T &)> &write)
{
    Json j = Json::object();
    j["success"] = r.success;
    j["data"] = r.data ? write(*r.data) : Json();
    j["message"] = optionalText(r.message);
    j["statusCode"] = r.statusCode ? Json(*r.statusCode) : Json();
    return j;
}

struct Outcome {
    Json result;
    Json derived;
    bool success = false;
    bool withDerived = false;     // a read record: "derived" goes beside the result
    Json extra = Json::object();  // more keys beside the result
};

template<typename T>
Outcome outcome(const ApiResult<T> &r, const std::function<Json(const T &)> &write,
                const std::function<Json(const T &)> &derive = {})
{
    Outcome out{resultJson(r, write), Json(), r.success, true};
    if (r.success && derive)
        out.derived = derive(*r.data);
    return out;
}

// An SSPanel-Metron result as {"success", "data", "message"}.
template<typename T>
Outcome metronOutcome(const SSPanelMetronResult<T> &r, const std::function<Json(const T &)> &write)
{
    Json j = Json::object();
    j["success"] = r.success;
    j["data"] = r.data ? write(*r.data) : Json();
    j["message"] = optionalText(r.message);
    return Outcome{j, Json(), r.success};
}

template<typename T>
std::function<Json(const QList<T> &)> eachOf(std::function<Json(const T &)> one)
{
    return [one](const QList<T> &list) {
        Json out = Json::array();
        for (const T &v : list)
            out.push_back(one(v));
        return out;
    };
}

Json userDerived(const User &u, qint64 now);
Json planDerived(const Plan &p);
Json subscribeInfoJson(const SubscribeInfo &s);
Json subscribeInfoDerived(const SubscribeInfo &s);
Json userSubscriptionJson(const UserSubscription &s);
Json userSubscriptionDerived(const UserSubscription &s, qint64 now);
Json checkoutDerived(const CheckoutResult &c);
Json panelConfigDerived(const PanelConfig &c);
Json userCommConfigDerived(const UserCommConfig &c);
Json authDataJson(const AuthData &a);

using Verb = std::function<QCoro::Task<Outcome>(PanelSession &)>;

// Which panel family a verb serves.
// Runs the verb --repeat times, one JSON object per run; the last run's result decides the code.
int runVerb(const CliOptions &options, bool needsV2board, const std::function<Verb(PanelSession &)> &makeVerb);
int runVerb(const CliOptions &options, Family family, const std::function<Verb(PanelSession &)> &makeVerb);
// With the options every panel verb takes.
CliOptions parseOptions(const QStringList &args, QList<OptionSpec> specs, const QString &usage);

}  // namespace tamsel::cli::panelcli
