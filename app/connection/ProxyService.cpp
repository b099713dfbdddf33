#include "connection/ProxyService.h"

#include "connection/ConnectionPeers.h"
#include "core/CoreController.h"

namespace tamsel {

ProxyService::ProxyService(Dependencies deps, QObject *parent)
    : QObject(parent), m_api(deps.clock, deps.ports, deps.secret), m_state([this] { notifyListeners(); }),
      m_configManager(deps.clock, deps.crypto, VorlaHandoff(), deps.homeDir),
      m_groups(deps.controller, deps.storage, [this] { notifyListeners(); }),
      m_checker(deps.clock, deps.account, [this]() -> QCoro::Task<> { co_return; }),
      m_heartbeat(
          deps.clock, [this] { return m_connection.system().isCoreRunning(); }, [this] { return onCoreCrashed(); }),
      m_connection({m_state, deps.controller, m_api, m_configManager, m_groups, m_checker, m_heartbeat,
                    deps.systemProxy, deps.portService, deps.preProxy, deps.configSource, deps.storage, deps.clock,
                    deps.ports, deps.secret, std::move(deps.updateProxyConfig)}),
      m_tun({m_state, deps.storage, deps.systemProxy, deps.clock, deps.ports, deps.secret})
{}

ProxyService::~ProxyService()
{
    m_heartbeat.stop();
    m_checker.stop();
}

}  // namespace tamsel
