#pragma once

#include "config/AppConfig.h"
#include "config/PanelFeature.h"
#include "config/PanelKindSource.h"
#include "config/QuickLinksConfig.h"
#include "util/Json.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tamsel {

// Owns the current configuration record and answers every question the rest
// of the application asks of it; nothing else reads the configuration JSON.
// Each query reads the record current at the time of the call. Until one has
// been set, queries answer from the built-in default and log that they do, once
// per consultation of the record.
class AppConfigService : public QObject, public PanelKindSource {
    Q_OBJECT

public:
    explicit AppConfigService(QObject *parent = nullptr);

    // --- State kept by the life cycle ---

    // A finished load: the record, its failed section keys and the raw object.
    void setLoaded(const ConfigParseResult &result, Json raw);
    // Replaces the record whole (a merge, a section arriving later, the default).
    void setConfig(AppConfig config);
    void setConfig(std::shared_ptr<const AppConfig> config);
    bool hasConfig() const { return m_config != nullptr; }
    // Absent until a load has set the raw object.
    const std::optional<Json> &rawConfig() const { return m_raw; }
    int failedCount() const { return m_failedCount; }

    void setInitialized(bool initialized) { m_initialized = initialized; }
    bool isInitialized() const { return m_initialized; }

    void setFingerprint(const QString &fingerprint) { m_fingerprint = fingerprint; }
    QString fingerprint() const { return m_fingerprint; }

    void setQuickLinks(QList<QuickLink> links) { m_quickLinks = std::move(links); }
    QList<QuickLink> quickLinks() const { return m_quickLinks; }

    // One listener; a later one replaces it. It reads the theme itself.
    void setThemeListener(std::function<void()> listener) { m_themeListener = std::move(listener); }
    void notifyThemeChanged();

    // --- Queries ---

    std::shared_ptr<const AppConfig> configOrDefault() const;
    // A copy: callers cannot change the service's list.
    QStringList failedConfigFields() const { return m_failedFields; }

    ApiSettings apiSettings() const;
    ApiSettings currentApiSettings() const { return apiSettings(); }
    QStringList apiUrls() const;
    bool hasMultipleApiUrls() const;
    std::optional<QString> customUserAgent() const;
    QMap<QString, QString> globalCustomHeaders() const;
    QMap<QString, QString> subscriptionCustomHeaders() const;
    QStringList subscriptionParams() const;

    PanelType panelType() const;
    bool isSSPanelMetron() const override;
    bool isV3board() const;
    bool isXboard() const;
    bool isV3boardOrXiao() const;
    bool isFeatureEnabled(PanelFeature feature) const;

    bool isShopEnabled() const;
    bool isTrafficDetailEnabled() const;
    QList<qint64> depositAmounts() const;

    PreProxyConfig currentPreProxyConfig() const;
    bool isPreProxyActive() const;
    bool isPreProxyEnabled() const { return isPreProxyActive(); }
    bool isPreProxyForced() const;
    bool isPreProxyMandatory() const;

    DelayTestConfig delayTestConfig() const;
    int effectiveDelayReductionPercent() const;
    QList<ClashRulesConfig> clashRulesUrls() const;
    bool hasClashRulesUrls() const;
    // Completes at once.
    QCoro::Task<bool> hasCampusNetworkMappings() const;
    NoticesConfig noticesConfig() const;
    bool isI18nEnabled() const;

    QList<CommunityLink> communityLinks() const;
    QList<OfficialWebsite> menuWebsites() const;
    bool hasMenuWebsites() const;
    QList<OfficialWebsite> inviteWebsites() const;
    bool hasUsableInviteUrl() const;
    // The configured invite links, then the invite websites whose URL none of
    // them has.
    QList<InviteUrlConfig> allInviteUrls() const;

    CustomerServiceConfig customerServiceConfig() const;
    std::optional<QString> crispWebsiteId() const;
    std::optional<QString> customServiceUrl() const;
    bool isCrispEnabled() const;
    bool isChatwootEnabled() const;
    bool usesCustomServiceOnly() const;
    CustomerServiceType customerServiceType() const;
    bool isChatwootInboxMode() const;
    bool isCustomerServiceConfigured() const;
    bool showCustomerServiceOnLogin() const;

    QList<SSPanelShop> sspanelShops() const;
    QList<SSPanelPaymentMethod> sspanelPaymentMethods() const;
    SSPanelSubscriptionConfig sspanelSubscriptionConfig() const;
    bool isEmailVerifyRequired() const;
    bool isInviteCodeRequired() const;
    QStringList registerEmailSuffixes() const;
    bool hasRegisterEmailSuffixes() const;

private:
    std::shared_ptr<const AppConfig> m_config;
    std::optional<Json> m_raw;
    bool m_initialized = false;
    QList<QuickLink> m_quickLinks;
    QString m_fingerprint;
    QStringList m_failedFields;
    int m_failedCount = 0;
    std::function<void()> m_themeListener;
};

}  // namespace tamsel
