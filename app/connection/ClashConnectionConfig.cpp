/*
 * Supplies the connection with its core configuration by combining the generator, the last
 * subscription text, the user agent, the ports and the DNS settings. It keeps only the
 * dependencies it was given, and the generator, configuration and port objects are references, so
 * they must outlive it.
 */
#include "connection/ClashConnectionConfig.h"

#include "config/AppConfigService.h"
#include "connection/SubscriptionService.h"
#include "core/ClashConfigService.h"
#include "core/CorePorts.h"
#include "core/ProxyPortService.h"
#include "util/Async.h"

namespace tamsel {

ClashConnectionConfig::ClashConnectionConfig(Dependencies deps) : m_deps(std::move(deps)) {}

QCoro::Task<QString> ClashConnectionConfig::generateClashConfig(Subscription subscription)
{
    // Either callback may be empty. Both are read before the await, so one generation works from
    // inputs taken together at its start.
    const std::optional<QString> text = m_deps.subscriptionText ? m_deps.subscriptionText() : std::nullopt;
    const QString agent = m_deps.userAgent ? m_deps.userAgent() : QString();
    const GeneratedClashConfig result =
        co_await SubscriptionService::generateClashConfigFrom(m_deps.generator, std::move(subscription), text, agent);
    co_return copyOf(result.text);
}

ProxyConfigManager::RuntimeValues ClashConnectionConfig::runtimeValues() const
{
    ProxyConfigManager::RuntimeValues values;
    values.controllerPort = m_deps.ports.controllerPort;
    values.mixedPort = m_deps.portService.currentPort();
    values.dns = m_deps.config.configOrDefault()->dns();
    return values;
}

void ClashConnectionConfig::setIpv6Enabled(bool enabled)
{
    m_deps.generator.setIpv6Enabled(enabled);
}

}  // namespace tamsel
