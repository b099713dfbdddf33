#pragma once

#include "util/Clock.h"
#include "util/Lifetime.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace tamsel {

// Checks every 10 s, while connected, that the core still answers, and hands a
// dead core over. A tick that comes while the previous check still waits is
// dropped. Errors never escape.
class ProxyHeartbeatManager {
public:
    // The liveness check; it may answer false or fail.
    using AliveCheck = std::function<QCoro::Task<bool>()>;
    using DeadHandler = std::function<QCoro::Task<>()>;

    static constexpr Millis kInterval{10'000};
    // Failures of the check itself in a row before the core counts as dead.
    static constexpr int kErrorsBeforeDead = 3;

    ProxyHeartbeatManager(Clock &clock, AliveCheck isAlive, DeadHandler onCoreDead);
    ~ProxyHeartbeatManager();
    ProxyHeartbeatManager(const ProxyHeartbeatManager &) = delete;
    ProxyHeartbeatManager &operator=(const ProxyHeartbeatManager &) = delete;

    // The first tick comes one interval later.
    void start();
    void stop();

    bool isRunning() const { return m_timer != nullptr; }
    bool isBusy() const { return m_busy; }
    int consecutiveFailures() const { return m_consecutiveFailures; }

private:
    QCoro::Task<> tick();
    void runDead();

    Clock &m_clock;
    AliveCheck m_isAlive;
    DeadHandler m_onCoreDead;
    std::unique_ptr<Timer> m_timer;
    bool m_busy = false;
    int m_consecutiveFailures = 0;
    Lifetime m_life;
};

}  // namespace tamsel
