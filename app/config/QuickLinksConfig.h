#pragma once

#include "config/SectionSource.h"
#include "util/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tamsel {

// One link of the home screen's quick-link strip, with optional icons for the
// dark and light themes, as images and as SVG.
struct QuickLink {
    QString name = {};
    std::optional<QString> iconDark = std::nullopt;
    std::optional<QString> iconLight = std::nullopt;
    std::optional<QString> iconSvgDark = std::nullopt;
    std::optional<QString> iconSvgLight = std::nullopt;
    QString url = {};

    // Throws ConfigReadError when "name" or "url" is missing or no text, or an
    // icon is no text.
    static QuickLink fromJson(const Json &object);
    Json toJson() const;
};

// The top-level "quickLinks" value: the links themselves, or where to load
// them from. Not a section of the configuration record.
struct QuickLinksConfig : SourceAddress {
    std::optional<QList<QuickLink>> items = std::nullopt;  // set: given inline, no url or dns

    // A list is the items (bad items skipped with a log line); a trimmed text a
    // URL or DNS name; an object its "items" list, else its "url" and "dns",
    // which must be texts. Anything else is the empty record.
    static QuickLinksConfig fromJson(const Json *value);
    Json toJson() const;
};

}  // namespace tamsel
