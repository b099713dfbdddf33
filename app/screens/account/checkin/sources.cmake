# The check-in page, its lucky wheel and the wheel's painters.
list(APPEND APP_SOURCES
    screens/account/checkin/CheckinState.h screens/account/checkin/CheckinState.cpp
    screens/account/checkin/LuckyWheelPainter.h screens/account/checkin/LuckyWheelPainter.cpp
    screens/account/checkin/LuckyWheelState.h screens/account/checkin/LuckyWheelState.cpp
    screens/account/checkin/WheelHubPainter.h screens/account/checkin/WheelHubPainter.cpp
    screens/account/checkin/WheelRandom.h screens/account/checkin/WheelRandom.cpp
    screens/account/checkin/WheelRimLightsPainter.h screens/account/checkin/WheelRimLightsPainter.cpp
    screens/account/checkin/WheelSegments.h screens/account/checkin/WheelSegments.cpp
)
list(APPEND APP_QML
    screens/account/checkin/CheckinActionCard.qml
    screens/account/checkin/CheckinScreen.qml
    screens/account/checkin/LuckyCheckinCard.qml
    screens/account/checkin/LuckyWheel.qml
)
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
