# The shop tab, its purchase sheet, the plan content and the payment page.
list(APPEND APP_SOURCES
    screens/shop/MainTabs.h
    screens/shop/BusyScope.h
    screens/shop/RowListModel.h screens/shop/RowListModel.cpp
    screens/shop/ShopContext.h screens/shop/ShopContext.cpp
    screens/shop/ShopRules.h screens/shop/ShopRules.cpp
    screens/shop/PlanContent.h screens/shop/PlanContent.cpp
    screens/shop/PlanPurchaseState.h screens/shop/PlanPurchaseState.cpp
    screens/shop/PaymentState.h screens/shop/PaymentState.cpp
    screens/shop/ShopState.h screens/shop/ShopState.cpp
    screens/shop/OrdersState.h screens/shop/OrdersState.cpp
    screens/shop/OrderRecordsState.h screens/shop/OrderRecordsState.cpp
    screens/shop/CouponsState.h screens/shop/CouponsState.cpp
    screens/shop/DepositState.h screens/shop/DepositState.cpp
)
list(APPEND APP_QML
    screens/shop/PlanContentView.qml
    screens/shop/PlanPurchaseSheet.qml
    screens/shop/PurchaseSuccessDialog.qml
    screens/shop/MetronPurchaseResultDialog.qml
    screens/shop/PaymentWaitingDialog.qml
    screens/shop/PaymentScreen.qml
    screens/shop/ShopScreen.qml
    screens/shop/OrderDetailCard.qml
    screens/shop/OrdersScreen.qml
    screens/shop/OrderRecordsScreen.qml
    screens/shop/CouponsScreen.qml
    screens/shop/DepositScreen.qml
)
# Qt 6.4's type registration includes a QML type's header by its bare name.
cmake_language(EVAL CODE
    "cmake_language(DEFER CALL target_include_directories app PRIVATE [[${CMAKE_CURRENT_LIST_DIR}]])")
