/*
 * Keeps the current configuration as an immutable record behind a shared pointer and derives the
 * application's settings from it. Writers never edit that record: setLoaded() and setConfig() swap
 * in another one and then emit configChanged(), so code still holding the old pointer keeps a
 * consistent view. Queries go through configOrDefault(), and those that need several fields to
 * agree take one pointer and read them all from it. The code also holds the peers used by the life
 * cycle, lets callers wait a bounded time for the update section, and passes theme changes to a
 * listener.
 */
#include "config/AppConfigService.h"

#include "util/Log.h"
#include "util/Text.h"

#include <algorithm>

namespace tamsel {

AppConfigService::AppConfigService(QObject *parent) : QObject(parent) {}

AppConfigService::~AppConfigService()
{
    // Runs in the destructor body, so the lifetime ends while the other members still exist. After
    // detach() this is a second call.
    m_life.end();
}

void AppConfigService::attach(Peers peers)
{
    // Peers has reference members and so cannot be assigned; emplace() builds it in place instead.
    // The referenced objects must stay alive until detach() drops them.
    m_peers.emplace(std::move(peers));
}

QCoro::Task<> AppConfigService::waitForUpdateInfo()
{
    // Held here: a refresh may put a new signal in place while this one is awaited.
    const std::shared_ptr<OneShotGate> ready = m_updateInfoReady;
    if (!ready)
        co_return;
    // Completion, a timeout and a std::exception all end the wait normally, so a caller cannot
    // tell from the return whether the section arrived.
    try {
        if (!co_await ready->wait(kUpdateInfoWait))
            appLog(QStringLiteral("[AppConfigService] 等待 updateInfo 超时，继续执行"));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[AppConfigService] Failed to wait for updateInfo: ") + errorText(e));
    }
}

void AppConfigService::setLoaded(const ConfigParseResult &result, Json raw)
{
    // A new object is allocated instead of overwriting the old one, because readers may still
    // share the previous record.
    m_config = std::make_shared<const AppConfig>(result.config);
    m_raw = std::move(raw);
    m_failedFields = result.failedFields;
    m_failedCount = result.failedCount;
    // Emitted last, so that directly connected slots see the record, the raw object and the
    // failure details of the same load.
    emit configChanged();
}

void AppConfigService::setConfig(AppConfig config)
{
    // The raw object and the failed-field details are left alone; they still describe the last
    // setLoaded().
    m_config = std::make_shared<const AppConfig>(std::move(config));
    emit configChanged();
}

void AppConfigService::setConfig(std::shared_ptr<const AppConfig> config)
{
    // A null pointer puts the service back in the state where hasConfig() is false and queries use
    // the default. The signal is emitted even if the pointer is the one already held.
    m_config = std::move(config);
    emit configChanged();
}

void AppConfigService::notifyThemeChanged()
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (!m_themeListener)
        return;
    m_themeListener();
    appLog(QStringLiteral("[AppConfigService] 🎨 Theme change notified"));
}

std::shared_ptr<const AppConfig> AppConfigService::configOrDefault() const
{
    if (m_config)
        return m_config;
    appLog(QStringLiteral("[AppConfigService] Config not initialized, returning defaults."));
    return AppConfig::builtInDefault();
}

ApiSettings AppConfigService::apiSettings() const
{
    return configOrDefault()->apiSettings();
}

QStringList AppConfigService::apiUrls() const
{
    return configOrDefault()->apiSettings().urls;
}

bool AppConfigService::hasMultipleApiUrls() const
{
    return apiUrls().size() > 1;
}

std::optional<QString> AppConfigService::customUserAgent() const
{
    return configOrDefault()->customUserAgent();
}

QMap<QString, QString> AppConfigService::globalCustomHeaders() const
{
    return customHeadersForScope(configOrDefault()->customHeaders(), CustomHeaderScope::all, false);
}

QMap<QString, QString> AppConfigService::subscriptionCustomHeaders() const
{
    return customHeadersForScope(configOrDefault()->customHeaders(), CustomHeaderScope::subscription, true);
}

QStringList AppConfigService::subscriptionParams() const
{
    return configOrDefault()->subscriptionParams();
}

PanelType AppConfigService::panelType() const
{
    return configOrDefault()->panelType();
}

