# The home tab: the connect button, the mode and node card, the status chip and banner.
list(APPEND APP_SOURCES
    screens/home/ConnectButtonModel.h screens/home/ConnectButtonModel.cpp
    screens/home/ConnectionStatusChipModel.h screens/home/ConnectionStatusChipModel.cpp
    screens/home/HomeScreenProvider.h screens/home/HomeScreenProvider.cpp
    screens/home/ModeNodeCardModel.h screens/home/ModeNodeCardModel.cpp
)
list(APPEND APP_QML
    screens/home/ConnectButton.qml
    screens/home/ConnectionStatusChip.qml
    screens/home/CountryFlag.qml
    screens/home/HomeScreen.qml
    screens/home/HomeWarningBanner.qml
    screens/home/ModeNodeCard.qml
    screens/home/ModeSegmentedSelector.qml
)
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
