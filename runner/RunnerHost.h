#pragma once

#include "startup/AppEntry.h"

#include <QString>

namespace tesmer {

// For tests of the built program: when TAMSEL_TEST_EVENT_FILE names a file,
// the runner appends one line per event it handled ("wake", "proxy-off").
void recordTestEvent(const QString &event);

// What the runner gives the application on this machine.
class RunnerHost final : public tamsel::AppHost {
public:
    // There is no system proxy service here yet: this stand-in only says it ran.
    void switchSystemProxyOff() override;
};

}  // namespace tesmer
