/*
 * Drives the payment of one order, from loading its detail and methods to closing the page with a
 * result. Once start has stored the services, loadDetail and loadMethods run side by side, and
 * payNow then sends the checkout to onPaymentSuccess, to openPaymentUrl or to an error. An opened
 * payment page leaves a timer and a waiting dialog behind, and pollOnce or confirmPaidNow ends the
 * wait by finding the order paid. The coroutines share m_closed, m_succeeded and m_paying, and
 * they test their life watch before touching members after a suspension. Properties are computed
 * from the stored state on reading, so a change of state has to be followed by changed.
 */
#include "screens/shop/PaymentState.h"

#include "l10n/S.h"
#include "net/v2board/PanelJson.h"
#include "net/v2board/PaymentService.h"
#include "platform/UrlLauncher.h"
#include "screens/UserProvider.h"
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
    appLog(QStringLiteral("[PaymentScreen] ") + text);
}

QString deductionLine(const std::optional<qint64> &amount)
{
    // A missing amount and a zero both give an empty string, which deductions() leaves out of its
    // list.
    if (!amount || *amount == 0)
        return {};
    return QStringLiteral("-¥") + yuanDecimal(*amount);
}

}  // namespace

PaymentState::PaymentState(QObject *parent)
    : QObject(parent),
      m_methods(new RowListModel(
          {QByteArrayLiteral("methodId"), QByteArrayLiteral("name"), QByteArrayLiteral("selected")}, this))
{}

PaymentState::~PaymentState()
{
    // Life ends first, so a coroutine that resumes later finds its watch dead and leaves the
    // members alone. The timer goes next because its callback holds a bare this.
    m_life.end();
    m_pollTimer.reset();
    if (m_waitingDialog)
        m_waitingDialog->close();
}

void PaymentState::componentComplete()
{
    ShopContext *context = ShopContext::of(qmlEngine(this));
    if (!context) {
        log(QStringLiteral("没有商店服务，页面不可用"));
        return;
    }
    // m_order is copied into the parameter, so start can move it back into the same member without
    // emptying it.
    start(context->services, m_order);
}

void PaymentState::start(ShopContext::Services &services, OrderInfo order)
{
    // m_services doubles as the started flag: it stays null until here, and setOrderMap refuses a
    // new order once it is set. It is a plain pointer, so the services must outlive this object.
    if (m_services)
        return;
    m_services = &services;
    m_order = std::move(order);
    // startPolling uses the timer without a null check, so it has to exist before a payment can
    // begin.
    m_pollTimer = services.clock.createTimer();
    emit changed();
    // Neither load waits for the other. Until the detail arrives, the amount and the plan come
    // from the order that was passed in.
    runDetached(loadDetail(), QStringLiteral("[PaymentScreen] 加载订单失败: "));
    runDetached(loadMethods(), QStringLiteral("[PaymentScreen] 加载支付方式失败: "));
}

const S &PaymentState::texts() const
{
    // Dereferences m_services unchecked, so callers must run after start or test the pointer
    // first, as payLabel does.
    return m_services->texts();
}

QVariantMap PaymentState::mapOf(const OrderInfo &order)
{
    QVariantMap map{{QStringLiteral("trade_no"), order.tradeNo}, {QStringLiteral("status"), order.status}};
    // Absent numbers are left out rather than written as 0, so orderOf reads them back as absent
    // and a missing amount does not turn into a free order.
    if (order.planId)
        map.insert(QStringLiteral("plan_id"), *order.planId);
    if (order.totalAmount)
        map.insert(QStringLiteral("total_amount"), *order.totalAmount);
    return map;
}

OrderInfo PaymentState::orderOf(const QVariantMap &map)
{
    OrderInfo order;
    order.tradeNo = map.value(QStringLiteral("trade_no")).toString();
    order.status = map.value(QStringLiteral("status")).toLongLong();
    // A missing key, a null or text that is no number gives nullopt: "12" reads as 12, "abc" as
    // nothing. A real 0 survives as 0.
    auto number = [&](const char *key) -> std::optional<qint64> {
        const QVariant v = map.value(QString::fromLatin1(key));
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        return v.isValid() && !v.isNull() && ok ? std::optional<qint64>(n) : std::nullopt;
    };
    order.planId = number("plan_id");
    order.totalAmount = number("total_amount");
    return order;
}

