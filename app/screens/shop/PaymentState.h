#pragma once

#include "net/v2board/OrderInfo.h"
#include "net/v2board/PaymentMethod.h"
#include "screens/shop/RowListModel.h"
#include "screens/shop/ShopContext.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tamsel {

class UiDialog;

// The payment page of a v2board-family order: what is due, the methods, the
// checkout, the browser's payment page with the order polled every 3 s, and
// the success (once per page) that waits for the new plan and closes with true.
class PaymentState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The order as the route's properties carry it (OrderInfo's JSON fields).
    Q_PROPERTY(QVariantMap order READ orderMap WRITE setOrderMap NOTIFY changed)
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString tradeNo READ tradeNo NOTIFY changed)
    // A placeholder until an amount is known: a missing amount is not ¥0.
    Q_PROPERTY(QString amount READ amountText NOTIFY changed)
    // Empty without deductions.
    Q_PROPERTY(QString undiscounted READ undiscountedText NOTIFY changed)
    Q_PROPERTY(QString balanceDeduction READ balanceDeductionText NOTIFY changed)
    Q_PROPERTY(QString surplusDeduction READ surplusDeductionText NOTIFY changed)
    Q_PROPERTY(QString refund READ refundText NOTIFY changed)
    Q_PROPERTY(bool zero READ isAmountZero NOTIFY changed)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY changed)
    Q_PROPERTY(tamsel::RowListModel *methods READ methods CONSTANT)
    Q_PROPERTY(bool paying READ isPaying NOTIFY changed)
    Q_PROPERTY(bool payEnabled READ payEnabled NOTIFY changed)
    Q_PROPERTY(bool payActive READ payActive NOTIFY changed)
    Q_PROPERTY(QString payLabel READ payLabel NOTIFY changed)
    Q_PROPERTY(bool waiting READ isWaiting NOTIFY changed)
    Q_PROPERTY(bool polling READ isPolling NOTIFY changed)

public:
    static constexpr Millis kPollInterval{3000};
    static inline const QString kPlaceholder = QStringLiteral("¥ --");

    explicit PaymentState(QObject *parent = nullptr);
    ~PaymentState() override;

    void classBegin() override {}
    // Created by QML: starts with the engine's shop services.
    void componentComplete() override;
    // Loads the detail and the methods; a second call does nothing.
    void start(ShopContext::Services &services, OrderInfo order);

    // The route's form of an order and back.
    static QVariantMap mapOf(const OrderInfo &order);
    static OrderInfo orderOf(const QVariantMap &map);
    // The payment route's properties for that order.
    static QVariantMap routeOf(const OrderInfo &order) { return {{QStringLiteral("order"), mapOf(order)}}; }
    QVariantMap orderMap() const;
    void setOrderMap(const QVariantMap &order);
    bool isLoading() const { return m_loading; }
    QString tradeNo() const { return m_order.tradeNo; }
    std::optional<qint64> amountDue() const;
    QString amountText() const;
    bool hasDeductions() const;
    QString undiscountedText() const;
    QString balanceDeductionText() const;
    QString surplusDeductionText() const;
    QStringList deductions() const;
    QString refundText() const;
    bool isAmountZero() const { return amountDue() == 0; }
    QString balanceText() const;
    RowListModel *methods() const { return m_methods; }
    bool isPaying() const { return m_paying; }
    bool payEnabled() const;
    bool payActive() const;
    QString payLabel() const;
    bool isWaiting() const;
    bool isPolling() const;
    std::optional<qint64> targetPlanId() const;
    // A check, a pay or the success still under way.
    bool isBusy() const { return m_busy > 0; }

    Q_INVOKABLE void selectMethod(qint64 id);
    Q_INVOKABLE void pay();
    QCoro::Task<> payNow();
    // The header's back: closes with false.
    Q_INVOKABLE void back();
    // The waiting dialog's "I have paid".
    Q_INVOKABLE void confirmPaid();
    QCoro::Task<> confirmPaidNow();
    // The waiting dialog's cancel: the polling ends, the page stays.
    Q_INVOKABLE void cancelWaiting();

    // {loading, amount, undiscounted, deductions, refund, zero, methods, pay, waiting, polling}
    Json toJson() const;

signals:
    void changed();
    // The page closed with this result.
    void finished(bool result);

private:
    QCoro::Task<> loadDetail();
    QCoro::Task<> loadMethods();
    QCoro::Task<> openPaymentUrl(QString url);
    void startPolling();
    void stopPolling();
    QCoro::Task<> pollOnce();
    QCoro::Task<> watchDialog(std::shared_ptr<UiDialog> dialog);
    QCoro::Task<> onPaymentSuccess();
    void showError(const QString &message);
    void close(bool result);
    void updateMethods();
    const S &texts() const;

    ShopContext::Services *m_services = nullptr;
    OrderInfo m_order;
    std::optional<OrderDetail> m_detail;
    QList<PaymentMethod> m_paymentMethods;
    std::optional<qint64> m_selected;
    bool m_loading = true;
    bool m_paying = false;
    bool m_succeeded = false;
    bool m_closed = false;
    int m_busy = 0;
    std::unique_ptr<Timer> m_pollTimer;
    std::shared_ptr<UiDialog> m_waitingDialog;
    RowListModel *m_methods;
    Lifetime m_life;
};

}  // namespace tamsel
