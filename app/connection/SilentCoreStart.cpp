/*
 * Brings the core up with a minimal pre-proxy configuration so that a subscription can be fetched
 * through its proxy port. The order is fixed: secret, configuration, core start and init, setup,
 * listener, a short pause, and last the notice to the network service. A step that reports failure
 * ends the sequence with false, and a standard exception is logged and also becomes false, so
 * callers only have to check the result.
 */
#include "connection/SilentCoreStart.h"

#include "connection/ProxyServiceState.h"
#include "core/ControllerSecret.h"
#include "core/CoreController.h"
#include "core/PreProxyService.h"
#include "core/PreProxySettings.h"
#include "core/ProxyConfigManager.h"
#include "util/Log.h"

#include <exception>
#include <optional>

namespace tamsel {

namespace {

void log(const QString &text)
{
    appLog(QStringLiteral("[ProxyConnectionManager] ") + text);
}

}  // namespace

QCoro::Task<bool> SilentCoreStart::startCoreForSubscriptionFetch()
{
    // This method reads the flag but does not set it itself.
    if (m_deps.state.coreReady) {
        log(QStringLiteral("📡 内核已就绪，可直接使用代理"));
        co_return true;
    }
    try {
        log(QStringLiteral("📡 为代理拉取订阅静默启动内核..."));
        log(QStringLiteral("📝 为 Fallback 生成专用端口配置..."));
        // The secret exists before the configuration names it.
        m_deps.secret.ensure();
        const std::optional<QString> text = ProxyConfigManager::buildPreProxyMinimalConfig(
            m_deps.settings.preProxyConfig(), m_deps.settings.mixedPort(), m_deps.settings.controllerPort(),
            m_deps.secret.value(), m_deps.settings.dnsConfig());
        // No text means the pre-proxy is not enabled. The check comes before the core is started,
        // so nothing has to be undone.
        if (!text) {
            log(QStringLiteral("ℹ️ 前置代理未启用，跳过内核预启动"));
            co_return false;
        }
        QByteArray bytes = m_deps.configManager.prepareHandoff(*text);
        log(QStringLiteral("📡 桌面平台: 启动核心进程 (内存 handoff)..."));
        co_await m_deps.core.start();
        co_await m_deps.core.init();
        // Named: g++ 12 destroys a braced temporary in a co_await expression twice.
        SetupConfigParams params{std::move(bytes)};
        const QString error = co_await m_deps.core.setupConfig(std::move(params));
        log(QStringLiteral("📡 setupConfig 结果: ") + error);
        // setupConfig reports failure through its text; an empty one means success.
        if (!error.isEmpty()) {
            log(QStringLiteral("❌ 前置代理 setupConfig 失败: ") + error);
            co_return false;
        }
        // The pre-proxy's configuration, if it ran, is gone now.
        m_deps.preProxy.onSharedCoreClosed();
        const bool listening = co_await m_deps.core.startListener();
        log(QStringLiteral("📡 startListener 结果: ") + (listening ? QStringLiteral("true") : QStringLiteral("false")));
        if (!listening) {
            log(QStringLiteral("❌ 前置代理 startListener 失败"));
            co_return false;
        }
        co_await m_deps.clock.sleep(kSettleDelay);
        log(QStringLiteral("✅ 内核已静默启动，代理端口就绪（临时模式）"));
        log(QStringLiteral("📡 通知 NetworkService 代理端口已就绪..."));
        // Comes last, so that requests are not sent to the proxy port before the listener has
        // reported success and the pause is over.
        m_deps.network.forceEnableProxy();
        co_return true;
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ 静默启动内核失败: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

}  // namespace tamsel
