/*
 * Paints the hub in three layers around the item's centre, back to front: gradient disc, pointer,
 * white cap. A new purple triggers a repaint, and setting the same one again does nothing.
 */
#include "screens/account/checkin/WheelHubPainter.h"

#include <QPainter>
#include <QPolygonF>
#include <QRadialGradient>

namespace tamsel {

WheelHubPainter::WheelHubPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void WheelHubPainter::setDecorPurple(const QColor &colour)
{
    if (colour == m_decorPurple)
        return;
    m_decorPurple = colour;
    emit decorPurpleChanged();
    update();
}

void WheelHubPainter::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF c(width() / 2, height() / 2);
    QRadialGradient disc(c, 32);
    disc.setColorAt(0, m_decorPurple);
    disc.setColorAt(1, QColor(0x4F, 0x46, 0xE5));
    QColor rim(Qt::white);
    rim.setAlphaF(0.6);
    painter->setPen(QPen(rim, 3));
    painter->setBrush(disc);
    painter->drawEllipse(c, 32, 32);

    // The tip lies 38 above the centre, 6 beyond the disc's radius of 32. The base lies 6 above
    // it, so the cap of radius 8 drawn last covers its middle.
    const QPolygonF pointer{QPointF(c.x(), c.y() - 38), QPointF(c.x() + 10, c.y() - 6), QPointF(c.x() - 10, c.y() - 6)};
    painter->setPen(QPen(Qt::white, 2));
    painter->setBrush(QColor(0xFF, 0x47, 0x57));
    painter->drawPolygon(pointer);

    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::white);
    painter->drawEllipse(c, 8, 8);
}

}  // namespace tamsel
