list(APPEND APP_SOURCES
    screens/UserProvider.h screens/UserProvider.cpp
    screens/auth/AuthScreenContext.h screens/auth/AuthScreenContext.cpp
    screens/auth/CodeCountdown.h screens/auth/CodeCountdown.cpp
    screens/auth/LoginState.h screens/auth/LoginState.cpp
    screens/auth/AuthMessages.h screens/auth/AuthMessages.cpp
    screens/auth/PasswordResetState.h screens/auth/PasswordResetState.cpp
    screens/auth/RegisterState.h screens/auth/RegisterState.cpp
    screens/main/MainScreenContext.h screens/main/MainScreenContext.cpp
    screens/main/MainState.h screens/main/MainState.cpp
    screens/home/HomeScreenProvider.h screens/home/HomeScreenProvider.cpp
    screens/home/NodePageState.h screens/home/NodePageState.cpp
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
    screens/main/TabPlaceholder.qml
    screens/main/MainScreen.qml
    screens/home/HomeScreen.qml
    screens/home/NodePage.qml
)
# Qt 6.4's type registration includes a QML type's header by its bare name.
cmake_language(EVAL CODE
    "cmake_language(DEFER CALL target_include_directories app PRIVATE [[${CMAKE_CURRENT_LIST_DIR}/auth]]
     [[${CMAKE_CURRENT_LIST_DIR}/main]] [[${CMAKE_CURRENT_LIST_DIR}/home]])")
include(${CMAKE_CURRENT_LIST_DIR}/home/sources.cmake)
