#pragma once

#include "net/v2board/OrderInfo.h"
#include "screens/shop/RowListModel.h"
#include "screens/shop/ShopContext.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tamsel {

class UiDialog;

// The orders page of the v2board family: the list with its status chips, the
// detail sheet, cancelling with a confirmation and paying through the payment
// page. On SSPanel-Metron it loads nothing and hands its place to the records page.
class OrdersState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The theme's primary colour: the chip of a completed order.
    Q_PROPERTY(QColor primary READ primary WRITE setPrimary NOTIFY changed)
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool error READ hasError NOTIFY changed)
    Q_PROPERTY(bool showsList READ showsList NOTIFY changed)
    // The records page takes this page's place after the first frame.
    Q_PROPERTY(bool redirects READ redirects NOTIFY changed)
    Q_PROPERTY(tamsel::RowListModel *orders READ orders CONSTANT)

public:
    static inline const QString kRecordsRoute = QStringLiteral("/order-records");

    explicit OrdersState(QObject *parent = nullptr);
    ~OrdersState() override;

    void classBegin() override {}
    void componentComplete() override;
    // Loads the list, or on SSPanel-Metron only waits for showRecords; a second call does nothing.
    void start(ShopContext::Services &services);

    static QString orderStatusText(qint64 status, const S &texts);
    // A completed order takes the primary colour, #4ADE80 when it is unusable.
    static QColor orderStatusColor(qint64 status, const QColor &primary);

    QColor primary() const { return m_primary; }
    void setPrimary(const QColor &primary);
    bool isLoading() const { return m_loading; }
    bool hasError() const { return m_error; }
    bool showsList() const { return !m_loading && !m_error && !m_list.isEmpty(); }
    bool redirects() const;
    RowListModel *orders() const { return m_orders; }
    const QList<OrderInfo> &list() const { return m_list; }
    bool isBusy() const { return m_busy > 0; }

    // Replaces this page's route by the records page, once.
    Q_INVOKABLE void showRecords();
    Q_INVOKABLE void reload();
    QCoro::Task<> loadOrders();
    // Opens the detail sheet of a listed order.
    Q_INVOKABLE void openOrder(const QString &tradeNo);
    QCoro::Task<> showSheet(OrderInfo order);
    QCoro::Task<> cancelOrder(OrderInfo order);
    QCoro::Task<> payOrder(OrderInfo order);

    // {loading, error, retry, items}
    Json toJson() const;
    // {rows, buttons, notice} while the sheet is open, else null.
    Json sheetJson() const;

signals:
    void changed();

private:
    void updateModel();
    QVariantList sheetRows(const OrderInfo &order) const;
    QStringList sheetButtons(const OrderInfo &order) const;
    const S &texts() const;

    ShopContext::Services *m_services = nullptr;
    QColor m_primary;
    QList<OrderInfo> m_list;
    bool m_loading = true;
    bool m_error = false;
    bool m_replaced = false;
    int m_busy = 0;
    std::optional<OrderInfo> m_sheetOrder;
    std::shared_ptr<UiDialog> m_sheet;
    RowListModel *m_orders;
    Lifetime m_life;
};

}  // namespace tamsel