bool AppConfigService::isSSPanelMetron() const
{
    return panelType() == PanelType::sspanelMetron;
}

bool AppConfigService::isV3board() const
{
    return panelType() == PanelType::v3board;
}

bool AppConfigService::isXboard() const
{
    return panelType() == PanelType::xboard;
}

bool AppConfigService::isV3boardOrXiao() const
{
    return isV3board() || panelType() == PanelType::v2boardXiao;
}

bool AppConfigService::isFeatureEnabled(PanelFeature feature) const
{
    // Panel type and switch are read through one pointer, so a replacement in between cannot mix
    // two records.
    const auto config = configOrDefault();
    // A switch cannot turn on what the panel lacks.
    return panelSupportsFeature(config->panelType(), feature) && featureSwitch(feature, *config);
}

bool AppConfigService::isShopEnabled() const
{
    // An absent switch counts as on; only an explicit false turns the shop off.
    return configOrDefault()->features().shop.enable.value_or(true);
}

bool AppConfigService::isTrafficDetailEnabled() const
{
    return configOrDefault()->features().trafficDetail.value_or(true);
}

QList<qint64> AppConfigService::depositAmounts() const
{
    // Callers get an empty list both when no amounts are configured and when the configured list
    // is empty.
    return configOrDefault()->features().depositAmounts.value_or(QList<qint64>{});
}

PreProxyConfig AppConfigService::currentPreProxyConfig() const
{
    return configOrDefault()->preProxy();
}

bool AppConfigService::isPreProxyActive() const
{
    return configOrDefault()->preProxy().isActive();
}

bool AppConfigService::isPreProxyForced() const
{
    return configOrDefault()->preProxy().forced;
}

bool AppConfigService::isPreProxyMandatory() const
{
    return configOrDefault()->preProxy().isMandatory();
}

DelayTestConfig AppConfigService::delayTestConfig() const
{
    return configOrDefault()->delayTest();
}

int AppConfigService::effectiveDelayReductionPercent() const
{
    const auto config = configOrDefault();
    // The delay test's own value wins whenever it is present, even at 0. With a general value of
    // 10, an own value of 20 gives 20, an own 0 gives 0, and an absent one gives 10.
    return config->delayTest().delayReductionPercent.value_or(config->delayReductionPercent());
}

QList<ClashRulesConfig> AppConfigService::clashRulesUrls() const
{
    return configOrDefault()->clashRulesUrls();
}

bool AppConfigService::hasClashRulesUrls() const
{
    return !clashRulesUrls().isEmpty();
}

QCoro::Task<bool> AppConfigService::hasCampusNetworkMappings() const
{
    // Looks only at the mappings already in the record; asking does not start a load.
    co_return configOrDefault()->campusNetwork().hasUsableMappings();
}

NoticesConfig AppConfigService::noticesConfig() const
{
    return configOrDefault()->notices();
}

bool AppConfigService::isI18nEnabled() const
{
    return configOrDefault()->i18n().enabled;
}

QList<CommunityLink> AppConfigService::communityLinks() const
{
    return configOrDefault()->community();
}

QList<OfficialWebsite> AppConfigService::menuWebsites() const
{
    QList<OfficialWebsite> websites;
    for (const auto &website : configOrDefault()->officialWebsites()) {
        // Being flagged for the menu is not enough: an entry without a URL is dropped. The
        // configured order is kept.
        if (website.showInMenu && !website.url.isEmpty())
            websites << website;
    }
    return websites;
}

bool AppConfigService::hasMenuWebsites() const
{
    return !menuWebsites().isEmpty();
}

QList<OfficialWebsite> AppConfigService::inviteWebsites() const
{
    QList<OfficialWebsite> websites;
    for (const auto &website : configOrDefault()->officialWebsites()) {
        if (website.isInviteUrl && !website.url.isEmpty())
            websites << website;
    }
    return websites;
}

bool AppConfigService::hasUsableInviteUrl() const
{
    // Only the invite links count here, not the invite websites, so this can be false while
    // allInviteUrls() still returns entries.
    for (const auto &invite : configOrDefault()->inviteUrls()) {
        if (!invite.url.isEmpty())
            return true;
    }
    return false;
}

