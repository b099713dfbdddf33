#pragma once

#include "config/PanelType.h"

#include <QString>

namespace tamsel {

class S;

// What a gift card can bring on this panel type, in one line: the more-options
// row and the gift-card page say the same.
QString giftCardDescription(const S &s, PanelType type);

}  // namespace tamsel
