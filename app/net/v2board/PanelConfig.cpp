/*
 * Reads the panel's guest configuration and the signed-in user's configuration, and writes both
 * back under the same snake-case keys. Both readers throw PanelFormatError for a value that is not
 * an object or a text field of another type. Flags, lists and rates are read leniently and fall
 * back to a default. Withdrawal limits arrive in whole currency units and are kept in hundredths.
 */
#include "net/v2board/PanelConfig.h"

#include "net/v2board/PanelJson.h"

#include <cmath>

namespace tamsel {

namespace {

Json textListJson(const QStringList &list)
{
    Json out = Json::array();
    for (const QString &s : list)
        out.push_back(s.toStdString());
    return out;
}

// The first key present decides, even when its value is unusable; the later names are not tried
// then. A number or a numeric text is multiplied by 100, so "50.5" gives 5050.
qint64 withdrawLimitOf(const Json &json)
{
    const Json *value = nullptr;
    for (const char *key : {"commission_withdraw_limit", "withdraw_min_amount", "withdraw_limit"}) {
        if ((value = member(json, key)))
            break;
    }
    if (!value)
        return UserCommConfig::kDefaultWithdrawLimit;
    // The fallback of 100 stays for a value that is neither number nor text and gives 10000, the
    // same as the default limit.
    double yuan = 100;
    if (value->is_number())
        yuan = asNumber(*value).value_or(100);
    else if (value->is_string())
        yuan = PanelJson::parseReal(QString::fromStdString(value->get<std::string>())).value_or(100);
    // Keeps the product in range: 9.0e16 times 100 is 9.0e18, just under the qint64 maximum of
    // about 9.22e18. Beyond that, or for a value that is not finite, the rounding below would have
    // no usable result.
    if (!std::isfinite(yuan) || std::fabs(yuan) > 9.0e16)
        yuan = 100;
    return qint64(std::llround(yuan * 100));
}

}  // namespace

PanelConfig PanelConfig::fromJson(const Json &json)
{
    using P = PanelJson;
    P::object(json, "panel configuration");
    PanelConfig c;
    c.isEmailVerify = P::lenientBool(member(json, "is_email_verify"));
    c.isInviteForce = P::lenientBool(member(json, "is_invite_force"));
    c.tosUrl = P::textOrNone(json, "tos_url");
    c.appName = P::textOrNone(json, "app_name");
    c.appDescription = P::textOrNone(json, "app_description");
    c.appUrl = P::textOrNone(json, "app_url");
    const Json *reg = member(json, "is_register");
    // Only the integer 0 closes registration; a missing key or any other integer leaves it open.
    c.isRegister = !(reg && isInteger(*reg) && asInteger(*reg) == 0);
    for (const QString &suffix : P::textList(member(json, "email_whitelist_suffix")))
        c.emailWhitelist.append(suffix.toLower());
    c.telegramBotName = P::textOrNone(json, "telegram_bot_name");
    return c;
}

Json PanelConfig::toJson() const
{
    using P = PanelJson;
    Json j = Json::object();
    j["is_email_verify"] = isEmailVerify;
    j["is_invite_force"] = isInviteForce;
    j["tos_url"] = P::orNull(tosUrl);
    j["app_name"] = P::orNull(appName);
    j["app_description"] = P::orNull(appDescription);
    j["app_url"] = P::orNull(appUrl);
    j["is_register"] = isRegister;
    // An empty whitelist is written as the number 0, not as an empty list. textList turns anything
    // that is not a list into an empty one, so fromJson reads it back unchanged.
    j["email_whitelist_suffix"] = emailWhitelist.isEmpty() ? Json(0) : textListJson(emailWhitelist);
    j["telegram_bot_name"] = P::orNull(telegramBotName);
    return j;
}

QString PanelConfig::toString() const
{
    const auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    // All five texts go into one arg() call, which replaces the placeholders in a single pass; a
    // "%1" within the app name is left alone.
    return QStringLiteral("PanelConfig(isEmailVerify: %1, isInviteForce: %2, isRegister: %3, appName: %4, "
                          "emailWhitelist: %5 items)")
        .arg(b(isEmailVerify), b(isInviteForce), b(isRegister), optionalText(appName),
             QString::number(emailWhitelist.size()));
}

UserCommConfig UserCommConfig::fromJson(const Json &json)
{
    using P = PanelJson;
    P::object(json, "user configuration");
    UserCommConfig c;
    c.isTelegram = P::lenientBool(member(json, "is_telegram"));
    c.telegramDiscussLink = P::textOrNone(json, "telegram_discuss_link");
    c.stripePk = P::textOrNone(json, "stripe_pk");
    c.withdrawMethods = P::textList(member(json, "withdraw_methods"));
    c.withdrawClose = P::lenientBool(member(json, "withdraw_close"));
    c.withdrawLimit = withdrawLimitOf(json);
    // The defaults apply only to a missing or null key; an empty text from the panel is kept as it
    // is.
    c.currency = P::textOrNone(json, "currency").value_or(QStringLiteral("CNY"));
    c.currencySymbol = P::textOrNone(json, "currency_symbol").value_or(QStringLiteral("¥"));
    c.commissionDistributionEnable = P::lenientBool(member(json, "commission_distribution_enable"));
    // The three rates may come as numbers or numeric texts: "12.5" gives 12.5, and a text that is
    // not a number leaves the rate empty.
    c.commissionDistributionL1 = P::lenientReal(member(json, "commission_distribution_l1"));
    c.commissionDistributionL2 = P::lenientReal(member(json, "commission_distribution_l2"));
    c.commissionDistributionL3 = P::lenientReal(member(json, "commission_distribution_l3"));
    return c;
}

// Since the withdrawal limit is left out, reading this output back gives 10000 whatever the limit
// was.
Json UserCommConfig::toJson() const
{
    using P = PanelJson;
    Json j = Json::object();
    j["is_telegram"] = isTelegram;
    j["telegram_discuss_link"] = P::orNull(telegramDiscussLink);
    j["stripe_pk"] = P::orNull(stripePk);
    j["withdraw_methods"] = textListJson(withdrawMethods);
    j["withdraw_close"] = withdrawClose;
    j["currency"] = currency.toStdString();
    j["currency_symbol"] = currencySymbol.toStdString();
    j["commission_distribution_enable"] = commissionDistributionEnable;
    j["commission_distribution_l1"] = P::orNull(commissionDistributionL1);
    j["commission_distribution_l2"] = P::orNull(commissionDistributionL2);
    j["commission_distribution_l3"] = P::orNull(commissionDistributionL3);
    return j;
}

QString UserCommConfig::toString() const
{
    return QStringLiteral("UserCommConfig(isTelegram: %1, currency: %2%3, withdrawMethods: [%4])")
        .arg(isTelegram ? QStringLiteral("true") : QStringLiteral("false"), currency, currencySymbol,
             withdrawMethods.join(QStringLiteral(", ")));
}

}  // namespace tamsel
