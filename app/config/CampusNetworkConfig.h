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

    // Logs every element and the usable count; elements that are not objects
    // are skipped. Throws ConfigReadError when "domain" or "ip" is no text.
    static CampusNetworkConfig fromJsonArray(const Json &list);
    // The object form of a remote document: "mappings" must be a list or absent.
    static CampusNetworkConfig fromJson(const Json &object);
    // The "campusNetwork" section when its source holds no inline list: a list
    // is read (with a type log line); absent, a text or anything else is empty.
    static CampusNetworkConfig sectionFromJson(const Json *value);
    Json toJson() const;
    bool hasUsableMappings() const;
    void logMappings() const;
    // The IP of the first usable mapping whose domain is exactly the server
    // (case-sensitive, no suffix match), else the server itself.
    QString lookupIp(const QString &server) const;
};

// No encrypted flag, unlike the other section sources.
struct CampusNetworkSource : SourceAddress {
    std::optional<CampusNetworkConfig> inlineConfig = std::nullopt;

    // A list is the inline table; a text a URL (exact "http://" or "https://"
    // prefix) or a DNS name; an object its "url" and "dns", or only the inline
    // table when it has "mappings". Absent and anything else give an empty source.
    static std::optional<CampusNetworkSource> fromJson(const Json *value);
};

}  // namespace tamsel
