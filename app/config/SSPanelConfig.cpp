#include "config/SSPanelConfig.h"

#include "config/ConfigFieldReaders.h"

namespace tamsel {

namespace {

template<typename T>
Json listJson(const QList<T> &items)
{
    Json list = Json::array();
    for (const auto &item : items)
        list.push_back(item.toJson());
    return list;
}

}  // namespace

QList<SSPanelPaymentMethod> SSPanelPaymentMethod::listFromJson(const Json *)
{
    return {};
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

QList<SSPanelShop> SSPanelShop::listFromJson(const Json *)
{
    return {};
}

Json SSPanelShop::toJson() const
{
    Json json = Json::object();
    json["classId"] = classId;
    json["name"] = configjson::toJson(name);
    json["periods"] = listJson(periods);
    return json;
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

Json SSPanelSubscriptionConfig::toJson() const
{
    Json json = Json::object();
    json["enabled"] = enabled;
    if (!sources.isEmpty())
        json["sources"] = listJson(sources);
    return json;
}

SSPanelConfig SSPanelConfig::sectionFromJson(const Json *)
{
    return {};
}

Json SSPanelConfig::toJson() const
{
    Json json = Json::object();
    json["paymentMethods"] = listJson(paymentMethods);
    json["shop"] = listJson(shop);
    json["register"] = registration.toJson();
    if (subscription.enabled)
        json["subscription"] = subscription.toJson();
    return json;
}

std::optional<SSPanelConfigSource> SSPanelConfigSource::fromJson(const Json *)
{
    return std::nullopt;
}

Json SSPanelConfigSource::toJson() const
{
    return writeSectionSource(*this, true, [](const SSPanelConfig &config) { return config.toJson(); });
}

}  // namespace tamsel
