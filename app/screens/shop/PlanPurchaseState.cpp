/*
 * Holds the choices made while buying one plan: period, coupon and, for a metron plan, the payment
 * type. Selections and coupon checks change the members, then updateRows rebuilds the two row
 * models, and changed makes the computed texts be read again. The user's balance feeds the payment
 * types and the note, so a change of the user takes the same path. buy hands the choices to one of
 * two callbacks and makes no request itself.
 */
#include "screens/shop/PlanPurchaseState.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "net/metron/SSPanelMetronShopApi.h"
#include "net/v2board/PlanApi.h"
#include "platform/UrlLauncher.h"
#include "screens/UserProvider.h"
#include "screens/shop/ShopRules.h"
#include "util/Async.h"
#include "util/Log.h"
#include "util/MoneyText.h"
#include "util/RichText.h"
#include "util/Text.h"

namespace tamsel {
PlanPurchaseState::PlanPurchaseState(ShopContext::Services &services, Input input, Purchase onPurchase,
                                     MetronPurchase onMetronPurchase, QObject *parent)
    : QObject(parent), m_services(services), m_input(std::move(input)), m_onPurchase(std::move(onPurchase)),
      m_onMetronPurchase(std::move(onMetronPurchase)), m_content(new PlanContent(this)),
      m_periods(new RowListModel({QByteArrayLiteral("key"), QByteArrayLiteral("label"), QByteArrayLiteral("price"),
                                  QByteArrayLiteral("selected")},
                                 this)),
      m_payTypes(new RowListModel({QByteArrayLiteral("type"), QByteArrayLiteral("name"), QByteArrayLiteral("icon"),
                                   QByteArrayLiteral("glyph"), QByteArrayLiteral("selected")},
                                  this))
{
    m_content->setContent(m_input.plan.content.value_or(QString()));
    // The offered periods are fixed here for the object's life; updateRows and selectPeriod both
    // rely on this list.
    m_offered = ShopRules::offeredPeriods(m_input.plan, m_input.showResetOption);
    m_selectedPeriod = ShopRules::initialPeriod(m_input.plan, m_input.resetMode, m_input.showResetOption);
    // Chosen before the first updateRows, which marks the selected row by comparing with it. Other
    // plans keep it empty.
    if (m_input.isMetron)
        m_paymentType = ShopRules::initialPaymentType(balanceCents(), m_services.config.sspanelPaymentMethods());
    // The rows are rebuilt before the signal, so whoever reacts to changed finds rows that match
    // the new balance.
    m_userWatch = QObject::connect(&m_services.user, &UserProvider::changed, this, [this] {
        updateRows();
        emit changed();
    });
    updateRows();
}

PlanPurchaseState::~PlanPurchaseState()
{
    // Ended first, so a coupon check that resumes afterwards sees its watch dead and writes
    // nothing.
    m_life.end();
    QObject::disconnect(m_userWatch);
}

qint64 PlanPurchaseState::balanceCents() const
{
    const std::optional<User> &user = m_services.user.user();
    // No user and a user without a balance both count as 0, which hides the balance entry and the
    // balance line of the note.
    return user ? user->balance.value_or(0) : 0;
}

QString PlanPurchaseState::trafficText() const
{
    // Here the traffic can differ by cycle, so the selected period is asked first: 200 gives "200
    // GB". Zero or less falls back to the plan's general text.
    if (m_input.metronPlan && m_selectedPeriod) {
        const qint64 gb = m_input.metronPlan->trafficFor(metronCycleOf(*m_selectedPeriod));
        if (gb > 0)
            return texts().trafficLabel(QString::number(gb) + QStringLiteral(" GB"));
    }
    return texts().trafficLabel(m_input.plan.transferText());
}

int PlanPurchaseState::chipColumns() const
{
    return ShopRules::chipColumns(int(m_offered.size()));
}

QString PlanPurchaseState::selectedPeriodLabel() const
{
    return m_selectedPeriod ? ShopRules::periodLabel(*m_selectedPeriod, texts()) : QString();
}

bool PlanPurchaseState::couponEnabled() const
{
    return m_services.config.isFeatureEnabled(PanelFeature::coupon);
}

std::optional<qint64> PlanPurchaseState::selectedPrice() const
{
    return m_selectedPeriod ? ShopRules::priceOf(m_input.plan, *m_selectedPeriod) : std::nullopt;
}

void PlanPurchaseState::setCouponText(const QString &text)
{
    // While a coupon is applied its text is locked, so the code that buy passes on stays the one
    // that was checked. removeCoupon unlocks it.
    if (text == m_couponText || m_couponResult)
        return;
    m_couponText = text;
    emit changed();
}

QString PlanPurchaseState::couponSummary() const
{
    if (!m_couponResult)
        return {};
    QString summary = texts().applied();
    const QString discount = ShopRules::discountText(*m_couponResult, texts());
    if (!discount.isEmpty())
        summary += u' ' + discount;
    // Without a price for the period, the summary ends after the discount text and shows no pair
    // of prices.
    if (const std::optional<qint64> price = selectedPrice()) {
        summary += QStringLiteral(" ") + yuanText(*price) + QStringLiteral(" → ")
                   + yuanText(ShopRules::discountedPrice(*price, m_couponResult));
    }
    return summary;
}

QString PlanPurchaseState::note() const
{
    if (!m_services.user.user())
        return {};
    const ShopFeatureConfig &shop = m_services.config.configOrDefault()->features().shop;
    std::optional<QString> tip;
    // If just one of the tips is configured and the other kind of period is selected, the tip
    // becomes an empty string, and the balance line stands alone.
    if (shop.onetimeTip || shop.periodicTip)
        tip = (m_selectedPeriod == u"onetime_price" ? shop.onetimeTip : shop.periodicTip).value_or(QString());
    const qint64 balance = balanceCents();
    const QString balanceLine = balance >= 1 ? texts().balanceDeductedFirst(yuanDecimal(balance)) : QString();
    // Both parts go on separate lines; with one of them missing there is no stray line break.
    if (tip && !tip->isEmpty() && !balanceLine.isEmpty())
        return *tip + u'\n' + balanceLine;
    if (tip && !tip->isEmpty())
        return *tip;
    return balanceLine;
}

QList<QVariantMap> PlanPurchaseState::payTypeEntries() const
{
    QList<QVariantMap> out;
    auto entry = [&](const QString &type, const QString &name, const QString &icon) {
        // The balance shares the wallet's glyph; an icon key without its own shows Alipay's.
        QString glyph = QStringLiteral("alipay");
        if (icon == u"wallet" || icon == u"balance")
            glyph = QStringLiteral("wallet");
        else if (icon == u"wxpay" || icon == u"qqpay" || icon == u"crypto")
            glyph = icon;
        out.append({{QStringLiteral("type"), type},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("icon"), icon},
                    {QStringLiteral("glyph"), glyph},
                    {QStringLiteral("selected"), m_paymentType == type}});
    };
    // The balance is offered only while there is something in it, and it comes before the
    // configured methods.
    if (balanceCents() > 0)
        entry(QStringLiteral("balance"), texts().balancePayment(), QStringLiteral("wallet"));
    const QList<SSPanelPaymentMethod> methods = m_services.config.sspanelPaymentMethods();
    for (const SSPanelPaymentMethod &m : methods) {
        QString icon = m.icon.value_or(QString());
        // Without an icon the type is searched for a known name, and the first hit in this order
        // wins: "pay_wxpay" gives wxpay. A type that contains none keeps alipay.
        if (icon.isEmpty()) {
            icon = QStringLiteral("alipay");
            for (const char *known : {"alipay", "wxpay", "qqpay", "crypto"}) {
                if (m.type.contains(QLatin1String(known))) {
                    icon = QString::fromLatin1(known);
                    break;
                }
            }
        }
        entry(m.type, m.name, icon);
    }
    // With nothing configured, these two stand in so that there is still a way to pay. A balance
    // entry added above stays in front of them.
    if (methods.isEmpty()) {
        entry(QStringLiteral("pay_alipay"), texts().alipay(), QStringLiteral("alipay"));
        entry(QStringLiteral("pay_wxpay"), texts().wechatPay(), QStringLiteral("wxpay"));
    }
    return out;
}

