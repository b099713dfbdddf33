/*
 * Loads the panel's orders into a list model and runs the dialogs that act on one order.
 * loadOrders fills m_list, updateModel derives the rows from it, and openOrder starts showSheet,
 * which waits for a button and continues into payOrder or cancelOrder; when either succeeds, the
 * list is loaded again. In SSPanel mode start stops before loading, and the route is replaced once
 * showRecords is called. The coroutines share m_services and m_life, and test the lifetime after a
 * wait before using the page again.
 */
#include "screens/shop/OrdersState.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "net/v2board/PanelJson.h"
#include "net/v2board/PlanApi.h"
#include "screens/shop/PaymentState.h"
#include "screens/shop/ShopRules.h"
#include "shell/Navigator.h"
#include "shell/UiHost.h"
#include "util/Async.h"
#include "util/BusyGuard.h"
#include "util/DateText.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QQmlEngine>

namespace tamsel {
namespace {

void log(const QString &text)
{
    appLog(QStringLiteral("[OrdersScreen] ") + text);
}

// Alpha comes first and the letters are upper case: the pending orange 0xFF9800 becomes
// "#FFFF9800".
QString argb(const QColor &colour)
{
    return colour.name(QColor::HexArgb).toUpper();
}

// These ids go to the sheet as its buttons and are compared with its answer, so both directions
// must use the same text.
const QString kPay = QStringLiteral("pay");
const QString kCancel = QStringLiteral("cancel");
const QString kClose = QStringLiteral("close");

}  // namespace

// The role names match the keys written by updateModel and read back by toJson.
OrdersState::OrdersState(QObject *parent)
    : QObject(parent),
      m_orders(new RowListModel({QByteArrayLiteral("tradeNo"), QByteArrayLiteral("status"),
                                 QByteArrayLiteral("statusText"), QByteArrayLiteral("color"),
                                 QByteArrayLiteral("amount"), QByteArrayLiteral("date"), QByteArrayLiteral("payHint")},
                                this))
{}

OrdersState::~OrdersState()
{
    // The lifetime ends before the sheet closes, because closing may resume showSheet, which must
    // then find the page gone and return.
    m_life.end();
    if (m_sheet)
        m_sheet->close();
}

void OrdersState::componentComplete()
{
    ShopContext *context = ShopContext::of(qmlEngine(this));
    if (!context) {
        log(QStringLiteral("没有商店服务，页面不可用"));
        return;
    }
    start(context->services);
}

void OrdersState::start(ShopContext::Services &services)
{
    if (m_services)
        return;
    m_services = &services;
    // redirects depends on m_services, so its bindings need this signal now that the pointer is
    // set.
    emit changed();
    if (services.config.isSSPanelMetron()) {
        log(QStringLiteral("SSPanel 模式，转到订单记录"));
        return;
    }
    runDetached(loadOrders(), QStringLiteral("[OrdersScreen] 加载订单失败: "));
}

const S &OrdersState::texts() const
{
    return m_services->texts();
}

// Status 0 is the one this page treats as payable and cancellable. A code outside 0 to 4 gets the
// unknown word.
QString OrdersState::orderStatusText(qint64 status, const S &texts)
{
    switch (status) {
    case 0:
        return texts.pending();
    case 1:
        return texts.processingStatus();
    case 2:
        return texts.cancelled();
    case 3:
        return texts.completed();
    case 4:
        return texts.creditedStatus();
    default:
        return texts.unknown();
    }
}

// Cancelled, status 2, has no case of its own and shares the grey of unknown codes. The records
// page also calls this with status 3 for its active and finished chips.
QColor OrdersState::orderStatusColor(qint64 status, const QColor &primary)
{
    switch (status) {
    case 0:
        return QColor(0xFF9800);
    case 1:
        return QColor(0x2196F3);
    case 3:
        return primary.isValid() ? primary : QColor(0x4ADE80);
    case 4:
        return QColor(0x9C27B0);
    default:
        return QColor(0x9E9E9E);
    }
}

void OrdersState::setPrimary(const QColor &primary)
{
    if (primary == m_primary)
        return;
    m_primary = primary;
    // The colour is stored in each row, so the rows are rebuilt from m_list without a new request.
    updateModel();
    emit changed();
}

bool OrdersState::redirects() const
{
    return m_services && m_services->config.isSSPanelMetron() && !m_replaced;
}

void OrdersState::showRecords()
{
    if (!redirects())
        return;
    // Set before navigating, so a repeated call stops at the redirects check and the route is not
    // replaced twice.
    m_replaced = true;
    emit changed();
    m_services->navigator.replace(kRecordsRoute);
}

// Ignored while a load is running, so repeated pulls do not stack requests, and ignored while the
// page is waiting to be replaced.
void OrdersState::reload()
{
    if (m_services && !m_loading && !redirects())
        runDetached(loadOrders(), QStringLiteral("[OrdersScreen] 加载订单失败: "));
}

QCoro::Task<> OrdersState::loadOrders()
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
        const ApiResult<QList<OrderInfo>> r = co_await services.planApi.fetchOrders();
        // The page may have been destroyed during the wait; no member may be touched before this
        // test.
        if (!life.alive())
            co_return;
        if (!r.success || !r.data) {
            log(QStringLiteral("获取订单失败: ") + optionalText(r.message));
            failed = true;
        } else {
            // Only a good answer replaces the list. After a failure the old orders stay in m_list,
            // but showsList hides them while m_error is set.
            m_list = *r.data;
        }
    } catch (const std::exception &e) {
        if (!life.alive())
            co_return;
        log(QStringLiteral("获取订单异常: ") + errorText(e));
        failed = true;
    }
    // Both kinds of failure, a refused request and an exception, meet here and give the same
    // message and error flag.
    if (failed) {
        services.ui.showText(services.texts().failedToLoad());
        m_error = true;
    }
    m_loading = false;
    // The rows are rebuilt before the signal, so views that react to showsList find the model up
    // to date.
    updateModel();
    emit changed();
}

