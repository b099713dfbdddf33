list(APPEND APP_SOURCES
    connection/ProxyState.h
    connection/ConnectionFlags.h
    connection/ProxyServiceState.h connection/ProxyServiceState.cpp
    connection/UserRegion.h connection/UserRegion.cpp
    connection/RegionProbe.h connection/RegionProbe.cpp
    connection/RegionDetector.h connection/RegionDetector.cpp
    connection/ProxyNode.h connection/ProxyNode.cpp
    connection/NodeDisplayName.h connection/NodeDisplayName.cpp
    connection/CountryMatcher.h connection/CountryMatcher.cpp
    connection/Subscription.h connection/Subscription.cpp
    connection/LinkText.h connection/LinkText.cpp
    connection/Base64Text.h connection/Base64Text.cpp
    connection/ProtocolParser.h connection/ProtocolParser.cpp
    connection/SubscriptionPeers.h
    connection/SubscriptionService.h connection/SubscriptionService.cpp connection/SubscriptionConfigGeneration.cpp
    connection/PanelSubscriptionUrlSource.h connection/PanelSubscriptionUrlSource.cpp
    connection/ClashConfigMode.h
    connection/SilentCoreStart.h connection/SilentCoreStart.cpp
    connection/PreProxyFetchAdapter.h
    connection/AppSubscriptionContext.h
    connection/SystemProxyService.h connection/SystemProxyService.cpp
    connection/NetworkInterfaceUtils.h connection/NetworkInterfaceUtils.cpp
    connection/ProxyGroupManager.h connection/ProxyGroupManager.cpp
    connection/ProxySystemManager.h connection/ProxySystemManager.cpp
    connection/ConnectPermission.h
    connection/ConnectAccount.h
    connection/TokenConnectAccount.h connection/TokenConnectAccount.cpp
    connection/ProxyHeartbeatManager.h connection/ProxyHeartbeatManager.cpp
    connection/ProxySubscriptionChecker.h connection/ProxySubscriptionChecker.cpp
    connection/ConnectionPeers.h connection/PreProxySharedCore.h
    connection/ClashConnectionConfig.h connection/ClashConnectionConfig.cpp
    connection/ProxyTunManager.h connection/ProxyTunManager.cpp
    connection/ProxyConnectionManager.h connection/ProxyConnectionManager.cpp
    connection/NativeTcpPing.h connection/NativeTcpPing.cpp
    connection/DelayResults.h connection/DelayResults.cpp
    connection/DelayTestPeers.h
    connection/AppDelayTestSettings.h
    connection/ControllerDelayTester.h
    connection/DelayTestService.h connection/DelayTestService.cpp
    connection/ProxyStatePersistence.h connection/ProxyStatePersistence.cpp
    connection/ProxyService.h connection/ProxyService.cpp
    connection/RulesReloadScheduler.h connection/RulesReloadScheduler.cpp
)

list(APPEND APP_TYPE_DIRS ${CMAKE_CURRENT_LIST_DIR})
