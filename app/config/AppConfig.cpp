/*
 * Builds the configuration record from a JSON object, writes it back, and derives changed copies
 * of it. Reading passes the sections one after another through a ConfigSectionReader, which
 * collects the keys that failed, while four plain settings are read outside it and can abort the
 * whole reading. Larger sections sit behind shared pointers to const values, so copying a record
 * copies pointers and copyWith swaps just the ones it was given. Some sections come as a pair, the
 * section itself and the source it can be loaded from, and writing prefers the source.
 */
#include "config/AppConfig.h"

#include "config/ConfigFieldReaders.h"
#include "config/ConfigSectionReader.h"
#include "config/DelayReductionPercent.h"
#include "config/SubscriptionParams.h"

namespace tamsel {

namespace {

// Moves a section into shared, read-only storage. Since the value is const from here on, several
// records can point to it without one changing it for another.
template<typename T>
std::shared_ptr<const T> share(T value)
{
    return std::make_shared<const T>(std::move(value));
}

// Chosen over the template above when the argument is an optional. A missing value becomes a null
// pointer instead of a shared empty optional, and that null is what the source accessors hand out
// for "no source".
template<typename T>
std::shared_ptr<const T> share(std::optional<T> value)
{
    return value ? std::make_shared<const T>(std::move(*value)) : nullptr;
}

// Keeps three states apart in the JSON: true, false, and null for a setting that was not given.
Json optionalJson(const std::optional<bool> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

// A documentation-reserved domain: nothing real answers there.
QString placeholderOrigin()
{
    return QStringLiteral("https://api.example.com");
}

}  // namespace

// Sections that are returned by reference must be set here, because their accessors dereference
// the pointer without a check. The sources of the update info, the theme and the SSPanel section
// stay null, which is a legal state for them; the campus-network source starts as an empty value
// instead.
AppConfig::AppConfig()
    : m_apiSettings(share(ApiSettings{})), m_features(share(FeatureConfig{})), m_telegram(share(TelegramConfig{})),
      m_updateInfo(share(UpdateInfo{})), m_customerService(share(CustomerServiceConfig{})),
      m_preProxy(share(PreProxyConfig{})), m_dns(share(DnsConfig{})), m_delayTest(share(DelayTestConfig{})),
      m_sspanelMetronConfig(share(SSPanelConfig{})), m_notices(share(NoticesConfig{})), m_theme(share(ThemeConfig{})),
      m_campusNetworkSource(share(CampusNetworkSource{})), m_campusNetwork(share(CampusNetworkConfig{})),
      m_i18n(share(I18nConfig{}))
{}

// Fills a default record step by step, so a section that falls back does not disturb the ones read
// before or after it. The reading functions get a pointer to the member, or null when the key is
// absent, and decide themselves what absence means.
ConfigParseResult AppConfig::fromJson(const Json &root)
{
    if (!root.is_object())
        throw ConfigReadError("the configuration must be an object, got " + jsonTypeName(root).toStdString());

    ConfigSectionReader reader;
    AppConfig c;
    auto at = [&root](const char *key) { return member(root, key); };

    // The order below is the order of the failed keys.
    c.m_features = share(reader.read(
        QStringLiteral("features"), [&] { return FeatureConfig::fromJson(at("features")); }, FeatureConfig{}));
    c.m_telegram = share(reader.read(
        QStringLiteral("telegram"), [&] { return TelegramConfig::fromJson(at("telegram")); }, TelegramConfig{}));
    // Takes two members: the community list and the "telegram" section, which is also read on its
    // own above.
    c.m_community = reader.read(
        QStringLiteral("community"), [&] { return CommunityLink::listFromJson(at("community"), at("telegram")); },
        QList<CommunityLink>{});
    c.m_apiSettings = share(reader.read(
        QStringLiteral("apiSettings"), [&] { return ApiSettings::fromJson(at("apiSettings")); }, ApiSettings{}));
    c.m_panelType = reader.read(
        QStringLiteral("panelType"), [&] { return panelTypeFromJson(at("panelType")); }, PanelType::v2board);
    // No fallback is passed, so the optional form of share applies and the pointer may end up
    // null. The source is reported under a key of its own: one bad "updateInfo" member can put
    // both "updateInfo.source" and "updateInfo" among the failed keys and so count as two.
    c.m_updateInfoSource = share(
        reader.read(QStringLiteral("updateInfo.source"), [&] { return UpdateInfoSource::fromJson(at("updateInfo")); }));
    c.m_updateInfo = share(reader.read(
        QStringLiteral("updateInfo"), [&] { return UpdateInfo::sectionFromJson(at("updateInfo")); }, UpdateInfo{}));
    c.m_officialWebsites = reader.read(
        QStringLiteral("officialWebsites"), [&] { return OfficialWebsite::listFromJson(at("officialWebsites")); },
        QList<OfficialWebsite>{});
    c.m_customerService = share(reader.read(
        QStringLiteral("customerService"), [&] { return CustomerServiceConfig::fromJson(at("customerService")); },
        CustomerServiceConfig{}));
    c.m_clashRulesUrls = reader.read(
        QStringLiteral("clashRulesUrls"),
        [&] {
            // The older singular key serves only when the plural one is absent.
            const Json *rules = at("clashRulesUrls");
            return ClashRulesConfig::listFromJson(rules ? rules : at("clashRulesUrl"));
        },
        QList<ClashRulesConfig>{});
    c.m_delayReductionPercent = reader.read(
        QStringLiteral("delayReductionPercent"), [&] { return readDelayReductionPercent(at("delayReductionPercent")); },
        0);
    c.m_inviteUrls = reader.read(
        QStringLiteral("inviteUrls"), [&] { return InviteUrlConfig::listFromJson(at("inviteUrls")); },
        QList<InviteUrlConfig>{});
    c.m_preProxy = share(reader.read(
        QStringLiteral("preProxy"), [&] { return PreProxyConfig::fromJson(at("preProxy")); }, PreProxyConfig{}));
    c.m_dns = share(reader.read(
        QStringLiteral("dns"), [&] { return DnsConfig::fromJson(at("dns")); }, DnsConfig{}));
    c.m_delayTest = share(reader.read(
        QStringLiteral("delayTest"), [&] { return DelayTestConfig::fromJson(at("delayTest")); }, DelayTestConfig{}));
    c.m_subscriptionParams = reader.read(
        QStringLiteral("subscriptionParams"), [&] { return readSubscriptionParams(at("subscriptionParams")); },
        QStringList{});
    c.m_notices = share(reader.read(
        QStringLiteral("notices"), [&] { return NoticesConfig::fromJson(at("notices")); }, NoticesConfig{}));
    c.m_themeSource =
        share(reader.read(QStringLiteral("theme.source"), [&] { return ThemeConfigSource::fromJson(at("theme")); }));
    c.m_theme = share(reader.read(
        QStringLiteral("theme"), [&] { return ThemeConfig::sectionFromJson(at("theme")); }, ThemeConfig{}));
    c.m_sspanelMetronConfigSource = share(reader.read(QStringLiteral("sspanelMetronConfig.source"), [&] {
        return SSPanelConfigSource::fromJson(at("sspanelMetronConfig"));
    }));
    c.m_sspanelMetronConfig = share(reader.read(
        QStringLiteral("sspanelMetronConfig"),
        [&] { return SSPanelConfig::sectionFromJson(at("sspanelMetronConfig")); }, SSPanelConfig{}));
    c.m_sspanelPaymentMethods = reader.read(
        QStringLiteral("sspanelPaymentMethods"),
        [&] { return SSPanelPaymentMethod::listFromJson(at("sspanelPaymentMethods")); }, QList<SSPanelPaymentMethod>{});
    c.m_sspanelMetronShop = reader.read(
        QStringLiteral("sspanelMetronShop"), [&] { return SSPanelShop::listFromJson(at("sspanelMetronShop")); },
        QList<SSPanelShop>{});
    // Must come before the section itself, whose reading looks at c.m_campusNetworkSource. If the
    // source could not be read, the pointer is null and the section is read from the JSON
    // directly.
    c.m_campusNetworkSource = share(reader.read(QStringLiteral("campusNetwork.source"),
                                                [&] { return CampusNetworkSource::fromJson(at("campusNetwork")); }));
    c.m_campusNetwork = share(reader.read(
        QStringLiteral("campusNetwork"),
        [&] {
            // An inline list or "mappings" read as the source is the section itself.
            if (c.m_campusNetworkSource && c.m_campusNetworkSource->inlineConfig)
                return *c.m_campusNetworkSource->inlineConfig;
            return CampusNetworkConfig::sectionFromJson(at("campusNetwork"));
        },
        CampusNetworkConfig{}));
    c.m_customHeaders = reader.read(
        QStringLiteral("customHeaders"), [&] { return CustomHeader::listFromJson(at("customHeaders")); },
        QList<CustomHeader>{});
    c.m_i18n = share(reader.read(
        QStringLiteral("i18n"), [&] { return I18nConfig::fromJson(at("i18n")); }, I18nConfig{}));

    // Read directly: a wrong type here makes the whole content unreadable.
    c.m_enableCheckin = configjson::boolean(root, "enableCheckin");
    c.m_enableCoupon = configjson::boolean(root, "enableCoupon");
    c.m_enableGiftcard = configjson::boolean(root, "enableGiftcard");
    c.m_customUserAgent = configjson::text(root, "customUserAgent");

    // Reached only when the four settings above were readable; otherwise the exception has left
    // the function and the sections read so far are dropped with it.
    ConfigParseResult result;
    result.config = std::move(c);
    result.failedFields = reader.failedFields();
    // Derived from the list, so the count and the keys agree.
    result.failedCount = int(result.failedFields.size());
    return result;
}

// The text of this object is what the service hashes to tell whether a configuration changed.
// Adding, moving or renaming a member therefore changes the fingerprint of an otherwise equal
// configuration.
Json AppConfig::toJson() const
{
    Json json = Json::object();
    json["apiSettings"] = m_apiSettings->toJson();
    json["panelType"] = configjson::toJson(panelTypeJsonName(m_panelType));
    json["features"] = m_features->toJson();
    json["telegram"] = m_telegram->toJson();
    if (!m_community.isEmpty())
        json["community"] = configjson::listJson(m_community);
    json["enableCheckin"] = optionalJson(m_enableCheckin);
    json["enableCoupon"] = optionalJson(m_enableCoupon);
    json["enableGiftcard"] = optionalJson(m_enableGiftcard);
    // With a source present, the source is written and the section is not. Update info fetched
    // later and put in by copyWith thus leaves this output as it was, and the fingerprint still
    // describes the configuration that was read. The theme below follows the same rule.
    json["updateInfo"] = m_updateInfoSource ? m_updateInfoSource->toJson() : m_updateInfo->toJson();
    json["officialWebsites"] = configjson::listJson(m_officialWebsites);
    json["customerService"] = m_customerService->toJson();
    json["clashRulesUrls"] = configjson::listJson(m_clashRulesUrls);
    json["delayReductionPercent"] = m_delayReductionPercent;
    json["customUserAgent"] = m_customUserAgent ? configjson::toJson(*m_customUserAgent) : Json(nullptr);
    json["inviteUrls"] = configjson::listJson(m_inviteUrls);
    json["preProxy"] = m_preProxy->toJson();
    json["dns"] = m_dns->toJson();
    json["delayTest"] = m_delayTest->toJson();
    json["subscriptionParams"] = configjson::toJson(m_subscriptionParams);
    json["notices"] = m_notices->toJson();
    json["theme"] = m_themeSource ? m_themeSource->toJson() : m_theme->toJson();
    // An inline SSPanel-Metron section without a source is not written.
    if (m_sspanelMetronConfigSource)
        json["sspanelMetronConfig"] = m_sspanelMetronConfigSource->toJson();
    if (!m_sspanelPaymentMethods.isEmpty())
        json["sspanelPaymentMethods"] = configjson::listJson(m_sspanelPaymentMethods);
    if (!m_sspanelMetronShop.isEmpty())
        json["sspanelMetronShop"] = configjson::listJson(m_sspanelMetronShop);
    if (!m_customHeaders.isEmpty())
        json["customHeaders"] = configjson::listJson(m_customHeaders);
    json["i18n"] = m_i18n->toJson();
    // Neither the campus network nor its source is written.
    return json;
}

// Copies the pointers and lists first, then points the chosen sections at new values; this record
// stays as it was. The sources cannot be changed here, so a record whose theme came from a remote
// source still names that source and can be loaded from it again. A section cannot be removed
// either: an empty optional means "leave it".
AppConfig AppConfig::copyWith(const Changes &changes) const
{
    AppConfig copy = *this;
    if (changes.updateInfo)
        copy.m_updateInfo = share(*changes.updateInfo);
    if (changes.sspanelMetronConfig)
        copy.m_sspanelMetronConfig = share(*changes.sspanelMetronConfig);
    if (changes.campusNetwork)
        copy.m_campusNetwork = share(*changes.campusNetwork);
    if (changes.i18n)
        copy.m_i18n = share(*changes.i18n);
    if (changes.theme)
        copy.m_theme = share(*changes.theme);
    return copy;
}

QString AppConfig::toString() const
{
    return QStringLiteral("AppConfig(apiSettings: ") + m_apiSettings->toString() + QStringLiteral(", panelType: ")
           + enumText(m_panelType) + QStringLiteral(", features: ") + m_features->toString()
           + QStringLiteral(", updateInfo: ") + m_updateInfo->toString() + QLatin1Char(')');
}

// The local static is built on the first call, and later calls return the same pointer. As
// api.urlEntries stays empty, toJson writes an empty "urls" list for this record even though
// apiSettings().urls holds one address.
std::shared_ptr<const AppConfig> AppConfig::builtInDefault()
{
    static const std::shared_ptr<const AppConfig> instance = [] {
        AppConfig config;
        ApiSettings api;
        // Only the URL list: no URL entry stands for the placeholder.
        api.urls = QStringList{placeholderApiUrl()};
        config.m_apiSettings = share(std::move(api));
        config.m_campusNetworkSource = nullptr;
        return std::make_shared<const AppConfig>(std::move(config));
    }();
    return instance;
}

QString AppConfig::placeholderApiUrl()
{
    return placeholderOrigin() + QStringLiteral("/v1/");
}

// A default-constructed record has no URL and yields the bare origin, whereas the built-in default
// yields its placeholder with the "/v1/" path. Code that looks for the placeholder must expect
// both forms.
QString AppConfig::panelBaseUrl() const
{
    return m_apiSettings->urls.isEmpty() ? placeholderOrigin() : m_apiSettings->urls.first();
}

// Goes by failedCount, not by the list, so whoever fills the struct by hand has to set both.
QString ConfigParseResult::toString() const
{
    if (failedCount == 0)
        return QStringLiteral("ConfigParseResult: 完全解析成功");
    return QStringLiteral("ConfigParseResult: ") + QString::number(failedCount) + QStringLiteral(" 个字段解析失败 ")
           + configjson::listText(failedFields);
}

}  // namespace tamsel