// The selected marks are copied into the rows, so this must run after each change of the selection
// or the balance. It emits no changed itself; the callers do so afterwards.
void PlanPurchaseState::updateRows()
{
    QList<QVariantMap> rows;
    for (const QString &key : m_offered) {
        rows.append({{QStringLiteral("key"), key},
                     {QStringLiteral("label"), ShopRules::periodLabel(key, texts())},
                     {QStringLiteral("price"), yuanText(ShopRules::priceOf(m_input.plan, key).value_or(0))},
                     {QStringLiteral("selected"), m_selectedPeriod == key}});
    }
    m_periods->setRows(rows);
    m_payTypes->setRows(m_input.isMetron ? payTypeEntries() : QList<QVariantMap>{});
}

bool PlanPurchaseState::trafficPackage() const
{
    // The plan list never offers a period as a traffic package.
    return false;
}

bool PlanPurchaseState::buyEnabled() const
{
    // Both the metron flag and its callback are needed for this path. Without the callback the
    // purchase goes the ordinary way, where no payment type is asked for.
    if (m_input.isMetron && m_onMetronPurchase)
        return m_selectedPeriod && m_paymentType;
    return m_selectedPeriod.has_value();
}

QString PlanPurchaseState::buyLabel() const
{
    if (!m_selectedPeriod)
        return texts().pleaseSelectPeriod();
    const std::optional<qint64> price = selectedPrice();
    if (m_input.isMetron && m_onMetronPurchase)
        return texts().payNowAmount(price ? yuanText(*price) : QString());
    if (!price)
        return texts().buyNow();
    const qint64 discounted = ShopRules::discountedPrice(*price, m_couponResult);
    // The pair of prices appears only if the coupon really lowers the price: 1000 staying at 1000
    // shows the single price.
    if (m_couponResult && discounted < *price)
        return texts().buyNow() + u' ' + yuanText(*price) + QStringLiteral(" → ") + yuanText(discounted);
    return texts().buyNow() + QStringLiteral(" ¥") + yuanDecimal(*price);
}