QVariantMap PaymentState::orderMap() const
{
    return mapOf(m_order);
}

void PaymentState::setOrderMap(const QVariantMap &order)
{
    if (m_services)
        return;
    m_order = orderOf(order);
    emit changed();
}

QCoro::Task<> PaymentState::loadDetail()
{
    // The counter behind isBusy belongs to this object while the coroutine may outlast it, so the
    // guard is given a life watch beside it.
    BusyGuard busy(m_busy, m_life.watch());
    const auto life = m_life.watch();
    std::optional<OrderDetail> detail = co_await m_services->payment.loadOrderDetail(m_order.tradeNo);
    // The life test must stand first, because m_closed is itself a member of an object that may be
    // gone. Without a detail the page carries on with the order it was given.
    if (!life.alive() || m_closed || !detail)
        co_return;
    m_detail = std::move(detail);
    emit changed();
}

QCoro::Task<> PaymentState::loadMethods()
{
    BusyGuard busy(m_busy, m_life.watch());
    const auto life = m_life.watch();
    QList<PaymentMethod> list;
    try {
        list = co_await m_services->payment.loadPaymentMethods();
    } catch (const std::exception &e) {
        // Both texts() and showError read members, so a failure that arrives after destruction is
        // dropped.
        if (life.alive())
            showError(texts().operationFailedPleaseRetry());
        co_return;
    }
    if (!life.alive() || m_closed)
        co_return;
    // An empty list counts as a failure: showError ends the loading state and no method gets
    // selected.
    if (list.isEmpty()) {
        showError(texts().selectPaymentMethod());
        co_return;
    }
    m_paymentMethods = list;
    // The first method is preselected, so the pay button works without a tap. Loading ends here or
    // in showError; the detail has no influence on it.
    m_selected = list.front().id;
    m_loading = false;
    updateMethods();
    emit changed();
}

void PaymentState::updateMethods()
{
    QList<QVariantMap> rows;
    for (const PaymentMethod &m : m_paymentMethods)
        rows.append({{QStringLiteral("methodId"), m.id},
                     {QStringLiteral("name"), m.name},
                     {QStringLiteral("selected"), m_selected == m.id}});
    m_methods->setRows(rows);
}

std::optional<qint64> PaymentState::amountDue() const
{
    // The loaded detail wins over the order passed in, but only if it carries a total; otherwise
    // the older figure stays in use.
    if (m_detail && m_detail->totalAmount)
        return m_detail->totalAmount;
    return m_order.totalAmount;
}

QString PaymentState::amountText() const
{
    const std::optional<qint64> due = amountDue();
    return due ? yuanText(*due) : kPlaceholder;
}

bool PaymentState::hasDeductions() const
{
    // One unit of either amount is enough. A balance of 0 with a surplus of 1 is true, while
    // absent, zero or negative amounts alone are false.
    return m_detail && (m_detail->balanceAmount.value_or(0) >= 1 || m_detail->surplusAmount.value_or(0) >= 1);
}

QString PaymentState::undiscountedText() const
{
    if (!hasDeductions())
        return {};
    // The total is what remains after both deductions, so adding them back gives the earlier
    // price: 700 due, 200 from the balance and 100 surplus make 1000. The refund takes no part.
    return yuanText(m_detail->totalAmount.value_or(0) + m_detail->balanceAmount.value_or(0)
                    + m_detail->surplusAmount.value_or(0));
}

QString PaymentState::balanceDeductionText() const
{
    // hasDeductions also proves that m_detail holds a value, which the dereference needs. It is
    // true if just the other deduction exists; deductionLine then returns an empty string for this
    // one.
    return hasDeductions() ? deductionLine(m_detail->balanceAmount) : QString();
}

QString PaymentState::surplusDeductionText() const
{
    return hasDeductions() ? deductionLine(m_detail->surplusAmount) : QString();
}

QStringList PaymentState::deductions() const
{
    QStringList out;
    for (const QString &line : {balanceDeductionText(), surplusDeductionText()}) {
        if (!line.isEmpty())
            out.append(line);
    }
    return out;
}

