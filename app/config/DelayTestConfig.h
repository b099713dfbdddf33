#pragma once

#include "util/Json.h"

#include <QString>

#include <optional>

namespace tamsel {

enum class DelayTestMethodType { http, https, ping };

// "http", "https", "ping"
QString delayTestMethodTypeName(DelayTestMethodType type);
// "DelayTestMethodType.ping"
QString enumText(DelayTestMethodType type);

struct DelayTestMethod {
    DelayTestMethodType type = DelayTestMethodType::http;
    QString testUrl = builtInTestUrl(DelayTestMethodType::http);  // "" for ping

    // The connectivity-check URL of the type ("" for ping).
    static QString builtInTestUrl(DelayTestMethodType type);
    // Throws ConfigReadError when "type" is not a text; unknown types are http.
    static DelayTestMethod fromJson(const Json &object);
    Json toJson() const;

    bool operator==(const DelayTestMethod &) const = default;
};

// Which node delay tests run and how. Malformed values fall back and are logged.
struct DelayTestConfig {
    bool enabled = true;
    bool autoTest = true;
    bool singleNodeEnabled = true;
    DelayTestMethod method = {};
    std::optional<int> delayReductionPercent = std::nullopt;  // absent: the top-level value applies

    static DelayTestConfig fromJson(const Json *value);
    Json toJson() const;

    bool operator==(const DelayTestConfig &) const = default;
};

}  // namespace tamsel
