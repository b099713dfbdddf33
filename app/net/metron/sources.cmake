list(APPEND APP_SOURCES
    net/metron/SSPanelMetronResult.h
    net/metron/SSPanelMetronBaseApi.h net/metron/SSPanelMetronBaseApi.cpp
    net/metron/SSPanelMetronAuthResult.h
    net/metron/SSPanelMetronAuthApi.h net/metron/SSPanelMetronAuthApi.cpp
    net/metron/SSPanelMetronUserInfo.h net/metron/SSPanelMetronUserInfo.cpp
    net/metron/SSPanelMetronUserApi.h net/metron/SSPanelMetronUserApi.cpp
    net/metron/SSPanelMetronPasswordChange.h net/metron/SSPanelMetronPasswordChange.cpp
)
