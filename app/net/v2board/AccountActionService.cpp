/*
 * Runs three account actions through a UserApi made for each call and, after a success, awaits a
 * callback for the caller's follow-up work. Traffic renewal and account deletion first ask the
 * settings whether the feature is on, then report a refusal through onError and the returned bool;
 * a gift card redemption reports everything in its GiftCardResult. Exceptions from the request are
 * logged and become the action's general failure text.
 */
#include "net/v2board/AccountActionService.h"

#include "net/v2board/PanelSettingsSource.h"
#include "net/v2board/UserApi.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

namespace {

// After the panel has done the action: a failing follow-up is only logged, the
// action stays a success (a renewal must not look undone and be paid again).
QCoro::Task<> followUp(const AccountActionService::Callback &callback, QString logPrefix)
{
    // callback refers to a parameter of the calling coroutine, so this task must be awaited at
    // once, as the callers do, and not kept beyond the caller's life.
    try {
        if (callback)
            co_await callback();
    } catch (const std::exception &e) {
        appLog(logPrefix + errorText(e));
    }
}

}  // namespace

AccountActionService::AccountActionService(PanelServices services, const PanelSettingsSource &settings,
                                           MetronPasswordChange &metronPassword)
    : m_services(services), m_settings(settings), m_metronPassword(metronPassword)
{}

QCoro::Task<bool> AccountActionService::renewTraffic(ErrorCallback onError, Callback refresh)
{
    // A disabled feature returns false without calling onError, so the caller gets no text to
    // show; the reason is only in the log.
    if (!m_settings.isFeatureEnabled(PanelFeature::newPeriod)) {
        appLog(QStringLiteral("[AccountActionService] 流量续期功能未启用"));
        co_return false;
    }
    try {
        UserApi api(m_services, m_settings, m_metronPassword);
        const ApiResult<bool> r = co_await api.newPeriod();
        if (r.success) {
            co_await followUp(refresh,
                              QStringLiteral("[AccountActionService] 流量续期后刷新用户信息失败（不影响续期结果）: "));
            co_return true;
        }
        // An empty message counts as none and falls back to the general text.
        if (onError)
            onError(r.message && !r.message->isEmpty() ? *r.message : QStringLiteral("流量续期失败"));
        co_return false;
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[AccountActionService] 流量续期失败: ") + errorText(e));
    }
    if (onError)
        onError(QStringLiteral("流量续期失败"));
    co_return false;
}

QCoro::Task<GiftCardResult> AccountActionService::redeemGiftCard(QString code, Callback refresh)
{
    if (code.isEmpty())
        co_return GiftCardResult{false, QStringLiteral("请输入礼品卡码")};
    try {
        UserApi api(m_services, m_settings, m_metronPassword);
        ApiResult<GiftCardResult> r;
        // Xboard has its own redemption call; every other panel type goes through redeemGiftcard.
        if (m_settings.panelType() == PanelType::xboard)
            r = co_await api.redeemGiftcardByCode(code);
        else
            r = co_await api.redeemGiftcard(code);
        // Success without data is treated as a failure, since there would be no result to return,
        // and refresh is then not awaited.
        if (r.success && r.data) {
            co_await followUp(
                refresh, QStringLiteral("[AccountActionService] 礼品卡兑换后刷新用户信息失败（不影响兑换结果）: "));
            co_return *r.data;
        }
        co_return GiftCardResult{false,
                                 r.message && !r.message->isEmpty() ? *r.message : QStringLiteral("礼品卡兑换失败")};
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[AccountActionService] 礼品卡兑换失败: ") + errorText(e));
    }
    co_return GiftCardResult{false, QStringLiteral("礼品卡兑换失败")};
}

QCoro::Task<bool> AccountActionService::deleteAccount(ErrorCallback onError, Callback signedOut)
{
    if (!m_settings.isFeatureEnabled(PanelFeature::deleteAccount)) {
        appLog(QStringLiteral("[AccountActionService] 删除账户功能未启用"));
        co_return false;
    }
    try {
        UserApi api(m_services, m_settings, m_metronPassword);
        const ApiResult<bool> r = co_await api.deleteAccount();
        if (r.success) {
            // signedOut is awaited only after the API reports success, so a refused deletion does
            // not trigger it.
            co_await followUp(signedOut, QStringLiteral("[AccountActionService] 删除账户后退出登录失败: "));
            co_return true;
        }
        if (onError)
            onError(r.message && !r.message->isEmpty() ? *r.message : QStringLiteral("删除账户失败"));
        co_return false;
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[AccountActionService] 删除账户失败: ") + errorText(e));
    }
    if (onError)
        onError(QStringLiteral("删除账户失败"));
    co_return false;
}

}  // namespace tamsel