QList<InviteUrlConfig> AppConfigService::allInviteUrls() const
{
    QList<InviteUrlConfig> merged;
    for (const auto &invite : configOrDefault()->inviteUrls()) {
        if (!invite.url.isEmpty())
            merged << invite;
    }
    for (const auto &website : inviteWebsites()) {
        // The check runs against the growing list, so repeated websites are dropped too, while
        // repeats among the invite links stay. Links A, A and websites A, B, B give A, A, B. URLs
        // are compared as exact strings.
        const bool known =
            std::any_of(merged.cbegin(), merged.cend(), [&](const InviteUrlConfig &i) { return i.url == website.url; });
        if (!known)
            merged << InviteUrlConfig{website.url, website.registerPath, website.param, website.name};
    }
    return merged;
}

CustomerServiceConfig AppConfigService::customerServiceConfig() const
{
    return configOrDefault()->customerService();
}

std::optional<QString> AppConfigService::crispWebsiteId() const
{
    return configOrDefault()->customerService().crisp.websiteId;
}

std::optional<QString> AppConfigService::customServiceUrl() const
{
    return configOrDefault()->customerService().custom;
}

bool AppConfigService::isCrispEnabled() const
{
    return configOrDefault()->customerService().hasCrisp();
}

bool AppConfigService::isChatwootEnabled() const
{
    return configOrDefault()->customerService().isChatwootEnabled();
}

bool AppConfigService::usesCustomServiceOnly() const
{
    return configOrDefault()->customerService().usesCustomOnly();
}

CustomerServiceType AppConfigService::customerServiceType() const
{
    // The order of the checks is the precedence: with both Crisp and Chatwoot enabled the answer
    // is crisp. Each check consults the record anew.
    if (isCrispEnabled())
        return CustomerServiceType::crisp;
    if (isChatwootEnabled())
        return CustomerServiceType::chatwoot;
    if (usesCustomServiceOnly())
        return CustomerServiceType::custom;
    return CustomerServiceType::none;
}

// Crisp is ruled out first to match customerServiceType(), so inbox mode is reported only where
// that method would answer chatwoot.
bool AppConfigService::isChatwootInboxMode() const
{
    // A website token alone is the widget, not the inbox.
    return !isCrispEnabled() && isChatwootEnabled()
           && configOrDefault()->customerService().chatwoot.hasInboxIdentifier();
}

bool AppConfigService::isCustomerServiceConfigured() const
{
    return configOrDefault()->customerService().isConfigured();
}

bool AppConfigService::showCustomerServiceOnLogin() const
{
    const auto config = configOrDefault();
    return config->customerService().showLoginEntry && config->customerService().isConfigured();
}

QList<SSPanelShop> AppConfigService::sspanelShops() const
{
    // Held in a local so that both lists come from one record, which stays alive while the
    // reference below is in use.
    const auto config = configOrDefault();
    const auto &nested = config->sspanelMetronConfig().shop;
    // The lists are never merged. One nested entry hides three top-level ones; with no nested
    // entries, all three are returned.
    return nested.isEmpty() ? config->sspanelMetronShop() : nested;
}

QList<SSPanelPaymentMethod> AppConfigService::sspanelPaymentMethods() const
{
    const auto config = configOrDefault();
    const auto &nested = config->sspanelMetronConfig().paymentMethods;
    // Same rule as for the shops: a non-empty nested list replaces the top-level one entirely.
    return nested.isEmpty() ? config->sspanelPaymentMethods() : nested;
}

SSPanelSubscriptionConfig AppConfigService::sspanelSubscriptionConfig() const
{
    return configOrDefault()->sspanelMetronConfig().subscription;
}

bool AppConfigService::isEmailVerifyRequired() const
{
    return configOrDefault()->sspanelMetronConfig().registration.emailVerify;
}

bool AppConfigService::isInviteCodeRequired() const
{
    return configOrDefault()->sspanelMetronConfig().registration.inviteForce;
}

QStringList AppConfigService::registerEmailSuffixes() const
{
    return configOrDefault()->sspanelMetronConfig().registration.emailSuffix;
}

bool AppConfigService::hasRegisterEmailSuffixes() const
{
    return !registerEmailSuffixes().isEmpty();
}

}  // namespace tamsel
