/*
 * Declares the account calls as coroutine tasks whose outcome, good or bad, comes back as an
 * ApiResult. Text parameters are taken by value, so a caller's strings need not outlive the call.
 * The panel settings and the Metron password service are held by reference, and the settings'
 * panel type decides at run time which way a password change goes.
 */
#pragma once

#include "net/v2board/ApiResult.h"
#include "net/v2board/BaseApi.h"
#include "net/v2board/CheckinResult.h"
#include "net/v2board/GiftCardResult.h"
#include "net/v2board/PanelConfig.h"
#include "net/v2board/SubscribeInfo.h"
#include "net/v2board/User.h"

#include <QCoro/QCoroTask>

namespace tamsel {

// Forward declarations suffice, as only references are held; the source file includes both
// headers.
class MetronPasswordChange;
class PanelSettingsSource;

// The user's own operations on the panel. None throws.
class UserApi : public BaseApi {
public:
    UserApi(PanelServices services, const PanelSettingsSource &settings, MetronPasswordChange &metronPassword);

    QCoro::Task<ApiResult<User>> getUserInfo();
    QCoro::Task<ApiResult<SubscribeInfo>> getSubscribeInfo();
    QCoro::Task<ApiResult<UserSubscription>> getUserSubscription();
    // A failure by exception answers the default configuration as a success.
    QCoro::Task<ApiResult<UserCommConfig>> getCommConfig();
    QCoro::Task<ApiResult<AuthData>> login(QString email, QString password);
    // An empty emailCode or inviteCode means none and is not sent.
    QCoro::Task<ApiResult<AuthData>> registerAccount(QString email, QString emailCode, QString inviteCode,
                                                     QString password);
    QCoro::Task<ApiResult<bool>> forgetPassword(QString email, QString emailCode, QString password);
    // The new password comes first; both are QString, so swapped arguments would still compile.
    QCoro::Task<ApiResult<bool>> changePassword(QString newPassword, QString oldPassword);
    QCoro::Task<ApiResult<CheckinResult>> checkin();
    QCoro::Task<ApiResult<CheckinResult>> luckyCheckin(QString unit, double value);
    QCoro::Task<ApiResult<bool>> newPeriod();
    // The value of a success is a JSON object.
    QCoro::Task<ApiResult<Json>> getTelegramBotInfo();
    QCoro::Task<ApiResult<bool>> unbindTelegram();
    QCoro::Task<ApiResult<bool>> updateSettings(Json settings);
    QCoro::Task<ApiResult<GiftCardResult>> redeemGiftcard(QString code);
    // The xboard form of the gift card.
    QCoro::Task<ApiResult<GiftCardResult>> redeemGiftcardByCode(QString code);
    QCoro::Task<ApiResult<bool>> deleteAccount();

private:
    // Both must outlive this object and its unfinished calls.
    const PanelSettingsSource &m_settings;
    MetronPasswordChange &m_metronPassword;
};

}  // namespace tamsel
