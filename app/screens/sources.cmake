list(APPEND APP_SOURCES
    screens/UserProvider.h screens/UserProvider.cpp
    screens/auth/AuthScreenContext.h screens/auth/AuthScreenContext.cpp
    screens/auth/CodeCountdown.h screens/auth/CodeCountdown.cpp
    screens/auth/LoginState.h screens/auth/LoginState.cpp
    screens/auth/EmailCodeFormState.h screens/auth/EmailCodeFormState.cpp
    screens/auth/AuthMessages.h screens/auth/AuthMessages.cpp
    screens/auth/PasswordResetState.h screens/auth/PasswordResetState.cpp
    screens/auth/RegisterState.h screens/auth/RegisterState.cpp
    screens/main/MainScreenContext.h screens/main/MainScreenContext.cpp
    screens/main/MainState.h screens/main/MainState.cpp
    screens/home/HomeScreenProvider.h screens/home/HomeScreenProvider.cpp
    screens/account/AccountScreenContext.h screens/account/AccountScreenContext.cpp
    screens/account/ProfileMenuModel.h screens/account/ProfileMenuModel.cpp
    screens/account/ProfileState.h screens/account/ProfileState.cpp
    screens/home/NodeSelectionState.h screens/home/NodeSelectionState.cpp
)
list(APPEND APP_QML
    screens/auth/AuthPageLayout.qml
    screens/auth/AuthDarkBackground.qml
    screens/auth/AuthLightBackground.qml
    screens/auth/AuthTitle.qml
    screens/auth/AuthTextField.qml
    screens/auth/AuthSubmitButton.qml
    screens/auth/VerificationCodeRow.qml
    screens/auth/AuthCornerButtons.qml
    screens/auth/AuthBottomLink.qml
    screens/auth/LoginScreen.qml
    screens/auth/RegisterScreen.qml
    screens/auth/ForgotPasswordScreen.qml
    screens/main/MainNavBar.qml
    screens/main/MessageBanner.qml
    screens/main/MainScreen.qml
    screens/home/HomeScreen.qml
    screens/account/UserHeaderCard.qml
    screens/account/SubscriptionCard.qml
    screens/account/ProfileMenuCard.qml
    screens/account/ProfileScreen.qml
    screens/home/NodeSelection.qml
)
# Qt 6.4's type registration includes a QML type's header by its bare name.
cmake_language(EVAL CODE
    "cmake_language(DEFER CALL target_include_directories app PRIVATE [[${CMAKE_CURRENT_LIST_DIR}/auth]]
     [[${CMAKE_CURRENT_LIST_DIR}/main]] [[${CMAKE_CURRENT_LIST_DIR}/home]] [[${CMAKE_CURRENT_LIST_DIR}/account]])")
include(${CMAKE_CURRENT_LIST_DIR}/home/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/account/checkin.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/shop/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/support/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/account/notices.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/account/options.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/account/pages.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/account/profile.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/account/settings.cmake)