QString PaymentState::refundText() const
{
    if (!m_detail || !m_detail->refundAmount || *m_detail->refundAmount == 0)
        return {};
    return QStringLiteral("+¥") + yuanDecimal(*m_detail->refundAmount);
}

QString PaymentState::balanceText() const
{
    // Before start, or without a user, a plain zero is shown; no placeholder is used here, unlike
    // for the amount due.
    if (!m_services || !m_services->user.user())
        return QStringLiteral("¥0.00");
    return m_services->user.user()->balanceText();
}

bool PaymentState::payEnabled() const
{
    return !m_paying && (isAmountZero() || m_selected.has_value());
}

bool PaymentState::payActive() const
{
    // Unlike payEnabled this ignores m_paying, so the two differ just while a payment is under
    // way.
    return isAmountZero() || m_selected.has_value();
}

QString PaymentState::payLabel() const
{
    // The services test protects texts(), since QML may read the label before start. While paying,
    // the label is empty.
    if (!m_services || m_paying)
        return {};
    if (isAmountZero())
        return texts().confirmPayment();
    if (!m_selected)
        return texts().selectPaymentMethod();
    return texts().payNowAmount(amountText());
}

bool PaymentState::isWaiting() const
{
    // The pointer is kept after the dialog has closed, so its presence alone does not mean that
    // someone is waiting.
    return m_waitingDialog && m_waitingDialog->isOpen();
}

bool PaymentState::isPolling() const
{
    return m_pollTimer && m_pollTimer->isActive();
}

std::optional<qint64> PaymentState::targetPlanId() const
{
    if (m_detail && m_detail->planId)
        return m_detail->planId;
    return m_order.planId;
}

void PaymentState::selectMethod(qint64 id)
{
    for (const PaymentMethod &m : m_paymentMethods) {
        // Unknown ids and the method already selected change nothing and emit nothing. An empty
        // m_selected differs from every id, so a first choice passes.
        if (m.id == id && m_selected != id) {
            m_selected = id;
            updateMethods();
            emit changed();
        }
    }
}

void PaymentState::showError(const QString &message)
{
    // Results that come in after the page has closed show no message. On an open page both
    // progress flags are cleared, so callers needn't reset them on failure.
    if (m_closed)
        return;
    m_loading = false;
    m_paying = false;
    emit changed();
    m_services->ui.showText(message);
}

void PaymentState::pay()
{
    runDetached(payNow(), QStringLiteral("[PaymentScreen] 支付失败: "));
}

QCoro::Task<> PaymentState::payNow()
{
    // m_paying is tested here and set before the first suspension, so a second tap during the
    // checkout returns at once and starts no second one.
    if (!m_services || !m_selected || m_paying || m_closed)
        co_return;
    BusyGuard busy(m_busy, m_life.watch());
    const auto life = m_life.watch();
    m_paying = true;
    emit changed();
    try {
        const std::optional<CheckoutResult> result =
            co_await m_services->payment.startCheckout(*m_selected, m_order.tradeNo);
        // Only life is tested, not m_closed: showError and onPaymentSuccess check that themselves,
        // and the URL branch does so below.
        if (!life.alive())
            co_return;
        // Missing fields become empty strings, so an answer without a type, or a link type without
        // data, ends as unsupported.
        const QString type = result ? result->type.value_or(QString()) : QString();
        const QString data = result ? result->data.value_or(QString()) : QString();
        if (!result) {
            showError(texts().failedToInitiatePayment());
        } else if (type == u"-1") {
            log(QStringLiteral("余额支付完成"));
            // Awaited here, so m_paying stays set while the new plan is being waited for.
            co_await onPaymentSuccess();
        } else if ((type == u"1" || type == u"url" || type == u"redirect" || type == u"link") && !data.isEmpty()) {
            // The person may have left during the checkout; a browser page should not open after
            // that.
            if (!m_closed)
                co_await openPaymentUrl(data);
        } else {
            showError(texts().unsupportedPaymentType());
        }
    } catch (const std::exception &e) {
        // Logging uses no member, so it may come before the life test.
        log(QStringLiteral("支付异常: ") + errorText(e));
        if (life.alive())
            showError(texts().operationFailedPleaseRetry());
    }
    // showError and close have already cleared m_paying on their paths. This covers what remains,
    // such as an opened payment page, and spares a needless signal.
    if (life.alive() && !m_closed && m_paying) {
        m_paying = false;
        emit changed();
    }
}

