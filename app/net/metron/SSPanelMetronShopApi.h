#pragma once

#include "net/metron/SSPanelMetronBaseApi.h"
#include "net/metron/SSPanelMetronPurchase.h"
#include "net/metron/SSPanelMetronSettingsSource.h"
#include "net/metron/SSPanelMetronShop.h"

#include <QList>

#include <QCoro/QCoroTask>

namespace tamsel {

// The SSPanel-Metron shop: its items, the plans built from the configured
// classes or from the items, purchases, coupons and the record tables. None throws.
class SSPanelMetronShopApi : public SSPanelMetronBaseApi {
public:
    static inline const QString kPayRecordsPath =
        QStringLiteral("/user/ajax_data/table/paylist?pagination[page]=1&pagination[pages]=1&pagination[perpage]=20"
                       "&pagination[total]=100&sort[sort]=desc&sort[field]=id");
    static inline const QString kBoughtRecordsPath =
        QStringLiteral("/user/ajax_data/table/shop?pagination[page]=1&pagination[pages]=1&pagination[perpage]=20"
                       "&pagination[total]=100&sort[sort]=desc&sort[field]=id");

    SSPanelMetronShopApi(PanelServices services, const SSPanelMetronSettingsSource &settings);

    QCoro::Task<SSPanelMetronResult<QList<SSPanelMetronShop>>> getShops();
    // Always succeeds, possibly with an empty list.
    QCoro::Task<SSPanelMetronResult<QList<SSPanelMetronPlan>>> getPlans();

    // Without a coupon no "coupon" field goes out; an empty one goes out empty.
    QCoro::Task<SSPanelMetronResult<SSPanelMetronBuyResult>> buyShop(std::optional<QString> coupon, qint64 shopId);
    QCoro::Task<SSPanelMetronResult<SSPanelMetronBuyResult>> buyTrafficPackage(qint64 shopId);
    // Shop id 0 tops the balance up.
    QCoro::Task<SSPanelMetronResult<SSPanelMetronPurchaseResult>>
    purchaseWithPayment(QString paymentType, qint64 shopId, double price, std::optional<QString> coupon = std::nullopt);
    QCoro::Task<SSPanelMetronResult<SSPanelMetronCouponResult>> checkCoupon(QString code, qint64 shopId);

    QCoro::Task<SSPanelMetronResult<QList<SSPanelMetronPayRecord>>> getPayRecords();
    QCoro::Task<SSPanelMetronResult<QList<SSPanelMetronChargeRecord>>> getChargeLogs();
    QCoro::Task<SSPanelMetronResult<QList<SSPanelMetronBoughtRecord>>> getBoughtRecords();

    // The plans of the configured classes, sorted by class.
    static QList<SSPanelMetronPlan> plansFromConfig(const QList<SSPanelShop> &classes);
    // One plan per user level of the panel's items, sorted by level.
    static QList<SSPanelMetronPlan> plansFromShops(const QList<SSPanelMetronShop> &shops);

private:
    template<typename T>
    QCoro::Task<SSPanelMetronResult<T>> postForm(QString path, Json form, std::function<T(const Json *)> convert,
                                                 QString logPrefix, QString failure,
                                                 std::optional<std::string> dataKey = std::nullopt);

    const SSPanelMetronSettingsSource &m_settings;
};

}  // namespace tamsel