void OrdersState::updateModel()
{
    if (!m_services)
        return;
    QList<QVariantMap> rows;
    for (const OrderInfo &o : m_list) {
        // payHint marks the pending orders. An order without a creation time gets an empty date,
        // which toJson writes as null.
        rows.append({{QStringLiteral("tradeNo"), o.tradeNo},
                     {QStringLiteral("status"), o.status},
                     {QStringLiteral("statusText"), orderStatusText(o.status, texts())},
                     {QStringLiteral("color"), orderStatusColor(o.status, m_primary)},
                     {QStringLiteral("amount"), o.amountText()},
                     {QStringLiteral("date"), o.createdAt ? formatDateTime(*o.createdAt, false) : QString()},
                     {QStringLiteral("payHint"), o.status == 0}});
    }
    m_orders->setRows(rows);
}

void OrdersState::openOrder(const QString &tradeNo)
{
    // One sheet at a time: showSheet sets m_sheet before its first wait, so a second tap ends
    // here. An order number that is not in the list does nothing.
    if (!m_services || m_sheet)
        return;
    for (const OrderInfo &o : m_list) {
        if (o.tradeNo == tradeNo) {
            runDetached(showSheet(o), QStringLiteral("[OrdersScreen] 订单详情异常: "));
            return;
        }
    }
}

// Shared by the sheet and sheetJson, so both show the same lines. The creation time is added only
// when it is known.
QVariantList OrdersState::sheetRows(const OrderInfo &order) const
{
    const S &t = texts();
    QVariantList rows{QVariantList{t.orderNo(), order.tradeNo},
                      QVariantList{t.statusLabel(), orderStatusText(order.status, t)},
                      QVariantList{t.amount(), order.amountText()}};
    if (order.createdAt)
        rows.append(QVariant(QVariantList{t.createdAt(), formatDateTime(*order.createdAt)}));
    return rows;
}

// A pending order offers pay and cancel, or cancel alone while the shop is disabled; other orders
// can only be closed.
QStringList OrdersState::sheetButtons(const OrderInfo &order) const
{
    if (order.status != 0)
        return {kClose};
    if (m_services->config.isShopEnabled())
        return {kPay, kCancel};
    return {kCancel};
}

// The order is taken by value because the coroutine outlives the caller's loop and a reload may
// replace m_list during the wait.
QCoro::Task<> OrdersState::showSheet(OrderInfo order)
{
    const auto life = m_life.watch();
    ShopContext::Services &services = *m_services;
    DialogRequest request;
    request.file = QStringLiteral("OrderDetailCard.qml");
    request.name = QStringLiteral("orders.sheet");
    request.properties = {{QStringLiteral("rows"), sheetRows(order)},
                          {QStringLiteral("buttons"), sheetButtons(order)},
                          {QStringLiteral("notice"), order.status == 0 && !services.config.isShopEnabled()}};
    m_sheetOrder = order;
    m_sheet = services.ui.openDialog(request);
    emit changed();
    // This local copy keeps the dialog alive during the wait and lets the code below tell whether
    // m_sheet still refers to it.
    const std::shared_ptr<UiDialog> sheet = m_sheet;
    const QVariant answer = co_await sheet->answer();
    if (!life.alive())
        co_return;
    if (m_sheet == sheet) {
        m_sheet.reset();
        m_sheetOrder.reset();
        emit changed();
    }
    // Only the buttons the sheet showed count.
    const QString chosen = answer.toString();
    // A sheet dismissed without a choice gives an empty text, which is not among the buttons, and
    // ends here. The close button passes this test but matches neither branch below.
    if (!sheetButtons(order).contains(chosen))
        co_return;
    if (chosen == kPay)
        co_await payOrder(order);
    else if (chosen == kCancel)
        co_await cancelOrder(order);
}

