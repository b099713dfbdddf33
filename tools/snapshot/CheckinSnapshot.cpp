/*
 * Finds the check-in page's state holder in the scene and writes its JSON; with no such page shown
 * the line gets no checkin key.
 */
#include "CheckinSnapshot.h"

#include "SnapshotScene.h"

#include "screens/account/checkin/CheckinState.h"

#include <QQuickItem>

namespace tamsel::snapshot {

CheckinState *checkinOnScreen(const SnapshotScene &scene)
{
    return shownHolder<CheckinState>(scene, QStringLiteral("page.checkin"), "checkinState");
}

void addCheckinKey(Json &line, const SnapshotScene &scene)
{
    if (const CheckinState *state = checkinOnScreen(scene))
        line["checkin"] = state->toJson();
}

}  // namespace tamsel::snapshot
