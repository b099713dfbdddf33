list(APPEND APP_SOURCES
    core/CoreError.h
    core/CoreExecutable.h core/CoreExecutable.cpp
    core/CorePorts.h core/CorePorts.cpp
    core/ControllerSecret.h core/ControllerSecret.cpp
    core/CoreRequests.h core/CoreRequests.cpp
    core/CoreDelayClients.h core/CoreDelayClients.cpp
    core/CoreDelayTest.h core/CoreDelayTest.cpp
    core/CoreApiClient.h core/CoreApiClient.cpp
    core/CrashWindow.h core/CrashWindow.cpp
    core/CoreErrorBus.h core/CoreErrorBus.cpp
    core/CoreOutputLog.h core/CoreOutputLog.cpp
    core/ProxyPortService.h core/ProxyPortService.cpp
    core/MihomoCoreService.h core/MihomoCoreService.cpp
    core/EcmaRegex.h core/EcmaRegex.cpp
    core/YamlQuote.h core/YamlQuote.cpp
    core/CoreHome.h core/CoreHome.cpp
    core/GeodataRegionSource.h
    core/GeodataService.h core/GeodataService.cpp
    core/CoreController.h core/CoreController.cpp
    core/CoreChannel.h
    core/CoreService.h core/CoreService.cpp
    core/DnsDefaults.h core/DnsDefaults.cpp
    core/IpCidrRules.h core/IpCidrRules.cpp
    core/ProxyConfigManager.h core/ProxyConfigManager.cpp core/ProxyConfigRuntime.cpp
    core/PreProxyService.h core/PreProxyService.cpp
    core/PreProxySettings.h
    core/PreProxyMinimalConfig.cpp
    core/TcpProber.h core/TcpProber.cpp
    core/CustomRulesService.h core/CustomRulesService.cpp
    core/ConnectivityProbe.h
    core/TemplateFetcher.h
    core/DirectTemplateFetcher.h core/DirectTemplateFetcher.cpp
    core/AppTemplateFetcher.h core/AppTemplateFetcher.cpp
    core/ClashTemplateLoader.h core/ClashTemplateLoader.cpp core/ClashTemplateGroups.cpp
    core/ClashConfigService.h core/ClashConfigService.cpp core/ClashProxyConverters.cpp
        core/ClashConfigGeneration.cpp
    core/ConfigReloadHelper.h core/ConfigReloadHelper.cpp
)
