/*
 * Runs the reload as a fixed sequence in which a step that throws is logged and the next step
 * still runs. The connection and the core go down first, then the system proxy and the caches are
 * cleared. The configuration is refreshed before the AES helper, the network and the tokens are
 * set up, one after another. The remaining services go through startDetached, so reload can finish
 * while they still run, and a shared counter tells how many are left.
 */
#include "core/ConfigReloadHelper.h"

#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[ConfigReloadHelper] ");

void log(const QString &text)
{
    appLog(kTag + text);
}

}  // namespace

ConfigReloadHelper::ConfigReloadHelper(ReloadTargets &targets) : m_targets(targets) {}

ConfigReloadHelper::~ConfigReloadHelper()
{
    m_life.end();
}

void ConfigReloadHelper::startDetached(QCoro::Task<> task, QString failurePrefix)
{
    // The copied pointer keeps the counter alive for a task that outlasts the helper; the wrapper
    // below never touches the helper itself.
    std::shared_ptr<Pending> pending = m_pending;
    ++pending->count;
    // Everything the wrapper needs is passed by value, since parameters are kept in the coroutine
    // frame. Captures would live in the lambda object, which is gone once startDetached returns.
    auto run = [](QCoro::Task<> t, QString prefix, std::shared_ptr<Pending> p) -> QCoro::Task<> {
        QString failure;
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
        if (!failure.isEmpty())
            appLog(prefix + failure);
        // Reached after success and after a caught exception alike, so a failed start does not
        // keep pendingStarts above zero.
        --p->count;
    };
    runDetached(run(std::move(task), std::move(failurePrefix), pending), kTag);
}

QCoro::Task<> ConfigReloadHelper::reload()
{
    // The helper must outlive this coroutine: the last steps read m_pending through it.
    ReloadTargets &targets = m_targets;
    log(QStringLiteral("开始重载配置... (clearCache=true)"));

    // 1. The connection and the core, in one block: a failure skips the rest of it.
    QString failure;
    try {
        if (targets.isConnectionRunning()) {
            const bool disconnected = co_await targets.disconnect();
            // A false answer takes the same path as an exception. The core is then neither stopped
            // nor reset, "disconnect failed" is logged, and the run goes on with the system proxy.
            if (!disconnected)
                throw std::runtime_error("disconnect failed");
            log(QStringLiteral("✅ 已断开代理连接"));
        }
        co_await targets.stopCore();
        log(QStringLiteral("✅ 已关闭内核进程"));
        targets.resetCoreReady();
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!failure.isEmpty())
        log(QStringLiteral("停止代理/内核失败: ") + failure);

    // Without clearing, an error of the previous step would be logged again under this step's
    // message.
    failure.clear();
    try {
        co_await targets.disableSystemProxy();
        log(QStringLiteral("✅ 已清理系统代理"));
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!failure.isEmpty())
        log(QStringLiteral("清理系统代理失败: ") + failure);

    // 2. The caches.
    try {
        targets.clearImageCache();
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("Failed to clear image cache: ") + errorText(e));
    }
    // Both keys share one block, so a failure on the first leaves the second in place.
    try {
        targets.removePreference(kCustomerServiceGuideKey);
        targets.removePreference(kQuickLinksGuideKey);
    } catch (const std::exception &e) {
        log(QStringLiteral("清除偏好缓存失败: ") + errorText(e));
    }
    failure.clear();
    try {
        co_await targets.clearNotices();
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!failure.isEmpty())
        log(QStringLiteral("清除公告缓存失败: ") + failure);
    failure.clear();
    try {
        co_await targets.clearConfigCache();
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!failure.isEmpty())
        log(QStringLiteral("清除配置缓存失败: ") + failure);
    log(QStringLiteral("✅ 缓存已清除"));

    // 3. The configuration and the services that read it.
    failure.clear();
    try {
        co_await targets.refreshConfig();
        log(QStringLiteral("✅ OSS 配置已重新加载"));
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!failure.isEmpty())
        log(QStringLiteral("OSS refresh 失败: ") + failure);

    failure.clear();
    try {
        co_await targets.initAesHelper();
        log(QStringLiteral("✅ AES 加密工具已重新初始化"));
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!failure.isEmpty())
        log(QStringLiteral("AES 工具初始化失败: ") + failure);

    try {
        targets.initNetwork();
        log(QStringLiteral("✅ NetworkService 已重新初始化"));
    } catch (const std::exception &e) {
        log(QStringLiteral("NetworkService 初始化失败: ") + errorText(e));
    }

    failure.clear();
    try {
        co_await targets.initTokens();
        log(QStringLiteral("✅ TokenService 已重新初始化"));
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!failure.isEmpty())
        log(QStringLiteral("TokenService 初始化失败: ") + failure);

    // 4. Started without waiting, in this order.
    startDetached(targets.initGeodata(), kTag + QStringLiteral("地理数据库初始化失败: "));
    startDetached(targets.initRegion(), kTag + QStringLiteral("地区检测服务初始化失败: "));
    startDetached(targets.initPorts(), kTag + QStringLiteral("代理端口服务初始化失败: "));
    startDetached(targets.loadProxySettings(), kTag + QStringLiteral("订阅设置服务初始化失败: "));
    startDetached(targets.initProxyService(), kTag + QStringLiteral("ProxyService 初始化失败: "));
    log(QStringLiteral("✅ 所有服务已重新初始化"));
}

}  // namespace tamsel
