/*
 * Adds the shop's JSON to the line: the shop tab and its purchase sheet come from the holder on
 * the screen item, the payment state from among the children of its page.
 */
#include "ShopSnapshot.h"

#include "SnapshotScene.h"

#include "screens/shop/PaymentState.h"
#include "screens/shop/ShopState.h"

#include <QQuickItem>

namespace tamsel::snapshot {

ShopState *shownShop(const SnapshotScene &scene)
{
    return shownHolder<ShopState>(scene, QStringLiteral("shop.screen"), "shopState");
}

void addShopKeys(Json &line, const SnapshotScene &scene)
{
    if (ShopState *shop = shownShop(scene)) {
        line["shop"] = shop->toJson();
        if (shop->sheet())
            line["purchase"] = shop->sheet()->toJson();
    }
    if (QQuickItem *page = scene.visible(QStringLiteral("page.payment"))) {
        // The states are looked up by type; with several, the last one written stays.
        for (auto *state : page->findChildren<PaymentState *>())
            line["payment"] = state->toJson();
    }
}

}  // namespace tamsel::snapshot
