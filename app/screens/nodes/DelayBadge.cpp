/*
 * Turns one delay into its label and colour: 0 gives "0ms", -1 the time-out text.
 */
#include "screens/nodes/DelayBadge.h"

#include "theme/DelayColor.h"

namespace tamsel {

DelayBadge DelayBadge::of(int delayMs, const S &texts, const ThemeConfig &theme)
{
    const QString text = delayMs >= 0 ? QString::number(delayMs) + QStringLiteral("ms") : texts.timeout();
    return {text, delayColor(delayMs, theme)};
}

}  // namespace tamsel
