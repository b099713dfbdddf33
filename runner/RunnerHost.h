#pragma once

#include "NativeTcpPingHandler.h"

#include "startup/AppEntry.h"

#include <QString>

namespace tesmer {

// For tests of the built program: when TAMSEL_TEST_EVENT_FILE names a file,
// the runner appends one line per event it handled ("wake", "proxy-off").
void recordTestEvent(const QString &event);

// What the runner gives the application on this machine.
class RunnerHost final : public tamsel::AppHost {
public:
    // Sets ProxyEnable to 0 in the registry stand-in, synchronously and within a bounded time.
    void switchSystemProxyOff() override;
    // The native ping channel's handler; no other channel has one.
    tamsel::MethodCallHandler *methodCallHandler(const QString &channel) override;

private:
    NativeTcpPingHandler m_ping;
};

}  // namespace tesmer
