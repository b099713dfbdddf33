#pragma once

#include "net/v2board/CouponInfo.h"
#include "net/v2board/Plan.h"
#include "screens/shop/RowListModel.h"
#include "screens/shop/ShopContext.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace tamsel {

// The coupons page of the v2board family: the usable and the expired coupons,
// the plan chooser of the one opened, and buying a plan's period with a coupon.
class CouponsState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool error READ hasError NOTIFY changed)
    // The list (with its headings) rather than the empty card.
    Q_PROPERTY(bool showsList READ showsList NOTIFY changed)
    Q_PROPERTY(tamsel::RowListModel *usable READ usable CONSTANT)
    Q_PROPERTY(tamsel::RowListModel *expired READ expired CONSTANT)
    // The opened coupon's chooser: the limited periods' names, the label and the plans.
    Q_PROPERTY(QStringList chooserPeriods READ chooserPeriods NOTIFY changed)
    Q_PROPERTY(QString chooserLabel READ chooserLabel NOTIFY changed)
    Q_PROPERTY(tamsel::RowListModel *chooserPlans READ chooserPlans CONSTANT)

public:
    struct Validity {
        QString text;
        QColor colour;
        bool emphasised = false;
    };

    explicit CouponsState(QObject *parent = nullptr);
    ~CouponsState() override;

    void classBegin() override {}
    void componentComplete() override;
    // Loads the coupons and the plans; a second call does nothing.
    void start(ShopContext::Services &services);

    static QString periodName(const QString &key, const S &texts);
    static Validity validity(const CouponInfo &coupon, qint64 nowSeconds, const S &texts);
    // The badge's two lines.
    static QString badgeKind(const CouponInfo &coupon, const S &texts);
    static QString badgeValue(const CouponInfo &coupon, const S &texts);
    // The coupon's price within 0 and the price whatever its type and value.
    static qint64 boundedPrice(const CouponInfo &coupon, qint64 price);
    static QList<Plan> applicablePlans(const CouponInfo &coupon, const QList<Plan> &plans);
    static QList<PlanPeriodPrice> applicablePeriods(const CouponInfo &coupon, const Plan &plan);

    bool isLoading() const { return m_loading; }
    bool hasError() const { return m_error; }
    bool showsList() const { return !m_loading && !m_error && !m_coupons.isEmpty(); }
    RowListModel *usable() const { return m_usable; }
    RowListModel *expired() const { return m_expired; }
    QStringList chooserPeriods() const;
    QString chooserLabel() const;
    RowListModel *chooserPlans() const { return m_chooserPlans; }
    // The usable coupon whose chooser is open.
    std::optional<CouponInfo> expandedCoupon() const;
    bool isUsing() const { return m_using; }
    bool isBusy() const { return m_busy > 0; }

    Q_INVOKABLE void reload();
    QCoro::Task<> loadData();
    Q_INVOKABLE void toggleCoupon(qint64 id);
    Q_INVOKABLE void copyCode(const QString &code);
    Q_INVOKABLE void useCoupon(qint64 planId, const QString &period, const QString &code);
    // Nothing while an earlier one runs: two taps would make two orders.
    QCoro::Task<> useCouponNow(Plan plan, QString period, QString code);

    // {loading, error, usable, expired, chooser}
    Json toJson() const;

signals:
    void changed();

private:
    qint64 nowSeconds() const;
    QVariantMap couponRow(const CouponInfo &coupon, bool usable, qint64 now) const;
    void updateModels();
    const S &texts() const;

    ShopContext::Services *m_services = nullptr;
    QList<CouponInfo> m_coupons;
    QList<Plan> m_plans;
    bool m_loading = true;
    bool m_error = false;
    std::optional<qint64> m_expandedId;
    bool m_using = false;
    int m_busy = 0;
    RowListModel *m_usable;
    RowListModel *m_expired;
    RowListModel *m_chooserPlans;
    Lifetime m_life;
};

}  // namespace tamsel
