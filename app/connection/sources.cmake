list(APPEND APP_SOURCES
    connection/ProxyNode.h connection/ProxyNode.cpp
    connection/Subscription.h connection/Subscription.cpp
    connection/LinkText.h connection/LinkText.cpp
    connection/Base64Text.h connection/Base64Text.cpp
    connection/ProtocolParser.h connection/ProtocolParser.cpp
)
