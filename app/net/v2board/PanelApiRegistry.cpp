/*
 * Builds the panel clients from one set of services, with the network initialised first.
 */
#include "net/v2board/PanelApiRegistry.h"

#include "net/NetworkService.h"

namespace tamsel {

// Returns a value only so that it can initialise m_networkReady, the first member, and so run
// before the client constructors.
bool PanelApiRegistry::initNetwork(PanelServices services)
{
    services.network.init();
    return true;
}

PanelApiRegistry::PanelApiRegistry(PanelServices services, const PanelSettingsSource &settings,
                                   MetronPasswordChange &metronPassword, const Clock &clock,
                                   BaseApi &subscriptionService)
    : m_networkReady(initNetwork(services)), m_userApi(services, settings, metronPassword), m_planApi(services),
      m_guestApi(services), m_statApi(services), m_inviteApi(services), m_ticketApi(services),
      m_noticeApi(services, settings, clock), m_subscriptionService(subscriptionService)
{}

}  // namespace tamsel
