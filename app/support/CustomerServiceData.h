#pragma once

#include "net/v2board/User.h"
#include "util/Json.h"

#include <QString>

#include <optional>

namespace tamsel {

// What the customer-service pages are built from; no state, no I/O.
struct CustomerServiceData {
    // The username, else the e-mail before the first "@" (the whole e-mail without one).
    static QString nickname(const User &user);
    // The "user_info" object the custom page receives, keys in their fixed order.
    static Json userInfo(const User &user, const std::optional<QString> &planName, qint64 nowSeconds);
    // The same object for the log: the id redacted, the e-mail masked.
    static Json userInfoForLog(const Json &userInfo);
    // {"script_code", "is_dark", "user_info"} as UTF-8 JSON in base64url with padding.
    static QString bridgeData(const QString &scriptCode, bool isDark, const std::optional<Json> &userInfo);
    // The template with the bridge script before its first "</head>"; none when it has none.
    static std::optional<QString> injectBridge(const QString &templateText, const QString &bridgeData);
    // JavaScript's encodeURIComponent: all but A-Z a-z 0-9 - _ . ! ~ * ' ( ) as %XX of each UTF-8 byte.
    static QString uriComponent(const QString &text);
    // The Crisp chat address; the user adds their e-mail and nickname.
    static QString crispChatUrl(const QString &embedUrl, const QString &websiteId, const std::optional<User> &user);
    // The address without the user's e-mail and nickname, for the log.
    static QString crispUrlForLog(const QString &embedUrl, const QString &websiteId);
    // "a***@example.com"
    static QString maskEmail(const QString &email);
};

}  // namespace tamsel
