/*
 * Converts the SSPanel settings between JSON and value types, and builds subscription URLs from
 * them. Reading runs from the outside in: SSPanelConfigSource separates a remote address from an
 * inline section, SSPanelConfig::fromJson passes its members to the nested types, and the list
 * readers drop entries that lack what they need. Writing takes the same path back and leaves out
 * absent optional fields. The functions share no state, so they can be called in any order.
 */
#include "config/SSPanelConfig.h"

#include "config/ConfigFieldReaders.h"

namespace tamsel {

using namespace configjson;

namespace {

// Keeps a missing number apart from one of the wrong type: absence comes back as null for the
// caller to default, while a value such as "12" in quotes goes to failType.
const Json *numberOrAbsent(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    if (value && !value->is_number())
        failType(key, "a number", *value);
    return value;
}

std::optional<double> real(const Json &object, std::string_view key)
{
    const Json *value = numberOrAbsent(object, key);
    return value ? asNumber(*value) : std::nullopt;
}

// Numbers lose their fraction.
std::optional<qint64> wholeNumber(const Json &object, std::string_view key)
{
    const Json *value = numberOrAbsent(object, key);
    return value ? std::optional<qint64>(truncateNumber(*value)) : std::nullopt;
}

// The object elements of a list value, read in order; other elements are skipped.
template<typename T>
QList<T> objectsOf(const Json *value)
{
    // A value that is no list gives an empty result, so callers can pass the outcome of member()
    // unchecked.
    QList<T> items;
    if (!value || !value->is_array())
        return items;
    for (const Json &element : *value) {
        if (element.is_object())
            items << T::fromJson(element);
    }
    return items;
}

}  // namespace

SSPanelPaymentMethod SSPanelPaymentMethod::fromJson(const Json &object)
{
    SSPanelPaymentMethod method;
    method.type = textOr(object, "type", QString());
    method.name = textOr(object, "name", QString());
    method.icon = text(object, "icon");
    return method;
}

QList<SSPanelPaymentMethod> SSPanelPaymentMethod::listFromJson(const Json *value)
{
    QList<SSPanelPaymentMethod> methods;
    // The loop runs over a temporary list that nothing else holds, so its elements can be moved
    // out instead of copied.
    for (auto &method : objectsOf<SSPanelPaymentMethod>(value)) {
        if (!method.type.isEmpty() && !method.name.isEmpty())
            methods << std::move(method);
    }
    return methods;
}

Json SSPanelPaymentMethod::toJson() const
{
    Json json = Json::object();
    json["type"] = configjson::toJson(type);
    json["name"] = configjson::toJson(name);
    if (icon)
        json["icon"] = configjson::toJson(*icon);
    return json;
}

SSPanelShopPeriod SSPanelShopPeriod::fromJson(const Json &object)
{
    SSPanelShopPeriod period;
    period.cycle = textOr(object, "cycle", QString());
    period.price = real(object, "price").value_or(0);
    period.shopId = wholeNumber(object, "shopId").value_or(0);
    period.bandwidth = wholeNumber(object, "bandwidth").value_or(0);
    period.trafficPackageEnabled = booleanOr(object, "trafficPackageEnabled", false);
    // Stays optional, unlike the price above, so that a missing package price remains distinct
    // from a price of 0.
    period.trafficPackagePrice = real(object, "trafficPackagePrice");
    return period;
}

Json SSPanelShopPeriod::toJson() const
{
    Json json = Json::object();
    json["cycle"] = configjson::toJson(cycle);
    json["price"] = price;
    json["shopId"] = shopId;
    json["bandwidth"] = bandwidth;
    json["trafficPackageEnabled"] = trafficPackageEnabled;
    if (trafficPackagePrice)
        json["trafficPackagePrice"] = *trafficPackagePrice;
    return json;
}

SSPanelShop SSPanelShop::fromJson(const Json &object)
{
    SSPanelShop shop;
    auto classId = wholeNumber(object, "classId");
    // Presence decides, not value: "classId": 0 with "id": 5 gives 0, and listFromJson then drops
    // the shop. With a "classId" present, "id" is not read at all.
    shop.classId = classId ? *classId : wholeNumber(object, "id").value_or(0);
    shop.name = textOr(object, "name", QString());
    shop.periods = objectsOf<SSPanelShopPeriod>(member(object, "periods"));
    return shop;
}

QList<SSPanelShop> SSPanelShop::listFromJson(const Json *value)
{
    QList<SSPanelShop> shops;
    for (auto &shop : objectsOf<SSPanelShop>(value)) {
        // 0 is also what fromJson gives when neither id key is there, so this one test covers
        // missing, zero and negative ids. A class id of 0.9 is cut to 0 and fails as well.
        if (shop.classId > 0 && !shop.name.isEmpty())
            shops << std::move(shop);
    }
    return shops;
}

Json SSPanelShop::toJson() const
{
    Json json = Json::object();
    json["classId"] = classId;
    json["name"] = configjson::toJson(name);
    json["periods"] = configjson::listJson(periods);
    return json;
}

SSPanelRegisterConfig SSPanelRegisterConfig::fromJson(const Json &object)
{
    SSPanelRegisterConfig config;
    config.emailVerify = booleanOr(object, "emailVerify", false);
    config.inviteForce = booleanOr(object, "inviteForce", false);
    if (const Json *suffixes = member(object, "emailSuffix"); suffixes && suffixes->is_array()) {
        for (const Json &suffix : *suffixes) {
            // Other element types are skipped without an error; texts are kept as written, in list
            // order, duplicates included.
            if (suffix.is_string())
                config.emailSuffix << *asText(suffix);
        }
    }
    return config;
}

Json SSPanelRegisterConfig::toJson() const
{
    Json json = Json::object();
    json["emailVerify"] = emailVerify;
    json["inviteForce"] = inviteForce;
    if (!emailSuffix.isEmpty())
        json["emailSuffix"] = configjson::toJson(emailSuffix);
    return json;
}

SSPanelSubscriptionSource SSPanelSubscriptionSource::fromJson(const Json &object)
{
    SSPanelSubscriptionSource source;
    source.domain = textOr(object, "domain", QString());
    source.path = text(object, "path");
    source.params = text(object, "params");
    return source;
}

Json SSPanelSubscriptionSource::toJson() const
{
    Json json = Json::object();
    json["domain"] = configjson::toJson(domain);
    if (path)
        json["path"] = configjson::toJson(*path);
    if (params)
        json["params"] = configjson::toJson(*params);
    return json;
}

// Joins domain, path, token and query with single separators. Domain "host/", path "/sub/", token
// "AbC" and params "?x=1" give "host/sub/abc?x=1". No scheme is added and nothing is
// percent-encoded, so the configured parts must already be in URL form.
std::optional<QString> SSPanelSubscriptionSource::buildUrl(const QString &token) const
{
    if (domain.isEmpty() || token.isEmpty())
        return std::nullopt;
    QString url = domain.endsWith(u'/') ? domain.chopped(1) : domain;
    if (path && !path->isEmpty()) {
        QString trimmed = *path;
        while (trimmed.startsWith(u'/'))
            trimmed.remove(0, 1);
        while (trimmed.endsWith(u'/'))
            trimmed.chop(1);
        url += u'/' + trimmed;
    }
    url += u'/' + token.toLower();
    if (params && !params->isEmpty()) {
        QString query = *params;
        // The "?" is added below, so leading separators are removed first. Params of just "?"
        // leave nothing, and the URL then ends at the token.
        while (query.startsWith(u'?') || query.startsWith(u'&'))
            query.remove(0, 1);
        if (!query.isEmpty())
            url += u'?' + query;
    }
    return url;
}

SSPanelSubscriptionConfig SSPanelSubscriptionConfig::fromJson(const Json &object)
{
    SSPanelSubscriptionConfig config;
    config.enabled = booleanOr(object, "enabled", false);
    // A "sources" list takes precedence even when it is empty or none of its entries has a domain:
    // the early return keeps a "domain" beside it from being used.
    if (const Json *sources = member(object, "sources"); sources && sources->is_array()) {
        for (auto &source : objectsOf<SSPanelSubscriptionSource>(sources)) {
            if (!source.domain.isEmpty())
                config.sources << std::move(source);
        }
        return config;
    }
    // The type is checked before the object is read as a source, so a "domain" that is not text
    // simply gives no mirror.
    if (const Json *domain = member(object, "domain"); domain && domain->is_string() && !asText(*domain)->isEmpty())
        config.sources << SSPanelSubscriptionSource::fromJson(object);
    return config;
}

QList<SSPanelSubscriptionSource> SSPanelSubscriptionConfig::usableSources() const
{
    QList<SSPanelSubscriptionSource> usable;
    // Filters again although fromJson already drops such entries, because sources is a public
    // field that can also be filled directly.
    for (const SSPanelSubscriptionSource &source : sources) {
        if (!source.domain.isEmpty())
            usable.append(source);
    }
    return usable;
}

bool hasUsableSubscriptionSources(const SSPanelSubscriptionConfig &config)
{
    return config.enabled && !config.usableSources().isEmpty();
}

Json SSPanelSubscriptionConfig::toJson() const
{
    Json json = Json::object();
    json["enabled"] = enabled;
    // Leaving out an empty list is harmless: no "domain" is written either, so reading the result
    // back gives no sources again.
    if (!sources.isEmpty())
        json["sources"] = configjson::listJson(sources);
    return json;
}

SSPanelConfig SSPanelConfig::fromJson(const Json &object)
{
    SSPanelConfig config;
    config.paymentMethods = SSPanelPaymentMethod::listFromJson(member(object, "paymentMethods"));
    config.shop = SSPanelShop::listFromJson(member(object, "shop"));
    // A value that is no object leaves the default registration, which requires nothing.
    if (const Json *registration = member(object, "register"); registration && registration->is_object())
        config.registration = SSPanelRegisterConfig::fromJson(*registration);
    if (const Json *subscription = member(object, "subscription"); subscription && subscription->is_object())
        config.subscription = SSPanelSubscriptionConfig::fromJson(*subscription);
    return config;
}

SSPanelConfig SSPanelConfig::sectionFromJson(const Json *value)
{
    if (!value || !value->is_object() || hasKey(*value, "url") || hasKey(*value, "dns"))
        return {};
    return fromJson(*value);
}

Json SSPanelConfig::toJson() const
{
    Json json = Json::object();
    json["paymentMethods"] = configjson::listJson(paymentMethods);
    json["shop"] = configjson::listJson(shop);
    json["register"] = registration.toJson();
    // A disabled subscription is dropped together with its sources; read back, it becomes the
    // default, disabled and without mirrors.
    if (subscription.enabled)
        json["subscription"] = subscription.toJson();
    return json;
}

std::optional<SSPanelConfigSource> SSPanelConfigSource::fromJson(const Json *value)
{
    // The inline reader runs only for an object without a text "url" or "dns".
    return readSectionSource<SSPanelConfigSource>(value, [](const Json &o) { return SSPanelConfig::fromJson(o); });
}

Json SSPanelConfigSource::toJson() const
{
    // Passing true lets "encrypted" be written next to a URL or DNS name, and then only when set;
    // an inline section never carries it.
    return writeSectionSource(*this, true, [](const SSPanelConfig &config) { return config.toJson(); });
}

}  // namespace tamsel
