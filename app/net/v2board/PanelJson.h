#pragma once

#include "util/Json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <string_view>

namespace tamsel {

// A panel reply that does not have the shape its reader needs.
class PanelFormatError : public std::runtime_error {
public:
    explicit PanelFormatError(const QString &message);
};

// The member readers every panel record uses. A missing key and a null value
// mean the same; strict readers throw PanelFormatError on any other JSON type.
class PanelJson {
public:
    // The value itself must be an object.
    static const Json &object(const Json &value, std::string_view what);
    // The member, unless it is missing or null.
    static const Json *present(const Json &object, std::string_view key)
    {
        const Json *v = member(object, key);
        return v && !v->is_null() ? v : nullptr;
    }

    static std::optional<qint64> intOrNone(const Json &object, std::string_view key);
    static qint64 requiredInt(const Json &object, std::string_view key);
    static std::optional<QString> textOrNone(const Json &object, std::string_view key);
    static QString requiredText(const Json &object, std::string_view key);
    // Only checks the type of a member that is not held.
    static void expectInt(const Json &object, std::string_view key) { intOrNone(object, key); }
    static void expectText(const Json &object, std::string_view key) { textOrNone(object, key); }

    // Integer unchanged, real rounded half away from zero, anything else none.
    static std::optional<qint64> lenientInt(const Json *value);
    // Real unchanged, integer as real, text parsed, anything else none.
    static std::optional<double> lenientReal(const Json *value);
    // true or the number 1.
    static bool trueOrOne(const Json *value);
    // Boolean as is, number not 0, text "true" (any case) or "1".
    static bool lenientBool(const Json *value);
    // A list gives the text forms of its elements, anything else an empty list.
    static QStringList textList(const Json *value);
    // The text forms of a list's elements; none when the value is no list.
    static std::optional<QStringList> textListOrNone(const Json *value);
    // A text parsed as a whole real number.
    static std::optional<double> parseReal(const QString &text);

    static Json orNull(const std::optional<qint64> &v) { return v ? Json(*v) : Json(nullptr); }
    static Json orNull(const std::optional<QString> &v) { return v ? Json(v->toStdString()) : Json(nullptr); }
    static Json orNull(const std::optional<double> &v) { return v ? Json(*v) : Json(nullptr); }
};

// Integer bytes as "0 B", "1.50 KB", "2 GB"...
QString formatBytes(qint64 bytes);
// Gigabytes with their sign, the unit joined on: "+1.50GB", "-256.00MB", "+0.00MB".
QString formatSignedTraffic(double gigabytes);
// An optional value as the text form shows it: "null" for none.
QString optionalText(const std::optional<qint64> &v);
QString optionalText(const std::optional<QString> &v);

}  // namespace tamsel
