list(APPEND APP_SOURCES
    support/CustomerService.h support/CustomerService.cpp
    support/RecordingCustomerService.h support/RecordingCustomerService.cpp
    support/CustomerServiceData.h support/CustomerServiceData.cpp
    support/CrispService.h support/CrispService.cpp
    support/AppCustomerService.h support/AppCustomerService.cpp
    support/SupportScreenContext.h support/SupportScreenContext.cpp
    support/WebPageState.h support/WebPageState.cpp
    support/WebViewState.h support/WebViewState.cpp
    support/CustomPageState.h support/CustomPageState.cpp
    support/ContactLinksModel.h support/ContactLinksModel.cpp
    support/ImageViewerState.h support/ImageViewerState.cpp
    support/chatwoot/ChatwootRecords.h support/chatwoot/ChatwootRecords.cpp
    support/chatwoot/ChatwootClient.h support/chatwoot/ChatwootClient.cpp
    support/ChatMessages.h support/ChatMessages.cpp
    support/ChatMessageListModel.h support/ChatMessageListModel.cpp
    support/ChatAttributes.h support/ChatAttributes.cpp
    support/EmojiInput.h support/EmojiInput.cpp
    support/ChatScreenContext.h support/ChatScreenContext.cpp
    support/ChatPageState.h support/ChatPageState.cpp
    support/WebEngineCookies.h support/WebEngineCookies.cpp
)
list(APPEND APP_QML
    support/WebEngineFrame.qml
    support/WebPageFrame.qml
    support/WebViewPage.qml
    support/CustomServicePage.qml
    support/ContactLinksScreen.qml
    support/ImageViewer.qml
    support/ChatPage.qml
    support/ChatMessageList.qml
    support/EmojiPanel.qml
)
# Qt 6.4's type registration includes a QML type's header by its bare name.
cmake_language(EVAL CODE
    "cmake_language(DEFER CALL target_include_directories app PRIVATE [[${CMAKE_CURRENT_LIST_DIR}]])")
