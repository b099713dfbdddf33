#pragma once

#include "util/Json.h"

namespace tamsel::snapshot {

class SnapshotScene;

// The ticket pages on the navigator's stack, each as its state holder shows
// it: "ticketList", "ticketDetail" and "ticketCreate".
void addTicketKeys(Json &line, const SnapshotScene &scene);

}  // namespace tamsel::snapshot
