/*
 * Builds log texts from copies, so the values passed in stay as they are. redactForLog and
 * redactMap call each other to walk nested maps, while the two form functions share redactFlat,
 * which looks at the top level only, and differ just in their key set. Header and URL redaction
 * follow their own rules, with redactUrl borrowing the JSON key set for query names.
 */
#include "net/LogRedaction.h"

#include "util/Text.h"

#include <initializer_list>

namespace tamsel {

namespace {

using KeySet = std::initializer_list<const char *>;

// Entries in the three sets must be lower case, because inSet lowers only the key it is asked
// about.
const KeySet kJsonKeys = {"password",     "passwd",        "repasswd",      "old_password", "new_password", "token",
                          "auth_data",    "authorization", "cookie",        "secret",       "api_key",      "apikey",
                          "access_token", "refresh_token", "subscribe_url", "uuid"};
const KeySet kFormKeys = {"password", "passwd", "repasswd", "oldpwd", "pwd",      "repwd",
                          "token",    "key",    "secret",   "cookie", "auth_data"};
const KeySet kMetronKeys = {"password", "passwd", "repasswd", "oldpwd", "pwd",
                            "repwd",    "token",  "key",      "secret", "cookie"};

// Compares whole names: "Access_Token" is found, "token_type" is not.
bool inSet(const KeySet &set, const QString &key)
{
    const QString lower = key.toLower();
    for (const char *candidate : set) {
        if (lower == QLatin1String(candidate))
            return true;
    }
    return false;
}

Json redactMap(const Json &map)
{
    Json copy = Json::object();
    for (const auto &[key, value] : map.items()) {
        // The key is tested before the value's type, so a map under a credential key is hidden
        // whole. Other nested maps go in as a string holding their redacted text, not as a map.
        if (inSet(kJsonKeys, fromStd(key)))
            copy[key] = toStd(kRedacted);
        else if (value.is_object())
            copy[key] = toStd(redactForLog(value));
        else
            copy[key] = value;
    }
    return copy;
}

QString redactFlat(const std::optional<Json> &data, const KeySet &keys)
{
    if (!data || data->is_null())
        return QStringLiteral("null");
    if (!data->is_object())
        return textForm(*data);
    Json copy = Json::object();
    for (const auto &[key, value] : data->items())
        copy[key] = inSet(keys, fromStd(key)) ? Json(toStd(kRedacted)) : value;
    return textForm(copy);
}

}  // namespace

QString redactForLog(const std::optional<Json> &value)
{
    if (!value || value->is_null())
        return QStringLiteral("null");
    if (value->is_string())
        return fromStd(value->get<std::string>());
    if (!value->is_object())
        return textForm(*value);
    return textForm(redactMap(*value));
}

QString redactHeaders(const HeaderMap &headers, const QStringList &alsoHidden)
{
    Json copy = Json::object();
    for (const auto &[name, value] : headers) {
        const QString lower = name.toLower();
        const bool hidden =
            lower == u"authorization" || lower == u"cookie" || alsoHidden.contains(name, Qt::CaseInsensitive);
        copy[toStd(name)] = toStd(hidden ? kRedacted : value);
    }
    return textForm(copy);
}

QString redactFormData(const std::optional<Json> &data)
{
    return redactFlat(data, kFormKeys);
}

QString redactFormFields(const std::optional<Json> &data)
{
    return redactFlat(data, kMetronKeys);
}

QString maskCookie(const QString &cookie)
{
    return cookie.isEmpty() ? QStringLiteral("null") : kRedacted;
}

QString redactUrl(const QUrl &url)
{
    if (!url.hasQuery())
        return QString::fromUtf8(url.toEncoded());
    // Rebuilt by hand so that the other parameters keep their exact spelling.
    const QByteArray encoded = url.toEncoded();
    // For "p?a=1#f" question is 1 and hash is 5, so the query takes 5 - 1 - 1 = 3 bytes, "a=1";
    // without a "#" the length -1 takes the rest.
    const qsizetype question = encoded.indexOf('?');
    const qsizetype hash = encoded.indexOf('#', question);
    const QByteArray head = encoded.left(question + 1);
    const QByteArray query = encoded.mid(question + 1, hash < 0 ? -1 : hash - question - 1);
    const QByteArray tail = hash < 0 ? QByteArray() : encoded.mid(hash);
    QList<QByteArray> parts = query.split('&');
    for (QByteArray &part : parts) {
        const qsizetype eq = part.indexOf('=');
        const QByteArray name = eq < 0 ? part : part.left(eq);
        // The name is percent-decoded only for the test, so "%74oken=x" is hidden too and becomes
        // "%74oken=[REDACTED]". A part without "=" has no value and stays.
        if (eq >= 0 && inSet(kJsonKeys, QUrl::fromPercentEncoding(name)))
            part = name + '=' + kRedacted.toUtf8();
    }
    return QString::fromUtf8(head + parts.join('&') + tail);
}

}  // namespace tamsel
