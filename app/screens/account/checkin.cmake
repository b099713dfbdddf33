# The check-in page, its lucky wheel and the wheel's painters.
list(APPEND APP_SOURCES
    screens/account/WheelRandom.h screens/account/WheelRandom.cpp
    screens/account/WheelSegments.h screens/account/WheelSegments.cpp
    screens/account/LuckyWheelState.h screens/account/LuckyWheelState.cpp
    screens/account/CheckinState.h screens/account/CheckinState.cpp
    screens/account/LuckyWheelPainter.h screens/account/LuckyWheelPainter.cpp
    screens/account/WheelRimLightsPainter.h screens/account/WheelRimLightsPainter.cpp
    screens/account/WheelHubPainter.h screens/account/WheelHubPainter.cpp
)
list(APPEND APP_QML
    screens/account/CheckinActionCard.qml
    screens/account/LuckyCheckinCard.qml
    screens/account/LuckyWheel.qml
    screens/account/CheckinScreen.qml
)
# Qt 6.4's type registration includes a QML type's header by its bare name.
cmake_language(EVAL CODE
    "cmake_language(DEFER CALL target_include_directories app PRIVATE [[${CMAKE_CURRENT_LIST_DIR}]])")
