#pragma once

#include "config/ThemeConfig.h"

#include <QColor>

namespace tamsel {

// The colour a measured delay is shown in: grey for a failed test (below 0),
// then excellent below 100 ms, good below 200, medium below 300, slow below
// 500 and timeout from there, each from the theme record with its fall-back.
QColor delayColor(int delayMs, const ThemeConfig &theme);

}  // namespace tamsel
