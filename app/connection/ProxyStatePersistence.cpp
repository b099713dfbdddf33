/*
 * Moves the user's connection preferences between the secure store and memory. Restoring reads the
 * entries one after another into a local record, then waits for the custom rules, and only then
 * hands the record out, so a caller gets either the complete set or the defaults. The two
 * process-wide switches are handled apart by free functions that write straight into the shared
 * flags and let errors reach the caller.
 */
#include "connection/ProxyStatePersistence.h"

#include "connection/ConnectionFlags.h"
#include "connection/ProxyServiceState.h"
#include "connection/ProxySystemManager.h"
#include "connection/ProxyTunManager.h"
#include "storage/SecureStorage.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[ProxyStatePersistence] ");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

ProxyStatePersistence::ProxyStatePersistence(SecureStorage &storage, std::function<QCoro::Task<>()> initCustomRules)
    : m_storage(storage), m_initCustomRules(std::move(initCustomRules))
{}

ProxyStatePersistence::RestoredState ProxyStatePersistence::defaults()
{
    RestoredState state;
    state.node = ProxyServiceState::kAutoSelectNode;
    state.modeLabel = ProxyServiceState::kRuleModeLabel;
    return state;
}

QCoro::Task<ProxyStatePersistence::RestoredState> ProxyStatePersistence::restore()
{
    QString failure;
    try {
        RestoredState state;
        const std::optional<QString> node = co_await m_storage.read(ProxySystemManager::kSelectedNodeKey);
        const std::optional<QString> mode = co_await m_storage.read(ProxySystemManager::kSelectedModeKey);
        const std::optional<QString> tun = co_await m_storage.read(ProxyTunManager::kTunEnabledKey);
        const std::optional<QString> interfaceName = co_await m_storage.read(ProxyTunManager::kInterfaceNameKey);
        const std::optional<QString> ipv6 = co_await m_storage.read(kIpv6Key);
        // The fallback applies only to an absent entry; a stored empty text is kept as it is.
        state.node = node.value_or(ProxyServiceState::kAutoSelectNode);
        state.modeLabel = mode.value_or(ProxyServiceState::kRuleModeLabel);
        // Only the exact text "true" switches a preference on.
        state.tunEnabled = tun == QStringLiteral("true");
        state.tunInterfaceName = interfaceName.value_or(QString());
        state.ipv6Enabled = ipv6 == QStringLiteral("true");
        // This wait sits inside the try block, so custom rules that fail to load also discard the
        // preferences just read and the defaults are returned.
        if (m_initCustomRules)
            co_await m_initCustomRules();
        appLog(kTag + QStringLiteral("🔄 状态已恢复: 节点=") + state.node + QStringLiteral(", 模式=") + state.modeLabel
               + QStringLiteral(", TUN=") + boolText(state.tunEnabled) + QStringLiteral(", IPv6=")
               + boolText(state.ipv6Enabled) + QStringLiteral(", interfaceName=")
               + (state.tunInterfaceName.isEmpty() ? QStringLiteral("(auto)") : state.tunInterfaceName));
        co_return state;
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    appLog(kTag + QStringLiteral("❌ 恢复状态失败: ") + failure);
    co_return defaults();
}

QCoro::Task<> loadProxySettings(SecureStorage &storage, ConnectionFlags &flags)
{
    const std::optional<QString> viaProxy = co_await storage.read(ProxyStatePersistence::kFetchViaProxyKey);
    // A missing entry compares unequal to "true" and so switches this off, unlike the next flag.
    flags.fetchSubscriptionViaProxy = viaProxy == QStringLiteral("true");
    const std::optional<QString> remember = co_await storage.read(ProxyStatePersistence::kRememberLastNodeKey);
    // A missing entry leaves the flag at the value it already had, so a default set elsewhere
    // survives.
    if (remember)
        flags.rememberLastNode = *remember == QStringLiteral("true");
}

QCoro::Task<> setFetchSubscriptionViaProxy(SecureStorage &storage, ConnectionFlags &flags, bool enabled)
{
    // Set before the wait, so code that runs while the write is pending already sees the new
    // value.
    flags.fetchSubscriptionViaProxy = enabled;
    co_await storage.write(ProxyStatePersistence::kFetchViaProxyKey, boolText(enabled));
}

}  // namespace tamsel
