#pragma once

#include "config/DnsConfig.h"
#include "config/PreProxyConfig.h"
#include "util/Async.h"
#include "util/Clock.h"
#include "util/Json.h"

#include <QList>
#include <QMap>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace tamsel {

// The pre-proxy: the shared core with a small configuration of its own whose
// only proxy is one provider node, so that the application's panel traffic
// leaves through it. Its mixed port is the user's mixed port + 1.
class TcpProber;

class PreProxyService {
public:
    static constexpr Millis kProbeTimeout{5000};
    static constexpr Millis kCooldown{300000};

    PreProxyService(Clock &clock, TcpProber &prober);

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

    // The pre-proxy configuration runs on the core and its port answered.
    bool isRunning() const { return m_running; }
    int failureCount() const { return m_failureCount; }
    // The third consecutive failure moves to the next backup.
    QCoro::Task<> recordFailure();
    void resetFailureCount();
    // Moves to the next backup at once, the node left cools down; false
    // without a backup. Concurrent calls share one result.
    QCoro::Task<bool> switchNow();

private:
    QCoro::Task<bool> switchNode();
    QCoro::Task<bool> runSwitchNow();

    Clock &m_clock;
    TcpProber &m_prober;
    std::optional<PreProxyNode> m_currentNode;
    QList<PreProxyNode> m_backupNodes;
    QMap<QString, qint64> m_cooldownUntil;  // server -> local ms
    int m_failureCount = 0;
    bool m_running = false;
    SingleFlight<bool> m_switch;
};

}  // namespace tamsel
