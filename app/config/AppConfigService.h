#pragma once

#include "config/AppConfig.h"
#include "config/ConfigOrigin.h"
#include "config/PanelFeature.h"
#include "config/QuickLinksConfig.h"
#include "config/SectionSource.h"
#include "storage/PanelKindSource.h"
#include "util/Async.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Lifetime.h"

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

class ApiEndpointManager;
class RemoteConfigLoader;
class SecureStorage;

// Owns the current configuration record and answers every question the rest
// of the application asks of it; nothing else reads the configuration JSON.
// Each query reads the record current at the time of the call. Until one has
// been set, queries answer from the built-in default and log that they do, once
// per consultation of the record.
class AppConfigService : public QObject, public PanelKindSource {
    Q_OBJECT

public:
    explicit AppConfigService(QObject *parent = nullptr);
    ~AppConfigService() override;

    // --- Life cycle ---

    static inline const QString kLastPanelUrlKey = QStringLiteral("last_panel_url");
    static constexpr Millis kUpdateInfoWait{10000};

    // What the life cycle works with; attached once, before init.
    struct Peers {
        Clock &clock;
        RemoteConfigLoader &loader;
        ApiEndpointManager &endpoints;
        SecureStorage &storage;
        // Signs the user out (the stored credentials).
        std::function<QCoro::Task<>()> clearCredentials;
    };
    void attach(Peers peers);
    // On the way out: loads still running stop at their next step, and none starts.
    void detach()
    {
        m_life.end();
        m_peers.reset();
    }

    // Loads the record, checks the panel address, settles the endpoint, then
    // starts the silent refresh and the section loads. Never fails.
    QCoro::Task<> init();
    // Reloads and merges; never throws.
    QCoro::Task<> refresh();
    QCoro::Task<> testApiEndpoints(bool allowFailover = true);
    QCoro::Task<> clearAllCache();
    // Until the remote update section has loaded (at most 10 s); at once when no load was started.
    QCoro::Task<> waitForUpdateInfo();

    // The sections loaded from elsewhere; each returns at once and works in the background.
    void loadQuickLinks();
    void loadCampusNetwork();
    void loadRemoteThemeConfig();
    void loadRemoteSSPanelConfig();
    // Completes when the load ends; completes the update-info signal in every case.
    QCoro::Task<> loadRemoteUpdateInfo();
    QCoro::Task<std::optional<CampusNetworkConfig>> fetchRemoteCampusNetwork(SourceAddress source);
    // The mappings at once: the loaded ones, else those of the remote source,
    // which then stay in the record. Never fails.
    QCoro::Task<CampusNetworkConfig> loadCampusNetworkNow();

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

    static constexpr int kQuickLinkTries = 3;

signals:
    // The record was replaced (a load, a reload, a section arriving later).
    void configChanged();

private:
    using Origin = ConfigOrigin;

    bool keepsCurrentOver(Origin newOrigin) const;
    bool isStandInRecord() const;
    void adopt(std::shared_ptr<const AppConfig> config, Origin origin);
    // Takes a freshly loaded record with its fingerprint and content digest.
    void adoptLoaded(AppConfig config, Origin origin);
    void startSectionLoads();
    QCoro::Task<> loadRemoteQuickLinks(SourceAddress source);
    // Runs a section load in a later turn of the loop; a failure is logged with the section's tag.
    void loadLater(const QString &tag, std::function<QCoro::Task<>()> load);
    QCoro::Task<> runLater(QString tag, std::function<QCoro::Task<>()> load);
    // Starts the load of a section that names where it lives; logs either way.
    void loadFromSource(const QString &tag, const SourceAddress *source,
                        QCoro::Task<> (AppConfigService::*apply)(SourceAddress));
    QCoro::Task<> applyRemoteCampusNetwork(SourceAddress source);
    QCoro::Task<> applyRemoteTheme(SourceAddress source);
    QCoro::Task<> applyRemoteSSPanel(SourceAddress source);
    void startSilentRefresh();
    QCoro::Task<> silentRefresh();
    QCoro::Task<> failoverRefresh();
    QCoro::Task<> checkPanelUrlChange();
    void syncFromLoader();

    std::optional<Peers> m_peers;
    std::shared_ptr<OneShotGate> m_updateInfoReady;
    // Whether a reload brought anything new is decided on the whole content.
    QByteArray m_contentDigest;
    // Where the current record came from.
    Origin m_origin = Origin::none;
    std::shared_ptr<const AppConfig> m_config;
    std::optional<Json> m_raw;
    bool m_initialized = false;
    QList<QuickLink> m_quickLinks;
    QString m_fingerprint;
    QStringList m_failedFields;
    int m_failedCount = 0;
    std::function<void()> m_themeListener;
    Lifetime m_life;
};

}  // namespace tamsel
