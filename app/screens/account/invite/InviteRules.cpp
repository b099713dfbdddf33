/*
 * Gathers the invite page's rules for money, withdrawal methods and links as functions without
 * shared state. Amounts are whole cents: typed text is read digit by digit, and doubles take the
 * same route through their decimal text, so both round alike. checkTransfer() builds on that
 * reading, and formatYuanFromCents() turns cents back into text.
 */
#include "screens/account/invite/InviteRules.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>
#include <limits>

namespace tamsel {
namespace {

// Beyond this the amount is certainly more than any balance; it stays clear of overflow.
constexpr qsizetype kMaxYuanDigits = 15;

QString withoutTrailingSlashes(QString url)
{
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

}  // namespace

// Reads at most three decimals and rounds half up on the third: "1.005" gives 100 + 0 + 0, then 1
// more for the 5, so 101. Either side of the point may be empty, but not both, so ".5" is 50 and
// "." is none.
std::optional<qint64> InviteRules::centsFromYuanText(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral("^(\\d*)(?:\\.(\\d*))?$"));
    const QRegularExpressionMatch m = plain.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    QString whole = m.captured(1);
    const QString fraction = m.captured(2);
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    // Leading zeros go first, so that padding does not count towards the digit limit.
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    if (whole.size() > kMaxYuanDigits)
        return std::numeric_limits<qint64>::max();
    qint64 cents = whole.toLongLong() * 100;
    const auto digit = [&](qsizetype i) { return i < fraction.size() ? fraction.at(i).digitValue() : 0; };
    cents += digit(0) * 10 + digit(1);
    if (digit(2) >= 5)
        ++cents;
    return cents;
}

qint64 InviteRules::centsFromYuan(double yuan)
{
    if (!std::isfinite(yuan))
        return 0;
    // The shortest decimal text restores the number as written. 1.005 is stored slightly below
    // that, so multiplying by 100 and rounding would give 100, while its text gives 101.
    const QString shortest = QString::number(std::fabs(yuan), 'f', QLocale::FloatingPointShortest);
    const std::optional<qint64> cents = centsFromYuanText(shortest);
    // A value too large for the decimal reading still has a nearest whole cent.
    const qint64 magnitude =
        cents && *cents != std::numeric_limits<qint64>::max() ? *cents : qint64(std::llround(std::fabs(yuan) * 100));
    return yuan < 0 ? -magnitude : magnitude;
}

QString InviteRules::formatYuanFromCents(std::optional<qint64> cents)
{
    const qint64 value = cents.value_or(0);
    // Splitting the magnitude keeps the sign of small amounts: -5 / 100 is 0 and would lose the
    // minus, while this way it prints as ¥-0.05.
    const qint64 magnitude = value < 0 ? -value : value;
    return QStringLiteral("¥") + (value < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) + u'.'
           + QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

// The amount is judged after rounding, so "0.004" becomes 0 and is invalid. The whole balance may
// be transferred. `cents` may be null and is written only on ok.
InviteRules::AmountCheck InviteRules::checkTransfer(const QString &typed, qint64 availableCents, qint64 *cents)
{
    const std::optional<qint64> amount = centsFromYuanText(typed.trimmed());
    if (!amount || *amount <= 0)
        return AmountCheck::invalid;
    if (*amount > availableCents)
        return AmountCheck::exceeds;
    if (cents)
        *cents = *amount;
    return AmountCheck::ok;
}

InviteInfo InviteRules::fromMetron(const SSPanelMetronInviteInfo &info)
{
    InviteInfo r;
    if (info.code)
        r.codes.append(InviteCode{*info.code, std::nullopt});
    r.commissionRate = info.codePayback;
    r.invitedCount = info.inviteNum;
    InviteStat stat;
    // The one payback sum serves as both total and available, with nothing pending.
    stat.totalCommission = centsFromYuan(info.paybacksSum);
    stat.availableCommission = stat.totalCommission;
    stat.pendingCommission = 0;
    r.stat = stat;
    return r;
}

// Keeps the given order and spelling within each group: "Alipay", "usdt", "Bank" becomes "usdt",
// "Alipay", "Bank".
QStringList InviteRules::withdrawMethodOrder(const QStringList &methods)
{
    QStringList first;
    QStringList rest;
    for (const QString &m : methods)
        (m.toUpper() == QLatin1String("USDT") ? first : rest).append(m);
    return first + rest;
}

InviteRules::AccountHint InviteRules::accountHintFor(const QString &method)
{
    const QString upper = method.toUpper();
    if (upper == QLatin1String("USDT"))
        return AccountHint::usdt;
    if (upper == QStringLiteral("支付宝") || upper == QLatin1String("ALIPAY"))
        return AccountHint::alipay;
    if (upper == QStringLiteral("微信") || upper == QLatin1String("WECHAT"))
        return AccountHint::wechat;
    if (upper == QStringLiteral("银行卡") || upper == QLatin1String("BANK"))
        return AccountHint::bank;
    return AccountHint::general;
}

QString InviteRules::templateLink(const InviteUrlConfig &config, const QString &code)
{
    if (config.url.isEmpty())
        return {};
    QString path = config.path;
    // "register" gains a slash, while a path starting with # stays a fragment, and the query then
    // follows inside it.
    if (!path.isEmpty() && !path.startsWith(u'/') && !path.startsWith(u'#'))
        path.prepend(u'/');
    return withoutTrailingSlashes(config.url) + path + u'?' + config.param + u'=' + code;
}

// Unlike templateLink(), this adds no slash, so registerPath must bring its own.
QString InviteRules::siteLink(const OfficialWebsite &site, const QString &code)
{
    return withoutTrailingSlashes(site.url) + site.registerPath + u'?' + site.param + u'=' + code;
}

QString InviteRules::templateLabel(const InviteUrlConfig &config)
{
    if (config.name && !config.name->isEmpty())
        return *config.name;
    const QUrl url(config.url, QUrl::StrictMode);
    // An address without a scheme parses with no host, and is then shown whole.
    return url.isValid() && !url.host().isEmpty() ? url.host() : config.url;
}

}  // namespace tamsel
