#pragma once

#include "util/Json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <string_view>

namespace tamsel {

// A configuration value of the wrong JSON type. The section reader turns it
// into the section's default; the four direct values let it escape.
class ConfigReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Typed member access for the configuration readers. "Absent" is a missing
// key or null; any other value of the wrong type throws ConfigReadError.
namespace configjson {

[[noreturn]] void failType(std::string_view key, const char *expected, const Json &got);

std::optional<QString> text(const Json &object, std::string_view key);
std::optional<bool> boolean(const Json &object, std::string_view key);
std::optional<qint64> integer(const Json &object, std::string_view key);

inline QString textOr(const Json &object, std::string_view key, const QString &fallback)
{
    return text(object, key).value_or(fallback);
}
inline bool booleanOr(const Json &object, std::string_view key, bool fallback)
{
    return boolean(object, key).value_or(fallback);
}

// The value itself when it is an object (or a list); nullptr when absent;
// throws for any other type.
const Json *objectOrAbsent(const Json *value, std::string_view key);
const Json *listOrAbsent(const Json *value, std::string_view key);

// True when the key exists, whatever its value (null included).
bool hasKey(const Json &object, std::string_view key);

// Drops every trailing "/".
QString withoutTrailingSlashes(QString text);

// A JSON number as an integer, its fraction dropped toward zero; values
// beyond 64 bits saturate.
qint64 truncateNumber(const Json &number);

// Reads a text as a decimal number (blanks around it, sign, fraction and
// exponent allowed; "NaN" and "Infinity" too). Nothing when it is not one.
std::optional<double> parseDecimal(const QString &text);

Json toJson(const QString &text);
Json toJson(const QStringList &texts);

// The written forms of a list of records, in order.
template<typename T>
Json listJson(const QList<T> &items)
{
    Json list = Json::array();
    for (const auto &item : items)
        list.push_back(item.toJson());
    return list;
}

// "[a, b]" as the text forms of lists show it.
QString listText(const QStringList &items);
// "Name(k: v, k2: v2)" over the members of a written JSON form.
QString recordText(const QString &name, const Json &fields);

}  // namespace configjson
}  // namespace tamsel
