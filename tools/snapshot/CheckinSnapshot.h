#pragma once

#include "util/Json.h"

namespace tamsel {
class CheckinState;
}

namespace tamsel::snapshot {

class SnapshotScene;

// The check-in page's state while the page shows, or null.
CheckinState *checkinOnScreen(const SnapshotScene &scene);
// Adds "checkin" while the check-in page shows.
void addCheckinKey(Json &line, const SnapshotScene &scene);

}  // namespace tamsel::snapshot
