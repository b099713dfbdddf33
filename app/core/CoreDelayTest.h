#pragma once

#include "core/ControllerSecret.h"
#include "core/CoreDelayClients.h"
#include "core/CorePorts.h"
#include "util/Clock.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace tamsel {

// How long the delay test waits for the connection and for the answer to begin.
inline constexpr Millis kCoreDelayLimit{6'000};
// The core's own bound on one delay probe, sent along in the query.
inline constexpr int kCoreDelayProbeTimeoutMs = 5'000;

// The delay of one proxy as the core measures it towards the test URL, in
// milliseconds, or -1 on any failure. A client of its own per call, closed
// afterwards, so that concurrent tests share no connection. Never throws.
QCoro::Task<int> testCoreDelay(Clock &clock, CorePorts ports, const ControllerSecret &secret, QString proxyName,
                               QString testUrl);
// The same on a connection of its own from the kept clients.
QCoro::Task<int> testCoreDelay(CoreDelayClients &clients, CorePorts ports, const ControllerSecret &secret,
                               QString proxyName, QString testUrl);

}  // namespace tamsel
