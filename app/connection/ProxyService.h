#pragma once

#include "connection/ControllerDelayTester.h"
#include "connection/DelayResults.h"
#include "connection/DelayTestService.h"
#include "connection/NativeTcpPing.h"
#include "connection/ProxyConnectionManager.h"
#include "connection/ProxyGroupManager.h"
#include "connection/ProxyHeartbeatManager.h"
#include "connection/ProxyServiceState.h"
#include "connection/ProxyStatePersistence.h"
#include "connection/ProxySubscriptionChecker.h"
#include "connection/ProxyTunManager.h"
#include "core/CoreApiClient.h"
#include "core/ProxyConfigManager.h"
#include "crypto/VorlaHandoff.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tamsel {

class ConnectAccount;
class ConnectionConfigSource;
class ControllerSecret;
class CoreController;
class CoreService;
class DelayTestSettings;
class MethodChannel;
class ProxyPortService;
class SecureStorage;
class SharedCorePeer;
class SystemProxyService;
class VorlaCrypto;
struct ConnectionFlags;
struct CorePorts;

// The one holder of the user's connection: owns the shared state and the
// managers that do the work, restores the user's preferences and tells its
// listeners about every change. Views, tray and settings reach the connection
// only through it. Only the TUN and IPv6 switches fail towards the caller.
class ProxyService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's one connection service is offered to the views")
    Q_PROPERTY(QString status READ statusName NOTIFY changed)
    Q_PROPERTY(bool running READ isRunning NOTIFY changed)
    Q_PROPERTY(bool coreReady READ isCoreReady NOTIFY changed)
    Q_PROPERTY(QString selectedNode READ selectedNode NOTIFY changed)
    Q_PROPERTY(QString selectedMode READ selectedMode NOTIFY changed)
    Q_PROPERTY(bool tunEnabled READ isTunEnabled NOTIFY changed)
    Q_PROPERTY(QString tunInterfaceName READ tunInterfaceName NOTIFY changed)
    Q_PROPERTY(bool ipv6Enabled READ ipv6Enabled NOTIFY changed)
    Q_PROPERTY(bool delayTesting READ isDelayTesting NOTIFY changed)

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
        const DelayTestSettings &delaySettings;
        MethodChannel &pingChannel;
        ConnectionFlags &flags;
        // Empty: the core home folder of the user's profile.
        QString homeDir = {};
        std::function<void()> updateProxyConfig = {};
        // CustomRulesService.init: the restore waits for the custom rules.
        std::function<QCoro::Task<>()> initCustomRules = {};
        // The native core-state channel's holder, where there is one.
        CoreService *coreService = nullptr;
    };

    explicit ProxyService(Dependencies deps, QObject *parent = nullptr);
    ~ProxyService() override;

    // Restores the preferences, hooks the native VPN report and starts the
    // subscription check when someone is signed in. Starts no core.
    QCoro::Task<> init();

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
    // Fails with the error that stopped it, after rolling back.
    QCoro::Task<> setIpv6Enabled(bool value);

    QCoro::Task<Json> getGroups() { return m_groups.getGroups(); }
    static std::optional<QString> findMainGroup(const Json &groups) { return ProxyGroupManager::findMainGroup(groups); }
    QCoro::Task<bool> switchGroup(QString group, QString node)
    {
        return m_groups.switchGroup(std::move(group), std::move(node), m_state.status().state());
    }
    QCoro::Task<GroupSelections> loadGroupSelections() { return m_groups.loadSelections(); }
    QCoro::Task<> pruneGroupSelections(Json groups) { return m_groups.pruneSelections(std::move(groups)); }
    QCoro::Task<> cacheGroupData(Json groups) { return m_groups.cacheGroupData(std::move(groups)); }
    QCoro::Task<Json> loadCachedGroupData() { return m_groups.loadCachedGroupData(); }

    // Starts the core first when it is not ready and a subscription is known.
    QCoro::Task<bool> testAllDelays(QList<ProxyNode> nodes, bool automatic = false);
    QCoro::Task<int> testNodeDelay(ProxyNode node);
    DelayResults delayResults() const { return m_delays.adjustedResults(); }
    const QSet<QString> &testingNodes() const { return m_delays.testingNodes(); }
    bool isDelayTesting() const { return m_delays.isTesting(); }
    // The configuration allows measuring one node on request.
    bool isSingleNodeTestEnabled() const { return m_delays.settings().delayTestConfig().singleNodeEnabled; }
    void clearDelayResults();

    // The window was hidden or shown: the subscription check pauses meanwhile.
    void pauseTimers();
    void resumeTimers();
    void onNativeVpnStateChanged(bool running);
    // The heartbeat found the core dead: the system proxy goes off and the
    // status becomes error; the heartbeat keeps ticking. Never throws.
    QCoro::Task<> onCoreCrashed() { return m_connection.onCoreCrashed(); }
    void resetCoreReady();
    // The sign-out clean-up; the service stays usable.
    QCoro::Task<> dispose();

    const ProxyServiceState &state() const { return m_state; }
    QString statusName() const { return QString::fromLatin1(proxyStateName(m_state.status().state())); }
    bool isRunning() const { return m_state.status().state() == ProxyState::running; }
    bool isCoreReady() const { return m_state.coreReady; }
    bool isTunEnabled() const { return m_state.tunEnabled; }
    bool ipv6Enabled() const { return m_state.ipv6Enabled; }
    QString selectedNode() const { return m_state.selectedNode; }
    QString selectedMode() const { return m_state.modeLabel; }
    QString tunInterfaceName() const { return m_state.tunInterfaceName; }
    std::shared_ptr<const Subscription> currentSubscription() const { return m_state.subscription; }
    bool timersPaused() const { return m_timersPaused; }

    ProxyConnectionManager &connection() { return m_connection; }
    ProxyHeartbeatManager &heartbeat() { return m_heartbeat; }
    ProxySubscriptionChecker &checker() { return m_checker; }
    ProxyGroupManager &groups() { return m_groups; }
    DelayTestService &delays() { return m_delays; }

signals:
    // Anything the views show may have changed.
    void changed();

private:
    void notifyListeners() { emit changed(); }
    QCoro::Task<> onNotAllowed();
    QCoro::Task<> applyIpv6(bool value);

    Clock &m_clock;
    CoreController &m_controller;
    SecureStorage &m_storage;
    SystemProxyService &m_systemProxy;
    ConnectAccount &m_account;
    SharedCorePeer &m_preProxy;
    ConnectionConfigSource &m_configSource;
    CoreService *m_coreService;
    std::function<void()> m_updateProxyConfig;
    CoreApiClient m_api;
    ControllerDelayTester m_delayTester;
    NativeTcpPing m_ping;
    DelayTestService m_delays;
    ProxyServiceState m_state;
    ProxyConfigManager m_configManager;
    ProxyStatePersistence m_persistence;
    ProxyGroupManager m_groups;
    ProxySubscriptionChecker m_checker;
    ProxyHeartbeatManager m_heartbeat;
    ProxyConnectionManager m_connection;
    ProxyTunManager m_tun;
    bool m_timersPaused = false;
    bool m_checkerWasActive = false;
    Lifetime m_life;
};

}  // namespace tamsel
