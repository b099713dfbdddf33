#pragma once

#include "util/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tamsel {

struct TelegramConfig {
    std::optional<QString> groupUrl = std::nullopt;
    std::optional<QString> channelUrl = std::nullopt;
    std::optional<bool> binding = std::nullopt;

    // Anything but an object gives the empty record without failing.
    static TelegramConfig fromJson(const Json *value);
    Json toJson() const;
};

struct CommunityLink {
    QString platform = QStringLiteral("custom");
    QString name = {};
    QString url = {};
    std::optional<QString> type = std::nullopt;

    // The "community" links, then a link each for the Telegram group and
    // channel whose URLs the configured links do not already carry.
    static QList<CommunityLink> listFromJson(const Json *community, const Json *telegram);
    Json toJson() const;
};

}  // namespace tamsel
