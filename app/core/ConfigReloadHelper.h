#pragma once

#include "util/Lifetime.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace tamsel {

// What a reload reaches of the rest of the application. Each call may fail;
// the reload logs the failure and goes on.
class ReloadTargets {
public:
    virtual ~ReloadTargets() = default;
    virtual bool isConnectionRunning() const = 0;
    virtual QCoro::Task<bool> disconnect() = 0;
    virtual QCoro::Task<> stopCore() = 0;
    virtual void resetCoreReady() = 0;
    virtual QCoro::Task<bool> disableSystemProxy() = 0;
    virtual void clearImageCache() = 0;
    virtual void removePreference(const QString &key) = 0;
    virtual QCoro::Task<> clearNotices() = 0;
    virtual QCoro::Task<> clearConfigCache() = 0;
    virtual QCoro::Task<> refreshConfig() = 0;
    virtual QCoro::Task<> initAesHelper() = 0;
    virtual void initNetwork() = 0;
    virtual QCoro::Task<> initTokens() = 0;
    virtual QCoro::Task<> initGeodata() = 0;
    virtual QCoro::Task<> initRegion() = 0;
    virtual QCoro::Task<> initPorts() = 0;
    virtual QCoro::Task<> loadProxySettings() = 0;
    virtual QCoro::Task<> initProxyService() = 0;
};

// Brings the client back to a fresh state without restarting the process:
// ends the connection and the core, clears the caches, reloads the
// configuration and starts the services that read it again. Never fails.
class ConfigReloadHelper {
public:
    static inline const QString kCustomerServiceGuideKey = QStringLiteral("customer_service_guide_shown");
    static inline const QString kQuickLinksGuideKey = QStringLiteral("quick_links_guide_shown");

    explicit ConfigReloadHelper(ReloadTargets &targets);
    ~ConfigReloadHelper();
    ConfigReloadHelper(const ConfigReloadHelper &) = delete;
    ConfigReloadHelper &operator=(const ConfigReloadHelper &) = delete;

    QCoro::Task<> reload();

    // The services the last reloads started without waiting, still running.
    int pendingStarts() const { return m_pending->count; }

private:
    struct Pending {
        int count = 0;
    };
    void startDetached(QCoro::Task<> task, QString failurePrefix);

    ReloadTargets &m_targets;
    std::shared_ptr<Pending> m_pending = std::make_shared<Pending>();
    Lifetime m_life;
};

}  // namespace tamsel
