/*
 * Drives the gift card page from typed code to closed page. start() supplies the services, and
 * until then the texts are empty and redeeming does nothing. redeemNow() sends the trimmed code,
 * shows a toast on failure, and on success hands over to showResult(), which waits for the dialog
 * and then leaves the page. The page can be destroyed during either wait, so each coroutine holds
 * a watch on m_life and checks it before touching members again.
 */
#include "screens/account/giftcard/GiftCardState.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "screens/UserProvider.h"
#include "screens/account/GiftCardDescription.h"
#include "shell/Navigator.h"
#include "shell/UiHost.h"
#include "util/Async.h"
#include "util/Log.h"

#include <QQmlEngine>

namespace tamsel {

GiftCardState::GiftCardState(QObject *parent) : QObject(parent) {}

GiftCardState::~GiftCardState()
{
    // Ended before the dialog is closed, so that a coroutine woken by the closing finds its watch
    // dead and leaves the members alone.
    m_life.end();
    if (m_dialog)
        m_dialog->close();
}

void GiftCardState::componentComplete()
{
    if (AccountPagesContext *context = AccountPagesContext::of(qmlEngine(this)))
        start(context->services);
}

void GiftCardState::start(AccountPagesContext::Services services)
{
    m_services.emplace(std::move(services));
    emit changed();
}

// Needs m_services to be set; callers check that first.
const S &GiftCardState::texts() const
{
    return m_services->texts();
}

void GiftCardState::setCode(const QString &code)
{
    if (code == m_code)
        return;
    m_code = code;
    emit codeChanged();
}

QString GiftCardState::description() const
{
    if (!m_services)
        return {};
    return giftCardDescription(texts(), m_services->config.panelType());
}

QStringList GiftCardState::tips() const
{
    if (!m_services)
        return {};
    const S &s = texts();
    QStringList out;
    switch (m_services->config.panelType()) {
    case PanelType::v2boardXiao:
    case PanelType::v3board:
        out = {s.giftCardBalanceKind(), s.giftCardTrafficKind(), s.giftCardDurationKind(), s.giftCardPlanKind()};
        break;
    case PanelType::xboard:
        out = {s.giftCardGeneralKind(), s.giftCardPlanKind(), s.giftCardBlindBoxKind()};
        break;
    default:
        out = {s.giftCardGeneralKind()};
        break;
    }
    out.append(s.giftCardIrreversible());
    return out;
}

void GiftCardState::redeem()
{
    runDetached(redeemNow(), QStringLiteral("[GiftCardScreen] 兑换异常: "));
}

QCoro::Task<> GiftCardState::redeemNow()
{
    if (!m_services || m_redeeming)
        co_return;
    const QString code = m_code.trimmed();
    if (code.isEmpty()) {
        m_services->ui.showText(texts().pleaseEnterGiftCardCode());
        co_return;
    }
    const Lifetime::Watch watch = m_life.watch();
    // Set before the first wait, so a second tap returns at the guard above. It stays set while
    // the success dialog is open.
    m_redeeming = true;
    emit changed();
    std::optional<GiftCardResult> result;
    try {
        result = co_await m_services->user.redeemGiftCard(code);
    } catch (const std::exception &e) {
        // Only logs, as the page may already be gone here. The result stays empty, which leads to
        // the general retry toast below.
        appLog(QStringLiteral("[GiftCardScreen] 兑换异常: ") + QString::fromUtf8(e.what()));
    }
    if (!watch.alive())
        co_return;
    if (!result) {
        m_services->ui.showText(texts().operationFailedPleaseRetry());
    } else if (!result->success) {
        // The code stays for the user to correct.
        m_services->ui.showText(result->message.isEmpty() ? texts().giftCardRedemptionFailed() : result->message);
    } else {
        // A redeemed code is cleared before the dialog opens.
        setCode(QString());
        co_await showResult(result->message);
        // The wait covers the dialog and the pop that may follow it, so the page is checked again
        // before its flag is reset.
        if (!watch.alive())
            co_return;
    }
    m_redeeming = false;
    emit changed();
}

QCoro::Task<> GiftCardState::showResult(QString message)
{
    const Lifetime::Watch watch = m_life.watch();
    DialogRequest request;
    request.file = QStringLiteral("GiftCardSuccessDialog.qml");
    request.name = QStringLiteral("giftCard.success");
    request.properties = {{QStringLiteral("message"), message}};
    request.dismissible = false;
    m_dialog = m_services->ui.openDialog(request);
    // A second owner in the coroutine's frame keeps the dialog alive through the wait, even if the
    // page and its m_dialog go away.
    const std::shared_ptr<UiDialog> dialog = m_dialog;
    const QVariant answer = co_await dialog->answer();
    if (!watch.alive())
        co_return;
    // Only its button answers; the page closed by other means gives none.
    if (answer.isValid())
        m_services->navigator.pop(true);
}

Json GiftCardState::toJson() const
{
    Json j = Json::object();
    j["open"] = true;
    j["code"] = m_code.toStdString();
    j["isRedeeming"] = m_redeeming;
    j["description"] = description().toStdString();
    Json tips = Json::array();
    // The local array hides the method's name, hence this->.
    for (const QString &t : this->tips())
        tips.push_back(t.toStdString());
    j["tips"] = tips;
    return j;
}

}  // namespace tamsel
