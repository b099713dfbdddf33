#pragma once

#include "config/ConfigFieldReaders.h"
#include "util/Json.h"

#include <QString>

#include <optional>

namespace tamsel {

// Where a section that lives outside the configuration is loaded from: a URL,
// or a DNS name whose TXT records carry the content.
struct SourceAddress {
    std::optional<QString> url = std::nullopt;
    std::optional<QString> dns = std::nullopt;

    bool hasUrl() const { return url && !url->isEmpty(); }
    bool hasDns() const { return dns && !dns->isEmpty(); }
    bool isRemote() const { return hasUrl() || hasDns(); }

    // The "a,b" text form: trimmed non-empty parts; the first that begins with
    // "http://" or "https://" is the URL, the first that does not the DNS name.
    static SourceAddress fromText(const QString &text);
};

// The source form shared by the sections that may name their place: a
// non-empty text, an object with a text "url" or "dns" (and "encrypted"), or
// an object that holds the section itself. Anything else gives no source.
template<typename Source, typename ReadInline>
std::optional<Source> readSectionSource(const Json *value, ReadInline &&readInline)
{
    if (!value)
        return std::nullopt;
    Source source;
    if (value->is_string()) {
        QString text = *asText(*value);
        if (text.isEmpty())
            return std::nullopt;
        static_cast<SourceAddress &>(source) = SourceAddress::fromText(text);
        return source;
    }
    if (!value->is_object())
        return std::nullopt;
    if (auto it = value->find("url"); it != value->end() && it->is_string()) {
        source.url = asText(*it);
        source.encrypted = configjson::booleanOr(*value, "encrypted", false);
        return source;
    }
    if (auto it = value->find("dns"); it != value->end() && it->is_string()) {
        source.dns = asText(*it);
        source.encrypted = configjson::booleanOr(*value, "encrypted", false);
        return source;
    }
    source.inlineConfig = readInline(*value);
    return source;
}

// The written form of such a source: the URL, else the DNS name, else the
// inline section, else an empty object.
template<typename Source, typename WriteInline>
Json writeSectionSource(const Source &source, bool writeEncrypted, WriteInline &&writeInline)
{
    auto address = [&](const char *key, const QString &value) {
        Json json = Json::object();
        json[key] = configjson::toJson(value);
        if (writeEncrypted && source.encrypted)
            json["encrypted"] = true;
        return json;
    };
    if (source.hasUrl())
        return address("url", *source.url);
    if (source.hasDns())
        return address("dns", *source.dns);
    if (source.inlineConfig)
        return writeInline(*source.inlineConfig);
    return Json::object();
}

}  // namespace tamsel
