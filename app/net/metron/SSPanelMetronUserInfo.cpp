/*
 * Reads the panel's JSON for a user, the invitation data and traffic rows into plain records,
 * writes those records out as JSON, and converts the user record to the general User. Reading a
 * user also works out the subscription link, from a ready object or from a token and a base
 * address, and toUserInfo later carries that link over. The JSON written has camelCase keys such
 * as userName where the panel sends user_name, so it is not input for the user reader.
 */
#include "net/metron/SSPanelMetronUserInfo.h"

#include "net/metron/SSPanelMetronBaseApi.h"
#include "net/v2board/PanelJson.h"
#include "util/Log.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace tamsel {

namespace {

using Base = SSPanelMetronBaseApi;

// The figures of the invitation answer: integers, truncated reals, integer texts.
qint64 inviteFigure(const Json *v)
{
    if (!v)
        return 0;
    if (v->is_number_integer())
        return asInteger(*v).value_or(0);
    // A real loses its fraction toward zero: 12.9 gives 12 and -1.5 gives -1.
    if (v->is_number())
        return qint64(std::trunc(v->get<double>()));
    if (v->is_string()) {
        bool ok = false;
        // The whole text must be an integer: "12" gives 12, but "12.5" sets ok to false and gives
        // 0.
        const qint64 n = QString::fromStdString(v->get<std::string>()).toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

// The optional returned is never empty: the text either parses or PanelFormatError is thrown,
// which toUserInfo catches. A text without an offset is taken as local time.
std::optional<qint64> parseExpire(const QString &text)
{
    QString iso = text.trimmed();
    // Index 10 is the character after a YYYY-MM-DD date, so "2030-01-31 08:00:00" becomes
    // "2030-01-31T08:00:00"; a date alone has 10 characters and skips this.
    if (iso.size() > 10 && iso[10] == u' ')
        iso[10] = u'T';
    QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(iso, Qt::ISODate);
    if (!t.isValid())
        throw PanelFormatError(QStringLiteral("FormatException: Invalid date format ") + text);
    return t.toSecsSinceEpoch();
}

}  // namespace

SSPanelMetronSubInfo SSPanelMetronSubInfo::fromJson(const Json &object)
{
    SSPanelMetronSubInfo s;
    const std::optional<QString> link = Base::text(object, "link");
    s.clash = Base::text(object, "clash");
    // The result is dropped, so this read can matter only through an error it raises for a value
    // of the wrong kind.
    Base::text(object, "surge");
    // link wins, then clash stands in for it, and with neither the link is an empty string.
    s.link = link ? *link : s.clash.value_or(QString());
    return s;
}

std::optional<SSPanelMetronSubInfo> SSPanelMetronSubInfo::resolve(const Json &info)
{
    // A ready subInfo object ends the search, even when it yields an empty link.
    if (const Json *sub = member(info, "subInfo"); sub && sub->is_object())
        return fromJson(*sub);
    const std::optional<QString> token = Base::text(info, "ssrSubToken");
    if (!token || token->isEmpty())
        return std::nullopt;
    QString base = Base::text(info, "subUrl").value_or(QString());
    if (base.isEmpty()) {
        const std::optional<QString> baseUrl = Base::text(info, "baseUrl");
        if (baseUrl && !baseUrl->isEmpty()) {
            base = *baseUrl + (baseUrl->endsWith(u'/') ? QStringLiteral("link/") : QStringLiteral("/link/"));
            appLog(QStringLiteral("[SSPanelMetronUserApi] Malio 兼容：subUrl 为空，从 baseUrl 推导: ") + base);
        }
    }
    if (base.isEmpty())
        return std::nullopt;
    // The token is appended straight after the base, so the base must end in a slash; token "AbC"
    // then gives a link ending in "/abc" and a clash link ending in "/abc?clash=1".
    if (!base.endsWith(u'/'))
        base += u'/';
    SSPanelMetronSubInfo s;
    s.link = base + token->toLower();
    // The token is the secret part of the link, so it is left out of the log.
    appLog(QStringLiteral("[SSPanelMetronUserApi] Malio 兼容：订阅链接 ") + base + QStringLiteral("[REDACTED]"));
    s.clash = s.link + QStringLiteral("?clash=1");
    return s;
}

Json SSPanelMetronSubInfo::toJson() const
{
    Json j = Json::object();
    j["link"] = link.toStdString();
    j["clash"] = PanelJson::orNull(clash);
    return j;
}

SSPanelMetronUserInfo SSPanelMetronUserInfo::fromJson(const Json &info)
{
    Base::objectOf(info);
    // The account fields sit in the nested user object; gravatar, subInfo and ssrSubToken are read
    // from info beside it.
    const Json *userEntry = PanelJson::present(info, "user");
    if (!userEntry || !userEntry->is_object())
        throw PanelFormatError(QStringLiteral("Missing user field in response"));
    const Json &user = *userEntry;
    SSPanelMetronUserInfo r;
    r.id = Base::readIntLoose(PanelJson::present(user, "id"));
    r.email = Base::text(user, "email").value_or(QString());
    r.userName = Base::text(user, "user_name");
    r.userClass = Base::readIntLoose(PanelJson::present(user, "class"));
    r.classExpire = Base::text(user, "class_expire");
    r.money = Base::readDoubleLoose(PanelJson::present(user, "money"));
    r.transferEnable = Base::readIntLoose(PanelJson::present(user, "transfer_enable"));
    r.u = Base::readIntLoose(PanelJson::present(user, "u"));
    r.d = Base::readIntLoose(PanelJson::present(user, "d"));
    r.uuid = Base::text(user, "uuid");
    r.telegramId = Base::integer(user, "telegram_id");
    r.isAbleToCheckin = Base::boolean(user, "isAbleToCheckin").value_or(false);
    // As with surge above, these are read but not stored.
    for (const char *key : {"plan", "expire_in", "passwd", "invite_code"})
        Base::text(user, key);
    Base::integer(user, "ref_by");
    r.gravatar = Base::text(info, "gravatar");
    r.subInfo = SSPanelMetronSubInfo::resolve(info);
    r.ssrSubToken = Base::text(info, "ssrSubToken");
    return r;
}

Json SSPanelMetronUserInfo::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["email"] = email.toStdString();
    j["userName"] = PanelJson::orNull(userName);
    j["userClass"] = userClass;
    j["classExpire"] = PanelJson::orNull(classExpire);
    j["money"] = money;
    j["transferEnable"] = transferEnable;
    j["u"] = u;
    j["d"] = d;
    j["uuid"] = PanelJson::orNull(uuid);
    j["telegramId"] = PanelJson::orNull(telegramId);
    j["isAbleToCheckin"] = isAbleToCheckin;
    j["gravatar"] = PanelJson::orNull(gravatar);
    j["subInfo"] = subInfo ? subInfo->toJson() : Json();
    j["ssrSubToken"] = PanelJson::orNull(ssrSubToken);
    return j;
}

User SSPanelMetronUserInfo::toUserInfo() const
{
    User user;
    user.id = id;
    user.email = email;
    user.uuid = uuid;
    user.transferEnable = transferEnable;
    user.u = u;
    user.d = d;
    user.telegramId = telegramId;
    if (userClass >= 1)
        user.planId = userClass;
    if (classExpire && !classExpire->isEmpty()) {
        try {
            // A date that cannot be parsed costs only the expiry: the error is logged and the
            // other fields are still filled.
            user.expiredAt = parseExpire(*classExpire);
        } catch (const std::exception &e) {
            appLog(QStringLiteral("[SSPanelMetronUserApi] Error: ") + QString::fromUtf8(e.what()));
        }
    }
    if (subInfo)
        user.subscribeUrl = subInfo->link;
    // The balance is kept in hundredths. Rounding matters: 19.99 * 100 is just under 1999 in a
    // double, and a plain cast would give 1998.
    user.balance = qint64(std::llround(money * 100));
    user.username = userName;
    user.avatar = gravatar;
    return user;
}

SSPanelMetronInviteInfo SSPanelMetronInviteInfo::fromJson(const Json &object)
{
    Base::objectOf(object);
    SSPanelMetronInviteInfo r;
    // The code sits one level down, inside an object that is itself named code; another shape
    // leaves it unset.
    if (const Json *code = member(object, "code"); code && code->is_object())
        r.code = Base::text(*code, "code");
    r.inviteNum = inviteFigure(PanelJson::present(object, "invite_num"));
    r.inviteGift = inviteFigure(PanelJson::present(object, "invite_gift"));
    r.inviteGetMoney = inviteFigure(PanelJson::present(object, "invite_get_money"));
    r.codePayback = inviteFigure(PanelJson::present(object, "code_payback"));
    r.paybacksSum = Base::readDoubleLoose(PanelJson::present(object, "paybacks_sum"));
    return r;
}

Json SSPanelMetronInviteInfo::toJson() const
{
    Json j = Json::object();
    j["code"] = PanelJson::orNull(code);
    j["inviteNum"] = inviteNum;
    j["inviteGift"] = inviteGift;
    j["inviteGetMoney"] = inviteGetMoney;
    j["codePayback"] = codePayback;
    j["paybacksSum"] = paybacksSum;
    return j;
}

SSPanelMetronTrafficLogRecord SSPanelMetronTrafficLogRecord::fromJson(const Json &row)
{
    SSPanelMetronTrafficLogRecord r;
    r.nodeName = Base::text(row, "node_name").value_or(QString());
    // The amount stays a text with its unit, hence "0B" as the default.
    r.traffic = Base::text(row, "traffic").value_or(QStringLiteral("0B"));
    r.logTime = Base::integer(row, "log_time").value_or(0);
    Base::integer(row, "id");
    Base::integer(row, "node_id");
    Base::real(row, "rate");
    return r;
}

Json SSPanelMetronTrafficLogRecord::toJson() const
{
    Json j = Json::object();
    j["nodeName"] = nodeName.toStdString();
    j["traffic"] = traffic.toStdString();
    j["logTime"] = logTime;
    return j;
}

}  // namespace tamsel
