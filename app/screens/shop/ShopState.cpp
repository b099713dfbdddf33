/*
 * Runs the shop tab: start() takes the services once and launches the plan load and the coupon
 * check, and updatePlans() turns the loaded plans and the chosen category into list rows. Opening
 * a plan creates a PlanPurchaseState for the sheet, whose callbacks lead to purchase() or
 * purchaseMetron() and from there to a payment page, the browser or a result dialog. The shop can
 * be destroyed during any co_await, so coroutines take a life watch beforehand and check it before
 * touching members again. Before start() m_services is null, and the methods that views may call
 * early then return at once or give empty values.
 */
#include "screens/shop/ShopState.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "net/metron/SSPanelMetronShopApi.h"
#include "net/v2board/PanelJson.h"
#include "net/v2board/PlanApi.h"
#include "platform/UrlLauncher.h"
#include "screens/UserProvider.h"
#include "screens/shop/PaymentState.h"
#include "screens/shop/ShopRules.h"
#include "shell/Navigator.h"
#include "shell/UiHost.h"
#include "util/Async.h"
#include "util/BusyGuard.h"
#include "util/Clock.h"
#include "util/Log.h"
#include "util/MoneyText.h"
#include "util/Text.h"

#include <QQmlEngine>

#include <cmath>
#include <utility>

