#pragma once

#include "config/DnsConfig.h"
#include "config/PreProxyConfig.h"
#include "net/NetworkPeers.h"
#include "util/Async.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tamsel {

class ControllerSecret;
class CoreController;
class PreProxySettings;
class ProxyConfigManager;
class TcpProber;
class Timer;

enum class PreProxyStatus { starting, running, ready, failed };

// "starting", "running", "ready", "failed"
QString preProxyStatusName(PreProxyStatus status);

// The pre-proxy: the shared core with a small configuration of its own whose
// only proxy is one provider node, so that the application's panel traffic
// leaves through it. Its mixed port is the user's mixed port + 1. While it
// runs the core is shared: the user's connection may take it over, and the
// pre-proxy then leaves it alone.
class PreProxyService : public QObject, public PreProxyControl {
    Q_OBJECT
public:
    static constexpr Millis kProbeTimeout{5000};
    static constexpr Millis kCooldown{300000};
    static constexpr Millis kPortCheckTimeout{3000};
    // Between the hand-over and the port check.
    static constexpr Millis kSettleDelay{500};
    static constexpr Millis kHealthInterval{300000};

    struct Dependencies {
        Clock &clock;
        TcpProber &prober;
        CoreController &core;
        ProxyConfigManager &configManager;
        ControllerSecret &secret;
        const PreProxySettings &settings;
    };

    explicit PreProxyService(Dependencies deps, QObject *parent = nullptr);
    ~PreProxyService() override;

    // The proxy's name in both small configurations.
    static inline const QString kEntryName = QStringLiteral("PreProxy");

    // What one configuration text is built from.
    struct ConfigInputs {
        QList<PreProxyNode> nodes;            // the configured nodes
        std::optional<PreProxyNode> current;  // the ranked choice, if any
        int mixedPort = 0;                    // the user's; the pre-proxy uses the next one
        int controllerPort = 0;
        QString secret;
        DnsConfig dns;
    };

    // The entry as a block mapping, every line after the first indented by
    // four blanks so that it sits under the "  - " in front of it.
    static QString formatProxyEntry(const Json &entry);
    // A select group of the entry and DIRECT, followed by an empty line.
    static QStringList selectGroupLines(const QString &name);
    // None without nodes, without a secret, or when mixed port + 1 is no port.
    static std::optional<QString> buildConfigYaml(const ConfigInputs &inputs);

    // Chooses the current node and its backups by connect time, all probes at
    // once, straight to the nodes; nodes in cool-down are left out.
    QCoro::Task<> rankNodesByDelay(QList<PreProxyNode> nodes);
    // -1 when the node does not answer.
    QCoro::Task<qint64> measureNodeLatency(PreProxyNode node);

    const std::optional<PreProxyNode> &currentNode() const { return m_currentNode; }
    const QList<PreProxyNode> &backupNodes() const { return m_backupNodes; }
    // Leaves the node's server out of rankings until now + kCooldown.
    void coolDown(const PreProxyNode &node);

    // True when the pre-proxy configuration runs and its port accepted a
    // connection; never throws. Concurrent calls share one attempt.
    QCoro::Task<bool> ensureStarted() override;
    // Stops the core when the pre-proxy runs on it; a failure is logged.
    QCoro::Task<> stop();
    // Another component closed the shared core or put its own configuration on it.
    void onSharedCoreClosed();

    // The pre-proxy configuration runs on the core and its port answered.
    bool isRunning() const override { return m_running; }
    // The last status published; none before the first start.
    std::optional<PreProxyStatus> status() const { return m_status; }
    int port() const;
    int failureCount() const { return m_failureCount; }
    // The third consecutive failure moves to the next backup.
    QCoro::Task<> recordFailure();
    void resetFailureCount();
    // Moves to the next backup at once, the node left cools down; false
    // without a backup or when the restart failed. Concurrent calls share one result.
    QCoro::Task<bool> switchNow() override;

    // One tick of the health timer.
    QCoro::Task<> runHealthCheck();

signals:
    void statusChanged(tamsel::PreProxyStatus status);

private:
    QCoro::Task<bool> runEnsureStarted();
    QCoro::Task<bool> startDesktopCore(QByteArray bytes);
    QCoro::Task<bool> switchNode();
    QCoro::Task<bool> runSwitchNow();
    QCoro::Task<bool> restartOnNewNode();
    // False, after acting as onSharedCoreClosed, when another hand-over replaced ours.
    bool ownsSharedCore();
    void setStatus(PreProxyStatus status);
    void startHealthTimer();
    void cancelHealthTimer();

    Clock &m_clock;
    TcpProber &m_prober;
    CoreController &m_core;
    ProxyConfigManager &m_configManager;
    ControllerSecret &m_secret;
    const PreProxySettings &m_settings;
    std::unique_ptr<Timer> m_healthTimer;
    std::optional<PreProxyStatus> m_status;
    // The controller's hand-over count right after our own configuration went on.
    int m_ownHandOver = -1;
    SingleFlight<bool> m_start;
    std::optional<PreProxyNode> m_currentNode;
    QList<PreProxyNode> m_backupNodes;
    QMap<QString, qint64> m_cooldownUntil;  // server -> local ms
    int m_failureCount = 0;
    bool m_running = false;
    SingleFlight<bool> m_switch;
    Lifetime m_life;
};

}  // namespace tamsel
