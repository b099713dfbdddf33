#pragma once

#include "connection/DelayTestPeers.h"
#include "core/CoreController.h"

namespace tamsel {

// Delay tests by the core behind the core controller.
class ControllerDelayTester final : public CoreDelayTester {
public:
    explicit ControllerDelayTester(CoreController &controller) : m_controller(controller) {}

    QCoro::Task<int> testDelay(QString proxyName, QString testUrl) override
    {
        return m_controller.testDelay(std::move(proxyName), std::move(testUrl));
    }

private:
    CoreController &m_controller;
};

}  // namespace tamsel
