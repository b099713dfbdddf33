/*
 * Reads fields of panel JSON in two manners and formats values for display. The strict readers
 * treat a missing key and null alike as none, and throw PanelFormatError for a wrong type. The
 * lenient ones take a pointer that may be null and answer with none, false or an empty list
 * instead of throwing. Strict readers go through raw() to find a key and wrongType() to report it.
 */
#include "net/v2board/PanelJson.h"

#include <cmath>

namespace tamsel {

namespace {

QString keyText(std::string_view key)
{
    // A string_view need not end in a zero byte, so the length is passed along.
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

// Being noreturn, it lets intOrNone end on this call without a return value.
[[noreturn]] void wrongType(std::string_view key, const char *wanted, const Json &value)
{
    throw PanelFormatError(QStringLiteral("\"%1\" should be %2, got %3")
                               .arg(keyText(key), QString::fromLatin1(wanted), jsonTypeName(value)));
}

// The pointer leads into the object and is valid only while that object lives unchanged. A key
// holding null gives a pointer to the null value, so callers test for both.
const Json *raw(const Json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

PanelFormatError::PanelFormatError(const QString &message) : std::runtime_error(message.toStdString()) {}

const Json &PanelJson::object(const Json &value, std::string_view what)
{
    if (!value.is_object())
        wrongType(what, "an object", value);
    return value;
}

std::optional<qint64> PanelJson::intOrNone(const Json &object, std::string_view key)
{
    const Json *v = raw(object, key);
    if (!v || v->is_null())
        return std::nullopt;
    // A text such as "3" is rejected, not converted; lenientReal is the reader that accepts
    // numeric texts.
    if (const auto n = asInteger(*v); n && isInteger(*v))
        return n;
    wrongType(key, "an integer", *v);
}

qint64 PanelJson::requiredInt(const Json &object, std::string_view key)
{
    if (const auto v = intOrNone(object, key))
        return *v;
    throw PanelFormatError(QStringLiteral("\"%1\" is required").arg(keyText(key)));
}

std::optional<QString> PanelJson::textOrNone(const Json &object, std::string_view key)
{
    const Json *v = raw(object, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        wrongType(key, "a text", *v);
    return QString::fromStdString(v->get<std::string>());
}

QString PanelJson::requiredText(const Json &object, std::string_view key)
{
    if (auto v = textOrNone(object, key))
        return *v;
    throw PanelFormatError(QStringLiteral("\"%1\" is required").arg(keyText(key)));
}

std::optional<qint64> PanelJson::lenientInt(const Json *value)
{
    if (!value)
        return std::nullopt;
    if (isInteger(*value))
        return asInteger(*value);
    if (isReal(*value)) {
        const double d = value->get<double>();
        // llround has no defined result outside the integer range, so such values give none;
        // 9.0e18 lies just below the qint64 limit.
        if (!std::isfinite(d) || std::fabs(d) > 9.0e18)
            return std::nullopt;
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
        return qint64(std::llround(d));
    }
    return std::nullopt;
}

std::optional<double> PanelJson::parseReal(const QString &text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<double> PanelJson::lenientReal(const Json *value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return asNumber(*value);
    if (value->is_string())
        return parseReal(QString::fromStdString(value->get<std::string>()));
    return std::nullopt;
}

// Stricter than lenientBool: the number 2 and the text "true" are both false here.
bool PanelJson::trueOrOne(const Json *value)
{
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    return isInteger(*value) && asInteger(*value) == 1;
}

bool PanelJson::lenientBool(const Json *value)
{
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number())
        return asNumber(*value).value_or(0) != 0;
    if (value->is_string()) {
        const QString text = QString::fromStdString(value->get<std::string>());
        // "TRUE" counts as true, but the text is not trimmed, so " 1" is false, as is "yes".
        return text.toLower() == QStringLiteral("true") || text == QStringLiteral("1");
    }
    return false;
}

// None means the value is not a list, an empty result means an empty list; textList drops that
// difference. Elements that are not texts are converted, not skipped.
std::optional<QStringList> PanelJson::textListOrNone(const Json *value)
{
    if (!value || !value->is_array())
        return std::nullopt;
    QStringList out;
    for (const Json &e : *value)
        out.append(textForm(e));
    return out;
}

QStringList PanelJson::textList(const Json *value)
{
    return textListOrNone(value).value_or(QStringList());
}

QString formatBytes(qint64 bytes)
{
    if (bytes < 1)
        return QStringLiteral("0 B");
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    double value = double(bytes);
    int divisions = 0;
    // The bound of 5 keeps the index within the six units, so very large amounts stay in PB.
    while (value >= 1024 && divisions < 5) {
        value /= 1024;
        ++divisions;
    }
    // Whole values lose their decimals: 2048 gives "2 KB" and 1536 gives "1.50 KB".
    const QString number = value == std::floor(value) ? QString::number(qint64(value)) : QString::number(value, 'f', 2);
    return number + QLatin1Char(' ') + QString::fromLatin1(units[divisions]);
}

// Below 1 GB the amount is shown in MB: 0.5 gives "+512.00MB", -1.5 gives "-1.50GB" and zero gives
// "+0.00MB".
QString formatSignedTraffic(double gigabytes)
{
    const QChar sign = gigabytes >= 0 ? QLatin1Char('+') : QLatin1Char('-');
    const double magnitude = std::fabs(gigabytes);
    if (magnitude >= 1)
        return sign + QString::number(magnitude, 'f', 2) + QStringLiteral("GB");
    return sign + QString::number(magnitude * 1024, 'f', 2) + QStringLiteral("MB");
}

QString optionalText(const std::optional<qint64> &v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}

// For log and debug texts: an absent value and the actual text "null" look the same.
QString optionalText(const std::optional<QString> &v)
{
    return v ? *v : QStringLiteral("null");
}

}  // namespace tamsel
