/*
 * Reads and writes the published update as JSON, both as plain update data and as a source that
 * may point elsewhere. Reading is lenient: a missing key gets a default value instead of an error.
 * The source functions hand the shared section helpers a callback, so the update's own keys are
 * handled only by UpdateInfo.
 */
#include "config/UpdateInfo.h"

#include "config/ConfigFieldReaders.h"

namespace tamsel {

using namespace configjson;

UpdateInfo UpdateInfo::fromJson(const Json &object)
{
    UpdateInfo info;
    if (const Json *downloads = member(object, "downloads"); downloads && downloads->is_object()) {
        for (auto it = downloads->begin(); it != downloads->end(); ++it) {
            // An entry whose URL is not a string is dropped, and the rest of the map is still
            // read.
            if (it->is_string())
                info.downloads.append({QString::fromStdString(it.key()), *asText(*it)});
        }
    }
    info.latestVersion = textOr(object, "latestVersion", QString());
    info.releaseNotes = textOr(object, "releaseNotes", QString());
    info.isMandatory = booleanOr(object, "isMandatory", false);
    return info;
}

UpdateInfo UpdateInfo::sectionFromJson(const Json *value)
{
    if (!value || !value->is_object() || hasKey(*value, "url") || hasKey(*value, "dns"))
        return {};
    return fromJson(*value);
}

Json UpdateInfo::toJson() const
{
    Json json = Json::object();
    json["latestVersion"] = configjson::toJson(latestVersion);
    json["releaseNotes"] = configjson::toJson(releaseNotes);
    json["isMandatory"] = isMandatory;
    Json map = Json::object();
    // Keys in a JSON object are unique, so of two list entries for one platform the later one
    // remains.
    for (const auto &[platform, url] : downloads)
        map[platform.toStdString()] = configjson::toJson(url);
    json["downloads"] = std::move(map);
    return json;
}

QString UpdateInfo::toString() const
{
    return recordText(QStringLiteral("UpdateInfo"), toJson());
}

std::optional<UpdateInfoSource> UpdateInfoSource::fromJson(const Json *value)
{
    return readSectionSource<UpdateInfoSource>(value, [](const Json &o) { return UpdateInfo::fromJson(o); });
}

Json UpdateInfoSource::toJson() const
{
    return writeSectionSource(*this, true, [](const UpdateInfo &info) { return info.toJson(); });
}

}  // namespace tamsel
