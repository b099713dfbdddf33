#pragma once

#include "util/Async.h"
#include "util/Clock.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace tamsel {

// The one way out of the application: the tray, the signals, the end of the
// session and every other exit come here. After the clean-up (which bounds its
// own waits) the event loop ends with 0. A request during the clean-up waits for it.
class ExitCoordinator {
public:
    struct Steps {
        // Synchronous and never failing: the system proxy goes off first.
        std::function<void()> switchProxyOff;
        // The services' own clean-up; a failure is logged and the exit goes on.
        std::function<QCoro::Task<>()> cleanUp;
        std::function<void()> flushLog;
        std::function<void(int)> quit;
    };

    explicit ExitCoordinator(Steps steps);

    QCoro::Task<> requestExit(QString reason);

    bool isExiting() const { return m_flight.isRunning() || m_done; }
    bool hasCleanedUp() const { return m_done; }

private:
    QCoro::Task<> cleanUp(QString reason);

    Steps m_steps;
    SingleFlight<void> m_flight;
    bool m_done = false;
};

// True when the task ended within the limit; it runs on either way.
QCoro::Task<bool> finishesWithin(Clock &clock, QCoro::Task<> task, Millis limit);

}  // namespace tamsel
