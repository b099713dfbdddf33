/*
 * Gives the section readers strict access to JSON fields, plus number parsing and text
 * conversions. The typed readers share one pattern: an absent member gives an empty optional, a
 * wrong type goes to the common failure function, and anything else is converted. Number
 * conversions saturate or return nothing instead of throwing, so their callers decide what counts
 * as an error.
 */
#include "config/ConfigFieldReaders.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace tamsel::configjson {

void failType(std::string_view key, const char *expected, const Json &got)
{
    throw ConfigReadError(std::string(key) + " must be " + expected + ", got " + jsonTypeName(got).toStdString());
}

std::optional<QString> text(const Json &object, std::string_view key)
{
    const Json *v = member(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        failType(key, "a text", *v);
    return asText(*v);
}

std::optional<bool> boolean(const Json &object, std::string_view key)
{
    const Json *v = member(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        failType(key, "a boolean", *v);
    return v->get<bool>();
}

std::optional<qint64> integer(const Json &object, std::string_view key)
{
    const Json *v = member(object, key);
    if (!v)
        return std::nullopt;
    if (!isInteger(*v))
        failType(key, "an integer", *v);
    auto value = asInteger(*v);
    // The type was already accepted, so an empty result here can only mean that the number does
    // not fit, and it gets a message of its own.
    if (!value)
        throw ConfigReadError(std::string(key) + " is out of the integer range");
    return value;
}

const Json *objectOrAbsent(const Json *value, std::string_view key)
{
    // A null pointer means absent and passes through. A pointer to a JSON null is not absent here
    // and throws; callers get the absent form by going through member().
    if (value && !value->is_object())
        failType(key, "an object", *value);
    return value;
}

const Json *listOrAbsent(const Json *value, std::string_view key)
{
    if (value && !value->is_array())
        failType(key, "a list", *value);
    return value;
}

bool hasKey(const Json &object, std::string_view key)
{
    return object.is_object() && object.contains(key);
}

QString withoutTrailingSlashes(QString text)
{
    // "a//" becomes "a", and a text made only of slashes becomes empty.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

qint64 truncateNumber(const Json &number)
{
    // Unsigned values must be tested first, because is_number_integer() is true for them too and a
    // direct read as qint64 would turn 2^63 into a negative number.
    if (number.is_number_unsigned()) {
        auto u = number.get<quint64>();
        return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    if (number.is_number_integer())
        return number.get<qint64>();
    double d = std::trunc(number.get<double>());
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double limit = 9223372036854775808.0;
    // NaN compares false with both limits, so without this test it would reach the cast below,
    // which is undefined for it.
    if (std::isnan(d))
        return 0;
    if (d >= limit)
        return std::numeric_limits<qint64>::max();
    // The comparison is strict because -2^63 itself fits into a qint64, unlike +2^63 above.
    if (d < -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

std::optional<double> parseDecimal(const QString &text)
{
    const QString t = text.trimmed();
    if (t == QLatin1String("NaN"))
        return std::numeric_limits<double>::quiet_NaN();
    if (t == QLatin1String("Infinity") || t == QLatin1String("+Infinity"))
        return std::numeric_limits<double>::infinity();
    if (t == QLatin1String("-Infinity"))
        return -std::numeric_limits<double>::infinity();

    // sign? (digits [. digits?] | . digits) ([eE] sign? digits)?
    const std::string s = t.toStdString();
    // The scan checks the whole shape before converting, since from_chars stops quietly at the
    // first character it cannot use. For "-1.5e2" it notes the minus, starts the number at index 1
    // and counts one digit on each side of the point; the conversion gives 150 and the sign makes
    // it -150.
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    const size_t numberStart = i;
    size_t intDigits = 0, fracDigits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        ++i;
        ++intDigits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            ++i;
            ++fracDigits;
        }
    }
    // "5." and ".5" pass with one digit each, while "." and "e5" have none and are rejected.
    if (intDigits + fracDigits == 0)
        return std::nullopt;
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            negativeExponent = s[i++] == '-';
        size_t expDigits = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;

    double value = 0;
    // The sign is left out of the range because from_chars does not accept a leading "+".
    auto res = std::from_chars(s.data() + numberStart, s.data() + s.size(), value, std::chars_format::general);
    // from_chars leaves the value untouched when it is out of range, so the exponent's sign picks
    // the result: "1e999" gives infinity and "1e-999" gives 0.
    if (res.ec == std::errc::result_out_of_range)
        value = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    else if (res.ec != std::errc() || res.ptr != s.data() + s.size())
        return std::nullopt;
    return negative ? -value : value;
}

Json toJson(const QString &text)
{
    return Json(text.toStdString());
}

Json toJson(const QStringList &texts)
{
    Json list = Json::array();
    for (const auto &t : texts)
        list.push_back(toJson(t));
    return list;
}

QString listText(const QStringList &items)
{
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The fields must be a JSON object, since only object iterators have a key; an empty object gives
// "Name()".
QString recordText(const QString &name, const Json &fields)
{
    QStringList parts;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        parts << QString::fromStdString(it.key()) + QStringLiteral(": ") + textForm(it.value());
    return name + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

}  // namespace tamsel::configjson
