#pragma once

#include "util/Json.h"

#include <QList>
#include <QString>

namespace tamsel {

// A rule template to load into the core configuration: "replace" replaces the
// existing rules, anything else merges; "low" lowers its priority.
struct ClashRulesConfig {
    QString url = {};
    QString name = {};
    QString mode = QStringLiteral("merge");
    QString priority = QStringLiteral("high");

    // Anything but a list gives none; entries without a URL are dropped.
    static QList<ClashRulesConfig> listFromJson(const Json *value);
    Json toJson() const;
    QString toString() const;
};

}  // namespace tamsel
