list(APPEND APP_SOURCES
    net/metron/SSPanelMetronResult.h
    net/metron/SSPanelMetronBaseApi.h net/metron/SSPanelMetronBaseApi.cpp
    net/metron/SSPanelMetronAuthResult.h
    net/metron/SSPanelMetronAuthApi.h net/metron/SSPanelMetronAuthApi.cpp
    net/metron/SSPanelMetronUserInfo.h net/metron/SSPanelMetronUserInfo.cpp
    net/metron/SSPanelMetronUserApi.h net/metron/SSPanelMetronUserApi.cpp
    net/metron/SSPanelMetronPasswordChange.h net/metron/SSPanelMetronPasswordChange.cpp
    net/metron/SSPanelMetronSettingsSource.h net/metron/SSPanelMetronSettingsSource.cpp
    net/metron/SSPanelMetronShop.h net/metron/SSPanelMetronShop.cpp
    net/metron/SSPanelMetronPurchase.h net/metron/SSPanelMetronPurchase.cpp
    net/metron/SSPanelMetronShopApi.h net/metron/SSPanelMetronShopApi.cpp
    net/metron/SSPanelMetronTicket.h net/metron/SSPanelMetronTicket.cpp
    net/metron/SSPanelMetronTicketApi.h net/metron/SSPanelMetronTicketApi.cpp
    net/metron/SSPanelMetronSubscriptionService.h net/metron/SSPanelMetronSubscriptionService.cpp
)
