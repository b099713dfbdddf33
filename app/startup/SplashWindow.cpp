/*
 * Shows a frameless page with an arc that turns while the event loop runs. A timer advances m_step
 * and asks for a repaint of the arc's square; paintEvent() derives the angle from that step alone.
 */
#include "startup/SplashWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace tamsel {
namespace {

constexpr QSize kSize{400, 700};
const QColor kBackground{0xFA, 0xFA, 0xFA};
// The toolkit's default accent, which its busy indicator takes.
const QColor kArc{0xE9, 0x1E, 0x63};
constexpr int kArcSide = 48;
constexpr int kPenWidth = 4;
constexpr int kStepsPerTurn = 60;
constexpr int kTurnMs = 1000;

}  // namespace

SplashWindow::SplashWindow()
{
    setFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    resize(kSize);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableVirtualGeometry();
        // Centres the page: in an area of 1920 by 1040 at the origin it lands at 760, 170.
        setPosition(area.x() + (area.width() - kSize.width()) / 2, area.y() + (area.height() - kSize.height()) / 2);
    }
    // Integer division gives 16 ms, so a turn of 60 steps takes about 960 ms.
    m_turn.setInterval(kTurnMs / kStepsPerTurn);
    QObject::connect(&m_turn, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kStepsPerTurn;
        update(arcRect());
    });
    m_turn.start();
}

QRect SplashWindow::arcRect() const
{
    return {(width() - kArcSide) / 2, (height() - kArcSide) / 2, kArcSide, kArcSide};
}

void SplashWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRect(QPoint(), size()), kBackground);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kArc, kPenWidth, Qt::SolidLine, Qt::RoundCap));
    // 4 pixels on each side keep the thick, round-ended stroke inside the 48-pixel square that the
    // timer repaints.
    const int margin = kPenWidth / 2 + 2;
    const QRect arc = arcRect().adjusted(margin, margin, -margin, -margin);
    // QPainter counts in sixteenths of a degree, counter-clockwise.
    const int start = -m_step * 360 * 16 / kStepsPerTurn;
    // The negative start turns the arc clockwise: step 15 gives -1440, a quarter turn. The span
    // stays at three quarters of a circle.
    painter.drawArc(arc, start, 270 * 16);
}

}  // namespace tamsel
