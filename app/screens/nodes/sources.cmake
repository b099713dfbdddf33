# The node selection page: node list, group panel, routing card and TUN controls.
list(APPEND APP_SOURCES
    screens/nodes/DelayBadge.h screens/nodes/DelayBadge.cpp
    screens/nodes/NodeListModel.h screens/nodes/NodeListModel.cpp
    screens/nodes/NodeSelectionState.h screens/nodes/NodeSelectionState.cpp
    screens/nodes/ProxyGroupListModel.h screens/nodes/ProxyGroupListModel.cpp
    screens/nodes/TunControls.h screens/nodes/TunControls.cpp
)
list(APPEND APP_QML
    screens/nodes/NodeList.qml
    screens/nodes/NodeSelection.qml
    screens/nodes/ProxyGroupPanel.qml
    screens/nodes/ProxyGroupTile.qml
    screens/nodes/RoutingCard.qml
    screens/nodes/TunInterfaceNameButton.qml
    screens/nodes/TunSwitch.qml
)
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
