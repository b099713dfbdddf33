/*
 * Converts the features section between JSON and FeatureConfig, with the shop and its traffic
 * reset as nested parts. Plain switches are driven by two tables of key and member pointer that
 * fromJson and toJson share, so both directions use the same keys. Unset values stay unset on
 * reading and are omitted on writing, which keeps "not configured" distinct from an explicit
 * false. The shop object and its resetTraffic are written even when they hold only defaults.
 */
#include "config/FeatureConfig.h"

#include "config/ConfigFieldReaders.h"

#include <utility>

namespace tamsel {

using namespace configjson;

namespace {

using Switch = std::optional<bool> FeatureConfig::*;

// Switches in written order, split where depositAmounts sits between them.
constexpr std::pair<const char *, Switch> kSwitchesBeforeDeposit[] = {
    {"coupon", &FeatureConfig::coupon},
    {"giftcard", &FeatureConfig::giftcard},
    {"commissionTransfer", &FeatureConfig::commissionTransfer},
    {"couponFetch", &FeatureConfig::couponFetch},
};
// A row added to one of these tables is read and written without further code; the member it
// points to must be a std::optional<bool> of FeatureConfig.
constexpr std::pair<const char *, Switch> kSwitchesAfterDeposit[] = {
    {"checkin", &FeatureConfig::checkin},
    {"luckyCheckin", &FeatureConfig::luckyCheckin},
    {"newPeriod", &FeatureConfig::newPeriod},
    {"autoRenewal", &FeatureConfig::autoRenewal},
    {"deleteAccount", &FeatureConfig::deleteAccount},
    {"ticket", &FeatureConfig::ticket},
    {"invite", &FeatureConfig::invite},
    {"trafficDetail", &FeatureConfig::trafficDetail},
    {"changePassword", &FeatureConfig::changePassword},
    {"perAppProxy", &FeatureConfig::perAppProxy},
};

// Tests presence, not truth: an explicit false is written, and only an unset switch leaves its key
// out.
void putIfSet(Json &json, const char *key, const std::optional<bool> &value)
{
    if (value)
        json[key] = *value;
}

void putIfSet(Json &json, const char *key, const std::optional<QString> &value)
{
    if (value)
        json[key] = configjson::toJson(*value);
}

}  // namespace

// Defaults come from the member initialisers, so a missing section or key leaves mode "threshold"
// and threshold 80.
ShopModeConfig ShopModeConfig::fromJson(const Json *value)
{
    ShopModeConfig config;
    if (!value || !value->is_object())
        return config;
    config.mode = textOr(*value, "mode", config.mode);
    // 80.5 is no integer and fails the whole features section.
    config.threshold = integer(*value, "threshold").value_or(config.threshold);
    return config;
}

Json ShopModeConfig::toJson() const
{
    Json json = Json::object();
    json["mode"] = configjson::toJson(mode);
    json["threshold"] = threshold;
    return json;
}

// The boolean form has to be handled before the object test, which would otherwise discard it. For
// "shop": false the result has enable false, no tips or keywords, and the default reset settings.
ShopFeatureConfig ShopFeatureConfig::fromJson(const Json *value)
{
    ShopFeatureConfig config;
    if (value && value->is_boolean()) {
        config.enable = value->get<bool>();
        return config;
    }
    if (!value || !value->is_object())
        return config;
    const Json &o = *value;
    config.enable = boolean(o, "enable");
    config.surplusEnable = boolean(o, "surplusEnable");
    config.showPeriodCategory = boolean(o, "showPeriodCategory");
    // Each keyword goes through textForm rather than a string test, so no element is skipped for
    // its type.
    if (const Json *keywords = listOrAbsent(member(o, "priorityKeywords"), "priorityKeywords")) {
        for (const Json &k : *keywords)
            config.priorityKeywords << textForm(k);
    }
    config.periodicTip = text(o, "periodicTip");
    config.onetimeTip = text(o, "onetimeTip");
    config.resetTraffic = ShopModeConfig::fromJson(member(o, "resetTraffic"));
    return config;
}

// Writes the object form even if the shop was read from a boolean: false becomes an object with
// "enable": false and "resetTraffic". Reading that gives the same settings again.
Json ShopFeatureConfig::toJson() const
{
    Json json = Json::object();
    putIfSet(json, "enable", enable);
    putIfSet(json, "surplusEnable", surplusEnable);
    putIfSet(json, "showPeriodCategory", showPeriodCategory);
    // The call is qualified because, inside this member function, the plain name toJson finds the
    // class's own method and hides the one in configjson.
    if (!priorityKeywords.isEmpty())
        json["priorityKeywords"] = configjson::toJson(priorityKeywords);
    putIfSet(json, "periodicTip", periodicTip);
    putIfSet(json, "onetimeTip", onetimeTip);
    json["resetTraffic"] = resetTraffic.toJson();
    return json;
}

FeatureConfig FeatureConfig::fromJson(const Json *value)
{
    FeatureConfig config;
    if (!value || !value->is_object())
        return config;
    const Json &o = *value;
    // Both loops must finish before the "redeemCode" fallback below, which looks at whether
    // commissionTransfer got a value. An explicit "commissionTransfer": false counts as a value,
    // so the older key cannot override it.
    for (const auto &[key, field] : kSwitchesBeforeDeposit)
        config.*field = boolean(o, key);
    for (const auto &[key, field] : kSwitchesAfterDeposit)
        config.*field = boolean(o, key);
    // Older configurations call the commission transfer "redeemCode".
    if (!config.commissionTransfer)
        config.commissionTransfer = boolean(o, "redeemCode");

    // A present but empty list is stored as an empty list, not as unset. toJson keeps that
    // difference, though featureSwitch treats both as deposit off.
    if (const Json *amounts = listOrAbsent(member(o, "depositAmounts"), "depositAmounts")) {
        QList<qint64> list;
        for (const Json &amount : *amounts) {
            // Accepts fractions as well as integers, unlike the shop's threshold; truncateNumber
            // then makes the qint64.
            if (!amount.is_number())
                failType("depositAmounts element", "a number", amount);
            list << truncateNumber(amount);
        }
        config.depositAmounts = list;
    }
    config.shop = ShopFeatureConfig::fromJson(member(o, "shop"));
    return config;
}

// A default FeatureConfig gives just "shop", holding "resetTraffic" with mode "threshold" and
// threshold 80. A commission transfer read from "redeemCode" is written under
// "commissionTransfer".
Json FeatureConfig::toJson() const
{
    Json json = Json::object();
    json["shop"] = shop.toJson();
    for (const auto &[key, field] : kSwitchesBeforeDeposit)
        putIfSet(json, key, this->*field);
    if (depositAmounts) {
        Json list = Json::array();
        for (qint64 amount : *depositAmounts)
            list.push_back(amount);
        json["depositAmounts"] = std::move(list);
    }
    for (const auto &[key, field] : kSwitchesAfterDeposit)
        putIfSet(json, key, this->*field);
    return json;
}

// Built from toJson, so unset switches do not appear in the text.
QString FeatureConfig::toString() const
{
    return recordText(QStringLiteral("FeatureConfig"), toJson());
}

}  // namespace tamsel
