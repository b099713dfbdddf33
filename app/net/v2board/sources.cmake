list(APPEND APP_SOURCES
    net/v2board/PanelJson.h net/v2board/PanelJson.cpp
    net/v2board/ApiResult.h net/v2board/ApiResult.cpp
    net/v2board/User.h net/v2board/User.cpp
    net/v2board/Plan.h net/v2board/Plan.cpp
    net/v2board/SubscribeInfo.h net/v2board/SubscribeInfo.cpp
    net/v2board/PanelConfig.h net/v2board/PanelConfig.cpp
    net/v2board/OrderInfo.h net/v2board/OrderInfo.cpp
    net/v2board/CouponInfo.h net/v2board/CouponInfo.cpp
    net/v2board/PaymentMethod.h net/v2board/PaymentMethod.cpp
    net/v2board/CheckoutResult.h net/v2board/CheckoutResult.cpp
)
list(APPEND APP_SOURCES
    net/v2board/AppEventBus.h net/v2board/AppEventBus.cpp
    net/v2board/BaseApi.h net/v2board/BaseApi.cpp
    net/v2board/UserApi.h net/v2board/UserApi.cpp
    net/v2board/PlanApi.h net/v2board/PlanApi.cpp
)
list(APPEND APP_SOURCES
    net/v2board/CheckinResult.h net/v2board/CheckinResult.cpp
    net/v2board/GiftCardResult.h net/v2board/GiftCardResult.cpp
    net/v2board/InviteInfo.h net/v2board/InviteInfo.cpp
    net/v2board/TrafficLogRecord.h net/v2board/TrafficLogRecord.cpp
    net/v2board/TicketInfo.h net/v2board/TicketInfo.cpp
    net/v2board/Notice.h net/v2board/Notice.cpp
    net/v2board/PanelLists.h
    net/v2board/PanelSettingsSource.h net/v2board/PanelSettingsSource.cpp
    net/v2board/MetronPasswordChange.h
    net/v2board/GuestApi.h net/v2board/GuestApi.cpp
    net/v2board/StatApi.h net/v2board/StatApi.cpp
    net/v2board/InviteApi.h net/v2board/InviteApi.cpp
    net/v2board/TicketApi.h net/v2board/TicketApi.cpp
    net/v2board/NoticeApi.h net/v2board/NoticeApi.cpp
    net/v2board/PanelApiRegistry.h net/v2board/PanelApiRegistry.cpp
    net/v2board/CheckinService.h net/v2board/CheckinService.cpp
    net/v2board/AccountActionService.h net/v2board/AccountActionService.cpp
    net/v2board/AuthPeers.h
    net/v2board/AuthService.h net/v2board/AuthService.cpp
    net/v2board/PaymentService.h net/v2board/PaymentService.cpp
)
