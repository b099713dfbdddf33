/*
 * Paints a ring of coloured lights that blink in two alternating halves. The phase set from
 * outside decides which half is lit, and paint() reads it back through isLit(). Phase changes are
 * announced each time, but the picture is redrawn only when the halves swap.
 */
#include "screens/account/checkin/WheelRimLightsPainter.h"

#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace tamsel {

WheelRimLightsPainter::WheelRimLightsPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

bool WheelRimLightsPainter::isLit(int light, double phase)
{
    const bool odd = light % 2 == 1;
    return phase <= 0.5 ? odd : !odd;
}

QColor WheelRimLightsPainter::lightColor(int light)
{
    static const QColor colours[4] = {QColor(0xFF, 0xD7, 0x00), QColor(0xFF, 0x6B, 0x6B), QColor(0x63, 0x66, 0xF1),
                                      QColor(0x10, 0xB9, 0x81)};
    return colours[light % 4];
}

void WheelRimLightsPainter::setPhase(double phase)
{
    // Only the lit half shows; a repaint for every frame of the blink is waste.
    const bool flips = isLit(0, phase) != isLit(0, m_phase);
    if (phase == m_phase)
        return;
    m_phase = phase;
    emit phaseChanged();
    if (flips)
        update();
}

void WheelRimLightsPainter::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF c(width() / 2, height() / 2);
    const double radius = width() / 2 - 4;
    for (int j = 0; j < kLights; ++j) {
        // Steps of 22.5 degrees starting at the top: light 0 is at -90 and light 4 at 0, on the
        // right. Since y grows downwards, the lights run clockwise.
        const double angle = j * std::numbers::pi / 8 - std::numbers::pi / 2;
        const QPointF at(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
        const QColor colour = lightColor(j);
        const bool lit = isLit(j, m_phase);
        painter->setPen(Qt::NoPen);
        if (lit) {
            // A soft halo stands in for the blur Qt Quick 6.4 lacks.
            QRadialGradient glow(at, 14);
            QColor inner = colour;
            inner.setAlphaF(0.4);
            // The same colour at zero alpha, so the halo fades out without shifting towards
            // another hue.
            QColor outer = colour;
            outer.setAlphaF(0);
            glow.setColorAt(0, inner);
            // Full halo strength out to radius 8, then a fade to nothing at 14.
            glow.setColorAt(8.0 / 14, inner);
            glow.setColorAt(1, outer);
            painter->setBrush(glow);
            painter->drawEllipse(at, 14, 14);
        }
        QColor disc = colour;
        disc.setAlphaF(lit ? 1 : 0.3);
        painter->setBrush(disc);
        painter->drawEllipse(at, 5, 5);
        QColor ring(Qt::white);
        ring.setAlphaF(lit ? 0.8 : 0.3);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(ring, 1));
        painter->drawEllipse(at, 5, 5);
    }
}

}  // namespace tamsel
