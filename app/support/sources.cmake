list(APPEND APP_SOURCES
    support/CustomerService.h support/CustomerService.cpp
    support/RecordingCustomerService.h support/RecordingCustomerService.cpp
)
