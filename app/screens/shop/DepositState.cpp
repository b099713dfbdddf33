/*
 * Lets the user pick a preset amount or type one, then starts a deposit for it. m_customMode
 * decides whether m_customText or m_selected counts, and effectiveAmount() is the one place that
 * resolves this for the label, the validity and the submission. submitNow() holds m_submitting and
 * hands over to submitMetron(), which opens a payment link, or to submitOrder(), which pushes the
 * payment page. start() must have set m_services before any of this works.
 */
#include "screens/shop/DepositState.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "net/metron/SSPanelMetronShopApi.h"
#include "net/v2board/PlanApi.h"
#include "platform/UrlLauncher.h"
#include "screens/UserProvider.h"
#include "screens/shop/PaymentState.h"
#include "screens/shop/ShopRules.h"
#include "shell/Navigator.h"
#include "shell/UiHost.h"
#include "util/Async.h"
#include "util/BusyGuard.h"
#include "util/Log.h"
#include "util/MoneyText.h"
#include "util/Text.h"

#include <QQmlEngine>

namespace tamsel {
namespace {

void log(const QString &text)
{
    appLog(QStringLiteral("[DepositScreen] ") + text);
}

}  // namespace

DepositState::DepositState(QObject *parent)
    : QObject(parent),
      m_presets(new RowListModel(
          {QByteArrayLiteral("amount"), QByteArrayLiteral("label"), QByteArrayLiteral("selected")}, this))
{}

DepositState::~DepositState()
{
    m_life.end();
    QObject::disconnect(m_userWatch);
}

void DepositState::componentComplete()
{
    ShopContext *context = ShopContext::of(qmlEngine(this));
    if (!context) {
        log(QStringLiteral("没有商店服务，页面不可用"));
        return;
    }
    start(context->services);
}

void DepositState::start(ShopContext::Services &services)
{
    if (m_services)
        return;
    m_services = &services;
    // The balance is read from the provider on demand, so passing its signal on is enough to
    // refresh it.
    m_userWatch = QObject::connect(&services.user, &UserProvider::changed, this, [this] { emit changed(); });
    updatePresets();
    emit changed();
}

const S &DepositState::texts() const
{
    return m_services->texts();
}

// Accepts plain ASCII digits with blanks around them: " 050 " gives 50, while "12.5", "-5" and an
// empty text give no value. The length is tested before the number is built, which limits how far
// it can grow.
std::optional<qint64> DepositState::readAmount(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > kMaxDigits)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : t) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Shifts the earlier digits up one place: for "120" the value goes 1, 12, 120.
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

QString DepositState::balanceText() const
{
    // No signed-in user and a user without a balance both show as zero.
    if (!m_services || !m_services->user.user())
        return yuanText(0);
    return yuanText(m_services->user.user()->balance.value_or(0));
}

std::optional<qint64> DepositState::effectiveAmount() const
{
    return m_customMode ? readAmount(m_customText) : m_selected;
}

bool DepositState::isValid() const
{
    const std::optional<qint64> amount = effectiveAmount();
    // "0" is a readable number but no deposit, so reading the text alone is not enough.
    return amount && *amount >= 1;
}

QString DepositState::buttonLabel() const
{
    if (!m_services)
        return {};
    // Also guards the dereference below, since a valid amount is a present one.
    if (!isValid())
        return texts().selectOrEnterAmount();
    return texts().depositAmount(QString::number(*effectiveAmount()));
}

// Needs m_services. It rebuilds the rows from the configured amounts, so it has to follow each
// change of m_selected or m_customMode, or the marked preset goes stale.
void DepositState::updatePresets()
{
    QList<QVariantMap> rows;
    for (const qint64 amount : m_services->config.depositAmounts())
        rows.append({{QStringLiteral("amount"), amount},
                     {QStringLiteral("label"), QStringLiteral("¥") + QString::number(amount)},
                     {QStringLiteral("selected"), !m_customMode && m_selected == amount}});
    m_presets->setRows(rows);
}

void DepositState::selectPreset(qint64 amount)
{
    if (!m_services)
        return;
    m_selected = amount;
    m_customMode = false;
    m_customText.clear();
    updatePresets();
    emit changed();
}

void DepositState::focusCustom()
{
    // Touching the field again while it is already the source would only repeat the same signals.
    if (!m_services || (m_customMode && !m_selected))
        return;
    m_customMode = true;
    m_selected.reset();
    updatePresets();
    emit changed();
}

void DepositState::setCustomText(const QString &text)
{
    if (!m_services)
        return;
    // Only the field's touch or its typing makes it the source, an empty text after a preset does not.
    if (text == m_customText && !m_customMode)
        return;
    m_customText = text;
    m_customMode = true;
    // Dropped so that a preset chosen earlier can't stay behind as a second source.
    m_selected.reset();
    updatePresets();
    emit changed();
}

