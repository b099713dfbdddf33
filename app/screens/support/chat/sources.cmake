# The chat page, its message list, emoji panel and picture viewer.
list(APPEND APP_SOURCES
    screens/support/chat/ChatAttributes.h screens/support/chat/ChatAttributes.cpp
    screens/support/chat/ChatMessageListModel.h screens/support/chat/ChatMessageListModel.cpp
    screens/support/chat/ChatMessages.h screens/support/chat/ChatMessages.cpp
    screens/support/chat/ChatPageState.h screens/support/chat/ChatPageState.cpp
    screens/support/chat/ChatScreenContext.h screens/support/chat/ChatScreenContext.cpp
    screens/support/chat/EmojiInput.h screens/support/chat/EmojiInput.cpp
    screens/support/chat/ImageViewerState.h screens/support/chat/ImageViewerState.cpp
)
list(APPEND APP_QML
    screens/support/chat/ChatMessageList.qml
    screens/support/chat/ChatPage.qml
    screens/support/chat/EmojiPanel.qml
    screens/support/chat/ImageViewer.qml
)
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