void PlanPurchaseState::selectPeriod(const QString &key)
{
    // Keys outside the offered list are ignored. An applied coupon survives the change, and its
    // summary is computed again from the new period's price.
    if (!m_offered.contains(key) || m_selectedPeriod == key)
        return;
    m_selectedPeriod = key;
    updateRows();
    emit changed();
}

void PlanPurchaseState::selectPayType(const QString &type)
{
    if (!m_input.isMetron || m_paymentType == type)
        return;
    m_paymentType = type;
    updateRows();
    emit changed();
}

void PlanPurchaseState::verifyCoupon()
{
    runDetached(verifyCouponNow(), QStringLiteral("[ShopScreen] 验证优惠码异常: "));
}

QCoro::Task<> PlanPurchaseState::verifyCouponNow()
{
    const QString code = m_couponText.trimmed();
    // A blank code sends nothing, and m_checking keeps a second tap from starting a parallel check
    // whose answer could overwrite the first.
    if (code.isEmpty() || m_checking)
        co_return;
    const auto life = m_life.watch();
    m_checking = true;
    // The old error goes before the request, so it isn't shown beside a check in progress.
    m_couponError.reset();
    emit changed();
    try {
        // The metron check needs the shop id of the selected cycle, so all three conditions must
        // hold; otherwise the code is checked against the plan's id.
        if (m_input.isMetron && m_input.metronPlan && m_selectedPeriod) {
            const std::optional<qint64> shopId = m_input.metronPlan->shopIdFor(metronCycleOf(*m_selectedPeriod));
            // A cycle without a shop id cannot be asked about, so the error is set without a
            // request.
            if (!shopId)
                m_couponError = texts().periodNotAvailable();
            else
                co_await checkMetronCoupon(code, *shopId);
        } else {
            co_await checkPanelCoupon(code);
        }
    } catch (const std::exception &e) {
        // An exception proves nothing about the code, so an earlier result is dropped too, rather
        // than left standing beside the error.
        if (life.alive()) {
            m_couponResult.reset();
            m_couponError = texts().failedToVerifyCouponCode();
        }
    }
    // The helpers return normally when the object has gone, so life is tested again here before
    // the shared ending clears m_checking.
    if (!life.alive())
        co_return;
    m_checking = false;
    updateRows();
    emit changed();
}

// The code is taken by value: the coroutine keeps its own copy while the text field may change
// during the request.
QCoro::Task<> PlanPurchaseState::checkMetronCoupon(QString code, qint64 shopId)
{
    const auto life = m_life.watch();
    const SSPanelMetronResult<SSPanelMetronCouponResult> r =
        co_await m_services.metronShopApi.checkCoupon(code, shopId);
    if (!life.alive())
        co_return;
    // An answered request is not yet an accepted coupon; the data must be there and say ok as
    // well.
    if (r.success && r.data && r.data->ok) {
        const qint64 credit = ShopRules::metronCredit(r.data->credit.value_or(QString()));
        // The credit is put into the same type that the panel's check returns, so the summary and
        // the labels treat both sources alike.
        m_couponResult = CouponCheckResult{2, credit};
        m_couponError.reset();
        appLog(QStringLiteral("[ShopScreen] SSPanel 优惠码验证成功: ") + QString::number(credit)
               + QStringLiteral("% 折扣"));
        co_return;
    }
    m_couponResult.reset();
    // The most specific reason wins: the message in the data, then the one of the response, then a
    // general text. Empty strings are skipped as if absent.
    m_couponError = ShopRules::nonEmpty(r.data ? r.data->msg : std::nullopt)
                        .value_or(ShopRules::nonEmpty(r.message).value_or(texts().invalidCouponCode()));
}

