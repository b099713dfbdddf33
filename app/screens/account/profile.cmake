# The profile tab's quick links and tour, and the change-password page.
list(APPEND APP_SOURCES
    screens/account/QuickLinksModel.h screens/account/QuickLinksModel.cpp
    screens/account/QuickLinkSvgProvider.h screens/account/QuickLinkSvgProvider.cpp
    screens/account/GoToLogin.h screens/account/GoToLogin.cpp
    screens/account/ChangePasswordState.h screens/account/ChangePasswordState.cpp
)
list(APPEND APP_QML
    screens/account/QuickLinkTile.qml
    screens/account/QuickLinksBar.qml
    screens/account/ChangePasswordScreen.qml
    screens/account/PasswordChangedDialog.qml
)
