#pragma once

#include "util/Json.h"

#include <optional>

namespace tamsel {
class MainState;
class ShopState;
}  // namespace tamsel

namespace tamsel::snapshot {

class SnapshotScene;

// The shop tab's state shown now, or null.
ShopState *shownShop(const SnapshotScene &scene);
// "shop", "purchase" (while the sheet is open) and "payment" (while its page is shown).
void addShopKeys(Json &line, const SnapshotScene &scene);

}  // namespace tamsel::snapshot
