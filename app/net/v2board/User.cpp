/*
 * Reads the signed-in user from the panel's JSON and answers questions about plan, traffic and
 * balance from those fields alone. fromJson and toJson share their snake_case keys, so a written
 * user can be read back. The checks build on each other: usedTraffic feeds remainingTraffic, then
 * hasTrafficLeft, which together with the plan and expiry checks decides isSubscriptionUsable. The
 * current time is passed in as nowSeconds, so the checks do not read the clock themselves.
 */
#include "net/v2board/User.h"

#include "net/v2board/PanelJson.h"
#include "util/MoneyText.h"

#include <algorithm>
#include <cmath>

namespace tamsel {

User User::fromJson(const Json &json)
{
    using P = PanelJson;
    P::object(json, "user");
    User user;
    user.id = P::intOrNone(json, "id");
    // Only the email goes through requiredText; the other members may be absent.
    user.email = P::requiredText(json, "email");
    user.uuid = P::textOrNone(json, "uuid");
    user.transferEnable = P::intOrNone(json, "transfer_enable").value_or(0);
    user.u = P::intOrNone(json, "u");
    user.d = P::intOrNone(json, "d");
    user.planId = P::intOrNone(json, "plan_id");
    user.expiredAt = P::intOrNone(json, "expired_at");
    user.token = P::textOrNone(json, "token");
    user.subscribeUrl = P::textOrNone(json, "subscribe_url");
    user.balance = P::intOrNone(json, "balance");
    user.commissionBalance = P::intOrNone(json, "commission_balance");
    user.discount = P::intOrNone(json, "discount");
    user.inviteCode = P::textOrNone(json, "invite_code");
    user.lastLoginAt = P::intOrNone(json, "last_login_at");
    user.createdAt = P::intOrNone(json, "created_at");
    user.banned = P::trueOrOne(member(json, "banned"));
    user.isAdmin = P::trueOrOne(member(json, "is_admin"));
    user.isStaff = P::trueOrOne(member(json, "is_staff"));
    user.username = P::textOrNone(json, "username");
    user.avatar = P::textOrNone(json, "avatar");
    // avatar_url is a second key for the same field, used only if avatar gave nothing.
    if (!user.avatar)
        user.avatar = P::textOrNone(json, "avatar_url");
    user.telegramId = P::intOrNone(json, "telegram_id");
    user.remindExpire = P::trueOrOne(member(json, "remind_expire"));
    user.remindTraffic = P::trueOrOne(member(json, "remind_traffic"));
    user.autoRenewal = P::trueOrOne(member(json, "auto_renewal"));
    return user;
}

Json User::toJson() const
{
    using P = PanelJson;
    Json j = Json::object();
    j["id"] = P::orNull(id);
    j["email"] = email.toStdString();
    j["uuid"] = P::orNull(uuid);
    j["transfer_enable"] = transferEnable;
    j["u"] = P::orNull(u);
    j["d"] = P::orNull(d);
    j["plan_id"] = P::orNull(planId);
    j["expired_at"] = P::orNull(expiredAt);
    j["token"] = P::orNull(token);
    j["subscribe_url"] = P::orNull(subscribeUrl);
    j["balance"] = P::orNull(balance);
    j["commission_balance"] = P::orNull(commissionBalance);
    j["discount"] = P::orNull(discount);
    j["invite_code"] = P::orNull(inviteCode);
    j["last_login_at"] = P::orNull(lastLoginAt);
    j["created_at"] = P::orNull(createdAt);
    j["banned"] = banned;
    j["is_admin"] = isAdmin;
    j["is_staff"] = isStaff;
    j["username"] = P::orNull(username);
    j["avatar"] = P::orNull(avatar);
    j["telegram_id"] = P::orNull(telegramId);
    j["remind_expire"] = remindExpire;
    j["remind_traffic"] = remindTraffic;
    j["auto_renewal"] = autoRenewal;
    return j;
}

QString User::toString() const
{
    return QStringLiteral("User(id: %1, email: %2, planId: %3, usedTransfer: %4)")
        .arg(optionalText(id), email, optionalText(planId), formatBytes(usedTraffic()));
}

qint64 User::usedTraffic() const
{
    // Clamped one by one, so a negative count cannot cancel the other: u -5 and d 100 give 100,
    // not 95.
    const qint64 up = std::max<qint64>(u.value_or(0), 0);
    const qint64 down = std::max<qint64>(d.value_or(0), 0);
    return up + down;
}

qint64 User::remainingTraffic() const
{
    // Overuse gives 0: a limit of 100 with 150 used is not -50.
    return std::max<qint64>(transferEnable - usedTraffic(), 0);
}

bool User::hasTrafficLeft() const
{
    // A limit of 0 or less means no limit: traffic counts as left even though remainingTraffic
    // returns 0.
    return !(transferEnable > 0 && remainingTraffic() < 1);
}

bool User::isExpired(qint64 nowSeconds) const
{
    // Missing and 0 both mean that the plan does not expire.
    if (!expiredAt || *expiredAt == 0)
        return false;
    // The expiry second itself is still valid: with an expiry of 1000, the time 1000 is not
    // expired and 1001 is.
    return nowSeconds > *expiredAt;
}

bool User::hasActivePlan(qint64 nowSeconds) const
{
    return planId && *planId != 0 && !isExpired(nowSeconds);
}

bool User::isSubscriptionUsable(qint64 nowSeconds) const
{
    return hasActivePlan(nowSeconds) && hasTrafficLeft();
}

std::optional<QString> User::subscriptionProblem(qint64 nowSeconds) const
{
    // The order picks the message when several apply: no plan, then expiry, then traffic. The
    // three tests are those of isSubscriptionUsable, so none is returned exactly when that is
    // true; change both together.
    if (!planId || *planId == 0)
        return QStringLiteral("您还没有订阅套餐，请先购买套餐");
    if (isExpired(nowSeconds))
        return QStringLiteral("您的套餐已过期，请续费");
    if (!hasTrafficLeft())
        return QStringLiteral("您的流量已用完，请购买流量或续费");
    return std::nullopt;
}

double User::usageRatio() const
{
    // Guards the division; an account without a limit shows 0, however much it used.
    if (transferEnable <= 0)
        return 0;
    // Capped for overuse: 150 of 100 gives 1.0. The casts keep the division from truncating to an
    // integer.
    return std::min(double(usedTraffic()) / double(transferEnable), 1.0);
}

QString User::balanceText() const
{
    return balance ? yuanCompactText(*balance) : QStringLiteral("¥0");
}

std::optional<QDateTime> User::expiredAtTime() const
{
    // 0 means no expiry, as in isExpired, and must not turn into a date around 1970.
    if (!expiredAt || *expiredAt == 0)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(*expiredAt).toLocalTime();
}

AuthData AuthData::fromJson(const Json &json)
{
    PanelJson::object(json, "auth data");
    const auto authData = PanelJson::textOrNone(json, "auth_data");
    const auto token = PanelJson::textOrNone(json, "token");
    // auth_data wins when present and token is the fallback; with neither, the text is empty.
    return AuthData{authData ? *authData : token.value_or(QString())};
}

}  // namespace tamsel
