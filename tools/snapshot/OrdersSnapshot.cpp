/*
 * Copies the state of the visible orders, records, coupons and deposit pages into the JSON line.
 * Each block asks shownState for its page's holder and leaves the key out when it gets null.
 */
#include "OrdersSnapshot.h"

#include "SnapshotScene.h"

#include "screens/shop/CouponsState.h"
#include "screens/shop/DepositState.h"
#include "screens/shop/OrderRecordsState.h"
#include "screens/shop/OrdersState.h"

#include <QQuickItem>

namespace tamsel::snapshot {
namespace {

// The holder of the shown page of that name.
template<typename State>
State *shownState(const SnapshotScene &scene, const QString &page, const char *property)
{
    QQuickItem *item = scene.visible(page);
    // Null also when the property is missing or holds another type: an invalid QVariant yields a
    // null QObject pointer, and qobject_cast passes null on.
    return item ? qobject_cast<State *>(item->property(property).value<QObject *>()) : nullptr;
}

}  // namespace

void addOrdersKeys(Json &line, const SnapshotScene &scene)
{
    if (auto *orders = shownState<OrdersState>(scene, QStringLiteral("page.orders"), "ordersState")) {
        line["orders"] = orders->toJson();
        // A null JSON is how the holder says that no sheet is open; the key is then left out, not
        // written as null.
        if (Json sheet = orders->sheetJson(); !sheet.is_null())
            line["orderSheet"] = sheet;
    }
    if (auto *records = shownState<OrderRecordsState>(scene, QStringLiteral("page.order-records"), "orderRecordsState"))
        line["records"] = records->toJson();
    if (auto *coupons = shownState<CouponsState>(scene, QStringLiteral("page.coupons"), "couponsState"))
        line["coupons"] = coupons->toJson();
    if (auto *deposit = shownState<DepositState>(scene, QStringLiteral("page.deposit"), "depositState"))
        line["deposit"] = deposit->toJson();
}

}  // namespace tamsel::snapshot
