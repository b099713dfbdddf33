/*
 * Turns configured attribute names into JSON values drawn from the user and from a context of plan
 * name, clock, texts and platform. chatAttributes walks the names and asks chatAttributeValue for
 * each; a name that gives nothing is left out of the map instead of being stored as null. Names
 * must match exactly, case included. Amounts and dates become formatted text, while the percentage
 * and the subscription flag stay a number and a boolean.
 */
#include "screens/support/chat/ChatAttributes.h"

#include <QDateTime>

#include <cmath>

namespace tamsel {

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Divides by 1024 three times and keeps two decimals, so 1610612736 bytes read "1.50"; the unit is
// left to the caller.
QString gigabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1024.0 / 1024.0 / 1024.0, 'f', 2);
}

// The day follows the device's time zone; an absent timestamp stays absent instead of becoming
// 1970-01-01.
std::optional<Json> localDate(const std::optional<qint64> &seconds)
{
    if (!seconds)
        return std::nullopt;
    return utf8(QDateTime::fromSecsSinceEpoch(*seconds).toString(QStringLiteral("yyyy-MM-dd")));
}

QString deviceType(const QString &os)
{
    if (os == u"ios")
        return QStringLiteral("iOS");
    if (os == u"android")
        return QStringLiteral("Android");
    if (os == u"macos" || os == u"osx")
        return QStringLiteral("macOS");
    if (os == u"windows")
        return QStringLiteral("Windows");
    if (os == u"linux")
        return QStringLiteral("Linux");
    return QStringLiteral("Unknown");
}

}  // namespace

std::optional<Json> chatAttributeValue(const QString &name, const User &user, const ChatAttributeContext &context)
{
    if (name == u"Plan")
        return utf8(context.planName.value_or(context.noPlan));
    if (name == u"Expires") {
        if (const auto expiry = user.expiredAtTime())
            return utf8(expiry->toLocalTime().toString(QStringLiteral("yyyy-MM-dd")));
        // A plan without an expiry time gives no value; the no-plan text is kept for users without
        // a plan id.
        if (user.planId)
            return std::nullopt;
        return utf8(context.noPlan);
    }
    if (name == u"Traffic")
        return utf8(gigabytes(user.usedTraffic()) + QStringLiteral(" GB / ") + gigabytes(user.transferEnable)
                    + QStringLiteral(" GB"));
    if (name == u"Traffic_Remaining")
        return utf8(gigabytes(user.remainingTraffic()));
    if (name == u"Traffic_Total")
        return utf8(gigabytes(user.transferEnable));
    // Truncated, not rounded: a ratio of 0.999 gives 99.
    if (name == u"Traffic_Percent")
        return qint64(std::trunc(user.usageRatio() * 100));
    if (name == u"Balance")
        return utf8(user.balanceText());
    if (name == u"Commission") {
        if (!user.commissionBalance)
            return std::nullopt;
        // The balance counts hundredths: 1234 becomes ¥12.34.
        return utf8(QStringLiteral("¥") + QString::number(double(*user.commissionBalance) / 100.0, 'f', 2));
    }
    if (name == u"Email")
        return utf8(user.email);
    if (name == u"User_ID")
        return user.id ? std::optional<Json>(*user.id) : std::nullopt;
    if (name == u"UUID")
        return user.uuid ? std::optional<Json>(utf8(*user.uuid)) : std::nullopt;
    if (name == u"Register_Date")
        return localDate(user.createdAt);
    if (name == u"Last_Login")
        return localDate(user.lastLoginAt);
    // A ban wins over expiry, so a banned user whose time has also run out shows as banned.
    if (name == u"Status")
        return utf8(user.banned                          ? context.banned
                    : user.isExpired(context.nowSeconds) ? context.expired
                                                         : context.normal);
    // A missing plan id and an id of 0 both give false, so this name always has a value.
    if (name == u"Has_Subscription")
        return user.planId.value_or(0) > 0;
    if (name == u"Discount")
        return user.discount ? std::optional<Json>(*user.discount) : std::nullopt;
    if (name == u"Device_Type")
        return utf8(deviceType(context.os));
    if (name == u"OS")
        return utf8(context.os);
    if (name == u"Invite_Code")
        return user.inviteCode ? std::optional<Json>(utf8(*user.inviteCode)) : std::nullopt;
    if (name == u"Telegram_ID")
        return user.telegramId ? std::optional<Json>(*user.telegramId) : std::nullopt;
    return std::nullopt;
}

std::optional<Json> chatAttributes(const QStringList &names, const std::optional<User> &user,
                                   const ChatAttributeContext &context)
{
    if (!user || names.isEmpty())
        return std::nullopt;
    Json map = Json::object();
    // A name listed twice writes the same key again, so it appears once.
    for (const QString &name : names)
        if (auto value = chatAttributeValue(name, *user, context))
            map[utf8(name)] = std::move(*value);
    if (map.empty())
        return std::nullopt;
    return map;
}

}  // namespace tamsel
