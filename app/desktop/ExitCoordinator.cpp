/*
 * Runs the steps of leaving the application in a fixed order and can wait for a task up to a
 * limit. requestExit starts cleanUp through m_flight; once a run is done, further requests return
 * at once.
 */
#include "desktop/ExitCoordinator.h"

#include "util/Log.h"
#include "util/Text.h"

#include <exception>
#include <memory>

namespace tamsel {
namespace {

// Opens the gate after a failure too, so that the waiter is not held until the limit by a task
// that has already ended.
QCoro::Task<> openWhenDone(QCoro::Task<> task, std::shared_ptr<OneShotGate> gate)
{
    try {
        co_await std::move(task);
    } catch (...) {
        appLog(QStringLiteral("[Main] 退出清理失败: ") + errorText(std::current_exception()));
    }
    gate->open();
}

}  // namespace

QCoro::Task<bool> finishesWithin(Clock &clock, QCoro::Task<> task, Millis limit)
{
    auto gate = std::make_shared<OneShotGate>(clock);
    // Not awaited, so the task runs on even after the limit has passed; shared ownership keeps the
    // gate alive for it.
    openWhenDone(std::move(task), gate);
    co_return co_await gate->wait(limit);
}

ExitCoordinator::ExitCoordinator(Steps steps) : m_steps(std::move(steps)) {}

QCoro::Task<> ExitCoordinator::requestExit(QString reason)
{
    if (m_done)
        co_return;
    // Named first: g++ 12 destroys a converted temporary in a co_await expression twice.
    SingleFlight<void>::Starter start = [this, reason] { return cleanUp(reason); };
    auto run = m_flight.run(std::move(start));
    co_await std::move(run);
}

QCoro::Task<> ExitCoordinator::cleanUp(QString reason)
{
    appLog(QStringLiteral("[Main] 🚪 退出应用: ") + reason);
    // Comes before the first wait, so a slow or failing clean-up cannot hold it up.
    if (m_steps.switchProxyOff)
        m_steps.switchProxyOff();
    if (m_steps.cleanUp) {
        try {
            co_await m_steps.cleanUp();
        } catch (...) {
            appLog(QStringLiteral("[Main] 退出清理失败: ") + errorText(std::current_exception()));
        }
    }
    // Set after a failed clean-up as well, and before quit, so a request made during quitting does
    // not start the steps again.
    m_done = true;
    appLog(QStringLiteral("[Main] 退出清理完成"));
    if (m_steps.flushLog)
        m_steps.flushLog();
    if (m_steps.quit)
        m_steps.quit(0);
}

}  // namespace tamsel
