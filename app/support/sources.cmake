# The customer-service services: the dispatch, Crisp, the chat client and the records they own;
# their pages are in app/screens/support.
list(APPEND APP_SOURCES
    support/CustomerService.h support/CustomerService.cpp
    support/RecordingCustomerService.h support/RecordingCustomerService.cpp
    support/CustomerServiceData.h support/CustomerServiceData.cpp
    support/CrispService.h support/CrispService.cpp
    support/AppCustomerService.h support/AppCustomerService.cpp
    support/chatwoot/ChatwootRecords.h support/chatwoot/ChatwootRecords.cpp
    support/chatwoot/ChatwootClient.h support/chatwoot/ChatwootClient.cpp
)
list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