QCoro::Task<> PaymentState::openPaymentUrl(QString url)
{
    const auto life = m_life.watch();
    bool opened = false;
    try {
        // The URL check comes first, so an address it rejects never reaches the launcher.
        // Rejection and a failed launch end in the same message.
        opened = ShopRules::isPaymentUrl(url) && m_services->urls.open(url);
    } catch (const std::exception &e) {
        showError(texts().operationFailedPleaseRetry());
        co_return;
    }
    if (!opened) {
        log(QStringLiteral("无法打开支付页面: ") + url.left(200));
        showError(texts().cannotOpenPaymentPage());
        co_return;
    }
    if (m_closed)
        co_return;
    startPolling();
    DialogRequest request;
    request.file = QStringLiteral("PaymentWaitingDialog.qml");
    request.name = QStringLiteral("payment.waiting");
    request.properties = {{QStringLiteral("holder"), QVariant::fromValue<QObject *>(this)}};
    // The dialog cannot be dismissed from outside; it ends through its buttons or when this class
    // closes it.
    request.dismissible = false;
    m_waitingDialog = m_services->ui.openDialog(request);
    emit changed();
    // Watched detached, not awaited: payNow can then finish and clear m_paying while the dialog is
    // still open.
    runDetached(watchDialog(m_waitingDialog), QStringLiteral("[PaymentScreen] 等待支付对话框异常: "));
    co_return;
}

// The pointer is taken by value, so the coroutine keeps its own dialog alive even if
// m_waitingDialog is replaced by a later payment.
QCoro::Task<> PaymentState::watchDialog(std::shared_ptr<UiDialog> dialog)
{
    const auto life = m_life.watch();
    const QVariant answer = co_await dialog->answer();
    if (!life.alive())
        co_return;
    // Closing after a success or with the page gives no "cancel", and those paths stop the polling
    // themselves.
    if (answer.toString() == u"cancel")
        stopPolling();
    emit changed();
}

void PaymentState::startPolling()
{
    // Stopping first lets a repeated payment restart the interval on the same timer. The callback
    // captures this, which holds because the destructor destroys the timer.
    m_pollTimer->stop();
    m_pollTimer->start(kPollInterval, true,
                       [this] { runDetached(pollOnce(), QStringLiteral("[PaymentScreen] 检查订单状态异常: ")); });
    emit changed();
}

void PaymentState::stopPolling()
{
    if (m_pollTimer && m_pollTimer->isActive()) {
        m_pollTimer->stop();
        emit changed();
    }
}

QCoro::Task<> PaymentState::pollOnce()
{
    // A tick does not wait for the previous check, so several may be in flight and more than one
    // may find the order paid; onPaymentSuccess sorts that out.
    if (m_closed || m_succeeded)
        co_return;
    BusyGuard busy(m_busy, m_life.watch());
    const auto life = m_life.watch();
    const bool paid = co_await m_services->payment.isOrderPaid(m_order.tradeNo);
    // An unpaid answer changes nothing and leaves the timer running for the next tick.
    if (!life.alive() || !paid || m_closed)
        co_return;
    if (m_waitingDialog)
        m_waitingDialog->close();
    co_await onPaymentSuccess();
}

void PaymentState::confirmPaid()
{
    runDetached(confirmPaidNow(), QStringLiteral("[PaymentScreen] 检查订单状态异常: "));
}

QCoro::Task<> PaymentState::confirmPaidNow()
{
    if (!m_services || m_closed || m_succeeded)
        co_return;
    BusyGuard busy(m_busy, m_life.watch());
    const auto life = m_life.watch();
    const bool paid = co_await m_services->payment.isOrderPaid(m_order.tradeNo);
    // The timer's check may have completed the success during this await, so m_succeeded is tested
    // again.
    if (!life.alive() || m_closed || m_succeeded)
        co_return;
    if (paid) {
        if (m_waitingDialog)
            m_waitingDialog->close();
        co_await onPaymentSuccess();
    } else if (isWaiting()) {
        // Said only while the dialog is open: if it was cancelled during the check, the reminder
        // would come out of place.
        m_services->ui.showText(texts().paymentNotYetComplete());
    }
}

