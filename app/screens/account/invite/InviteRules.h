#pragma once

#include "config/InviteUrlConfig.h"
#include "config/OfficialWebsite.h"
#include "net/metron/SSPanelMetronUserInfo.h"
#include "net/v2board/InviteInfo.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tamsel {

// The invite page's rules that need no page: money in cents, the dialogs'
// readings, the withdraw methods and the invitation links.
class InviteRules {
public:
    enum class AccountHint { usdt, alipay, wechat, bank, general };
    enum class AmountCheck { ok, invalid, exceeds };

    // A plain decimal (digits with at most one point, no sign or exponent) in
    // yuan as cents, rounded half away from zero from the decimal itself:
    // "2.175" is 218. None for anything else.
    static std::optional<qint64> centsFromYuanText(const QString &text);
    // The same rounding from the shortest text that reads back as `yuan`
    // (1.255 gives 126, where 1.255 * 100 as a double rounds to 125).
    static qint64 centsFromYuan(double yuan);
    // "¥12.34"; "¥0.00" for none.
    static QString formatYuanFromCents(std::optional<qint64> cents);
    // The transfer dialog's reading of a typed amount against what is available.
    static AmountCheck checkTransfer(const QString &typed, qint64 availableCents, qint64 *cents = nullptr);

    // An SSPanel-Metron answer as the cards read it.
    static InviteInfo fromMetron(const SSPanelMetronInviteInfo &info);

    // A copy with the method named USDT (in any case) first, the others in their order.
    static QStringList withdrawMethodOrder(const QStringList &methods);
    static AccountHint accountHintFor(const QString &method);

    // The links of a template and of an official web site, and their labels.
    static QString templateLink(const InviteUrlConfig &config, const QString &code);
    static QString siteLink(const OfficialWebsite &site, const QString &code);
    static QString templateLabel(const InviteUrlConfig &config);
};

}  // namespace tamsel
