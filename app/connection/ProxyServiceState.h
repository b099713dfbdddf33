#pragma once

#include "connection/ProxyState.h"
#include "util/Async.h"

#include <QString>

#include <functional>
#include <memory>

namespace tamsel {

struct Subscription;

// The one shared state of the user's connection. The proxy service owns it and
// hands it by reference to each of its managers; nothing of it is persisted.
class ProxyServiceState {
public:
    using Notify = std::function<void()>;

    // The automatic node choice.
    static inline const QString kAutoSelectNode = QStringLiteral("自动选择");
    // The routing modes as the user sees them: rule, global, direct.
    static inline const QString kRuleModeLabel = QStringLiteral("智能");
    static inline const QString kGlobalModeLabel = QStringLiteral("全局");
    static inline const QString kDirectModeLabel = QStringLiteral("直连");

    explicit ProxyServiceState(Notify notify = {});
    ProxyServiceState(const ProxyServiceState &) = delete;
    ProxyServiceState &operator=(const ProxyServiceState &) = delete;

    const ProxyStateRecord &status() const { return m_status; }
    // Stores the record, then notifies, also when the status did not change.
    void setStatus(ProxyStateRecord status);
    // Tells the views that the state changed.
    void notify() const;

    // The subscription last handed to connect or to ensureCoreReady; reconnect
    // and the IPv6 switch reuse it.
    std::shared_ptr<const Subscription> subscription;
    QString selectedNode = kAutoSelectNode;
    QString modeLabel = kRuleModeLabel;
    bool tunEnabled = false;
    // Empty: chosen automatically.
    QString tunInterfaceName;
    // A TUN switch or TUN interface change is in progress.
    bool tunSwitching = false;
    bool ipv6Enabled = false;
    // The core runs with a configuration built from the user's subscription.
    bool coreReady = false;
    // A reconnect runs; connect refuses outside calls meanwhile.
    bool reconnecting = false;
    // The core preparation in flight, if any: later callers wait on its result.
    SingleFlight<bool> coreInitCompleter;

private:
    ProxyStateRecord m_status = ProxyStateRecord::stopped();
    Notify m_notify;
};

}  // namespace tamsel
