#pragma once

#include "util/Async.h"
#include "util/Clock.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace tamsel {

// The one way out of the application: the tray, the signals, the end of the
// session and every other exit come here. The clean-up is bounded, then the
// event loop ends with 0. A request during the clean-up waits for it.
class ExitCoordinator {
public:
    static constexpr Millis kCoreStopLimit{1000};

    struct Steps {
        // Synchronous and never failing: the system proxy goes off first.
        std::function<void()> switchProxyOff;
        std::function<QCoro::Task<>()> stopCore;
        std::function<void()> flushLog;
        std::function<void(int)> quit;
    };

    ExitCoordinator(Clock &clock, Steps steps);

    QCoro::Task<> requestExit(QString reason);

    bool isExiting() const { return m_flight.isRunning() || m_done; }
    bool hasCleanedUp() const { return m_done; }

private:
    QCoro::Task<> cleanUp(QString reason);

    Clock &m_clock;
    Steps m_steps;
    SingleFlight<void> m_flight;
    bool m_done = false;
};

// True when the task ended within the limit; it runs on either way.
QCoro::Task<bool> finishesWithin(Clock &clock, QCoro::Task<> task, Millis limit);

}  // namespace tamsel
