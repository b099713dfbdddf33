#pragma once

#include "util/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tamsel {

// A notice published through the configuration rather than the panel.
struct ConfigNotice {
    qint64 id = 0;
    QString title = {};
    QString content = {};
    bool popup = false;
    bool show = true;
    std::optional<qint64> createdAt = std::nullopt;  // Unix seconds

    // Without an "id" the notice is known by its "createdAt" time, else 0.
    static ConfigNotice fromJson(const Json &object);
    Json toJson() const;
};

struct NoticesConfig {
    bool fetchFromPanel = true;
    bool popupOnce = true;
    QList<ConfigNotice> items = {};  // only those to show

    static NoticesConfig fromJson(const Json *value);
    Json toJson() const;
};

}  // namespace tamsel
