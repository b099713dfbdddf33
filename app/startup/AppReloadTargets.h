#pragma once

#include "core/ConfigReloadHelper.h"
#include "shell/StartupServices.h"

namespace tamsel {

class AppConfigService;
class NetworkImageCache;
class NoticeStorage;
class PreferenceStore;
class ProxyService;
class TokenService;

// What a reload reaches in the application: the connection service, the
// caches, and the same start-up seams the launch runs, so a service brought in
// later is reloaded as soon as start-up knows it.
class AppReloadTargets final : public ReloadTargets {
public:
    struct Peers {
        StartupServices services;
        ProxyService &proxy;
        NetworkImageCache &images;
        PreferenceStore &preferences;
        NoticeStorage &notices;
        AppConfigService &config;
        TokenService &tokens;
    };

    explicit AppReloadTargets(Peers peers) : m_peers(peers) {}

    bool isConnectionRunning() const override;
    QCoro::Task<bool> disconnect() override;
    QCoro::Task<> stopCore() override;
    void resetCoreReady() override;
    QCoro::Task<bool> disableSystemProxy() override;
    void clearImageCache() override;
    void removePreference(const QString &key) override;
    QCoro::Task<> clearNotices() override;
    QCoro::Task<> clearConfigCache() override;
    QCoro::Task<> refreshConfig() override;
    QCoro::Task<> initAesHelper() override;
    void initNetwork() override;
    QCoro::Task<> initTokens() override;
    QCoro::Task<> initGeodata() override;
    QCoro::Task<> initRegion() override;
    QCoro::Task<> initPorts() override;
    QCoro::Task<> loadProxySettings() override;
    QCoro::Task<> initProxyService() override;

private:
    Peers m_peers;
};

}  // namespace tamsel
