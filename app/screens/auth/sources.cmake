# The sign-in, registration and password-reset pages and their form pieces.
list(APPEND APP_SOURCES
    screens/auth/AuthMessages.h screens/auth/AuthMessages.cpp
    screens/auth/AuthScreenContext.h screens/auth/AuthScreenContext.cpp
    screens/auth/CodeCountdown.h screens/auth/CodeCountdown.cpp
    screens/auth/EmailCodeFormState.h screens/auth/EmailCodeFormState.cpp
    screens/auth/LoginState.h screens/auth/LoginState.cpp
    screens/auth/PasswordResetState.h screens/auth/PasswordResetState.cpp
    screens/auth/RegisterState.h screens/auth/RegisterState.cpp
)
list(APPEND APP_QML
    screens/auth/AuthBottomLink.qml
    screens/auth/AuthCornerButtons.qml
    screens/auth/AuthDarkBackground.qml
    screens/auth/AuthLightBackground.qml
    screens/auth/AuthPageLayout.qml
    screens/auth/AuthSubmitButton.qml
    screens/auth/AuthTextField.qml
    screens/auth/AuthTitle.qml
    screens/auth/ForgotPasswordScreen.qml
    screens/auth/LoginScreen.qml
    screens/auth/RegisterScreen.qml
    screens/auth/VerificationCodeRow.qml
)
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
