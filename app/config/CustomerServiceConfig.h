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

    bool hasWebsiteToken() const { return isSet(baseUrl) && isSet(websiteToken); }
    bool hasInboxIdentifier() const { return isSet(baseUrl) && isSet(inboxIdentifier); }
    bool isConfigured() const { return hasInboxIdentifier() || hasWebsiteToken(); }

private:
    static bool isSet(const std::optional<QString> &text) { return text && !text->isEmpty(); }
};

// Which chat the support entry opens; Crisp wins over Chatwoot, Chatwoot over
// a custom page.
enum class CustomerServiceType { none, crisp, chatwoot, custom };

QString customerServiceTypeName(CustomerServiceType type);
// "CustomerServiceType.none"
QString enumText(CustomerServiceType type);

struct CustomerServiceConfig {
    CrispConfig crisp = {};
    ChatwootConfig chatwoot = {};
    std::optional<QString> custom = std::nullopt;  // the custom service page
    bool showFirstTimeGuide = true;
    bool showLoginEntry = false;

    static CustomerServiceConfig fromJson(const Json *value);
    Json toJson() const;

    bool hasCrisp() const { return crisp.websiteId && !crisp.websiteId->isEmpty(); }
    // The only test that trims: a page of blanks is no page.
    bool hasCustomPage() const { return custom && !custom->trimmed().isEmpty(); }
    bool isChatwootEnabled() const { return !hasCrisp() && chatwoot.isConfigured(); }
    bool usesCustomOnly() const { return !hasCrisp() && !chatwoot.isConfigured() && hasCustomPage(); }
    bool isConfigured() const
    {
        return hasCrisp() || chatwoot.hasInboxIdentifier() || chatwoot.hasWebsiteToken() || hasCustomPage();
    }
};

}  // namespace tamsel