QCoro::Task<> PlanPurchaseState::checkPanelCoupon(QString code)
{
    const auto life = m_life.watch();
    const ApiResult<CouponCheckResult> r = co_await m_services.planApi.checkCoupon(code, m_input.plan.id);
    if (!life.alive())
        co_return;
    // A refusal also removes a result from before, so no discount stays on show for a code that
    // was turned down.
    if (!r.success || !r.data) {
        m_couponResult.reset();
        m_couponError = ShopRules::nonEmpty(r.message).value_or(texts().invalidCouponCode());
        co_return;
    }
    m_couponResult = r.data;
    m_couponError.reset();
}

void PlanPurchaseState::removeCoupon()
{
    // Clears the members directly, since setCouponText would refuse while the result is still
    // there.
    m_couponResult.reset();
    m_couponText.clear();
    m_couponError.reset();
    updateRows();
    emit changed();
}

void PlanPurchaseState::buy()
{
    // This also guarantees that the period, and on the metron path the payment type, hold values;
    // the dereferences below depend on it.
    if (!buyEnabled())
        return;
    const QString code = m_couponText.trimmed();
    if (m_input.isMetron && m_onMetronPurchase) {
        // Here the typed code is passed on even if it was never checked. The ordinary path below
        // passes a code only with an applied result.
        m_onMetronPurchase(*m_selectedPeriod, trafficPackage(), *m_paymentType,
                           code.isEmpty() ? std::nullopt : std::optional<QString>(code));
        return;
    }
    if (m_onPurchase)
        m_onPurchase(*m_selectedPeriod,
                     m_couponResult && !code.isEmpty() ? std::optional<QString>(code) : std::nullopt);
}

void PlanPurchaseState::openLink(const QString &url)
{
    // Links come from the plan's description, so one that the check rejects is dropped without a
    // message.
    if (RichText::isAllowedLink(url))
        m_services.urls.open(url);
}

Json PlanPurchaseState::toJson() const
{
    Json j = Json::object();
    j["planId"] = planId();
    j["resetMode"] = resetMode();
    Json periods = Json::array();
    // Read back from the model rather than from m_offered, so the JSON shows the rows as the view
    // gets them, including the formatted price.
    for (const QVariantMap &row : m_periods->rows()) {
        Json p = Json::object();
        p["key"] = row.value(QStringLiteral("key")).toString().toStdString();
        p["label"] = row.value(QStringLiteral("label")).toString().toStdString();
        p["price"] = row.value(QStringLiteral("price")).toString().toStdString();
        p["selected"] = row.value(QStringLiteral("selected")).toBool();
        periods.push_back(p);
    }
    j["periods"] = periods;
    j["traffic"] = trafficText().toStdString();
    j["content"] = hasContent() ? m_content->toJson() : Json();
    Json coupon = Json::object();
    coupon["text"] = m_couponText.toStdString();
    coupon["applied"] = couponApplied();
    coupon["error"] = m_couponError ? Json(m_couponError->toStdString()) : Json();
    coupon["summary"] = couponSummary().toStdString();
    j["coupon"] = coupon;
    const QString n = note();
    j["note"] = n.isEmpty() ? Json() : Json(n.toStdString());
    if (m_input.isMetron) {
        Json types = Json::array();
        for (const QVariantMap &row : m_payTypes->rows()) {
            Json t = Json::object();
            t["type"] = row.value(QStringLiteral("type")).toString().toStdString();
            t["name"] = row.value(QStringLiteral("name")).toString().toStdString();
            t["selected"] = row.value(QStringLiteral("selected")).toBool();
            types.push_back(t);
        }
        j["payTypes"] = types;
    } else {
        // Null says that payment types do not apply to this plan, which an empty list would not
        // make clear.
        j["payTypes"] = Json();
    }
    Json buy = Json::object();
    buy["enabled"] = buyEnabled();
    buy["label"] = buyLabel().toStdString();
    j["buy"] = buy;
    return j;
}

}  // namespace tamsel
