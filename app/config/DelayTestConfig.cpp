/*
 * Reads the delay test settings, fills gaps with defaults and writes them back as JSON. The
 * section reader takes the three switches, then the method with its URL, then the optional
 * percent, and logs the resulting record. Most odd values are replaced by a default, but a method
 * type that is no text and a percent text that reads as NaN or infinity still throw and abort the
 * section.
 */
#include "config/DelayTestConfig.h"

#include "config/ConfigFieldReaders.h"
#include "config/DelayReductionPercent.h"
#include "util/Log.h"

namespace tamsel {

namespace {

// Absent, null and wrongly typed values all mean on, so only an explicit false turns a switch off.
bool switchValue(const Json &object, const char *key)
{
    // Only a boolean counts; "false" as a text leaves the switch on.
    const Json *v = member(object, key);
    return v && v->is_boolean() ? v->get<bool>() : true;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// An empty result means that this section sets no percent and is different from 0, which is a real
// setting. For example, 150 gives 100 and -5 gives 0, while "abc" gives an empty result and a log
// line.
std::optional<int> readPercent(const Json *value)
{
    if (!value)
        return std::nullopt;
    auto percent = clampedPercent(*value);
    if (!percent)
        appLog(QStringLiteral("[DelayTestConfig] ⚠️ delayReductionPercent 非法值 (") + textForm(*value)
               + QStringLiteral(", ") + jsonTypeName(*value) + QStringLiteral(") → null（fallback 顶层）"));
    return percent;
}

}  // namespace

QString delayTestMethodTypeName(DelayTestMethodType type)
{
    switch (type) {
    case DelayTestMethodType::http:
        return QStringLiteral("http");
    case DelayTestMethodType::https:
        return QStringLiteral("https");
    case DelayTestMethodType::ping:
        return QStringLiteral("ping");
    }
    return QStringLiteral("http");
}

QString enumText(DelayTestMethodType type)
{
    return QStringLiteral("DelayTestMethodType.") + delayTestMethodTypeName(type);
}

QString DelayTestMethod::builtInTestUrl(DelayTestMethodType type)
{
    switch (type) {
    case DelayTestMethodType::http:
        return QStringLiteral("http://www.gstatic.com/generate_204");
    case DelayTestMethodType::https:
        return QStringLiteral("https://www.gstatic.com/generate_204");
    case DelayTestMethodType::ping:
        break;
    }
    return QString();
}

DelayTestMethod DelayTestMethod::fromJson(const Json &object)
{
    DelayTestMethod method;
    // A type that is neither text nor absent throws here, before any fallback to http can apply.
    const auto typeText = configjson::text(object, "type");
    const QString name = typeText.value_or(QString()).toLower();
    if (name == QLatin1String("https")) {
        method.type = DelayTestMethodType::https;
    } else if (name == QLatin1String("ping")) {
        method.type = DelayTestMethodType::ping;
    } else {
        method.type = DelayTestMethodType::http;
        // An absent or empty type becomes http silently; only a non-empty unknown name is logged.
        // The name was lowercased, so "HTTPS" has already matched above, and the log shows the
        // text as it was given.
        if (name != QLatin1String("http") && typeText && !typeText->isEmpty())
            appLog(QStringLiteral("[DelayTestConfig] ⚠️ method.type 未知值 \"") + *typeText
                   + QStringLiteral("\" → fallback http"));
    }

    const Json *url = member(object, "testUrl");
    // A URL that is not a text is treated like a missing one, unlike the type above.
    const QString trimmed = url && url->is_string() ? asText(*url)->trimmed() : QString();
    if (trimmed.isEmpty()) {
        // The type has to be settled before this point because it selects the URL. For ping the
        // result stays empty, which means that no URL is needed.
        method.testUrl = builtInTestUrl(method.type);
        return method;
    }
    // Used as given even when its scheme contradicts the type; only logged.
    method.testUrl = trimmed;
    if (method.type == DelayTestMethodType::http && trimmed.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        appLog(QStringLiteral("[DelayTestConfig] ⚠️ type=http 但 testUrl 是 https URL：") + trimmed
               + QStringLiteral("（原样使用）"));
    else if (method.type == DelayTestMethodType::https
             && trimmed.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        appLog(QStringLiteral("[DelayTestConfig] ⚠️ type=https 但 testUrl 是 http URL：") + trimmed
               + QStringLiteral("（原样使用）"));
    return method;
}

Json DelayTestMethod::toJson() const
{
    Json json = Json::object();
    json["type"] = configjson::toJson(delayTestMethodTypeName(type));
    // Leaving out an empty URL loses nothing for ping, since reading it back gives the empty
    // built-in URL again.
    if (!testUrl.isEmpty())
        json["testUrl"] = configjson::toJson(testUrl);
    return json;
}

DelayTestConfig DelayTestConfig::fromJson(const Json *value)
{
    DelayTestConfig config;
    if (!value || !value->is_object()) {
        appLog(QStringLiteral("[DelayTestConfig] 📭 未下发 delayTest → 默认全开（向后兼容硬编码行为）"));
        return config;
    }
    config.enabled = switchValue(*value, "enabled");
    config.autoTest = switchValue(*value, "autoTest");
    config.singleNodeEnabled = switchValue(*value, "singleNodeEnabled");
    // A method that is absent or no object keeps the record's default, without a log line of its
    // own.
    if (const Json *method = member(*value, "method"); method && method->is_object())
        config.method = DelayTestMethod::fromJson(*method);
    config.delayReductionPercent = readPercent(member(*value, "delayReductionPercent"));

    appLog(QStringLiteral("[DelayTestConfig] ✅ enabled=") + boolText(config.enabled) + QStringLiteral(", autoTest=")
           + boolText(config.autoTest) + QStringLiteral(", singleNodeEnabled=") + boolText(config.singleNodeEnabled)
           + QStringLiteral(", method=") + delayTestMethodTypeName(config.method.type) + QStringLiteral(", testUrl=")
           + (config.method.testUrl.isEmpty() ? QStringLiteral("<不需要>") : config.method.testUrl)
           + QStringLiteral(", delayReductionPercent=")
           + (config.delayReductionPercent ? QString::number(*config.delayReductionPercent)
                                           : QStringLiteral("<fallback 顶层>")));
    return config;
}

Json DelayTestConfig::toJson() const
{
    Json json = Json::object();
    json["enabled"] = enabled;
    json["autoTest"] = autoTest;
    json["singleNodeEnabled"] = singleNodeEnabled;
    json["method"] = method.toJson();
    // Left out when unset, so that reading it back does not turn "not set here" into a percent of
    // 0.
    if (delayReductionPercent)
        json["delayReductionPercent"] = *delayReductionPercent;
    return json;
}

}  // namespace tamsel
