# The profile tab: its header, subscription and menu cards, quick links and tour, the change-password page.
list(APPEND APP_SOURCES
    screens/account/profile/ChangePasswordState.h screens/account/profile/ChangePasswordState.cpp
    screens/account/profile/GoToLogin.h screens/account/profile/GoToLogin.cpp
    screens/account/profile/ProfileMenuModel.h screens/account/profile/ProfileMenuModel.cpp
    screens/account/profile/ProfileState.h screens/account/profile/ProfileState.cpp
    screens/account/profile/QuickLinkSvgProvider.h screens/account/profile/QuickLinkSvgProvider.cpp
    screens/account/profile/QuickLinksModel.h screens/account/profile/QuickLinksModel.cpp
)
list(APPEND APP_QML
    screens/account/profile/ChangePasswordScreen.qml
    screens/account/profile/PasswordChangedDialog.qml
    screens/account/profile/ProfileMenuCard.qml
    screens/account/profile/ProfileScreen.qml
    screens/account/profile/QuickLinkTile.qml
    screens/account/profile/QuickLinksBar.qml
    screens/account/profile/SubscriptionCard.qml
    screens/account/profile/UserHeaderCard.qml
)
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
