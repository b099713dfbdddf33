#include "screens/account/GiftCardDescription.h"

#include "l10n/S.h"

namespace tamsel {

QString giftCardDescription(const S &s, PanelType type)
{
    switch (type) {
    case PanelType::v2boardXiao:
    case PanelType::v3board:
        return s.giftCardUses();
    // Only xboard's cards include the blind box with its random rewards.
    case PanelType::xboard:
        return s.giftCardUsesWithRandom();
    default:
        return s.giftCardBenefitsHint();
    }
}

}  // namespace tamsel
