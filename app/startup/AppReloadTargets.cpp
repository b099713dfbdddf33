/*
 * Carries each step of a reload to the service that does it, through the references in m_peers.
 * The asynchronous steps, apart from disableSystemProxy(), hand back the service's own task, so a
 * failure inside it surfaces where the caller awaits it. No order is kept here: the caller chooses
 * the sequence.
 */
#include "startup/AppReloadTargets.h"

#include "config/AppConfigService.h"
#include "connection/ProxyService.h"
#include "crypto/AesUtil.h"
#include "platform/PreferenceStore.h"
#include "shell/NetworkImageCache.h"
#include "storage/NoticeStorage.h"
#include "storage/TokenService.h"

#include <stdexcept>

namespace tamsel {

bool AppReloadTargets::isConnectionRunning() const
{
    return m_peers.proxy.isRunning();
}

QCoro::Task<bool> AppReloadTargets::disconnect()
{
    return m_peers.proxy.disconnect();
}

QCoro::Task<> AppReloadTargets::stopCore()
{
    return m_peers.services.core.stopCore();
}

void AppReloadTargets::resetCoreReady()
{
    m_peers.proxy.resetCoreReady();
}

// A coroutine of its own, unlike its neighbours, because it must look at the answer before passing
// it on.
QCoro::Task<bool> AppReloadTargets::disableSystemProxy()
{
    const bool off = co_await m_peers.services.connection.disableSystemProxy();
    // The registry refused: the reload must not log the proxy as cleared.
    if (!off)
        throw std::runtime_error("the system proxy could not be switched off");
    // The only value that comes back: a refusal has already left as the exception.
    co_return true;
}

void AppReloadTargets::clearImageCache()
{
    m_peers.images.clear();
}

void AppReloadTargets::removePreference(const QString &key)
{
    m_peers.preferences.remove(key);
}

QCoro::Task<> AppReloadTargets::clearNotices()
{
    return m_peers.notices.clearAll();
}

QCoro::Task<> AppReloadTargets::clearConfigCache()
{
    return m_peers.config.clearAllCache();
}

QCoro::Task<> AppReloadTargets::refreshConfig()
{
    return m_peers.config.refresh();
}

QCoro::Task<> AppReloadTargets::initAesHelper()
{
    // The namespace is needed: a bare initAesHelper() would find this method and call itself
    // without end.
    return tamsel::initAesHelper();
}

void AppReloadTargets::initNetwork()
{
    // A plain call without a task, so whatever it throws leaves here directly.
    m_peers.services.network.init();
}

QCoro::Task<> AppReloadTargets::initTokens()
{
    return m_peers.tokens.init();
}

QCoro::Task<> AppReloadTargets::initGeodata()
{
    return m_peers.services.core.initGeodata();
}

QCoro::Task<> AppReloadTargets::initRegion()
{
    return m_peers.services.connection.initRegionDetector();
}

QCoro::Task<> AppReloadTargets::initPorts()
{
    return m_peers.services.core.initProxyPort();
}

QCoro::Task<> AppReloadTargets::loadProxySettings()
{
    return m_peers.services.connection.loadProxySettings();
}

QCoro::Task<> AppReloadTargets::initProxyService()
{
    return m_peers.services.connection.initProxyService();
}

}  // namespace tamsel
