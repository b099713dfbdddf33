# The gift-card page and its success dialog.
list(APPEND APP_SOURCES
    screens/account/giftcard/GiftCardState.h screens/account/giftcard/GiftCardState.cpp
)
list(APPEND APP_QML
    screens/account/giftcard/GiftCardScreen.qml
    screens/account/giftcard/GiftCardSuccessDialog.qml
)
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
