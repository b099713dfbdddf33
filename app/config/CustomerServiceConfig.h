#pragma once

#include "util/Json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tamsel {

struct CrispConfig {
    std::optional<QString> websiteId = std::nullopt;
};

struct ChatwootConfig {
    std::optional<QString> baseUrl = std::nullopt;
    std::optional<QString> websiteToken = std::nullopt;
    std::optional<QString> inboxIdentifier = std::nullopt;
    std::optional<QString> identityValidationKey = std::nullopt;
    QStringList customAttributes = {};  // names of the user attributes sent to the chat
};

struct CustomerServiceConfig {
    CrispConfig crisp = {};
    ChatwootConfig chatwoot = {};
    std::optional<QString> custom = std::nullopt;  // the custom service page
    bool showFirstTimeGuide = true;
    bool showLoginEntry = false;

    static CustomerServiceConfig fromJson(const Json *value);
    Json toJson() const;
};

}  // namespace tamsel
