/*
 * Builds the network service, the panel clients and the account and subscription services into one
 * graph, where members hold references to each other. Members are built in the header's
 * declaration order, not in the order written here, so moving a declaration can hand a constructor
 * something not yet built. One cycle remains: the network service needs a sign-out that auth
 * provides later, and ForwardedSignOut closes it.
 */
#include "startup/AppPanelStack.h"

namespace tamsel {

QCoro::Task<> ServiceSubscriptionCache::clearCache()
{
    // A count, not a flag: with two overlapping calls it reaches 2, and isRunning() stays true
    // until both have ended.
    ++m_running;
    auto clearing = m_service.clearCache();
    co_await std::move(clearing);
    --m_running;
}

QCoro::Task<> ForwardedSignOut::logout()
{
    // Until the stack's constructor body has run there is nobody to forward to, and a sign-out
    // then ends at once.
    if (!to)
        co_return;
    ++m_running;
    auto run = to->logout();
    co_await std::move(run);
    --m_running;
}

AppPanelStack::AppPanelStack(AppPanelPeers p)
    : network(p.clock, {p.networkConfig, preProxy, p.connection, p.mixedPort, p.userAgent}, p.endpoints, signOut,
              std::move(p.showLogin)),
      services{network, p.tokens, p.endpoints, p.networkConfig, p.userAgent, bus}, panelSettings(p.config),
      metronSettings(p.config), metronPassword(services), subscriptionStandIn(services),
      registry(services, panelSettings, metronPassword, p.clock, subscriptionStandIn), metronUserApi(services),
      metronShopApi(services, metronSettings), checkin(registry.userApi(), p.storage, p.clock),
      actions(services, panelSettings, metronPassword), metronSubscription(services, metronSettings, p.clock),
      subscriptionUrls(p.config, registry.userApi(), metronSubscription, metronSettings),
      subscriptionContext(p.config, p.mixedPort, p.userAgent, std::move(p.region)), subscriptionCore(p.proxyState),
      subscriptions(p.clock, subscriptionContext, p.storage, subscriptionUrls, p.proxyState, p.flags,
                    subscriptionPreProxy, subscriptionCore, random),
      subscriptionCache(subscriptions),
      auth(services, panelSettings, registry.userApi(), p.storage, p.proxyCleanup, subscriptionCache),
      payment(registry.planApi(), auth, subscriptionCache, bus, p.clock),
      user({p.clock, p.config, p.tokens, registry.userApi(), registry.planApi(), metronUserApi, metronShopApi, checkin,
            actions, p.customerService, std::move(p.texts)}),
      networkStartup(network), userStartup(user, checkin)
{
    // Possible only now that auth is built.
    signOut.to = &auth;
}

}  // namespace tamsel
