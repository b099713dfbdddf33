#pragma once

#include "net/metron/SSPanelMetronShop.h"
#include "net/v2board/Plan.h"
#include "screens/shop/MainTabs.h"
#include "screens/shop/PlanPurchaseState.h"
#include "screens/shop/RowListModel.h"
#include "screens/shop/ShopContext.h"
#include "shell/UiHost.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tamsel {

// The shop tab: the plans of either panel family as one list or as periodic
// and one-time tabs, the traffic-reset card, the coupon dot, the purchase
// sheet, and what happens after its buy button.
class ShopState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The main screen's state, for the switch to the Home tab.
    Q_PROPERTY(QObject *mainTabs READ mainTabsObject WRITE setMainTabsObject NOTIFY inputsChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool error READ hasError NOTIFY changed)
    Q_PROPERTY(int category READ category NOTIFY changed)
    // Empty without tabs.
    Q_PROPERTY(QStringList tabs READ tabs NOTIFY changed)
    // The label with the most characters, the later one on a tie: the segments' width.
    Q_PROPERTY(QString widestTab READ widestTab NOTIFY changed)
    Q_PROPERTY(bool couponEntry READ couponEntry NOTIFY changed)
    Q_PROPERTY(bool couponDot READ couponDot NOTIFY changed)
    Q_PROPERTY(bool hasResetCard READ hasResetCard NOTIFY changed)
    Q_PROPERTY(QString resetPercent READ resetPercent NOTIFY changed)
    Q_PROPERTY(QString resetPrice READ resetPrice NOTIFY changed)
    Q_PROPERTY(bool empty READ isEmptyState NOTIFY changed)
    Q_PROPERTY(tamsel::RowListModel *plans READ plans CONSTANT)

public:
    explicit ShopState(QObject *parent = nullptr);
    ~ShopState() override;

    void classBegin() override {}
    // Created by QML: starts with the engine's shop services.
    void componentComplete() override;
    // Starts the plan load and the coupon check; a second call does nothing.
    void start(ShopContext::Services &services, MainTabs *tabs);

    QObject *mainTabsObject() const { return m_mainTabsObject; }
    void setMainTabsObject(QObject *object);
    bool isLoading() const { return m_loading; }
    bool hasError() const { return m_error; }
    int category() const { return m_category; }
    QStringList tabs() const;
    QString widestTab() const;
    bool couponEntry() const;
    bool couponDot() const { return m_hasNewCoupons; }
    bool hasResetCard() const;
    QString resetPercent() const;
    QString resetPrice() const;
    bool isEmptyState() const { return !m_loading && (m_error || m_plans.isEmpty()); }
    RowListModel *plans() const { return m_planModel; }
    // The plans shown now, in list order.
    QList<Plan> shownPlans() const;
    QString subtitleOf(const Plan &plan) const;
    const QMap<qint64, SSPanelMetronPlan> &metronPlans() const { return m_metronPlans; }
    // The open purchase sheet's state, or none.
    PlanPurchaseState *sheet() const { return m_sheetState; }
    // The name of the dialog the shop has open ("purchase.sheet", "shop.success", ...), or "".
    QString openDialogName() const;
    // A load, a coupon check or a purchase still under way.
    bool isBusy() const { return m_busy > 0; }

    QCoro::Task<> loadShop();
    QCoro::Task<> checkCoupons();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void selectCategory(int index);
    // A row's tap.
    Q_INVOKABLE void openPlan(qint64 planId);
    // While the plans load, the jump waits for them (the latest one wins); none
    // when the load fails or has no such plan.
    Q_INVOKABLE void openPlanById(qint64 planId);
    void openPurchaseSheet(const Plan &plan);
    Q_INVOKABLE void showResetTrafficDetail();
    Q_INVOKABLE void openResetTraffic();
    void openResetTrafficSheet(const Plan &plan);
    Q_INVOKABLE void openCoupons();

    QCoro::Task<> purchase(qint64 planId, QString planName, QString period, std::optional<QString> coupon);
    QCoro::Task<> purchaseMetron(qint64 planId, QString planName, QString period, bool trafficPackage,
                                 QString paymentType, std::optional<QString> coupon);
    void openPaymentUrl(const QString &url);
    void goHome();

    // {loading, error, category, tabs, couponEntry, couponDot, resetCard, plans, dialog}
    Json toJson() const;

signals:
    void changed();
    void inputsChanged();

private:
    void openSheet(const Plan &plan, bool resetMode, bool showReset);
    void closeSheet();
    QCoro::Task<> showSuccess(QString planName);
    QCoro::Task<> showMetronResult(QString title, bool trafficPackage, QString planName);
    std::shared_ptr<UiDialog> openTracked(DialogRequest request);
    void updatePlans();
    const std::optional<Plan> &currentPlan() const;
    double usageRatio() const;
    const S &texts() const { return m_services->texts(); }

    ShopContext::Services *m_services = nullptr;
    QPointer<QObject> m_mainTabsObject;
    MainTabs *m_mainTabs = nullptr;
    QList<Plan> m_plans;
    QMap<qint64, SSPanelMetronPlan> m_metronPlans;
    bool m_loading = true;
    bool m_error = false;
    int m_category = 0;
    bool m_hasNewCoupons = false;
    std::optional<qint64> m_pendingPlanId;
    int m_busy = 0;
    RowListModel *m_planModel;
    PlanPurchaseState *m_sheetState = nullptr;
    std::shared_ptr<UiDialog> m_sheet;
    std::shared_ptr<UiDialog> m_dialog;
    QMetaObject::Connection m_userWatch;
    Lifetime m_life;
};

}  // namespace tamsel
