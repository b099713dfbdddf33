# The shop tab, its purchase sheet, the plan content, the payment, orders, records, coupons and top-up pages.
list(APPEND APP_SOURCES
    screens/shop/CouponsState.h screens/shop/CouponsState.cpp
    screens/shop/DepositState.h screens/shop/DepositState.cpp
    screens/shop/MainTabs.h
    screens/shop/OrderRecordsState.h screens/shop/OrderRecordsState.cpp
    screens/shop/OrdersState.h screens/shop/OrdersState.cpp
    screens/shop/PaymentState.h screens/shop/PaymentState.cpp
    screens/shop/PlanContent.h screens/shop/PlanContent.cpp
    screens/shop/PlanPurchaseState.h screens/shop/PlanPurchaseState.cpp
    screens/shop/RowListModel.h screens/shop/RowListModel.cpp
    screens/shop/ShopContext.h screens/shop/ShopContext.cpp
    screens/shop/ShopRules.h screens/shop/ShopRules.cpp
    screens/shop/ShopState.h screens/shop/ShopState.cpp
)
list(APPEND APP_QML
    screens/shop/CouponsScreen.qml
    screens/shop/DepositScreen.qml
    screens/shop/MetronPurchaseResultDialog.qml
    screens/shop/OrderDetailCard.qml
    screens/shop/OrderRecordsScreen.qml
    screens/shop/OrdersScreen.qml
    screens/shop/PaymentScreen.qml
    screens/shop/PaymentWaitingDialog.qml
    screens/shop/PlanContentView.qml
    screens/shop/PlanPurchaseSheet.qml
    screens/shop/PurchaseSuccessDialog.qml
    screens/shop/ShopScreen.qml
)
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
