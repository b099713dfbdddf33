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
