#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string_view>

namespace tamsel {

// Keeps member order and tells integers from reals, which many reading rules need.
using Json = nlohmann::ordered_json;

class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Deeper nesting is refused: JSON text often comes from outside.
inline constexpr int kMaxJsonDepth = 512;

// Parses JSON text; throws JsonError with the parser's message on bad input
// or nesting deeper than kMaxJsonDepth.
Json parseJson(std::string_view text);
Json parseJson(const QByteArray &text);
Json parseJson(const QString &text);
// The same, answering nothing instead of throwing.
std::optional<Json> tryParseJson(std::string_view text);

// Compact form: no blanks, members in their order, UTF-8 kept as it is.
std::string dumpCompact(const Json &value);
QString dumpCompactText(const Json &value);

// An integer is a JSON number written without fraction or exponent.
inline bool isInteger(const Json &v)
{
    return v.is_number_integer();
}
inline bool isReal(const Json &v)
{
    return v.is_number_float();
}

// The integer of an integer member that fits in 64 bits, else nothing.
std::optional<qint64> asInteger(const Json &v);
// Any number as a double, else nothing.
std::optional<double> asNumber(const Json &v);
std::optional<QString> asText(const Json &v);

// A member of an object; nullptr when the value is no object, the key is
// missing, or its value is null (the reading rules treat these alike).
const Json *member(const Json &object, std::string_view key);

// The text form of a JSON value: texts as they are, numbers in their shortest
// form (reals keep ".0"), lists as "[a, b]", maps as "{k: v}".
QString textForm(const Json &v);
QString formatReal(double value);

QString jsonTypeName(const Json &v);

}  // namespace tamsel
