#pragma once

#include "config/DelayTestConfig.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace tamsel {

// The configuration as the delay tests read it, anew on every question.
class DelayTestSettings {
public:
    virtual ~DelayTestSettings() = default;
    virtual DelayTestConfig delayTestConfig() const = 0;
    // 0..100
    virtual int effectiveDelayReductionPercent() const = 0;
};

// The running core's delay test of one of its proxies.
class CoreDelayTester {
public:
    virtual ~CoreDelayTester() = default;
    // Milliseconds, or -1 on any failure. Each call needs a connection of its
    // own, since a whole batch runs at once.
    virtual QCoro::Task<int> testDelay(QString proxyName, QString testUrl) = 0;
};

}  // namespace tamsel
