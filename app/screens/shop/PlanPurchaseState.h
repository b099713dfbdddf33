/*
 * Holds the choices of one purchase (period, payment type, coupon) and exposes them to QML, where
 * couponText is the one writable property. A choice that was not made is std::nullopt for C++
 * callers and an empty string for the views. The CONSTANT properties are fixed by m_input or
 * return pointers that stay the same while their rows may change; the others share the one
 * changed() signal. The finished choice leaves through a callback handed in by the owner, with a
 * second signature for Metron. Coupon checks are coroutines, which is why the object carries a
 * Lifetime.
 */
#pragma once

#include "net/metron/SSPanelMetronShop.h"
#include "net/v2board/CouponInfo.h"
#include "net/v2board/Plan.h"
#include "screens/shop/PlanContent.h"
#include "screens/shop/RowListModel.h"
#include "screens/shop/ShopContext.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tamsel {

// The purchase sheet of one plan: the period chips, the coupon check, the
// balance and tip note, on SSPanel-Metron the payment types, and the buy
// button that hands the choice back to the shop.
class PlanPurchaseState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the shop")
    Q_PROPERTY(qint64 planId READ planId CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(bool resetMode READ resetMode CONSTANT)
    Q_PROPERTY(bool metron READ isMetron CONSTANT)
    Q_PROPERTY(QString traffic READ trafficText NOTIFY changed)
    Q_PROPERTY(bool hasContent READ hasContent CONSTANT)
    Q_PROPERTY(tamsel::PlanContent *content READ content CONSTANT)
    Q_PROPERTY(tamsel::RowListModel *periods READ periods CONSTANT)
    Q_PROPERTY(int chipColumns READ chipColumns CONSTANT)
    Q_PROPERTY(QString selectedPeriod READ selectedPeriodKey NOTIFY changed)
    Q_PROPERTY(QString periodLabel READ selectedPeriodLabel NOTIFY changed)
    Q_PROPERTY(bool couponEnabled READ couponEnabled CONSTANT)
    Q_PROPERTY(QString couponText READ couponText WRITE setCouponText NOTIFY changed)
    Q_PROPERTY(bool couponApplied READ couponApplied NOTIFY changed)
    Q_PROPERTY(bool checkingCoupon READ isCheckingCoupon NOTIFY changed)
    Q_PROPERTY(QString couponError READ couponError NOTIFY changed)
    Q_PROPERTY(QString couponSummary READ couponSummary NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(tamsel::RowListModel *payTypes READ payTypes CONSTANT)
    Q_PROPERTY(bool buyEnabled READ buyEnabled NOTIFY changed)
    Q_PROPERTY(QString buyLabel READ buyLabel NOTIFY changed)

public:
    // A snapshot held by value, so a reload of the shop's plans does not alter a sheet that is
    // already open.
    struct Input {
        Plan plan;
        bool isMetron = false;
        // Can be empty even when isMetron is set: ShopState::openSheet() fills it only if the
        // plan's id is among the loaded Metron plans.
        std::optional<SSPanelMetronPlan> metronPlan;
        bool resetMode = false;
        // Has to be true in reset mode as well, because ShopRules::initialPeriod() picks the reset
        // only from the periods that are offered.
        bool showResetOption = false;
    };
    using Purchase = std::function<void(QString period, std::optional<QString> coupon)>;
    using MetronPurchase =
        std::function<void(QString period, bool trafficPackage, QString paymentType, std::optional<QString> coupon)>;

    // The services are kept by reference and must outlive this object. ShopState passes an empty
    // onMetronPurchase unless the panel is Metron, so isMetron has to be checked before calling
    // it.
    PlanPurchaseState(ShopContext::Services &services, Input input, Purchase onPurchase,
                      MetronPurchase onMetronPurchase, QObject *parent = nullptr);
    ~PlanPurchaseState() override;

    qint64 planId() const { return m_input.plan.id; }
    QString name() const { return m_input.plan.name; }
    bool resetMode() const { return m_input.resetMode; }
    bool isMetron() const { return m_input.isMetron; }
    QString trafficText() const;
    // A plan without content and one with empty content count the same.
    bool hasContent() const { return !m_input.plan.content.value_or(QString()).isEmpty(); }
    PlanContent *content() const { return m_content; }
    RowListModel *periods() const { return m_periods; }
    int chipColumns() const;
    const std::optional<QString> &selectedPeriod() const { return m_selectedPeriod; }
    // Gives the views an empty string when nothing is selected; C++ callers that must tell the
    // difference use selectedPeriod().
    QString selectedPeriodKey() const { return m_selectedPeriod.value_or(QString()); }
    QString selectedPeriodLabel() const;
    bool couponEnabled() const;
    QString couponText() const { return m_couponText; }
    void setCouponText(const QString &text);
    // Applied means that a check result is stored, so dropping m_couponResult is what takes the
    // coupon off.
    bool couponApplied() const { return m_couponResult.has_value(); }
    const std::optional<CouponCheckResult> &couponResult() const { return m_couponResult; }
    bool isCheckingCoupon() const { return m_checking; }
    QString couponError() const { return m_couponError.value_or(QString()); }
    QString couponSummary() const;
    QString note() const;
    RowListModel *payTypes() const { return m_payTypes; }
    const std::optional<QString> &paymentType() const { return m_paymentType; }
    bool trafficPackage() const;
    bool buyEnabled() const;
    QString buyLabel() const;
    std::optional<qint64> selectedPrice() const;

    Q_INVOKABLE void selectPeriod(const QString &key);
    Q_INVOKABLE void selectPayType(const QString &type);
    Q_INVOKABLE void verifyCoupon();
    // Returns a task that C++ code can await; verifyCoupon() is the form QML can invoke.
    QCoro::Task<> verifyCouponNow();
    Q_INVOKABLE void removeCoupon();
    Q_INVOKABLE void buy();
    // A link of the plan's content: web and mail only, through the launcher.
    Q_INVOKABLE void openLink(const QString &url);

    // {planId, resetMode, periods, traffic, content, coupon, note, payTypes, buy}
    Json toJson() const;

signals:
    // One signal serves every NOTIFY property, so a single emit makes the views read all of them
    // again.
    void changed();

private:
    // The code is passed by value because a coroutine keeps its parameters in its own frame: the
    // user can edit m_couponText while the request is running.
    QCoro::Task<> checkMetronCoupon(QString code, qint64 shopId);
    QCoro::Task<> checkPanelCoupon(QString code);
    void updateRows();
    QList<QVariantMap> payTypeEntries() const;
    qint64 balanceCents() const;
    const S &texts() const { return m_services.texts(); }

    ShopContext::Services &m_services;
    Input m_input;
    Purchase m_onPurchase;
    MetronPurchase m_onMetronPurchase;
    PlanContent *m_content;
    RowListModel *m_periods;
    RowListModel *m_payTypes;
    QStringList m_offered;
    std::optional<QString> m_selectedPeriod;
    std::optional<QString> m_paymentType;
    QString m_couponText;
    bool m_checking = false;
    std::optional<CouponCheckResult> m_couponResult;
    std::optional<QString> m_couponError;
    QMetaObject::Connection m_userWatch;
    // Declared last, so it is the first member to be destroyed, while the others still exist.
    Lifetime m_life;
};

}  // namespace tamsel
