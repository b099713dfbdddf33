#pragma once

#include "connection/ProxySystemManager.h"
#include "connection/Subscription.h"
#include "util/Async.h"
#include "util/Clock.h"
#include "util/Lifetime.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tamsel {

class ConnectionConfigSource;
class ControllerSecret;
class CoreApiClient;
class CoreController;
class ProxyConfigManager;
class ProxyGroupManager;
class ProxyHeartbeatManager;
class ProxyPortService;
class ProxyServiceState;
class ProxySubscriptionChecker;
class SecureStorage;
class SharedCorePeer;
class SystemProxyService;
struct CorePorts;

// Connect, disconnect and reconnect of the user's connection, the pre-start of
// the core for delay tests, the hot replacement of the running configuration
// and the node and mode choices. Connect, disconnect and reconnect run one at a
// time in the order asked, so the last one asked decides the system proxy.
// None of them throws: failures end in a status and a log line.
class ProxyConnectionManager {
public:
    struct Dependencies {
        ProxyServiceState &state;
        CoreController &controller;
        CoreApiClient &api;
        ProxyConfigManager &configManager;
        ProxyGroupManager &groups;
        ProxySubscriptionChecker &checker;
        ProxyHeartbeatManager &heartbeat;
        SystemProxyService &systemProxy;
        ProxyPortService &portService;
        SharedCorePeer &preProxy;
        ConnectionConfigSource &configSource;
        SecureStorage &storage;
        Clock &clock;
        const CorePorts &ports;
        const ControllerSecret &secret;
        // Makes the panel traffic follow the connection's new state.
        std::function<void()> updateProxyConfig = {};
    };

    static constexpr Millis kReconnectPause{500};
    static constexpr Millis kTunOffLimit{3000};
    static constexpr Millis kTunOffSettle{150};

    explicit ProxyConnectionManager(Dependencies deps);
    ~ProxyConnectionManager();
    ProxyConnectionManager(const ProxyConnectionManager &) = delete;
    ProxyConnectionManager &operator=(const ProxyConnectionManager &) = delete;

    QCoro::Task<bool> connect(Subscription subscription);
    QCoro::Task<bool> disconnect();
    QCoro::Task<bool> reconnect();
    // True when the core runs with the subscription's configuration (TUN off);
    // concurrent calls share one start.
    QCoro::Task<bool> ensureCoreReady(Subscription subscription);
    // Puts the subscription's configuration on the running core; rolls back to
    // the previous text when the core refuses it. Never throws.
    QCoro::Task<> hotUpdateConfig(Subscription subscription);
    QCoro::Task<> setNode(QString node);
    QCoro::Task<> setSelectedMode(QString modeLabel);
    // Remembers the text as the rollback text and gives its hand-off bytes.
    ConfigBytes prepareConfigBytes(const QString &yaml);
    void initDesktopCore();
    // The heartbeat found the core dead: the system proxy goes off, the status
    // becomes error. Never throws.
    QCoro::Task<> onCoreCrashed();

    ProxySystemManager &system() { return m_system; }
    const std::optional<QString> &lastConfigYaml() const { return m_lastConfigYaml; }

    // The nodes that are not information placeholders.
    static int realNodeCount(const Subscription &subscription);

private:
    QCoro::Task<bool> runConnect(Subscription subscription);
    QCoro::Task<bool> runDisconnect();
    QCoro::Task<bool> runReconnect(Subscription subscription);
    QCoro::Task<bool> runEnsureCoreReady(Subscription subscription);
    // The subscription's YAML with this run's keys, as hand-off bytes.
    QCoro::Task<ConfigBytes> buildConfigBytes(Subscription subscription, bool tunEnabled);
    QCoro::Task<QString> setupConfig(ConfigBytes bytes);
    QCoro::Task<> switchTunOff();
    // Clears the pending core start, giving its waiters false.
    void clearCoreInit();
    void updateNetwork();

    ProxyServiceState &m_state;
    CoreController &m_controller;
    ProxyConfigManager &m_configManager;
    ProxyGroupManager &m_groups;
    ProxySubscriptionChecker &m_checker;
    ProxyHeartbeatManager &m_heartbeat;
    SystemProxyService &m_systemProxy;
    ProxyPortService &m_portService;
    SharedCorePeer &m_preProxy;
    ConnectionConfigSource &m_configSource;
    Clock &m_clock;
    const CorePorts &m_ports;
    const ControllerSecret &m_secret;
    std::function<void()> m_updateProxyConfig;
    ProxySystemManager m_system;
    std::optional<QString> m_lastConfigYaml;
    SerialQueue m_queue;
    Lifetime m_life;
};

}  // namespace tamsel
