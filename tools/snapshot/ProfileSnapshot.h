#pragma once

#include "SnapshotScene.h"

#include "util/Json.h"

namespace tamsel {
class AppShell;
}

namespace tamsel::snapshot {

// "profile" and "shopCalls" while the profile tab shows, "shopCalls" also once a purchase entry
// reached the shop tab; "customerService"
// there and on the customer-service pages; "contactLinks" on its page.
void addSupportKeys(Json &j, const SnapshotScene &scene, AppShell &shell, bool customerServicePage);
// Whether a page of these is still on its way somewhere the settle must wait for.
bool supportBusy(const SnapshotScene &scene);

}  // namespace tamsel::snapshot
