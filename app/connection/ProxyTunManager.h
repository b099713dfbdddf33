#pragma once

#include "util/Clock.h"
#include "util/Json.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace tamsel {

class ControllerSecret;
class ProxyServiceState;
class SecureStorage;
class SystemProxyService;
struct CorePorts;

// The TUN switch and interface name while the core may run: saves them, puts a
// TUN section into the connected core through PATCH /configs and swaps the
// system proxy. Both setters roll back what they changed and rethrow on failure.
class ProxyTunManager {
public:
    struct Dependencies {
        ProxyServiceState &state;
        SecureStorage &storage;
        SystemProxyService &systemProxy;
        Clock &clock;
        const CorePorts &ports;
        const ControllerSecret &secret;
    };

    static inline const QString kTunEnabledKey = QStringLiteral("proxy_tun_enabled");
    static inline const QString kInterfaceNameKey = QStringLiteral("tun_interface_name");
    static constexpr Millis kInjectLimit{5000};

    explicit ProxyTunManager(Dependencies deps);

    QCoro::Task<> setTunMode(bool enabled);
    QCoro::Task<> setTunInterfaceName(QString name);
    // One PATCH /configs with the section; throws on anything but 200 or 204.
    QCoro::Task<> injectTunConfig(bool enabled, std::optional<QString> interfaceName = std::nullopt);

    // The PATCH body. The device is always the application's adapter; a given
    // interface name binds the core to that adapter, as the generated
    // configuration does, instead of naming a new adapter after it.
    static Json buildTunSection(bool enabled, const QString &interfaceName = {});

private:
    QCoro::Task<> persistTunEnabled(bool enabled);

    ProxyServiceState &m_state;
    SecureStorage &m_storage;
    SystemProxyService &m_systemProxy;
    Clock &m_clock;
    const CorePorts &m_ports;
    const ControllerSecret &m_secret;
};

}  // namespace tamsel
