#pragma once

#include "util/Json.h"

#include <QString>

namespace tamsel::snapshot {

class SnapshotScene;

// Adds "invite" and "trafficLog" while their pages show, and "giftCard" while
// its page shows and, as it last was, after it has closed.
void addAccountPagesKeys(Json &line, const SnapshotScene &scene);
// Keeps what the gift card page shows as it closes, before its view goes.
void noteAccountPageClosed(const SnapshotScene &scene, const QString &route);

}  // namespace tamsel::snapshot
