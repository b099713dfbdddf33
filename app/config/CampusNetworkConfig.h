#pragma once

#include "config/SectionSource.h"
#include "util/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tamsel {

// A server domain the core configuration resolves to a fixed IP address.
struct CampusNetworkMapping {
    QString domain = {};
    QString ip = {};

    bool isUsable() const { return !domain.isEmpty() && !ip.isEmpty(); }
};

struct CampusNetworkConfig {
    QList<CampusNetworkMapping> mappings = {};  // usable mappings only

    // Default for now; the next change reads the list and object forms.
    static CampusNetworkConfig sectionFromJson(const Json *value);
    Json toJson() const;
    void logMappings() const;
};

// No encrypted flag, unlike the other section sources.
struct CampusNetworkSource : SourceAddress {
    std::optional<CampusNetworkConfig> inlineConfig = std::nullopt;

    // The empty source for now; the next change reads the text, list and object forms.
    static std::optional<CampusNetworkSource> fromJson(const Json *value);
};

}  // namespace tamsel
