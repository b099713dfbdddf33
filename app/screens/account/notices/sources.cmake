# The notice bell, its list panel and the notice dialog.
list(APPEND APP_SOURCES
    screens/account/notices/NoticeButtonState.h screens/account/notices/NoticeButtonState.cpp
    screens/account/notices/NoticeContent.h screens/account/notices/NoticeContent.cpp
    screens/account/notices/NoticeContext.h screens/account/notices/NoticeContext.cpp
    screens/account/notices/NoticeDialogState.h screens/account/notices/NoticeDialogState.cpp
    screens/account/notices/NoticeListModel.h screens/account/notices/NoticeListModel.cpp
    screens/account/notices/NoticeRules.h screens/account/notices/NoticeRules.cpp
)
list(APPEND APP_QML
    screens/account/notices/NoticeButton.qml
    screens/account/notices/NoticeDetailDialog.qml
    screens/account/notices/NoticeListPanel.qml
)
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
