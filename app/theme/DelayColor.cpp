/*
 * Tests upper bounds in rising order, so the first match wins and a bound belongs to the next
 * band: 100 ms is good, 500 ms is timeout.
 */
#include "theme/DelayColor.h"

namespace tamsel {

QColor delayColor(int delayMs, const ThemeConfig &theme)
{
    if (delayMs < 0)
        return QColor::fromRgb(0x9E9E9E);
    if (delayMs < 100)
        return theme.delayExcellentColor();
    if (delayMs < 200)
        return theme.delayGoodColor();
    if (delayMs < 300)
        return theme.delayMediumColor();
    if (delayMs < 500)
        return theme.delaySlowColor();
    return theme.delayTimeoutColor();
}

}  // namespace tamsel
