#pragma once

#include "util/Json.h"

#include <optional>

namespace tamsel {

// A percent value as the delay reduction takes it: an integer, a number
// (fraction dropped toward zero) or a text that reads as a decimal number,
// clamped to 0..100. Nothing for any other value; a text that reads as NaN
// or infinity throws ConfigReadError.
std::optional<int> clampedPercent(const Json &value);

// The top-level "delayReductionPercent": 0 when absent or unreadable.
int readDelayReductionPercent(const Json *value);

}  // namespace tamsel
