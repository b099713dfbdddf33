/*
 * Paints the prize wheel as equal slices running clockwise from the top, each with a gradient, an
 * outline and a turned label, and then a round hub over the centre. The setters emit `changed`
 * only for a new value, and the constructor ties that signal to update(), so each real change
 * schedules a repaint. Angles are kept in radians for the trigonometry and turned into degrees for
 * Qt's drawing calls.
 */
#include "screens/account/checkin/LuckyWheelPainter.h"

#include <QConicalGradient>
#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace tamsel {
namespace {

constexpr double kPi = std::numbers::pi;

double degrees(double radians)
{
    return radians * 180 / kPi;
}

}  // namespace

LuckyWheelPainter::LuckyWheelPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &LuckyWheelPainter::changed, this, [this] { update(); });
}

QColor LuckyWheelPainter::labelColor(const QString &label)
{
    // A leading plus means green; any other label, an empty one included, is red.
    return label.startsWith(u'+') ? QColor(0x10, 0xB9, 0x81) : QColor(0xEF, 0x44, 0x44);
}

std::pair<QColor, QColor> LuckyWheelPainter::segmentColors(int index, bool dark)
{
    static const unsigned light[6][2] = {{0xFFE0EC, 0xFFB3D0}, {0xD0FFE0, 0x90EEB0}, {0xFFF0C0, 0xFFE090},
                                         {0xE0E8FF, 0xB0C8FF}, {0xFFE0E0, 0xFFB0B0}, {0xE8E0FF, 0xD0B8FF}};
    static const unsigned darkPairs[6][2] = {{0x4A2040, 0x602850}, {0x204A30, 0x286038}, {0x4A4020, 0x605028},
                                             {0x203050, 0x284060}, {0x4A2020, 0x602828}, {0x302050, 0x402860}};
    // The second modulo keeps negative indexes in range: 7 gives 1, and -1 gives (-1 + 6) % 6 = 5.
    const int pair = ((index % 6) + 6) % 6;
    const auto &p = dark ? darkPairs[pair] : light[pair];
    return {QColor::fromRgb(p[0]), QColor::fromRgb(p[1])};
}

void LuckyWheelPainter::setSegments(const QStringList &segments)
{
    if (segments == m_segments)
        return;
    m_segments = segments;
    emit changed();
}

void LuckyWheelPainter::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit changed();
}

void LuckyWheelPainter::setDecorPurple(const QColor &colour)
{
    if (colour == m_decorPurple)
        return;
    m_decorPurple = colour;
    emit changed();
}

void LuckyWheelPainter::paint(QPainter *painter)
{
    // The wheel fills a square at the item's top left corner: an item of 300 by 200 gets a centre
    // at (100, 100).
    const double w = std::min(width(), height());
    const QPointF c(w / 2, w / 2);
    const double radius = w / 2;
    const int count = int(m_segments.size());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    // Without segments there is no slice angle to compute, and only the hub is drawn.
    if (count > 0) {
        const double sweep = 2 * kPi / count;
        // The inset of 2 leaves room for the outline, half of whose 1.5 width falls outside the
        // arc.
        const QRectF arc(c.x() - (radius - 2), c.y() - (radius - 2), 2 * (radius - 2), 2 * (radius - 2));
        QColor outline(Qt::white);
        outline.setAlphaF(m_dark ? 0.2 : 0.8);
        QFont font = painter->font();
        font.setPixelSize(13);
        font.setBold(true);
        for (int j = 0; j < count; ++j) {
            // Screen angles grow clockwise from the right; segment 0 starts at the top.
            const double start = j * sweep - kPi / 2;
            QPainterPath slice(c);
            // arcTo counts counter-clockwise, hence the minus signs: with six segments, slice 0
            // starts at 90 degrees, the top, and sweeps -60, which is clockwise.
            slice.arcTo(arc, -degrees(start), -degrees(sweep));
            slice.closeSubpath();
            const auto [from, to] = segmentColors(j, m_dark);
            // A conical gradient runs counter-clockwise from its angle: start at the
            // slice's clockwise end so that it sweeps from `from` to `to` clockwise.
            QConicalGradient gradient(c, -degrees(start + sweep));
            gradient.setColorAt(0, to);
            gradient.setColorAt(std::min(1.0, sweep / (2 * kPi)), from);
            gradient.setColorAt(1, to);
            painter->setPen(Qt::NoPen);
            painter->setBrush(gradient);
            painter->drawPath(slice);
            painter->setBrush(Qt::NoBrush);
            painter->setPen(QPen(outline, 1.5));
            painter->drawPath(slice);

            const double middle = start + sweep / 2;
            const QPointF at(c.x() + 0.62 * radius * std::cos(middle), c.y() + 0.62 * radius * std::sin(middle));
            painter->save();
            painter->translate(at);
            // Turns the text so that its top faces the rim: the first of six slices has its middle
            // at -60 degrees, so its label is rotated by 30.
            painter->rotate(degrees(middle + kPi / 2));
            painter->setFont(font);
            const QString &label = m_segments.at(j);
            const QFontMetricsF metrics(font);
            // drawText places the baseline, so centring needs a shift: an ascent of 12 and a
            // descent of 4 put it 4 below the middle.
            const QPointF origin(-metrics.horizontalAdvance(label) / 2, (metrics.ascent() - metrics.descent()) / 2);
            // The shadow goes first so that the coloured label covers it.
            painter->setPen(QColor(0, 0, 0, 77));
            painter->drawText(origin + QPointF(1, 1), label);
            painter->setPen(labelColor(label));
            painter->drawText(origin, label);
            painter->restore();
        }
    }
    // Drawn last to cover the point where the slices meet; its radius stays 28 whatever the
    // wheel's size.
    QLinearGradient hub(c - QPointF(20, 20), c + QPointF(20, 20));
    hub.setColorAt(0, m_decorPurple);
    hub.setColorAt(1, QColor(0x8B, 0x5C, 0xF6));
    QColor ring(Qt::white);
    ring.setAlphaF(0.5);
    painter->setPen(QPen(ring, 2));
    painter->setBrush(hub);
    painter->drawEllipse(c, 28, 28);
}

}  // namespace tamsel
