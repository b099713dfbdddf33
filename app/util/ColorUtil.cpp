/*
 * Normalises a configured colour text to six or eight hex digits and reads those as one number.
 */
#include "util/ColorUtil.h"

namespace tamsel {

std::optional<QColor> parseHexColor(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString hex = text->trimmed();
    if (hex.startsWith(QLatin1Char('#')))
        hex.remove(0, 1);
    // The short form doubles each digit, so "1af" becomes "11aaff".
    if (hex.size() == 3) {
        QString doubled;
        for (QChar c : hex)
            doubled += QString(2, c);
        hex = doubled;
    }
    if (hex.size() != 6 && hex.size() != 8)
        return std::nullopt;
    // toUInt would accept a sign or a "0x" prefix; every character must be a digit.
    for (QChar c : hex) {
        const bool isHex = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                           || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                           || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!isHex)
            return std::nullopt;
    }
    const uint value = hex.toUInt(nullptr, 16);
    // Six digits carry no alpha, so full opacity is put on top: "11aaff" becomes 0xFF11AAFF. Eight
    // digits already begin with their alpha.
    return hex.size() == 6 ? QColor::fromRgb(QRgb(0xFF000000u | value)) : QColor::fromRgba(QRgb(value));
}

}  // namespace tamsel
