#pragma once

#include "config/ThemeConfig.h"
#include "l10n/S.h"

#include <QColor>
#include <QString>

namespace tamsel {

// A measured delay as the node list shows it: "128ms" for 0 or more, the
// time-out text for a failed test, in the delay's colour.
struct DelayBadge {
    QString text;
    QColor color;

    static DelayBadge of(int delayMs, const S &texts, const ThemeConfig &theme);
};

}  // namespace tamsel
