#pragma once

#include "util/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tamsel {

// A template for invite links: url + path + "?" + param + "=" + code.
struct InviteUrlConfig {
    QString url = {};
    QString path = QStringLiteral("/#/register");
    QString param = QStringLiteral("code");
    std::optional<QString> name = std::nullopt;

    // A list of objects and texts, or one text; entries without a URL are dropped.
    static QList<InviteUrlConfig> listFromJson(const Json *value);
    Json toJson() const;
    QString toString() const;
};

}  // namespace tamsel
