#pragma once

#include "config/SectionSource.h"
#include "util/Json.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace tamsel {

// The published update: version, notes, whether it may be declined, and a
// download URL per platform ("windows" is the one this client reads).
struct UpdateInfo {
    QString latestVersion = {};
    QString releaseNotes = {};
    bool isMandatory = false;
    QList<QPair<QString, QString>> downloads = {};  // platform -> URL, in configuration order

    static UpdateInfo fromJson(const Json &object);
    // The "updateInfo" section: the default whenever the value is no object or
    // names a "url" or "dns" key (null included), since the source then supplies it.
    static UpdateInfo sectionFromJson(const Json *value);
    Json toJson() const;
    QString toString() const;
};

struct UpdateInfoSource : SourceAddress {
    bool encrypted = false;
    std::optional<UpdateInfo> inlineConfig = std::nullopt;

    static std::optional<UpdateInfoSource> fromJson(const Json *value);
    Json toJson() const;
};

}  // namespace tamsel
