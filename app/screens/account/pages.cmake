# The invite, traffic-log and gift-card pages.
list(APPEND APP_SOURCES
    screens/account/AccountPagesContext.h screens/account/AccountPagesContext.cpp
    screens/account/InviteRules.h screens/account/InviteRules.cpp
    screens/account/InviteScreenState.h screens/account/InviteScreenState.cpp
    screens/account/TrafficChartModel.h screens/account/TrafficChartModel.cpp
    screens/account/TrafficLogState.h screens/account/TrafficLogState.cpp
    screens/account/GiftCardState.h screens/account/GiftCardState.cpp
)
list(APPEND APP_QML
    screens/account/InviteLinkPager.qml
    screens/account/InviteTransferDialog.qml
    screens/account/InviteWithdrawDialog.qml
    screens/account/InviteScreen.qml
    screens/account/TrafficChart.qml
    screens/account/TrafficLogScreen.qml
    screens/account/GiftCardSuccessDialog.qml
    screens/account/GiftCardScreen.qml
)
