/*
 * Wraps the JSON library with parsing that reports failures as JsonError, typed readers that
 * answer nothing on a mismatch, and text output. The other parseJson overloads lead to the one
 * taking a string_view, where the depth limit is applied and library exceptions are translated;
 * tryParseJson() turns that error into an empty answer. textForm() calls itself for lists and maps
 * and leaves reals to formatReal().
 */
#include "util/Json.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <limits>

namespace tamsel {

namespace {

// The readers, writers and copies of a JSON tree recurse, so a deeper one is
// refused while parsing instead of overflowing the stack later (depth counts from 0).
const Json::parser_callback_t &depthGuard()
{
    // Returning true keeps the parsed value; false would make the parser discard it.
    static const Json::parser_callback_t guard = [](int depth, Json::parse_event_t, Json &) {
        if (depth >= kMaxJsonDepth)
            throw JsonError("FormatException: JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        return true;
    };
    return guard;
}

}  // namespace

Json parseJson(std::string_view text)
{
    try {
        return Json::parse(text.begin(), text.end(), depthGuard());
    } catch (const nlohmann::json::exception &e) {
        // Only the library's own exceptions are reworded; the JsonError thrown by the depth guard
        // is of another type and passes through unchanged.
        throw JsonError(std::string("FormatException: ") + e.what());
    }
}

Json parseJson(const QByteArray &text)
{
    return parseJson(std::string_view(text.constData(), size_t(text.size())));
}

Json parseJson(const QString &text)
{
    return parseJson(text.toUtf8());
}

std::optional<Json> tryParseJson(std::string_view text)
{
    try {
        return parseJson(text);
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

std::string dumpCompact(const Json &value)
{
    // An indent of -1 selects the single-line form. The replace handler writes a replacement
    // character for invalid UTF-8, where the default would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

QString dumpCompactText(const Json &value)
{
    return QString::fromStdString(dumpCompact(value));
}

std::optional<qint64> asInteger(const Json &v)
{
    // Unsigned has to be asked first, because is_number_integer() is true for both kinds. Above
    // 9223372036854775807 the answer is nothing instead of a wrapped negative number.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    if (v.is_number_integer())
        return v.get<qint64>();
    return std::nullopt;
}

// Integers are converted too, and beyond 2^53 they may lose their last digits.
std::optional<double> asNumber(const Json &v)
{
    if (v.is_number())
        return v.get<double>();
    return std::nullopt;
}

std::optional<QString> asText(const Json &v)
{
    if (v.is_string())
        return QString::fromStdString(v.get_ref<const std::string &>());
    return std::nullopt;
}

const Json *member(const Json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    // Points into the given object, so it holds only as long as that object lives unchanged.
    return &*it;
}

QString formatReal(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    double magnitude = std::fabs(value);
    char buf[64];
    // Zero is excluded because it belongs to the plain form, "0.0". The limits also keep that form
    // short enough for buf: at most 21 digits stand before the point.
    if (magnitude != 0 && (magnitude >= 1e21 || magnitude < 1e-6)) {
        auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
        std::string s(buf, res.ptr);
        // "1e+21" and "1.5e-7" like the shortest scientific notation elsewhere.
        auto e = s.find('e');
        std::string mantissa = s.substr(0, e);
        std::string exponent = s.substr(e + 1);
        char sign = exponent[0] == '-' ? '-' : '+';
        // Skips the sign and the padding zeros: to_chars writes 1.5e-7 as "1.5e-07", which leaves
        // "7" for the exponent.
        size_t digits = exponent.find_first_not_of("+-0");
        std::string expDigits = digits == std::string::npos ? "0" : exponent.substr(digits);
        return QString::fromStdString(mantissa + "e" + sign + expDigits);
    }
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string s(buf, res.ptr);
    // A whole real such as 3.0 comes out of to_chars as "3"; the suffix keeps it apart from an
    // integer.
    if (s.find('.') == std::string::npos)
        s += ".0";
    return QString::fromStdString(s);
}

QString textForm(const Json &v)
{
    switch (v.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::boolean:
        return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
        return QString::number(v.get<qint64>());
    case Json::value_t::number_unsigned:
        return QString::number(v.get<quint64>());
    case Json::value_t::number_float:
        return formatReal(v.get<double>());
    case Json::value_t::string:
        return QString::fromStdString(v.get_ref<const std::string &>());
    // Nested strings get no quotes, so this is not JSON: ["a", 1.0] gives "[a, 1.0]".
    case Json::value_t::array: {
        QStringList parts;
        for (const auto &e : v)
            parts << textForm(e);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Json::value_t::object: {
        QStringList parts;
        for (auto it = v.begin(); it != v.end(); ++it)
            parts << QString::fromStdString(it.key()) + QStringLiteral(": ") + textForm(it.value());
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    default:
        return QString::fromStdString(v.dump());
    }
}

QString jsonTypeName(const Json &v)
{
    switch (v.type()) {
    case Json::value_t::null:
        return QStringLiteral("Null");
    case Json::value_t::boolean:
        return QStringLiteral("bool");
    // The library stores 5 as unsigned and -5 as signed; both get the same name.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return QStringLiteral("int");
    case Json::value_t::number_float:
        return QStringLiteral("double");
    case Json::value_t::string:
        return QStringLiteral("String");
    case Json::value_t::array:
        return QStringLiteral("List");
    case Json::value_t::object:
        return QStringLiteral("Map");
    default:
        return QStringLiteral("unknown");
    }
}

}  // namespace tamsel
