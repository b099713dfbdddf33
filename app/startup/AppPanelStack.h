#pragma once

#include "config/AppConfigService.h"
#include "connection/AppSubscriptionContext.h"
#include "connection/ConnectionFlags.h"
#include "connection/PanelSubscriptionUrlSource.h"
#include "connection/ProxyService.h"
#include "connection/ProxyServiceState.h"
#include "connection/SubscriptionService.h"
#include "connection/UserRegion.h"
#include "net/ApiEndpointManager.h"
#include "net/NetworkConfigSource.h"
#include "net/NetworkPeers.h"
#include "net/NetworkService.h"
#include "net/UserAgentService.h"
#include "net/metron/SSPanelMetronPasswordChange.h"
#include "net/metron/SSPanelMetronSettingsSource.h"
#include "net/metron/SSPanelMetronShopApi.h"
#include "net/metron/SSPanelMetronSubscriptionService.h"
#include "net/metron/SSPanelMetronUserApi.h"
#include "net/v2board/AccountActionService.h"
#include "net/v2board/AppEventBus.h"
#include "net/v2board/AuthPeers.h"
#include "net/v2board/AuthService.h"
#include "net/v2board/CheckinService.h"
#include "net/v2board/PanelApiRegistry.h"
#include "net/v2board/PanelSettingsSource.h"
#include "net/v2board/PaymentService.h"
#include "screens/UserProvider.h"
#include "shell/StartupServices.h"
#include "storage/SecureStorage.h"
#include "storage/TokenService.h"
#include "support/CustomerService.h"

#include <QQmlEngine>
#include <QVariant>

#include <functional>

namespace tamsel {

// The user's connection as the network layer sees it.
class ProxyConnectionState final : public ConnectionState {
public:
    explicit ProxyConnectionState(const ProxyService &proxy) : m_proxy(proxy) {}
    bool isRunning() const override { return m_proxy.isRunning(); }
    bool isCoreReady() const override { return m_proxy.isCoreReady(); }

private:
    const ProxyService &m_proxy;
};

// There is no pre-proxy yet: panel traffic goes the connection's way or direct.
class NoPreProxyControl final : public PreProxyControl {
public:
    bool isRunning() const override { return false; }
    QCoro::Task<bool> ensureStarted() override { co_return false; }
    QCoro::Task<bool> switchNow() override { co_return false; }
};

// A sign-out ends the connection first.
class ProxyServiceCleanup final : public ProxyCleanup {
public:
    explicit ProxyServiceCleanup(ProxyService &proxy) : m_proxy(proxy) {}
    QCoro::Task<> dispose() override { return m_proxy.dispose(); }

private:
    ProxyService &m_proxy;
};

// There is no pre-proxy yet: the fetch's pre-proxy path falls back to the direct one.
class NoSubscriptionPreProxy final : public SubscriptionPreProxy {
public:
    bool isRunning() const override { return false; }
    QCoro::Task<bool> ensureStarted() override { co_return false; }
    void recordFailure() override {}
    void resetFailureCount() override {}
};

// Without a pre-proxy nothing starts a core for the fetch: only the user's own
// running core carries it, else it goes direct.
class RunningCoreOnly final : public SubscriptionCoreStarter {
public:
    explicit RunningCoreOnly(const ProxyServiceState &state) : m_state(state) {}
    QCoro::Task<bool> startCoreForSubscriptionFetch() override { co_return m_state.coreReady; }

private:
    const ProxyServiceState &m_state;
};

// Sign-out and purchases clear the subscription service's memory and its stored copy.
class ServiceSubscriptionCache final : public SubscriptionCache {
public:
    explicit ServiceSubscriptionCache(SubscriptionService &service) : m_service(service) {}
    QCoro::Task<> clearCache() override;
    // The sign-out clears it without waiting.
    bool isRunning() const { return m_running > 0; }

private:
    SubscriptionService &m_service;
    int m_running = 0;
};

// The network service is built before the AuthService that signs out on a 401.
class ForwardedSignOut final : public SignOutService {
public:
    QCoro::Task<> logout() override;
    bool isRunning() const { return m_running > 0; }
    SignOutService *to = nullptr;

private:
    int m_running = 0;
};

// Start-up's view of the network layer.
class AppNetworkStartup final : public NetworkStartup {
public:
    explicit AppNetworkStartup(NetworkService &network) : m_network(network) {}
    void init() override { m_network.init(); }

private:
    NetworkService &m_network;
};

// Start-up's view of the user state holder.
class AppUserStartup final : public UserProviderStartup {
public:
    AppUserStartup(UserProvider &user, CheckinService &checkin) : m_user(user), m_checkin(checkin) {}
    QCoro::Task<> loadCheckinState() override { return m_checkin.loadCheckinState(); }
    QCoro::Task<> fetchUserInfo() override { return m_user.fetchUserInfo(); }
    void offerTo(QQmlEngine &engine) override
    {
        engine.setProperty(UserProvider::kEngineProperty, QVariant::fromValue<QObject *>(&m_user));
    }

private:
    UserProvider &m_user;
    CheckinService &m_checkin;
};

// What the panel stack is built on; all outlive it.
struct AppPanelPeers {
    Clock &clock;
    AppConfigService &config;
    SecureStorage &storage;
    TokenService &tokens;
    const NetworkConfigSource &networkConfig;
    UserAgentService &userAgent;
    ApiEndpointManager &endpoints;
    const ConnectionState &connection;
    const MixedPortSource &mixedPort;
    ProxyCleanup &proxyCleanup;
    CustomerService &customerService;
    // The texts of the current locale.
    std::function<const S &()> texts;
    // Replaces every route by the sign-in; false while there is no view.
    NetworkService::ShowLogin showLogin;
    // What the subscription fetch reads of the connection.
    const ProxyServiceState &proxyState;
    const ConnectionFlags &flags;
    std::function<UserRegion()> region;
};

// The network service, the panel clients and the services over them, one of
// each for the process, and the user state holder the screens share.
struct AppPanelStack {
    explicit AppPanelStack(AppPanelPeers peers);
    AppPanelStack(const AppPanelStack &) = delete;
    AppPanelStack &operator=(const AppPanelStack &) = delete;

    NoPreProxyControl preProxy;
    ForwardedSignOut signOut;
    NetworkService network;
    AppEventBus bus;
    PanelServices services;
    AppPanelSettings panelSettings;
    AppSSPanelMetronSettings metronSettings;
    SSPanelMetronPasswordChange metronPassword;
    // The registry only holds the subscription client; the connection side fetches.
    BaseApi subscriptionStandIn;
    PanelApiRegistry registry;
    SSPanelMetronUserApi metronUserApi;
    SSPanelMetronShopApi metronShopApi;
    CheckinService checkin;
    AccountActionService actions;
    // The one subscription service: the home screen loads through it, the
    // connection generates from its text, the sign-out clears it.
    SSPanelMetronSubscriptionService metronSubscription;
    PanelSubscriptionUrlSource subscriptionUrls;
    AppSubscriptionContext subscriptionContext;
    NoSubscriptionPreProxy subscriptionPreProxy;
    RunningCoreOnly subscriptionCore;
    SystemRandomSource random;
    SubscriptionService subscriptions;
    ServiceSubscriptionCache subscriptionCache;
    AuthService auth;
    // Pays v2board-family orders; announces a purchase on the bus.
    PaymentService payment;
    UserProvider user;
    AppNetworkStartup networkStartup;
    AppUserStartup userStartup;
};

}  // namespace tamsel
