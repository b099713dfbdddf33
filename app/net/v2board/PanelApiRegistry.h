/*
 * Holds the panel clients for the rest of the program and hands them out by reference. The clients
 * live inside the registry, so those references last only as long as it does.
 */
#pragma once

#include "net/v2board/BaseApi.h"
#include "net/v2board/GuestApi.h"
#include "net/v2board/InviteApi.h"
#include "net/v2board/NoticeApi.h"
#include "net/v2board/PlanApi.h"
#include "net/v2board/StatApi.h"
#include "net/v2board/TicketApi.h"
#include "net/v2board/UserApi.h"

namespace tamsel {

class Clock;
class MetronPasswordChange;
class PanelSettingsSource;

// One instance of each v2board-family client, built once in this order after
// the network service is initialised; the subscription fetcher comes last.
class PanelApiRegistry {
public:
    PanelApiRegistry(PanelServices services, const PanelSettingsSource &settings, MetronPasswordChange &metronPassword,
                     const Clock &clock, BaseApi &subscriptionService);
    // Copying is ruled out, so there is a single set of clients and one notice cache per registry.
    PanelApiRegistry(const PanelApiRegistry &) = delete;
    PanelApiRegistry &operator=(const PanelApiRegistry &) = delete;

    UserApi &userApi() { return m_userApi; }
    PlanApi &planApi() { return m_planApi; }
    GuestApi &guestApi() { return m_guestApi; }
    StatApi &statApi() { return m_statApi; }
    InviteApi &inviteApi() { return m_inviteApi; }
    TicketApi &ticketApi() { return m_ticketApi; }
    NoticeApi &noticeApi() { return m_noticeApi; }
    BaseApi &subscriptionService() { return m_subscriptionService; }

private:
    static bool initNetwork(PanelServices services);

    // Must stay the first member: members are initialised in declaration order, whatever the
    // constructor's list says, and this one's initialiser starts the network.
    const bool m_networkReady;
    UserApi m_userApi;
    PlanApi m_planApi;
    GuestApi m_guestApi;
    StatApi m_statApi;
    InviteApi m_inviteApi;
    TicketApi m_ticketApi;
    NoticeApi m_noticeApi;
    // Not owned; the caller's object must outlive the registry.
    BaseApi &m_subscriptionService;
};

}  // namespace tamsel