void PaymentState::cancelWaiting()
{
    // This stops the timer but does not withdraw a check already sent. If that one finds the order
    // paid, the success still runs.
    stopPolling();
    if (m_waitingDialog)
        m_waitingDialog->close(QStringLiteral("cancel"));
    emit changed();
}

QCoro::Task<> PaymentState::onPaymentSuccess()
{
    stopPolling();
    // Two checks may both find the order paid: the success runs once.
    if (m_closed || m_succeeded)
        co_return;
    // Set before the first suspension, so no other check can slip in between the test and the
    // flag.
    m_succeeded = true;
    BusyGuard busy(m_busy, m_life.watch());
    const auto life = m_life.watch();
    // The services, the user and the target are held in locals because the code up to the life
    // test below may run after this object is gone.
    ShopContext::Services &services = *m_services;
    LoadingToast loading = services.ui.showLoading(services.texts().confirming());
    const std::optional<qint64> target = targetPlanId();
    log(QStringLiteral("目标套餐 ID: ") + optionalText(target));
    try {
        UserProvider &user = services.user;
        if (!target || *target == 0) {
            // A top-up changes no plan: one fresh user is all there is to wait for.
            co_await user.fetchUserInfo();
        } else {
            // Fetches first and reads the plan id afterwards, since user() is fresh only then;
            // without a user it yields nothing. The lambda captures the provider and not this, so
            // it outlives the page.
            co_await services.payment.waitForPlanChange(
                [&user]() -> QCoro::Task<std::optional<qint64>> {
                    co_await user.fetchUserInfo();
                    co_return user.user() ? user.user()->planId : std::nullopt;
                },
                *target);
        }
        // The panel has the money: the cleared cache and the purchase event bring the
        // new plan's nodes even when the person has left the page meanwhile.
        services.payment.onPaymentSuccess();
    } catch (const std::exception &e) {
        // A failed refresh is only logged: the order was already known to be paid, so the page
        // still closes with true.
        log(QStringLiteral("刷新用户信息失败: ") + errorText(e));
    }
    if (!life.alive() || m_closed)
        co_return;
    loading.dismiss();
    services.ui.showSuccess(services.texts().paymentSuccessful());
    close(true);
}

void PaymentState::back()
{
    close(false);
}

void PaymentState::close(bool result)
{
    // Back and a success can both arrive here; the first one decides the result, and finished and
    // pop happen once.
    if (m_closed || !m_services)
        return;
    // Set before any signal goes out, so a handler of changed that calls back into this class
    // finds the page closed.
    m_closed = true;
    stopPolling();
    if (m_waitingDialog)
        m_waitingDialog->close();
    m_paying = false;
    emit changed();
    emit finished(result);
    // The pop comes last, so no member is used after the navigator has been told to leave the
    // page.
    m_services->navigator.pop(result);
}

Json PaymentState::toJson() const
{
    Json j = Json::object();
    j["loading"] = m_loading;
    j["amount"] = amountText().toStdString();
    const QString undiscounted = undiscountedText();
    // Empty texts are written as null, so a reader can tell "no such line" from a line with
    // content.
    j["undiscounted"] = undiscounted.isEmpty() ? Json() : Json(undiscounted.toStdString());
    Json lines = Json::array();
    for (const QString &line : deductions())
        lines.push_back(line.toStdString());
    j["deductions"] = lines;
    const QString refund = refundText();
    j["refund"] = refund.isEmpty() ? Json() : Json(refund.toStdString());
    j["zero"] = isAmountZero();
    Json methods = Json::array();
    for (const PaymentMethod &m : m_paymentMethods) {
        Json row = Json::object();
        row["id"] = m.id;
        row["name"] = m.name.toStdString();
        row["selected"] = m_selected == m.id;
        methods.push_back(row);
    }
    j["methods"] = methods;
    Json pay = Json::object();
    pay["enabled"] = payEnabled();
    pay["label"] = payLabel().toStdString();
    j["pay"] = pay;
    j["waiting"] = isWaiting();
    j["polling"] = isPolling();
    return j;
}

}  // namespace tamsel
