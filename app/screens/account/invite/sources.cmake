# The invite page and its transfer and withdraw dialogs.
list(APPEND APP_SOURCES
    screens/account/invite/InviteRules.h screens/account/invite/InviteRules.cpp
    screens/account/invite/InviteScreenState.h screens/account/invite/InviteScreenState.cpp
)
list(APPEND APP_QML
    screens/account/invite/InviteLinkPager.qml
    screens/account/invite/InviteScreen.qml
    screens/account/invite/InviteTransferDialog.qml
    screens/account/invite/InviteWithdrawDialog.qml
)
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