void DepositState::submit()
{
    runDetached(submitNow(), QStringLiteral("[DepositScreen] 充值失败: "));
}

QCoro::Task<> DepositState::submitNow()
{
    // m_submitting is set before the first wait, so a second tap during a submission ends here.
    if (!m_services || m_submitting)
        co_return;
    BusyGuard busy(m_busy, m_life.watch());
    const auto life = m_life.watch();
    ShopContext::Services &services = *m_services;
    // Read once, so edits made while the request runs don't change the amount sent.
    const std::optional<qint64> amount = effectiveAmount();
    if (!amount || *amount <= 0) {
        services.ui.showText(services.texts().enterValidAmount());
        co_return;
    }
    m_submitting = true;
    emit changed();
    try {
        if (services.config.isSSPanelMetron())
            co_await submitMetron(*amount);
        else
            co_await submitOrder(*amount);
    } catch (const std::exception &e) {
        log(QStringLiteral("充值异常: ") + errorText(e));
        if (life.alive())
            services.ui.showText(services.texts().operationFailedPleaseRetry());
    }
    // Reached with m_submitting still set after a failure or an unpaid return. On success the
    // submit methods have already cleared it, and the page may be gone by then.
    if (life.alive() && m_submitting) {
        m_submitting = false;
        emit changed();
    }
}

QCoro::Task<> DepositState::submitOrder(qint64 yuan)
{
    const auto life = m_life.watch();
    ShopContext::Services &services = *m_services;
    // The order takes hundredths of a yuan: 50 becomes 5000.
    const ApiResult<OrderInfo> r = co_await services.planApi.createDepositOrder(yuan * 100);
    if (!life.alive())
        co_return;
    if (!r.success || !r.data) {
        services.ui.showText(ShopRules::nonEmpty(r.message).value_or(services.texts().failedToCreateDepositOrder()));
        co_return;
    }
    const QVariant paid = co_await services.navigator.push(QStringLiteral("/payment"), PaymentState::routeOf(*r.data));
    if (!life.alive() || paid.toBool() != true)
        co_return;
    services.ui.showSuccess(services.texts().depositSuccessful());
    // Detached, so closing the page doesn't wait for the new balance.
    runDetached(services.user.fetchUserInfo(), QStringLiteral("[DepositScreen] 刷新用户信息失败: "));
    // Cleared before pop(), as the page may not outlive that call.
    m_submitting = false;
    emit changed();
    services.navigator.pop(true);
}

QCoro::Task<> DepositState::submitMetron(qint64 yuan)
{
    const auto life = m_life.watch();
    ShopContext::Services &services = *m_services;
    const SSPanelMetronResult<SSPanelMetronPurchaseResult> r =
        co_await services.metronShopApi.purchaseWithPayment(QStringLiteral("pay_alipay"), 0, double(yuan));
    if (!life.alive())
        co_return;
    if (!r.success || !r.data) {
        services.ui.showText(ShopRules::nonEmpty(r.message).value_or(services.texts().failedToCreateDepositOrder()));
        co_return;
    }
    const QString url = r.data->url.value_or(QString());
    if (url.isEmpty()) {
        services.ui.showText(services.texts().failedToGetPaymentLink());
        co_return;
    }
    // Only web, mail and Telegram addresses leave: a panel's file: or custom scheme starts nothing.
    if (!services.urls.canOpen(url) || !services.urls.open(url)) {
        log(QStringLiteral("无法打开支付链接: ") + url.left(200));
        services.ui.showText(services.texts().cannotOpenPaymentLink());
        co_return;
    }
    services.ui.showText(services.texts().pleaseCompletePaymentInBrowser());
    runDetached(services.user.fetchUserInfo(), QStringLiteral("[DepositScreen] 刷新用户信息失败: "));
    m_submitting = false;
    emit changed();
    // Returns no result, unlike submitOrder(): the payment goes on in the browser and its outcome
    // is not known here.
    services.navigator.pop();
}

Json DepositState::toJson() const
{
    Json j = Json::object();
    j["balance"] = balanceText().toStdString();
    Json presets = Json::array();
    for (const QVariantMap &row : m_presets->rows()) {
        Json p = Json::object();
        p["amount"] = row.value(QStringLiteral("amount")).toLongLong();
        p["label"] = row.value(QStringLiteral("label")).toString().toStdString();
        p["selected"] = row.value(QStringLiteral("selected")).toBool();
        presets.push_back(p);
    }
    j["presets"] = presets;
    j["custom"] = m_customText.toStdString();
    j["valid"] = isValid();
    j["submitting"] = m_submitting;
    // Null while submitting, when the label gives no state of its own.
    j["button"] = m_submitting ? Json() : Json(buttonLabel().toStdString());
    return j;
}

}  // namespace tamsel
