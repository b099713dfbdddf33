list(APPEND APP_SOURCES
    screens/UserProvider.h screens/UserProvider.cpp
    screens/auth/AuthFormServices.h screens/auth/AuthFormServices.cpp
    screens/auth/PasswordResetState.h screens/auth/PasswordResetState.cpp
    screens/auth/RegisterState.h screens/auth/RegisterState.cpp
    screens/auth/SendCountdown.h screens/auth/SendCountdown.cpp
)