QCoro::Task<> OrdersState::cancelOrder(OrderInfo order)
{
    const auto life = m_life.watch();
    ShopContext::Services &services = *m_services;
    ConfirmRequest request;
    request.name = QStringLiteral("orders.confirm");
    request.confirmName = QStringLiteral("orders.confirm.ok");
    request.title = services.texts().cancelOrder();
    request.message = services.texts().cancelOrderConfirm();
    request.confirmText = services.texts().confirm();
    request.cancelText = services.texts().cancel();
    request.destructive = true;
    const std::optional<bool> confirmed = co_await services.ui.confirm(request);
    // Both a refusal and a missing answer stop here, since an empty optional also differs from
    // true.
    if (!life.alive() || confirmed != true)
        co_return;
    // Taken after the confirmation, so the page does not count as busy on this account while the
    // question is open.
    BusyGuard busy(m_busy, m_life.watch());
    try {
        const ApiResult<bool> r = co_await services.planApi.cancelOrder(order.tradeNo);
        if (!life.alive())
            co_return;
        if (!r.success) {
            // The panel's own message is preferred; the general text stands in when it is absent
            // or empty.
            services.ui.showText(ShopRules::nonEmpty(r.message).value_or(services.texts().cancelFailed()));
            co_return;
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("取消订单异常: ") + errorText(e));
        // Logging needs no page, but the message does, so the lifetime is tested in between.
        if (life.alive())
            services.ui.showText(services.texts().operationFailedPleaseRetry());
        co_return;
    }
    services.ui.showText(services.texts().orderCancelled());
    // The new status comes from the panel; the local copy of the order is not edited.
    co_await loadOrders();
}

QCoro::Task<> OrdersState::payOrder(OrderInfo order)
{
    const auto life = m_life.watch();
    ShopContext::Services &services = *m_services;
    const QVariant paid = co_await services.navigator.push(QStringLiteral("/payment"), PaymentState::routeOf(order));
    // The payment page reports its outcome as the route's result. A result that converts to false,
    // such as an empty one, leaves the list as it is and shows no message.
    if (!life.alive() || paid.toBool() != true)
        co_return;
    services.ui.showText(services.texts().paymentSuccessful());
    co_await loadOrders();
}

Json OrdersState::toJson() const
{
    Json j = Json::object();
    j["loading"] = m_loading;
    j["error"] = m_error;
    j["retry"] = !m_loading && m_error;
    Json items = Json::array();
    // items stays an empty array while loading, after an error and for an empty list; the loading
    // and error fields tell these apart.
    if (showsList()) {
        for (const QVariantMap &row : m_orders->rows()) {
            Json item = Json::object();
            item["tradeNo"] = row.value(QStringLiteral("tradeNo")).toString().toStdString();
            item["status"] = row.value(QStringLiteral("status")).toLongLong();
            item["statusText"] = row.value(QStringLiteral("statusText")).toString().toStdString();
            item["color"] = argb(row.value(QStringLiteral("color")).value<QColor>()).toStdString();
            item["amount"] = row.value(QStringLiteral("amount")).toString().toStdString();
            const QString date = row.value(QStringLiteral("date")).toString();
            item["date"] = date.isEmpty() ? Json() : Json(date.toStdString());
            item["payHint"] = row.value(QStringLiteral("payHint")).toBool();
            items.push_back(item);
        }
    }
    j["items"] = items;
    return j;
}

Json OrdersState::sheetJson() const
{
    // A closed sheet can remain in m_sheet until showSheet resumes and clears it, so the open
    // state is checked as well as the pointer.
    if (!m_sheet || !m_sheet->isOpen() || !m_sheetOrder)
        return Json();
    Json j = Json::object();
    Json rows = Json::array();
    for (const QVariant &row : sheetRows(*m_sheetOrder)) {
        const QVariantList pair = row.toList();
        rows.push_back(Json::array({pair.value(0).toString().toStdString(), pair.value(1).toString().toStdString()}));
    }
    j["rows"] = rows;
    Json buttons = Json::array();
    // Button ids get the sheet's prefix, so "pay" is listed as "orders.sheet.pay".
    for (const QString &b : sheetButtons(*m_sheetOrder))
        buttons.push_back((QStringLiteral("orders.sheet.") + b).toStdString());
    j["buttons"] = buttons;
    j["notice"] = m_sheetOrder->status == 0 && !m_services->config.isShopEnabled();
    return j;
}

}  // namespace tamsel
