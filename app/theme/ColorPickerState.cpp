/*
 * Keeps one opaque colour in three matching forms: RGB, HSV and hex text. Input from the painted
 * area runs from HSV to colour to text; typed input runs from text to colour to HSV through
 * setColour(). setInitialColor() resets all three and also gives a new object its white start.
 */
#include "theme/ColorPickerState.h"

#include <algorithm>

namespace tamsel {

ColorPickerState::ColorPickerState(QObject *parent) : QObject(parent)
{
    setInitialColor(QColor(Qt::white));
}

QString ColorPickerState::hexOf(const QColor &colour)
{
    // Without the mask the 0xFF alpha byte from rgb() would print too, as "FF4ADE80": the width of
    // 6 pads but does not cut.
    return QStringLiteral("%1").arg(colour.rgb() & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<QColor> ColorPickerState::parseHexInput(const QString &text)
{
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    digits = digits.toUpper();
    if (digits.size() != 6)
        return std::nullopt;
    bool ok = false;
    // The prefix fills the alpha byte, so "4ADE80" becomes 0xFF4ADE80. It also makes a leading
    // sign or space, which toUInt() would accept, an error.
    const uint value = (QStringLiteral("FF") + digits).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor::fromRgba(value);
}

void ColorPickerState::setInitialColor(const QColor &colour)
{
    const bool changed = colour != m_initial;
    m_initial = colour;
    setColour(colour);
    setHexText(hexOf(colour));
    if (changed)
        emit initialColorChanged();
}

void ColorPickerState::setColour(const QColor &colour)
{
    // The picker shows no alpha.
    m_current = colour.toRgb();
    m_current.setAlpha(255);
    const QColor hsv = m_current.toHsv();
    // Grey has no hue of its own: keep the slider where it was.
    if (hsv.hsvHueF() >= 0)
        m_hue = hsv.hsvHueF();
    m_saturation = hsv.hsvSaturationF();
    m_value = hsv.valueF();
    emit currentColorChanged();
}

void ColorPickerState::setHexText(const QString &text)
{
    if (text == m_hexText)
        return;
    m_hexText = text;
    emit hexTextChanged();
}

void ColorPickerState::pickHsv(qreal hue, qreal saturation, qreal value)
{
    m_hue = std::clamp(hue, 0.0, 1.0);
    m_saturation = std::clamp(saturation, 0.0, 1.0);
    m_value = std::clamp(value, 0.0, 1.0);
    // The three values stay as picked and are not read back from the colour: at value 0 the result
    // is black, which would read back with saturation 0.
    m_current = QColor::fromHsvF(float(m_hue), float(m_saturation), float(m_value)).toRgb();
    emit currentColorChanged();
    setHexText(hexOf(currentColor()));
}

void ColorPickerState::typeHex(const QString &text)
{
    // The field keeps what was typed; only the colour follows.
    setHexText(text);
    if (const auto colour = parseHexInput(text))
        setColour(*colour);
}

}  // namespace tamsel
