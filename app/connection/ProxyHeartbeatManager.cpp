/*
 * Runs a repeating timer whose ticks ask the injected check whether the core is alive and call the
 * injected handler when it is not. A false answer calls the handler on that same tick, while a
 * check that throws is tolerated until kErrorsBeforeDead failures in a row. Both kinds share one
 * counter, which a true answer or a new start sets to zero.
 */
#include "connection/ProxyHeartbeatManager.h"

#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"

#include <optional>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[ProxyHeartbeatManager] ");

// Failure lines only at the first and then every fifth failure.
bool logged(int count)
{
    // Logs at counts 1, 5, 10, 15 and so on, so a long outage does not flood the log.
    return count == 1 || count % 5 == 0;
}

}  // namespace

ProxyHeartbeatManager::ProxyHeartbeatManager(Clock &clock, AliveCheck isAlive, DeadHandler onCoreDead)
    : m_clock(clock), m_isAlive(std::move(isAlive)), m_onCoreDead(std::move(onCoreDead))
{}

// Ends the lifetime first, so a check that is still waiting sees it on return and leaves without
// touching members.
ProxyHeartbeatManager::~ProxyHeartbeatManager()
{
    m_life.end();
}

void ProxyHeartbeatManager::start()
{
    if (m_timer)
        m_timer->stop();
    m_busy = false;
    m_consecutiveFailures = 0;
    m_timer = m_clock.createTimer();
    m_timer->start(kInterval, true, [this] { runDetached(tick(), kTag + QStringLiteral("Heartbeat check error: ")); });
}

void ProxyHeartbeatManager::stop()
{
    if (m_timer)
        m_timer->stop();
    m_timer.reset();
    m_busy = false;
}

void ProxyHeartbeatManager::runDead()
{
    if (!m_onCoreDead)
        return;
    // The handler's own copy lives in the detached frame, whatever happens to us.
    runDetached([](DeadHandler handler) -> QCoro::Task<> { co_await handler(); }(m_onCoreDead),
                kTag + QStringLiteral("onCoreDead failed: "));
}

QCoro::Task<> ProxyHeartbeatManager::tick()
{
    if (m_busy)
        co_return;
    m_busy = true;
    const Lifetime::Watch watch = m_life.watch();
    // The copy lives in this coroutine's frame, so the callable and its captures survive even if
    // the manager is destroyed during the wait.
    const AliveCheck check = m_isAlive;
    std::optional<bool> alive;
    QString error;
    try {
        alive = co_await check();
    } catch (const std::exception &e) {
        error = errorText(e);
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (!watch.alive())
        co_return;

    // An empty value means the check threw, which is kept apart from an answer of false.
    if (alive && *alive) {
        m_consecutiveFailures = 0;
    } else if (alive) {
        ++m_consecutiveFailures;
        if (logged(m_consecutiveFailures))
            appLog(kTag + QStringLiteral("Core not running (consecutive failures: ")
                   + QString::number(m_consecutiveFailures) + QStringLiteral(")"));
        runDead();
    } else {
        ++m_consecutiveFailures;
        if (logged(m_consecutiveFailures))
            appLog(kTag + QStringLiteral("Heartbeat check error: ") + error + QStringLiteral(" (consecutive failures: ")
                   + QString::number(m_consecutiveFailures) + QStringLiteral(")"));
        if (m_consecutiveFailures >= kErrorsBeforeDead)
            runDead();
    }
    m_busy = false;
}

}  // namespace tamsel
