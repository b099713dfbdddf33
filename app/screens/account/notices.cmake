# The notice bell, its list panel and the notice dialog.
list(APPEND APP_SOURCES
    screens/account/NoticeRules.h screens/account/NoticeRules.cpp
    screens/account/NoticeContent.h screens/account/NoticeContent.cpp
    screens/account/NoticeContext.h screens/account/NoticeContext.cpp
    screens/account/NoticeListModel.h screens/account/NoticeListModel.cpp
    screens/account/NoticeDialogState.h screens/account/NoticeDialogState.cpp
    screens/account/NoticeButtonState.h screens/account/NoticeButtonState.cpp
)
list(APPEND APP_QML
    screens/account/NoticeListPanel.qml
    screens/account/NoticeDetailDialog.qml
    screens/account/NoticeButton.qml
)
