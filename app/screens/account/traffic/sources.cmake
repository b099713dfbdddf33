# The traffic-log page and its chart.
list(APPEND APP_SOURCES
    screens/account/traffic/TrafficChartModel.h screens/account/traffic/TrafficChartModel.cpp
    screens/account/traffic/TrafficLogState.h screens/account/traffic/TrafficLogState.cpp
)
list(APPEND APP_QML
    screens/account/traffic/TrafficChart.qml
    screens/account/traffic/TrafficLogScreen.qml
)
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
