/*
 * Turns colours into plain ARGB numbers, alpha included, so that single colours and whole
 * gradients compare directly.
 */
#pragma once

#include <QColor>
#include <QList>

#include <vector>

namespace themetest {

inline QRgb argb(const QColor &colour)
{
    return colour.rgba();
}

inline std::vector<QRgb> argbs(const QList<QColor> &colours)
{
    std::vector<QRgb> values;
    for (const QColor &c : colours)
        values.push_back(c.rgba());
    return values;
}

}  // namespace themetest
