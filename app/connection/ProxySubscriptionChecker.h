#pragma once

#include "connection/ConnectPermission.h"
#include "util/Clock.h"
#include "util/Lifetime.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace tamsel {

class ConnectAccount;

// Decides whether the signed-in user may use the proxy (a plan, not expired,
// traffic left) and, while started, asks again every 15 minutes, running the
// refusal handler when the answer turns to no. Fails open: whenever it cannot
// decide, the connection is allowed.
class ProxySubscriptionChecker {
public:
    using RefusalHandler = std::function<QCoro::Task<>()>;

    static constexpr Millis kInterval{900'000};
    static inline const QString kDefaultReason = QStringLiteral("无法使用代理服务");

    ProxySubscriptionChecker(Clock &clock, ConnectAccount &account, RefusalHandler onNotAllowed);
    ~ProxySubscriptionChecker();
    ProxySubscriptionChecker(const ProxySubscriptionChecker &) = delete;
    ProxySubscriptionChecker &operator=(const ProxySubscriptionChecker &) = delete;

    // Never throws.
    QCoro::Task<ConnectPermission> checkCanConnect();
    // Runs one check at once, then one every interval.
    void start();
    void stop();
    // One check; a refusal runs the handler. Never throws.
    QCoro::Task<ConnectPermission> runCheck();

    bool isRunning() const { return m_timer != nullptr; }

private:
    void runCheckDetached();

    Clock &m_clock;
    ConnectAccount &m_account;
    RefusalHandler m_onNotAllowed;
    std::unique_ptr<Timer> m_timer;
    Lifetime m_life;
};

}  // namespace tamsel
