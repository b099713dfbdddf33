#pragma once

#include "config/ApiSettings.h"
#include "config/CampusNetworkConfig.h"
#include "config/ClashRulesConfig.h"
#include "config/CustomHeader.h"
#include "config/CustomerServiceConfig.h"
#include "config/DelayTestConfig.h"
#include "config/DnsConfig.h"
#include "config/FeatureConfig.h"
#include "config/I18nConfig.h"
#include "config/InviteUrlConfig.h"
#include "config/NoticesConfig.h"
#include "config/OfficialWebsite.h"
#include "config/PanelType.h"
#include "config/PreProxyConfig.h"
#include "config/SSPanelConfig.h"
#include "config/TelegramConfig.h"
#include "config/ThemeConfig.h"
#include "config/UpdateInfo.h"
#include "util/Json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tamsel {

struct ConfigParseResult;

// The application configuration: 31 sections, immutable. Copies share their
// sections, so handing the record around is cheap.
class AppConfig {
public:
    // Every section at its default, as an empty object reads.
    AppConfig();

    // Reads the top-level object section by section; a section that cannot be
    // read takes its default and is reported. Throws ConfigReadError only when
    // "enableCheckin", "enableCoupon", "enableGiftcard" or "customUserAgent"
    // holds the wrong type, or when the value is no object.
    static ConfigParseResult fromJson(const Json &root);
    // Members in a fixed order: the configuration fingerprint is taken over its text.
    Json toJson() const;

    // The sections that may be replaced once loaded from elsewhere.
    struct Changes {
        std::optional<UpdateInfo> updateInfo = std::nullopt;
        std::optional<SSPanelConfig> sspanelMetronConfig = std::nullopt;
        std::optional<CampusNetworkConfig> campusNetwork = std::nullopt;
        std::optional<I18nConfig> i18n = std::nullopt;
        std::optional<ThemeConfig> theme = std::nullopt;
    };
    // A new record with the given sections replaced; all others are shared.
    AppConfig copyWith(const Changes &changes) const;

    QString toString() const;

    // The built-in record used until a configuration is loaded, and when none
    // can be: it differs from an empty object's reading only in a placeholder
    // API URL and in having no campus-network source. One shared instance.
    static std::shared_ptr<const AppConfig> builtInDefault();
    // "https://api.example.com/v1/", trailing "/" kept.
    static QString placeholderApiUrl();

    // The first API URL; with none, the placeholder host's bare origin.
    QString panelBaseUrl() const;

    const ApiSettings &apiSettings() const { return *m_apiSettings; }
    PanelType panelType() const { return m_panelType; }
    const FeatureConfig &features() const { return *m_features; }
    const TelegramConfig &telegram() const { return *m_telegram; }
    const QList<CommunityLink> &community() const { return m_community; }
    std::optional<bool> enableCheckin() const { return m_enableCheckin; }
    std::optional<bool> enableCoupon() const { return m_enableCoupon; }
    std::optional<bool> enableGiftcard() const { return m_enableGiftcard; }
    // nullptr when the section names no source.
    const UpdateInfoSource *updateInfoSource() const { return m_updateInfoSource.get(); }
    const UpdateInfo &updateInfo() const { return *m_updateInfo; }
    const QList<OfficialWebsite> &officialWebsites() const { return m_officialWebsites; }
    const CustomerServiceConfig &customerService() const { return *m_customerService; }
    const QList<ClashRulesConfig> &clashRulesUrls() const { return m_clashRulesUrls; }
    int delayReductionPercent() const { return m_delayReductionPercent; }
    const std::optional<QString> &customUserAgent() const { return m_customUserAgent; }
    const QList<InviteUrlConfig> &inviteUrls() const { return m_inviteUrls; }
    const PreProxyConfig &preProxy() const { return *m_preProxy; }
    const DnsConfig &dns() const { return *m_dns; }
    const DelayTestConfig &delayTest() const { return *m_delayTest; }
    const QStringList &subscriptionParams() const { return m_subscriptionParams; }
    const SSPanelConfigSource *sspanelMetronConfigSource() const { return m_sspanelMetronConfigSource.get(); }
    const SSPanelConfig &sspanelMetronConfig() const { return *m_sspanelMetronConfig; }
    const QList<SSPanelPaymentMethod> &sspanelPaymentMethods() const { return m_sspanelPaymentMethods; }
    const QList<SSPanelShop> &sspanelMetronShop() const { return m_sspanelMetronShop; }
    const NoticesConfig &notices() const { return *m_notices; }
    const ThemeConfigSource *themeSource() const { return m_themeSource.get(); }
    const ThemeConfig &theme() const { return *m_theme; }
    const CampusNetworkSource *campusNetworkSource() const { return m_campusNetworkSource.get(); }
    const CampusNetworkConfig &campusNetwork() const { return *m_campusNetwork; }
    const QList<CustomHeader> &customHeaders() const { return m_customHeaders; }
    const I18nConfig &i18n() const { return *m_i18n; }

private:
    template<typename T>
    using Shared = std::shared_ptr<const T>;

    Shared<ApiSettings> m_apiSettings;
    PanelType m_panelType = PanelType::v2board;
    Shared<FeatureConfig> m_features;
    Shared<TelegramConfig> m_telegram;
    QList<CommunityLink> m_community;
    std::optional<bool> m_enableCheckin;
    std::optional<bool> m_enableCoupon;
    std::optional<bool> m_enableGiftcard;
    Shared<UpdateInfoSource> m_updateInfoSource;
    Shared<UpdateInfo> m_updateInfo;
    QList<OfficialWebsite> m_officialWebsites;
    Shared<CustomerServiceConfig> m_customerService;
    QList<ClashRulesConfig> m_clashRulesUrls;
    int m_delayReductionPercent = 0;
    std::optional<QString> m_customUserAgent;
    QList<InviteUrlConfig> m_inviteUrls;
    Shared<PreProxyConfig> m_preProxy;
    Shared<DnsConfig> m_dns;
    Shared<DelayTestConfig> m_delayTest;
    QStringList m_subscriptionParams;
    Shared<SSPanelConfigSource> m_sspanelMetronConfigSource;
    Shared<SSPanelConfig> m_sspanelMetronConfig;
    QList<SSPanelPaymentMethod> m_sspanelPaymentMethods;
    QList<SSPanelShop> m_sspanelMetronShop;
    Shared<NoticesConfig> m_notices;
    Shared<ThemeConfigSource> m_themeSource;
    Shared<ThemeConfig> m_theme;
    Shared<CampusNetworkSource> m_campusNetworkSource;
    Shared<CampusNetworkConfig> m_campusNetwork;
    QList<CustomHeader> m_customHeaders;
    Shared<I18nConfig> m_i18n;
};

// The configuration read, with the keys of the sections that fell back to
// their defaults, in reading order.
struct ConfigParseResult {
    AppConfig config = {};
    int failedCount = 0;
    QStringList failedFields = {};

    // "ConfigParseResult: 完全解析成功", or the count and the failed keys.
    QString toString() const;
};

}  // namespace tamsel
