# The home tab's widgets, the node list and their state holders.
list(APPEND APP_SOURCES
    screens/home/ConnectButtonModel.h screens/home/ConnectButtonModel.cpp
    screens/home/ConnectionStatusChipModel.h screens/home/ConnectionStatusChipModel.cpp
    screens/home/ModeNodeCardModel.h screens/home/ModeNodeCardModel.cpp
    screens/home/DelayBadge.h screens/home/DelayBadge.cpp
    screens/home/NodeListModel.h screens/home/NodeListModel.cpp
    screens/home/ProxyGroupListModel.h screens/home/ProxyGroupListModel.cpp
    screens/home/TunControls.h screens/home/TunControls.cpp
)
list(APPEND APP_QML
    screens/home/CountryFlag.qml
    screens/home/ConnectButton.qml
    screens/home/ConnectionStatusChip.qml
    screens/home/ModeNodeCard.qml
    screens/home/HomeWarningBanner.qml
    screens/home/NodeList.qml
    screens/home/ProxyGroupPanel.qml
    screens/home/ProxyGroupTile.qml
    screens/home/RoutingCard.qml
    screens/home/ModeSegmentedSelector.qml
    screens/home/TunInterfaceNameButton.qml
    screens/home/TunSwitch.qml
)
# Qt 6.4's type registration includes a QML type's header by its bare name.
cmake_language(EVAL CODE
    "cmake_language(DEFER CALL target_include_directories app PRIVATE [[${CMAKE_CURRENT_LIST_DIR}]])")