namespace tamsel {
namespace {

void log(const QString &text)
{
    appLog(QStringLiteral("[ShopScreen] ") + text);
}

}  // namespace

// The role names must equal the keys that updatePlans() writes, because the model looks values up
// by role name; toJson() reads the same keys.
ShopState::ShopState(QObject *parent)
    : QObject(parent), m_planModel(new RowListModel({QByteArrayLiteral("planId"), QByteArrayLiteral("name"),
                                                     QByteArrayLiteral("subtitle"), QByteArrayLiteral("price")},
                                                    this))
{}

ShopState::~ShopState()
{
    // Ends the lifetime before closing the dialogs, so that a coroutine resumed by the closing
    // finds the watch dead and leaves this object alone.
    m_life.end();
    QObject::disconnect(m_userWatch);
    if (m_sheet)
        m_sheet->close();
    if (m_dialog)
        m_dialog->close();
}

// Runs after QML has set the initial properties, so m_mainTabs is already known if the page
// declares it.
void ShopState::componentComplete()
{
    ShopContext *context = ShopContext::of(qmlEngine(this));
    if (!context) {
        log(QStringLiteral("没有商店服务，页面不可用"));
        return;
    }
    start(context->services, m_mainTabs);
}

void ShopState::setMainTabsObject(QObject *object)
{
    m_mainTabsObject = object;
    // Leaves m_mainTabs null for an object that is not a MainTabs; goHome() then does nothing.
    m_mainTabs = dynamic_cast<MainTabs *>(object);
    if (m_mainTabs)
        m_mainTabs->attachShop(this);
    emit inputsChanged();
}

void ShopState::start(ShopContext::Services &services, MainTabs *tabs)
{
    // A second start is ignored, which keeps the user connection and the first load from being set
    // up twice.
    if (m_services)
        return;
    m_services = &services;
    if (tabs) {
        m_mainTabs = tabs;
        // Tabs that came in through setMainTabsObject() are attached here a second time, so
        // attachShop() has to tolerate a repeat.
        tabs->attachShop(this);
    }
    // The reset card is computed from the user provider on each read, so passing the change on is
    // enough to update it.
    m_userWatch = QObject::connect(&services.user, &UserProvider::changed, this, [this] { emit changed(); });
    runDetached(loadShop(), QStringLiteral("[ShopScreen] 加载商店失败: "));
    runDetached(checkCoupons(), QStringLiteral("[ShopScreen] 检查优惠券异常: "));
}

// Loads the plans only; the coupon check belongs to start().
void ShopState::reload()
{
    runDetached(loadShop(), QStringLiteral("[ShopScreen] 加载商店失败: "));
}

QCoro::Task<> ShopState::loadShop()
{
    if (!m_services)
        co_return;
    // Counts this load in m_busy for as long as the coroutine runs. The guard receives a watch
    // too, since the coroutine may outlive the shop that owns the counter.
    BusyGuard busy(m_busy, m_life.watch());
    const auto life = m_life.watch();
    ShopContext::Services &services = *m_services;
    m_loading = true;
    m_error = false;
    emit changed();
    // Shared end of every failed load. It keeps the plans of an earlier load in the list and
    // forgets a waiting jump, so that the sheet does not pop up after some later reload.
    auto fail = [&] {
        services.ui.showText(services.texts().failedToLoad());
        m_pendingPlanId.reset();
        m_error = true;
        m_loading = false;
        updatePlans();
        emit changed();
    };
    try {
        if (services.config.isSSPanelMetron()) {
            log(QStringLiteral("SSPanel 模式，获取商店列表..."));
            const SSPanelMetronResult<QList<SSPanelMetronPlan>> r = co_await services.metronShopApi.getPlans();
            if (!life.alive())
                co_return;
            log(QStringLiteral("SSPanel 商店结果: isSuccess=")
                + (r.success ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", count=")
                + (r.data ? QString::number(r.data->size()) : QStringLiteral("null")));
            if (!r.success || !r.data) {
                log(QStringLiteral("SSPanel 商店获取失败: ") + optionalText(r.message));
                fail();
                co_return;
            }
            log(QStringLiteral("SSPanel 合并后套餐数: ") + QString::number(r.data->size()));
            // Cleared only once the new answer is in, so a failed reload leaves the earlier Metron
            // plans usable together with m_plans.
            m_metronPlans.clear();
            QList<Plan> plans;
            for (const SSPanelMetronPlan &p : *r.data) {
                log(QStringLiteral("套餐: ") + p.name + QStringLiteral(", 月=") + optionalText(p.monthPrice)
                    + QStringLiteral(", 季=") + optionalText(p.quarterPrice) + QStringLiteral(", 半年=")
                    + optionalText(p.halfYearPrice) + QStringLiteral(", 年=") + optionalText(p.yearPrice)
                    + QStringLiteral(", 流量=") + QString::number(p.maxTraffic) + QStringLiteral("GB"));
                // Keyed by class id, while subtitleOf(), openSheet() and purchaseMetron() look up
                // by Plan::id; toPlan() therefore has to carry the same number as its id.
                m_metronPlans.insert(p.classId, p);
                plans.append(p.toPlan());
            }
            m_plans = plans;
        } else {
            const ApiResult<QList<Plan>> r = co_await services.planApi.fetchPlans();
            if (!life.alive())
                co_return;
            if (!r.success || !r.data) {
                fail();
                co_return;
            }
            m_plans = *r.data;
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("加载商店异常: ") + errorText(e));
        // The exception may arrive after the shop is gone, and fail() touches members, so the
        // watch is checked here as well.
        if (life.alive())
            fail();
        co_return;
    }
    // Must be false before the jump below, because openPlanById() would otherwise queue the same
    // plan again instead of opening it.
    m_loading = false;
    updatePlans();
    emit changed();
    // The exchange empties the pending id before the sheet opens, so each jump is carried out
    // once.
    if (const std::optional<qint64> jump = std::exchange(m_pendingPlanId, std::nullopt))
        openPlanById(*jump);
}

// Sets the dot on the coupon entry when at least one coupon is usable now. A failure is only
// logged and leaves the dot as it was, since the shop works without it.
QCoro::Task<> ShopState::checkCoupons()
{
    if (!m_services)
        co_return;
    if (!m_services->config.isFeatureEnabled(PanelFeature::couponFetch)) {
        log(QStringLiteral("优惠券列表功能未启用"));
        co_return;
    }
    BusyGuard busy(m_busy, m_life.watch());
    const auto life = m_life.watch();
    ShopContext::Services &services = *m_services;
    log(QStringLiteral("正在检查优惠券..."));
    try {
        const ApiResult<QList<CouponInfo>> r = co_await services.planApi.fetchCoupons();
        if (!life.alive())
            co_return;
        if (!r.success || !r.data) {
            log(QStringLiteral("获取优惠券失败: ") + optionalText(r.message));
            co_return;
        }
        // The clock counts milliseconds and the coupon's dates are compared in seconds: 1500000 ms
        // becomes 1500.
        const qint64 now = services.clock.nowMs() / 1000;
        const auto usable = std::count_if(r.data->begin(), r.data->end(),
                                          [&](const CouponInfo &c) { return ShopRules::isCouponUsable(c, now); });
        log(QStringLiteral("获取到 ") + QString::number(usable) + QStringLiteral(" 张有效优惠券"));
        m_hasNewCoupons = usable > 0;
        log(QStringLiteral("_hasNewCoupons = ") + (m_hasNewCoupons ? QStringLiteral("true") : QStringLiteral("false")));
        emit changed();
    } catch (const std::exception &e) {
        log(QStringLiteral("检查优惠券异常: ") + errorText(e));
    }
}

// Both labels or none: tabs appear only when categories are enabled and there is a one-time plan
// to put under the second one.
QStringList ShopState::tabs() const
{
    if (!m_services)
        return {};
    const ShopFeatureConfig &shop = m_services->config.configOrDefault()->features().shop;
    if (!shop.showPeriodCategory.value_or(true) || ShopRules::onetimePlans(m_plans).isEmpty())
        return {};
    return {texts().cyclePlans(), texts().oneTimePlans()};
}

QString ShopState::widestTab() const
{
    QString widest;
    for (const QString &label : tabs()) {
        // Compares the number of characters, not pixels; at equal length the later label wins.
        if (label.size() >= widest.size())
            widest = label;
    }
    return widest;
}

QList<Plan> ShopState::shownPlans() const
{
    if (!m_services)
        return {};
    const ShopFeatureConfig &shop = m_services->config.configOrDefault()->features().shop;
    QList<Plan> list;
    // With categories turned off both groups go into one list, periodic plans first. Otherwise one
    // group is shown, and a selected second category falls back to the periodic plans when its tab
    // has gone, for example after a reload without one-time plans.
    if (!shop.showPeriodCategory.value_or(true))
        list = ShopRules::periodicPlans(m_plans) + ShopRules::onetimePlans(m_plans);
    else if (!tabs().isEmpty() && m_category == 1)
        list = ShopRules::onetimePlans(m_plans);
    else
        list = ShopRules::periodicPlans(m_plans);
    // Keywords are applied last, so in the joined list a matching one-time plan can move ahead of
    // the periodic ones.
    return ShopRules::sortByKeywords(list, shop.priorityKeywords);
}

// Needs m_services. One-time plans are labelled with their total; a Metron plan whose traffic
// differs between its periods gets the "from" wording, and the rest the plain label.
QString ShopState::subtitleOf(const Plan &plan) const
{
    if (ShopRules::isOnetimeOnly(plan))
        return texts().totalTraffic(plan.transferText());
    if (m_services->config.isSSPanelMetron()) {
        const auto it = m_metronPlans.constFind(plan.id);
        if (it != m_metronPlans.cend() && !it->hasUniformTraffic())
            return texts().trafficFrom(plan.transferText());
    }
    return texts().trafficLabel(plan.transferText());
}

// Has to run after each change of m_plans or m_category, as the rows are a copy. Before start()
// shownPlans() is empty, so the loop never reaches subtitleOf(), which needs the services.
void ShopState::updatePlans()
{
    QList<QVariantMap> rows;
    for (const Plan &p : shownPlans()) {
        rows.append({{QStringLiteral("planId"), p.id},
                     {QStringLiteral("name"), p.name},
                     {QStringLiteral("subtitle"), subtitleOf(p)},
                     {QStringLiteral("price"), ShopRules::priceText(p, texts())}});
    }
    m_planModel->setRows(rows);
}

bool ShopState::couponEntry() const
{
    return m_services && m_services->config.isFeatureEnabled(PanelFeature::couponFetch);
}

const std::optional<Plan> &ShopState::currentPlan() const
{
    // The function returns a reference, so the empty case needs an object that outlives the call.
    static const std::optional<Plan> none;
    const std::optional<SubscribeInfo> &info = m_services->user.subscribeInfo();
    return info ? info->plan : none;
}

double ShopState::usageRatio() const
{
    const std::optional<User> &user = m_services->user.user();
    return user ? user->usageRatio() : 0;
}

bool ShopState::hasResetCard() const
{
    if (!m_services || m_category != 0 || !m_services->user.user())
        return false;
    const std::optional<Plan> &plan = currentPlan();
    // A reset price of 0 counts as no reset here, although ShopRules::offeredPeriods() treats 0 as
    // a price.
    const bool hasReset = plan && plan->resetPrice.value_or(0) > 0;
    return ShopRules::shouldShowResetTrafficCard(m_services->config.configOrDefault()->features().shop.resetTraffic,
                                                 hasReset, usageRatio());
}

QString ShopState::resetPercent() const
{
    // Rounded to a whole percentage: a ratio of 0.856 gives "86".
    return hasResetCard() ? QString::number(qRound64(usageRatio() * 100)) : QString();
}

QString ShopState::resetPrice() const
{
    // The plan can be dereferenced because hasResetCard() is true only when there is a current
    // plan with a reset price above 0.
    return hasResetCard() ? yuanCompactText(currentPlan()->resetPrice.value_or(0)) : QString();
}

void ShopState::selectCategory(int index)
{
    if (index < 0 || index > 1 || index == m_category)
        return;
    m_category = index;
    updatePlans();
    emit changed();
}

void ShopState::openPlan(qint64 planId)
{
    openPlanById(planId);
}

void ShopState::openPlanById(qint64 planId)
{
    if (!m_services)
        return;
    // A jump from the profile may reach the shop before its plans: it waits for
    // them, and the latest one wins.
    if (m_loading) {
        m_pendingPlanId = planId;
        return;
    }
    // Searches all loaded plans rather than the shown ones, so a jump also reaches a plan of the
    // other category. An unknown id does nothing.
    for (const Plan &p : m_plans) {
        if (p.id == planId) {
            openPurchaseSheet(p);
            return;
        }
    }
}

void ShopState::openPurchaseSheet(const Plan &plan)
{
    const std::optional<User> &user = m_services->user.user();
    bool showReset = false;
    // The reset is offered only on the plan the user already has; for other plans the sheet opens
    // without it.
    if (user && user->planId && *user->planId == plan.id) {
        showReset =
            ShopRules::shouldShowResetTrafficTip(m_services->config.configOrDefault()->features().shop.resetTraffic,
                                                 plan.resetPrice.value_or(0) > 0, usageRatio());
    }
    openSheet(plan, false, showReset);
}

void ShopState::showResetTrafficDetail()
{
    if (!m_services)
        return;
    const std::optional<Plan> &plan = currentPlan();
    if (!plan) {
        log(QStringLiteral("showResetTrafficDetail: 当前无套餐"));
        return;
    }
    // Checked before opening, so that the user gets a message instead of a sheet without the reset
    // they asked for.
    if (plan->resetPrice.value_or(0) <= 0) {
        log(QStringLiteral("showResetTrafficDetail: 当前套餐无重置流量价格"));
        m_services->ui.showText(texts().planNoTrafficReset());
        return;
    }
    openResetTrafficSheet(*plan);
}

void ShopState::openResetTraffic()
{
    showResetTrafficDetail();
}

void ShopState::openResetTrafficSheet(const Plan &plan)
{
    // Offers the reset whatever the threshold or mode says, because this sheet was opened for
    // exactly that.
    openSheet(plan, true, true);
}

void ShopState::openSheet(const Plan &plan, bool resetMode, bool showReset)
{
    // At most one sheet is open at a time; a previous one is closed before its members are
    // replaced below.
    closeSheet();
    const bool metron = m_services->config.isSSPanelMetron();
    PlanPurchaseState::Input input;
    input.plan = plan;
    input.isMetron = metron;
    if (metron && m_metronPlans.contains(plan.id))
        input.metronPlan = m_metronPlans.value(plan.id);
    input.resetMode = resetMode;
    input.showResetOption = showReset;
    // The callbacks carry this watch along with `this`, because the sheet's state could call them
    // when the shop is already being torn down.
    const auto life = m_life.watch();
    // The purchases need only the id and the name; capturing the whole plan makes
    // GCC's optimiser doubt its optional fields.
    const qint64 planId = plan.id;
    const QString planName = plan.name;
    auto onPurchase = [this, life, planId, planName](QString period, std::optional<QString> coupon) {
        if (life.alive())
            runDetached(purchase(planId, planName, period, coupon), QStringLiteral("[ShopScreen] 购买失败: "));
    };
    // Stays empty for other panels, matching input.isMetron.
    PlanPurchaseState::MetronPurchase onMetron;
    if (metron) {
        onMetron = [this, life, planId, planName](QString period, bool package, QString type,
                                                  std::optional<QString> coupon) {
            if (life.alive())
                runDetached(purchaseMetron(planId, planName, period, package, type, coupon),
                            QStringLiteral("[ShopScreen] 购买失败: "));
        };
    }
    // The shop is the parent, so the state is freed with it even if the sheet never answers.
    m_sheetState = new PlanPurchaseState(*m_services, input, onPurchase, onMetron, this);
    DialogRequest request;
    request.file = QStringLiteral("PlanPurchaseSheet.qml");
    request.name = QStringLiteral("purchase.sheet");
    request.properties = {{QStringLiteral("holder"), QVariant::fromValue<QObject *>(m_sheetState)}};
    m_sheet = m_services->ui.openDialog(request);
    emit changed();
    // The sheet's state goes with the sheet, however it closes.
    runDetached(
        [](std::shared_ptr<UiDialog> sheet, QPointer<PlanPurchaseState> state, Lifetime::Watch watch,
           ShopState *self) -> QCoro::Task<> {
            // The lambda captures nothing and takes all it needs as parameters: those are copied
            // into the coroutine's frame, whereas captures would die with the temporary lambda at
            // the first suspension.
            co_await sheet->answer();
            // deleteLater() rather than delete, since the sheet may be closing from inside one of
            // the state's own calls, as when buy() leads to closeSheet(). The QPointer is null if
            // the shop has already deleted the state.
            if (state)
                state->deleteLater();
            // The watch comes first because `self` may dangle. The comparison keeps the end of an
            // old sheet from clearing the members of a newer one.
            if (watch.alive() && self->m_sheet == sheet) {
                self->m_sheet.reset();
                self->m_sheetState = nullptr;
                emit self->changed();
            }
        }(m_sheet, m_sheetState, life, this),
        QStringLiteral("[ShopScreen] 购买面板异常: "));
}

// Only asks the sheet to close; the coroutine started in openSheet() clears the members once the
// answer arrives.
void ShopState::closeSheet()
{
    if (m_sheet)
        m_sheet->close();
}

void ShopState::openCoupons()
{
    if (!m_services)
        return;
    // Opening the page counts as having seen the coupons, so the dot goes at once and not when the
    // page returns.
    m_hasNewCoupons = false;
    emit changed();
    runDetached(m_services->navigator.push(QStringLiteral("/coupons")),
                QStringLiteral("[ShopScreen] 打开优惠券失败: "));
}

// Remembers the dialog so that openDialogName() can report it and the destructor can close it. The
// pointer stays set after the dialog has closed, so readers have to check isOpen().
std::shared_ptr<UiDialog> ShopState::openTracked(DialogRequest request)
{
    m_dialog = m_services->ui.openDialog(std::move(request));
    emit changed();
    return m_dialog;
}

// A result dialog takes precedence over the purchase sheet; the name is empty when neither is
// open.
QString ShopState::openDialogName() const
{
    if (m_dialog && m_dialog->isOpen())
        return m_dialog->request().name;
    if (m_sheet && m_sheet->isOpen())
        return m_sheet->request().name;
    return {};
}

// Creates the order, hands it to the payment page and shows the success dialog if that page
// returns true. The strings are taken by value because the sheet they came from is closed on the
// way.
QCoro::Task<> ShopState::purchase(qint64 planId, QString planName, QString period, std::optional<QString> coupon)
{
    // Busy until the order exists; the payment page then counts for itself.
    BusyGuard busy(m_busy, m_life.watch());
    const auto life = m_life.watch();
    ShopContext::Services &services = *m_services;
    closeSheet();
    LoadingToast loading = services.ui.showLoading(services.texts().creatingOrder());
    std::optional<OrderInfo> order;
    try {
        const ApiResult<OrderInfo> r =
            co_await services.planApi.createOrder(coupon.value_or(QString()), period, planId);
        // Dismissed before the life check, so that the toast disappears even when the shop is
        // gone.
        loading.dismiss();
        if (!life.alive())
            co_return;
        if (!r.success || !r.data) {
            // An empty message from the panel counts as none, so the user never sees a blank
            // toast.
            services.ui.showText(ShopRules::nonEmpty(r.message).value_or(services.texts().failedToCreateOrder()));
            co_return;
        }
        order = r.data;
    } catch (const std::exception &e) {
        loading.dismiss();
        log(QStringLiteral("创建订单异常: ") + errorText(e));
        if (life.alive())
            services.ui.showText(services.texts().failedToCreateOrder());
        co_return;
    }
    // Released by hand because the coroutine lives on while the payment page is open, and the
    // guard would otherwise count until it ends.
    busy.release();
    QVariantMap properties;
    properties.insert(QStringLiteral("order"), PaymentState::mapOf(*order));
    // Resumes when the payment page is left; a page closed without a result gives an invalid
    // QVariant, which reads as false.
    const QVariant paid = co_await services.navigator.push(QStringLiteral("/payment"), properties);
    if (!life.alive() || paid.toBool() != true)
        co_return;
    co_await showSuccess(planName);
}

QCoro::Task<> ShopState::showSuccess(QString planName)
{
    const auto life = m_life.watch();
    ShopContext::Services &services = *m_services;
    DialogRequest request;
    request.file = QStringLiteral("PurchaseSuccessDialog.qml");
    request.name = QStringLiteral("shop.success");
    request.properties = {{QStringLiteral("planName"), planName}};
    // Not dismissible, so the dialog ends with an answer of its own. Only "home" refreshes the
    // user and switches the tab; another answer leaves the shop as it is.
    request.dismissible = false;
    const std::shared_ptr<UiDialog> dialog = openTracked(request);
    const QVariant answer = co_await dialog->answer();
    if (!life.alive() || answer.toString() != u"home")
        co_return;
    // Announces that the dialog has closed, since openDialogName() now gives a different result.
    emit changed();
    // The account is fetched before leaving the shop, so the home tab is shown after the request
    // for the new plan has finished.
    co_await services.user.fetchUserInfo();
    if (life.alive())
        goHome();
}

// Counterpart of showSuccess() for Metron purchases: it waits for "confirm", refreshes the user
// and then returns to the first page instead of switching a tab.
QCoro::Task<> ShopState::showMetronResult(QString title, bool trafficPackage, QString planName)
{
    const auto life = m_life.watch();
    ShopContext::Services &services = *m_services;
    DialogRequest request;
    request.file = QStringLiteral("MetronPurchaseResultDialog.qml");
    request.name = QStringLiteral("shop.metronResult");
    request.properties = {{QStringLiteral("title"), title},
                          {QStringLiteral("trafficPackage"), trafficPackage},
                          {QStringLiteral("planName"), planName}};
    request.dismissible = false;
    const std::shared_ptr<UiDialog> dialog = openTracked(request);
    const QVariant answer = co_await dialog->answer();
    if (!life.alive() || answer.toString() != u"confirm")
        co_return;
    emit changed();
    co_await services.user.fetchUserInfo();
    if (life.alive())
        services.navigator.popToFirst();
}

// Buys in one of three ways, tested in this order: a traffic package, which ignores payment type
// and coupon, then the balance, then an external payment method. Each branch dismisses its toast
// first, then checks the watch, then shows the outcome.
QCoro::Task<> ShopState::purchaseMetron(qint64 planId, QString planName, QString period, bool trafficPackage,
                                        QString paymentType, std::optional<QString> coupon)
{
    // Busy until the panel has answered; a result dialog waits on its own.
    BusyGuard busy(m_busy, m_life.watch());
    const auto life = m_life.watch();
    ShopContext::Services &services = *m_services;
    // Used only up to the first co_await. Later texts are asked for again through
    // services.texts(), since the locale can change while the panel answers.
    const S &t = services.texts();
    closeSheet();
    const auto it = m_metronPlans.constFind(planId);
    if (it == m_metronPlans.cend()) {
        services.ui.showText(t.planDataError());
        co_return;
    }
    const QString cycle = metronCycleOf(period);
    // The shop id and price are copied out of the map before waiting, because a reload during the
    // request clears m_metronPlans and would invalidate the iterator.
    const std::optional<qint64> shopId = it->shopIdFor(cycle);
    const std::optional<qint64> price = it->priceFor(cycle);
    // Both are needed: the id names what to buy and the price goes along with an external payment,
    // so a period lacking either is refused before anything is sent.
    if (!shopId || !price) {
        services.ui.showText(t.periodNotAvailable());
        co_return;
    }
    LoadingToast loading;
    try {
        if (trafficPackage) {
            loading = services.ui.showLoading(t.purchasingTrafficPackage());
            const auto r = co_await services.metronShopApi.buyTrafficPackage(*shopId);
            loading.dismiss();
            if (!life.alive())
                co_return;
            if (r.success && r.data && r.data->ok) {
                // Released before the result dialog, which can stay open for as long as the user
                // likes.
                busy.release();
                co_await showMetronResult(services.texts().trafficPackagePurchased(), true, planName);
            } else {
                services.ui.showText(
                    ShopRules::nonEmpty(r.message).value_or(services.texts().operationFailedPleaseRetry()));
            }
        } else if (paymentType == u"balance") {
            loading = services.ui.showLoading(t.processing());
            const auto r = co_await services.metronShopApi.buyShop(coupon, *shopId);
            loading.dismiss();
            if (!life.alive())
                co_return;
            if (r.success && r.data && r.data->ok) {
                busy.release();
                co_await showMetronResult(services.texts().purchaseSuccessful(), false, planName);
            } else {
                // Takes the first text that says something: the message inside the data, then that
                // of the whole result, then the general one.
                services.ui.showText(ShopRules::nonEmpty(r.data ? r.data->msg : std::nullopt)
                                         .value_or(ShopRules::nonEmpty(r.message).value_or(
                                             services.texts().operationFailedPleaseRetry())));
            }
        } else {
            loading = services.ui.showLoading(t.creatingOrder());
            // The price is converted from cents to yuan, 1990 becoming 19.9. It is the full price
            // of the period, with the coupon passed beside it.
            const auto r = co_await services.metronShopApi.purchaseWithPayment(paymentType, *shopId,
                                                                               double(*price) / 100.0, coupon);
            loading.dismiss();
            if (!life.alive())
                co_return;
            if (!r.success || !r.data) {
                services.ui.showText(
                    ShopRules::nonEmpty(r.message).value_or(services.texts().operationFailedPleaseRetry()));
            } else if (r.data->isUrlPayment()) {
                // No result dialog here: the payment still has to be completed in the browser, so
                // its outcome is not known at this point.
                openPaymentUrl(*r.data->url);
            } else if (r.data->ok) {
                busy.release();
                co_await showMetronResult(services.texts().purchaseSuccessful(), false, planName);
            } else {
                services.ui.showText(
                    ShopRules::nonEmpty(r.data->msg).value_or(services.texts().operationFailedPleaseRetry()));
            }
        }
    } catch (const std::exception &e) {
        // The toast may already be dismissed, because the try block also covers the result dialog
        // and the user refresh that follow it; dismiss() therefore has to bear a second call.
        loading.dismiss();
        log(QStringLiteral("购买异常: ") + errorText(e));
        if (life.alive())
            services.ui.showText(services.texts().failedToLoad());
    }
}

void ShopState::openPaymentUrl(const QString &url)
{
    try {
        // The order matters: the address comes from the panel, and the launcher is reached only
        // when isPaymentUrl() has accepted it as a web page.
        if (ShopRules::isPaymentUrl(url) && m_services->urls.open(url)) {
            m_services->ui.showText(texts().pleaseCompletePaymentInBrowser());
            return;
        }
        // Cut to 200 characters to keep a long address from flooding the log.
        log(QStringLiteral("无法打开支付链接: ") + url.left(200));
        m_services->ui.showText(texts().cannotOpenPaymentLink());
    } catch (const std::exception &e) {
        m_services->ui.showText(texts().failedToLoad());
    }
}

void ShopState::goHome()
{
    // Without attached tabs the user simply stays in the shop.
    if (m_mainTabs)
        m_mainTabs->switchTab(0);
}

// Describes what the page shows at this moment. Parts that are not on screen, such as tabs, reset
// card and dialog, are written as null rather than left out, so the set of keys stays the same.
Json ShopState::toJson() const
{
    Json j = Json::object();
    j["loading"] = m_loading;
    j["error"] = m_error;
    j["category"] = m_category;
    const QStringList labels = tabs();
    if (labels.isEmpty()) {
        j["tabs"] = Json();
    } else {
        Json t = Json::array();
        for (const QString &l : labels)
            t.push_back(l.toStdString());
        j["tabs"] = t;
    }
    j["couponEntry"] = couponEntry();
    j["couponDot"] = m_hasNewCoupons;
    if (hasResetCard()) {
        Json card = Json::object();
        card["percent"] = resetPercent().toStdString();
        card["price"] = resetPrice().toStdString();
        j["resetCard"] = card;
    } else {
        j["resetCard"] = Json();
    }
    Json plans = Json::array();
    // Read back from the list model instead of m_plans, so the output has the order, filtering and
    // texts the views receive.
    for (const QVariantMap &row : m_planModel->rows()) {
        Json p = Json::object();
        p["id"] = row.value(QStringLiteral("planId")).toLongLong();
        p["name"] = row.value(QStringLiteral("name")).toString().toStdString();
        p["subtitle"] = row.value(QStringLiteral("subtitle")).toString().toStdString();
        p["price"] = row.value(QStringLiteral("price")).toString().toStdString();
        plans.push_back(p);
    }
    j["plans"] = plans;
    const QString dialog = openDialogName();
    j["dialog"] = dialog.isEmpty() ? Json() : Json(dialog.toStdString());
    return j;
}

}  // namespace tamsel
