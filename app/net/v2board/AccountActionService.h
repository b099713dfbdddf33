/*
 * Declares the service as coroutines that take callbacks for error texts and follow-up work, each
 * of which may be left empty.
 */
#pragma once

#include "net/v2board/BaseApi.h"
#include "net/v2board/GiftCardResult.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace tamsel {

class MetronPasswordChange;
class PanelSettingsSource;

// Renewing the traffic period, redeeming a gift card and deleting the account.
// Nothing here throws.
class AccountActionService {
public:
    using ErrorCallback = std::function<void(const QString &)>;
    using Callback = std::function<QCoro::Task<>()>;

    AccountActionService(PanelServices services, const PanelSettingsSource &settings,
                         MetronPasswordChange &metronPassword);

    QCoro::Task<bool> renewTraffic(ErrorCallback onError, Callback refresh);
    QCoro::Task<GiftCardResult> redeemGiftCard(QString code, Callback refresh);
    QCoro::Task<bool> deleteAccount(ErrorCallback onError, Callback signedOut);

private:
    PanelServices m_services;
    // Held by reference: the settings and the password change must outlive this object, and this
    // object must outlive its running tasks, which use these members.
    const PanelSettingsSource &m_settings;
    MetronPasswordChange &m_metronPassword;
};

}  // namespace tamsel
