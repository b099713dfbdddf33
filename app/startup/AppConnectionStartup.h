#pragma once

#include "connection/SystemProxyService.h"
#include "startup/StartupServices.h"

namespace tamsel {

// Start-up's view of the connection side.
class AppConnectionStartup final : public ConnectionStartup {
public:
    explicit AppConnectionStartup(SystemProxyService &systemProxy) : m_systemProxy(systemProxy) {}

    // A proxy an earlier run left on goes off before anything connects.
    QCoro::Task<bool> disableSystemProxy() override { return m_systemProxy.disable(); }

private:
    SystemProxyService &m_systemProxy;
};

}  // namespace tamsel
