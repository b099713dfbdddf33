#pragma once

#include <QCoro/QCoroTask>

namespace tamsel {

// What the sign-in and payment services need of the connection subsystem.

// Stops timers, disconnects, stops the core and resets the connection state.
class ProxyCleanup {
public:
    virtual ~ProxyCleanup() = default;
    virtual QCoro::Task<> dispose() = 0;
};

// Drops the held subscription and deletes its cached keys.
class SubscriptionCache {
public:
    static inline const char *const kCachedKeys[] = {"subscription_cached_config", "subscription_cached_fetch_url",
                                                     "subscription_cached_headers"};
    virtual ~SubscriptionCache() = default;
    virtual QCoro::Task<> clearCache() = 0;
};

}  // namespace tamsel
