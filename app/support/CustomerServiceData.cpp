#include "support/CustomerServiceData.h"

#include <QDateTime>

namespace tamsel {
namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString gigabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1024.0 / 1024.0 / 1024.0, 'f', 2);
}

}  // namespace

QString CustomerServiceData::nickname(const User &user)
{
    if (user.username)
        return *user.username;
    const qsizetype at = user.email.indexOf(u'@');
    return at < 0 ? user.email : user.email.left(at);
}

Json CustomerServiceData::userInfo(const User &user, const std::optional<QString> &planName, qint64 nowSeconds)
{
    Json info = Json::object();
    if (user.uuid)
        info["user_id"] = utf8(*user.uuid);
    else if (user.id)
        info["user_id"] = utf8(QString::number(*user.id));
    else
        info["user_id"] = utf8(user.email);
    info["email"] = utf8(user.email);
    info["user_name"] = utf8(nickname(user));
    info["plan_name"] = planName ? Json(utf8(*planName)) : Json(nullptr);
    info["balance"] = utf8(user.balanceText());
    if (user.expiredAt && *user.expiredAt != 0)
        info["expires"] = utf8(QDateTime::fromSecsSinceEpoch(*user.expiredAt).toString(QStringLiteral("yyyy-MM-dd")));
    else
        info["expires"] = "未订阅";
    const qint64 limit = user.transferEnable;
    info["traffic"] =
        utf8(gigabytes(user.usedTraffic()) + QStringLiteral(" GB / ") + gigabytes(limit) + QStringLiteral(" GB"));
    info["status"] = user.banned ? "封禁" : user.isExpired(nowSeconds) ? "过期" : "正常";
    return info;
}

Json CustomerServiceData::userInfoForLog(const Json &userInfo)
{
    Json shown = userInfo;
    if (shown.contains("user_id"))
        shown["user_id"] = "[REDACTED]";
    if (shown.contains("email") && shown["email"].is_string())
        shown["email"] = utf8(maskEmail(QString::fromStdString(shown["email"].get<std::string>())));
    return shown;
}

QString CustomerServiceData::bridgeData(const QString &scriptCode, bool isDark, const std::optional<Json> &userInfo)
{
    Json bridge = Json::object();
    bridge["script_code"] = utf8(scriptCode);
    bridge["is_dark"] = isDark;
    bridge["user_info"] = userInfo ? *userInfo : Json(nullptr);
    const QByteArray bytes = QByteArray::fromStdString(bridge.dump());
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

std::optional<QString> CustomerServiceData::injectBridge(const QString &templateText, const QString &bridgeData)
{
    static const QString head = QStringLiteral("</head>");
    const qsizetype at = templateText.indexOf(head);
    if (at < 0)
        return std::nullopt;
    QString out = templateText;
    out.replace(at, head.size(),
                QStringLiteral("<script>window.BRIDGE_DATA = \"") + bridgeData + QStringLiteral("\";</script></head>"));
    return out;
}

QString CustomerServiceData::uriComponent(const QString &text)
{
    static const QByteArray keep = QByteArrayLiteral("-_.!~*'()");
    QString out;
    for (const char c : text.toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || keep.contains(c))
            out += QLatin1Char(c);
        else
            out += QStringLiteral("%%1").arg(uint(b), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString CustomerServiceData::crispChatUrl(const QString &embedUrl, const QString &websiteId,
                                          const std::optional<User> &user)
{
    QString url = crispUrlForLog(embedUrl, websiteId);
    if (!user)
        return url;
    if (!user->email.isEmpty())
        url += QStringLiteral("&user_email=") + uriComponent(user->email);
    const QString nick = nickname(*user);
    if (!nick.isEmpty())
        url += QStringLiteral("&user_nickname=") + uriComponent(nick);
    return url;
}

QString CustomerServiceData::crispUrlForLog(const QString &embedUrl, const QString &websiteId)
{
    return embedUrl + QStringLiteral("?website_id=") + websiteId;
}

QString CustomerServiceData::maskEmail(const QString &email)
{
    const qsizetype at = email.indexOf(u'@');
    if (at < 0)
        return email.isEmpty() ? email : email.left(1) + QStringLiteral("***");
    return email.left(qMin<qsizetype>(at, 1)) + QStringLiteral("***") + email.mid(at);
}

}  // namespace tamsel
