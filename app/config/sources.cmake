list(APPEND APP_SOURCES
    config/ConfigFieldReaders.h config/ConfigFieldReaders.cpp
    config/ConfigSectionReader.h
    config/SectionSource.h config/SectionSource.cpp
    config/AppConfig.h config/AppConfig.cpp
    config/ApiSettings.h config/ApiSettings.cpp
    config/PanelType.h config/PanelType.cpp
    config/FeatureConfig.h config/FeatureConfig.cpp
    config/TelegramConfig.h config/TelegramConfig.cpp
    config/OfficialWebsite.h config/OfficialWebsite.cpp
    config/InviteUrlConfig.h config/InviteUrlConfig.cpp
    config/CustomHeader.h config/CustomHeader.cpp
    config/I18nConfig.h config/I18nConfig.cpp
    config/UpdateInfo.h config/UpdateInfo.cpp
    config/CustomerServiceConfig.h config/CustomerServiceConfig.cpp
    config/NoticesConfig.h config/NoticesConfig.cpp
    config/ClashRulesConfig.h config/ClashRulesConfig.cpp
    config/SubscriptionParams.h config/SubscriptionParams.cpp
    config/DelayReductionPercent.h config/DelayReductionPercent.cpp
    config/PreProxyConfig.h config/PreProxyConfig.cpp
    config/DnsConfig.h config/DnsConfig.cpp
    config/DelayTestConfig.h config/DelayTestConfig.cpp
    config/CampusNetworkConfig.h config/CampusNetworkConfig.cpp
    config/QuickLinksConfig.h config/QuickLinksConfig.cpp
    config/SSPanelConfig.h config/SSPanelConfig.cpp
    config/ThemeConfig.h config/ThemeConfig.cpp
    config/PanelFeature.h config/PanelFeature.cpp
    config/AppConfigService.h config/AppConfigService.cpp
    config/VersionService.h config/VersionService.cpp
    config/TimeCheckService.h config/TimeCheckService.cpp
    config/ProtectedContent.h config/ProtectedContent.cpp
    config/ConfigOrigin.h
    config/RemoteConfigLoader.h config/RemoteConfigLoader.cpp
    config/AssetDecoder.h config/AssetDecoder.cpp
    config/AppConfigLifecycle.cpp
)
