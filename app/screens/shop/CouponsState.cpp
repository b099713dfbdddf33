/*
 * Loads coupons and plans, sorts the coupons into a usable and an expired list, and turns a chosen
 * plan period into an order. Loading fills m_coupons and m_plans, and updateModels() derives the
 * three row models from them and from m_expandedId, so it has to run after a change to any of
 * these. useCouponNow() creates the order, pushes the payment page and closes this page once that
 * reports a payment. Nothing works before start() has set m_services; the tasks check a Lifetime
 * watch after waiting, before they touch the page.
 */
#include "screens/shop/CouponsState.h"

#include "l10n/S.h"
#include "net/v2board/PanelJson.h"
#include "net/v2board/PlanApi.h"
#include "platform/Clipboard.h"
#include "screens/shop/PaymentState.h"
#include "screens/shop/ShopRules.h"
#include "shell/Navigator.h"
#include "shell/UiHost.h"
#include "util/Async.h"
#include "util/BusyGuard.h"
#include "util/Clock.h"
#include "util/DateText.h"
#include "util/Log.h"
#include "util/MoneyText.h"
#include "util/Text.h"

#include <QQmlEngine>

#include <algorithm>
#include <cstdlib>

namespace tamsel {
namespace {

void log(const QString &text)
{
    appLog(QStringLiteral("[CouponsScreen] ") + text);
}

constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 86400;

QString argb(const QColor &colour)
{
    return colour.name(QColor::HexArgb).toUpper();
}

// Tenths as a decimal with one digit: 85 → "8.5", 80 → "8.0".
QString tenthsText(qint64 tenths)
{
    // Works on the absolute value and adds the sign separately: -5 gives whole 0 and rest 5, so
    // the minus would be lost if it came from the quotient. The result is "-0.5".
    const qint64 whole = std::abs(tenths) / 10;
    const qint64 rest = std::abs(tenths) % 10;
    return (tenths < 0 ? QStringLiteral("-") : QString()) + QString::number(whole) + u'.' + QString::number(rest);
}

// One coupon card per row; the usable and the expired section have the same roles.
RowListModel *couponModel(QObject *parent)
{
    // These role names have to match the keys couponRow() writes and toJson() reads.
    return new RowListModel({QByteArrayLiteral("couponId"), QByteArrayLiteral("kind"), QByteArrayLiteral("value"),
                             QByteArrayLiteral("name"), QByteArrayLiteral("code"), QByteArrayLiteral("validity"),
                             QByteArrayLiteral("validityColor"), QByteArrayLiteral("emphasised"),
                             QByteArrayLiteral("expanded"), QByteArrayLiteral("usable")},
                            parent);
}

}  // namespace

CouponsState::CouponsState(QObject *parent)
    : QObject(parent), m_usable(couponModel(this)), m_expired(couponModel(this)),
      m_chooserPlans(new RowListModel(
          {QByteArrayLiteral("planId"), QByteArrayLiteral("name"), QByteArrayLiteral("buttons")}, this))
{}

CouponsState::~CouponsState()
{
    m_life.end();
}

void CouponsState::componentComplete()
{
    ShopContext *context = ShopContext::of(qmlEngine(this));
    // Without a context m_services stays null: the page remains in its initial loading state and
    // its actions return early.
    if (!context) {
        log(QStringLiteral("没有商店服务，页面不可用"));
        return;
    }
    start(context->services);
}

void CouponsState::start(ShopContext::Services &services)
{
    if (m_services)
        return;
    // Only the pointer is kept, so the services must outlive this page and its running tasks.
    m_services = &services;
    runDetached(loadData(), QStringLiteral("[CouponsScreen] 加载优惠券失败: "));
}

// Needs m_services to be set; callers test it first or reach this only with a coupon from
// expandedCoupon(), which tests it.
const S &CouponsState::texts() const
{
    return m_services->texts();
}

qint64 CouponsState::nowSeconds() const
{
    return m_services->clock.now().toSecsSinceEpoch();
}

QString CouponsState::periodName(const QString &key, const S &texts)
{
    // The traffic reset is no period a coupon names.
    if (key == u"reset_price")
        return key;
    return ShopRules::periodLabel(key, texts);
}

// Picks the wording by the time left, each unit rounded down. 1800 seconds give 30 minutes, 7200
// give 2 hours, 90000 give 1 day, 259200 give the plain text for 3 days, and 31 days or more give
// the end date.
CouponsState::Validity CouponsState::validity(const CouponInfo &coupon, qint64 nowSeconds, const S &texts)
{
    // The comparison is strict, as in updateModels(): a coupon whose end is this very second still
    // counts as running and shows 0 minutes.
    if (coupon.endedAt < nowSeconds)
        return {texts.expiredStatus(), QColor::fromRgba(0xB3F44336), false};
    const qint64 left = coupon.endedAt - nowSeconds;
    const qint64 days = left / kDay;
    QString text;
    if (days < 3) {
        if (left < kHour)
            text = texts.expiresInMinutesBadge(left / kMinute);
        else if (left / kHour >= 24)
            text = texts.expiresInDaysBadge(days);
        else
            text = texts.expiresInHoursBadge(left / kHour);
    } else if (days <= 30) {
        text = texts.expiresInDays(days);
    } else {
        text = texts.expiresOn(formatDateTime(coupon.endedAt, false));
    }
    // The colour is decided apart from the text: the coupon's own rule says what is soon, not the
    // day limits above.
    if (coupon.isExpiringSoon(nowSeconds))
        return {text, QColor(0xFF9800), true};
    return {text, QColor(0x9E9E9E), false};
}

// Types other than 1 and 2 give an empty text here and in badgeValue(), so their badge has neither
// line.
QString CouponsState::badgeKind(const CouponInfo &coupon, const S &texts)
{
    if (coupon.type == 1)
        return texts.instantDiscount();
    if (coupon.type == 2)
        return texts.discountKind();
    return {};
}

QString CouponsState::badgeValue(const CouponInfo &coupon, const S &texts)
{
    // Whole yuan only when whole: rounding would overstate the discount.
    if (coupon.type == 1)
        return yuanCompactText(coupon.value);
    // The value is the percentage taken off, the badge shows what remains in tenths: 15 off leaves
    // 85, shown as "8.5".
    if (coupon.type == 2)
        return texts.discountTenths(tenthsText(100 - coupon.value));
    return {};
}

// The upper bound is raised to at least 0 because std::clamp needs its bounds in order. For a
// price of 1000, a computed -200 becomes 0 and 1200 becomes 1000; a price below 0 gives 0.
qint64 CouponsState::boundedPrice(const CouponInfo &coupon, qint64 price)
{
    // A percentage above 100 would make the price negative.
    return std::clamp<qint64>(coupon.discountedPrice(price), 0, std::max<qint64>(price, 0));
}

QList<Plan> CouponsState::applicablePlans(const CouponInfo &coupon, const QList<Plan> &plans)
{
    // A missing and an empty list both mean no limit. The limit holds ids as strings, so the
    // plan's number is converted before the lookup.
    if (!coupon.limitPlanIds || coupon.limitPlanIds->isEmpty())
        return plans;
    QList<Plan> out;
    for (const Plan &p : plans) {
        if (coupon.limitPlanIds->contains(QString::number(p.id)))
            out.append(p);
    }
    return out;
}

// Keeps the order of the plan's own periods, not that of the coupon's limit, and leaves out
// limited periods the plan does not offer.
QList<PlanPeriodPrice> CouponsState::applicablePeriods(const CouponInfo &coupon, const Plan &plan)
{
    QList<PlanPeriodPrice> periods = plan.availablePeriods();
    if (!coupon.limitPeriod || coupon.limitPeriod->isEmpty())
        return periods;
    QList<PlanPeriodPrice> out;
    for (const PlanPeriodPrice &p : periods) {
        if (coupon.limitPeriod->contains(p.period))
            out.append(p);
    }
    return out;
}

// Tests usability against the current time on each call. A coupon that runs out or vanishes in a
// reload therefore counts as closed even while m_expandedId still names it.
std::optional<CouponInfo> CouponsState::expandedCoupon() const
{
    if (!m_expandedId || !m_services)
        return std::nullopt;
    const qint64 now = nowSeconds();
    for (const CouponInfo &c : m_coupons) {
        if (c.id == *m_expandedId && ShopRules::isCouponUsable(c, now))
            return c;
    }
    return std::nullopt;
}

QStringList CouponsState::chooserPeriods() const
{
    const std::optional<CouponInfo> coupon = expandedCoupon();
    QStringList out;
    if (coupon && coupon->limitPeriod) {
        for (const QString &key : *coupon->limitPeriod)
            out.append(periodName(key, texts()));
    }
    return out;
}

QString CouponsState::chooserLabel() const
{
    const std::optional<CouponInfo> coupon = expandedCoupon();
    if (!coupon)
        return {};
    // The filtered list is a subset, so equal sizes mean that no plan was dropped. A limit that
    // happens to name each loaded plan reads as applicable to all, and so does an empty plan list.
    return applicablePlans(*coupon, m_plans).size() == m_plans.size() ? texts().applicableToAllPlans()
                                                                      : texts().applicablePlans();
}

void CouponsState::reload()
{
    // m_loading starts as true and turns false only at the end of a load, so a reload can't
    // overlap one that is still running.
    if (m_services && !m_loading)
        runDetached(loadData(), QStringLiteral("[CouponsScreen] 加载优惠券失败: "));
}

QCoro::Task<> CouponsState::loadData()
{
    if (!m_services)
        co_return;
    BusyGuard busy(m_busy, m_life.watch());
    const auto life = m_life.watch();
    ShopContext::Services &services = *m_services;
    m_loading = true;
    m_error = false;
    emit changed();
    bool failed = false;
    try {
        // QCoro tasks start when they are called, so both requests are under way before the first
        // one is awaited.
        auto couponsTask = services.planApi.fetchCoupons();
        auto plansTask = services.planApi.fetchPlans();
        const ApiResult<QList<CouponInfo>> coupons = co_await std::move(couponsTask);
        const ApiResult<QList<Plan>> plans = co_await std::move(plansTask);
        // Covers both waits above; the members may be written only after it.
        if (!life.alive())
            co_return;
        if (!coupons.success || !coupons.data) {
            log(QStringLiteral("获取优惠券失败: ") + optionalText(coupons.message));
            failed = true;
        } else {
            m_coupons = *coupons.data;
            // Only the coupons are essential. If the plans fail, the page still shows its coupons,
            // but the chooser has no plans.
            m_plans = plans.success && plans.data ? *plans.data : QList<Plan>();
        }
    } catch (const std::exception &e) {
        if (!life.alive())
            co_return;
        log(QStringLiteral("加载优惠券异常: ") + errorText(e));
        failed = true;
    }
    // The earlier coupons stay in m_coupons after a failure; m_error keeps showsList() false until
    // a later load succeeds.
    if (failed) {
        services.ui.showText(services.texts().failedToLoad());
        m_error = true;
    }
    m_loading = false;
    updateModels();
    emit changed();
}

// Only a usable row can be marked expanded, and a missing or empty name falls back to the general
// word for coupons.
QVariantMap CouponsState::couponRow(const CouponInfo &coupon, bool usable, qint64 now) const
{
    const S &t = texts();
    const Validity v = validity(coupon, now, t);
    const QString name = coupon.name && !coupon.name->isEmpty() ? *coupon.name : t.coupons();
    return {{QStringLiteral("couponId"), coupon.id},
            {QStringLiteral("kind"), badgeKind(coupon, t)},
            {QStringLiteral("value"), badgeValue(coupon, t)},
            {QStringLiteral("name"), name},
            {QStringLiteral("code"), coupon.code},
            {QStringLiteral("validity"), v.text},
            {QStringLiteral("validityColor"), v.colour},
            {QStringLiteral("emphasised"), v.emphasised},
            {QStringLiteral("expanded"), usable && m_expandedId == coupon.id},
            {QStringLiteral("usable"), usable}};
}

void CouponsState::updateModels()
{
    if (!m_services)
        return;
    // One time serves all coupon rows, so a coupon can't be sorted by one second and labelled by
    // the next.
    const qint64 now = nowSeconds();
    QList<QVariantMap> usable;
    QList<QVariantMap> expired;
    for (const CouponInfo &c : m_coupons) {
        // A coupon whose start still lies ahead falls through both branches and appears in neither
        // list.
        if (c.endedAt < now)
            expired.append(couponRow(c, false, now));
        else if (c.startedAt <= now)
            usable.append(couponRow(c, true, now));
    }
    m_usable->setRows(usable);
    m_expired->setRows(expired);

    QList<QVariantMap> plans;
    // With no coupon open, plans stays empty and setRows() below clears the chooser.
    if (const std::optional<CouponInfo> coupon = expandedCoupon()) {
        const S &t = texts();
        for (const Plan &plan : applicablePlans(*coupon, m_plans)) {
            QVariantList buttons;
            for (const PlanPeriodPrice &p : applicablePeriods(*coupon, plan)) {
                const qint64 discounted = boundedPrice(*coupon, p.price);
                // A price of 1000 reduced to 850 saves 150 and shows the old price beside the new
                // one. With no saving, "was" and "save" stay empty, which toJson() turns into
                // null.
                const qint64 saving = p.price - discounted;
                buttons.append(
                    QVariantMap{{QStringLiteral("key"), p.period},
                                {QStringLiteral("name"), periodName(p.period, t)},
                                {QStringLiteral("was"), saving > 0 ? yuanText(p.price) : QString()},
                                {QStringLiteral("price"), yuanText(discounted)},
                                {QStringLiteral("save"), saving > 0 ? t.saveAmount(yuanDecimal(saving)) : QString()}});
            }
            // A plan that offers none of the coupon's periods has nothing to tap, so it is left
            // out.
            if (buttons.isEmpty())
                continue;
            plans.append({{QStringLiteral("planId"), plan.id},
                          {QStringLiteral("name"), plan.name},
                          {QStringLiteral("buttons"), buttons}});
        }
    }
    m_chooserPlans->setRows(plans);
}

void CouponsState::toggleCoupon(qint64 id)
{
    if (!m_services)
        return;
    const qint64 now = nowSeconds();
    // Asks the current time again, since a row may still be on screen after its coupon ran out;
    // such a tap changes nothing.
    const bool isUsable = std::any_of(m_coupons.begin(), m_coupons.end(), [&](const CouponInfo &c) {
        return c.id == id && ShopRules::isCouponUsable(c, now);
    });
    if (!isUsable)
        return;
    // Tapping the open coupon closes it, tapping another moves the chooser there, so at most one
    // is open.
    m_expandedId = m_expandedId == id ? std::nullopt : std::optional<qint64>(id);
    updateModels();
    emit changed();
}

void CouponsState::copyCode(const QString &code)
{
    if (!m_services)
        return;
    if (!m_services->clipboard) {
        log(QStringLiteral("没有剪贴板"));
        return;
    }
    m_services->clipboard->setText(code);
    m_services->ui.showText(texts().copied());
}

void CouponsState::useCoupon(qint64 planId, const QString &period, const QString &code)
{
    if (!m_services)
        return;
    // An id that is not among the loaded plans does nothing. The task takes its own copy of the
    // plan, because a reload may replace m_plans while it waits.
    for (const Plan &p : m_plans) {
        if (p.id == planId) {
            runDetached(useCouponNow(p, period, code), QStringLiteral("[CouponsScreen] 使用优惠券失败: "));
            return;
        }
    }
}

QCoro::Task<> CouponsState::useCouponNow(Plan plan, QString period, QString code)
{
    if (!m_services || m_using)
        co_return;
    const auto life = m_life.watch();
    ShopContext::Services &services = *m_services;
    m_using = true;
    emit changed();
    // Declared outside the block so that it outlives the loading toast and the busy guard: both
    // end before the payment page opens, while m_using stays set until the order is settled.
    std::optional<OrderInfo> order;
    {
        BusyGuard busy(m_busy, m_life.watch());
        LoadingToast loading = services.ui.showLoading(services.texts().creatingOrder());
        try {
            const ApiResult<OrderInfo> r = co_await services.planApi.createOrder(code, period, plan.id);
            // Dismissed before the life check, here and in the handler: the toast is a local and
            // has to go even when the page is gone.
            loading.dismiss();
            if (!life.alive())
                co_return;
            if (!r.success || !r.data)
                services.ui.showText(ShopRules::nonEmpty(r.message).value_or(services.texts().failedToCreateOrder()));
            else
                order = r.data;
        } catch (const std::exception &e) {
            loading.dismiss();
            log(QStringLiteral("创建订单异常: ") + errorText(e));
            if (!life.alive())
                co_return;
            services.ui.showText(services.texts().operationFailedPleaseRetry());
        }
    }
    if (order) {
        // Resumes when the payment page hands back its result.
        const QVariant paid =
            co_await services.navigator.push(QStringLiteral("/payment"), PaymentState::routeOf(*order));
        if (!life.alive())
            co_return;
        // An unset result reads as false, so leaving without paying falls through to the end,
        // where the page accepts a new attempt.
        if (paid.toBool() == true) {
            m_using = false;
            services.ui.showSuccess(services.texts().paymentSuccessful());
            // Passes true to whoever opened this page; no member is touched afterwards.
            services.navigator.pop(true);
            co_return;
        }
    }
    m_using = false;
    emit changed();
}

// Reads the row models rather than building rows anew, so texts and prices are those of the last
// updateModels(). Whether a chooser appears is tested against the current time.
Json CouponsState::toJson() const
{
    auto list = [](const RowListModel *model) {
        Json out = Json::array();
        for (const QVariantMap &row : model->rows()) {
            Json c = Json::object();
            c["id"] = row.value(QStringLiteral("couponId")).toLongLong();
            for (const char *key : {"kind", "value", "name", "code", "validity"})
                c[key] = row.value(QString::fromLatin1(key)).toString().toStdString();
            c["validityColor"] = argb(row.value(QStringLiteral("validityColor")).value<QColor>()).toStdString();
            c["expanded"] = row.value(QStringLiteral("expanded")).toBool();
            out.push_back(c);
        }
        return out;
    };
    Json j = Json::object();
    j["loading"] = m_loading;
    j["error"] = m_error;
    // The models may still hold earlier rows during a reload or after a failure; both lists are
    // written as empty then.
    const bool shown = showsList();
    j["usable"] = shown ? list(m_usable) : Json::array();
    j["expired"] = shown ? list(m_expired) : Json::array();
    if (shown && expandedCoupon()) {
        Json chooser = Json::object();
        Json periods = Json::array();
        for (const QString &p : chooserPeriods())
            periods.push_back(p.toStdString());
        chooser["periods"] = periods;
        chooser["label"] = chooserLabel().toStdString();
        Json plans = Json::array();
        for (const QVariantMap &row : m_chooserPlans->rows()) {
            Json p = Json::object();
            p["id"] = row.value(QStringLiteral("planId")).toLongLong();
            p["name"] = row.value(QStringLiteral("name")).toString().toStdString();
            Json buttons = Json::array();
            for (const QVariant &b : row.value(QStringLiteral("buttons")).toList()) {
                const QVariantMap m = b.toMap();
                Json button = Json::object();
                button["key"] = m.value(QStringLiteral("key")).toString().toStdString();
                button["name"] = m.value(QStringLiteral("name")).toString().toStdString();
                for (const char *key : {"was", "price", "save"}) {
                    const QString v = m.value(QString::fromLatin1(key)).toString();
                    button[key] = v.isEmpty() ? Json() : Json(v.toStdString());
                }
                buttons.push_back(button);
            }
            p["buttons"] = buttons;
            plans.push_back(p);
        }
        chooser["plans"] = plans;
        j["chooser"] = chooser;
    } else {
        j["chooser"] = Json();
    }
    return j;
}

}  // namespace tamsel
