/*
 * Completes IP rules that come without a prefix length, so that a configuration holding them can
 * still be used. sanitizeIpCidrRules walks the rule list, uses containsCidr as a cheap byte test
 * to pass over entries that cannot match, and hands the rest to fixIpCidrRule. Results that differ
 * are gathered first and written back after the walk.
 */
#include "core/IpCidrRules.h"

#include "core/EcmaRegex.h"
#include "util/Log.h"

#include <string_view>
#include <utility>
#include <vector>

namespace tamsel {

namespace {

bool containsCidr(std::string_view text)
{
    // Adding 4 to i, not subtracting it from the size, keeps texts shorter than four bytes from
    // wrapping the unsigned bound. Setting bit 0x20 folds case: 'C' (0x43) becomes 'c' (0x63).
    for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
        if ((text[i] | 0x20) == 'c' && (text[i + 1] | 0x20) == 'i' && (text[i + 2] | 0x20) == 'd'
            && (text[i + 3] | 0x20) == 'r')
            return true;
    }
    return false;
}

}  // namespace

QString fixIpCidrRule(const QString &rule)
{
    if (rule.isEmpty() || trimEcmaStart(rule).startsWith(QLatin1Char('#')))
        return rule;
    // The address group excludes the slash, so a rule that already has a prefix length does not
    // match and stays as it is.
    static const EcmaRegex pattern(QStringLiteral("^\\s*(IP-CIDR|IP-CIDR6|IP6-CIDR)\\s*,\\s*([^,\\s/]+)\\s*,\\s*(.+)$"),
                                   EcmaRegex::ignoreCase);
    const QRegularExpressionMatch m = pattern.match(rule);
    if (!m.hasMatch())
        return rule;
    const QString type = m.captured(1);
    const QString address = m.captured(2);
    // An IPv6 address under the plain type counts too: "IP-CIDR, 2001:db8::1 ,PROXY" becomes
    // "IP-CIDR,2001:db8::1/128,PROXY".
    const bool v6 = type.contains(QLatin1Char('6')) || address.contains(QLatin1Char(':'));
    return type + QLatin1Char(',') + address + QLatin1Char('/') + (v6 ? QStringLiteral("128") : QStringLiteral("32"))
           + QLatin1Char(',') + m.captured(3);
}

void sanitizeIpCidrRules(Json &config)
{
    if (!config.is_object())
        return;
    const auto rules = config.find("rules");
    if (rules == config.end() || !rules->is_array())
        return;
    // Only changed entries are written back: a round trip through QString would
    // alter bytes that are not valid UTF-8.
    std::vector<std::pair<std::size_t, QString>> fixed;
    for (std::size_t i = 0; i < rules->size(); ++i) {
        const Json &entry = (*rules)[i];
        if (!entry.is_string())
            continue;
        // The fix needs the rule type, whose letters match ASCII only.
        const std::string &bytes = entry.get_ref<const std::string &>();
        if (!containsCidr(bytes))
            continue;
        const QString rule = QString::fromStdString(bytes);
        QString result = fixIpCidrRule(rule);
        if (result != rule)
            fixed.emplace_back(i, std::move(result));
    }
    if (fixed.empty())
        return;
    for (const auto &[index, rule] : fixed)
        (*rules)[index] = rule.toStdString();
    appLog(QStringLiteral("[ClashConfigService] 🛠️ 规则 sanitizer 修补了 ") + QString::number(fixed.size())
           + QStringLiteral(" 条 (订阅源 IP-CIDR 缺 CIDR 后缀的容错)"));
}

}  // namespace tamsel
