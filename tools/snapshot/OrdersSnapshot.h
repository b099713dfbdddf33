#pragma once

#include "util/Json.h"

namespace tamsel::snapshot {

class SnapshotScene;

// The orders pages while shown: "orders" and, with its sheet open,
// "orderSheet"; "records" on the SSPanel-Metron records page; "coupons";
// "deposit".
void addOrdersKeys(Json &line, const SnapshotScene &scene);

}  // namespace tamsel::snapshot
