#pragma once

#include "connection/ProxyConnectionManager.h"
#include "connection/ProxyGroupManager.h"
#include "connection/ProxyHeartbeatManager.h"
#include "connection/ProxyServiceState.h"
#include "connection/ProxySubscriptionChecker.h"
#include "connection/ProxyTunManager.h"
#include "core/CoreApiClient.h"
#include "core/ProxyConfigManager.h"
#include "crypto/VorlaHandoff.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace tamsel {

class ConnectAccount;
class ConnectionConfigSource;
class ControllerSecret;
class CoreController;
class ProxyPortService;
class SecureStorage;
class SharedCorePeer;
class SystemProxyService;
class VorlaCrypto;
struct CorePorts;

// The one holder of the user's connection: owns the shared state and the
// managers that do the work, and tells its listeners about every change.
// Views, tray and settings reach the connection only through it.
class ProxyService : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        Clock &clock;
        CoreController &controller;
        SecureStorage &storage;
        SystemProxyService &systemProxy;
        ProxyPortService &portService;
        ConnectAccount &account;
        SharedCorePeer &preProxy;
        ConnectionConfigSource &configSource;
        VorlaCrypto &crypto;
        const CorePorts &ports;
        const ControllerSecret &secret;
        // Empty: the core home folder of the user's profile.
        QString homeDir = {};
        std::function<void()> updateProxyConfig = {};
    };

    explicit ProxyService(Dependencies deps, QObject *parent = nullptr);
    ~ProxyService() override;

    QCoro::Task<bool> connect(Subscription subscription) { return m_connection.connect(std::move(subscription)); }
    QCoro::Task<bool> disconnect() { return m_connection.disconnect(); }
    QCoro::Task<bool> reconnect() { return m_connection.reconnect(); }
    QCoro::Task<bool> ensureCoreReady(Subscription subscription)
    {
        return m_connection.ensureCoreReady(std::move(subscription));
    }
    QCoro::Task<> selectNode(QString node) { return m_connection.setNode(std::move(node)); }
    QCoro::Task<> setMode(QString modeLabel) { return m_connection.setSelectedMode(std::move(modeLabel)); }
    // Both fail with the error that stopped them, after rolling back.
    QCoro::Task<> setTunMode(bool enabled) { return m_tun.setTunMode(enabled); }
    QCoro::Task<> setTunInterfaceName(QString name) { return m_tun.setTunInterfaceName(std::move(name)); }
    // The heartbeat found the core dead: the system proxy goes off and the
    // status becomes error; the heartbeat keeps ticking. Never throws.
    QCoro::Task<> onCoreCrashed() { return m_connection.onCoreCrashed(); }

    const ProxyServiceState &state() const { return m_state; }
    bool isRunning() const { return m_state.status().state() == ProxyState::running; }
    bool isCoreReady() const { return m_state.coreReady; }
    ProxyConnectionManager &connection() { return m_connection; }
    ProxyHeartbeatManager &heartbeat() { return m_heartbeat; }
    ProxySubscriptionChecker &checker() { return m_checker; }
    ProxyGroupManager &groups() { return m_groups; }

signals:
    // Anything the views show may have changed.
    void changed();

private:
    void notifyListeners() { emit changed(); }

    CoreApiClient m_api;
    ProxyServiceState m_state;
    ProxyConfigManager m_configManager;
    ProxyGroupManager m_groups;
    ProxySubscriptionChecker m_checker;
    ProxyHeartbeatManager m_heartbeat;
    ProxyConnectionManager m_connection;
    ProxyTunManager m_tun;
};

}  // namespace tamsel
