/*
 * Plays one wheel spin whose ending is settled in the constructor: the final angle is fixed there,
 * and later steps only move the shown progress towards it. The frame timer and the start timer
 * begin together, and the end timer is made when the spin begins. Frames work out progress and the
 * rim blink from clock times rather than by counting, so a late frame does not lengthen the spin.
 * complete() ends the run, after which frames leave the progress alone.
 */
#include "screens/account/checkin/LuckyWheelState.h"

#include "screens/account/checkin/WheelRandom.h"

#include <QPointF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tamsel {

LuckyWheelState::LuckyWheelState(Clock &clock, WheelRandom &random, WheelSegments segments,
                                 std::optional<qint64> wonTraffic, QString wonMessage, QObject *parent)
    : QObject(parent), m_clock(clock), m_segments(std::move(segments)), m_wonTraffic(wonTraffic),
      m_wonMessage(std::move(wonMessage))
{
    m_extraTurns = random.between(0, 2);
    m_endAngle = endAngleFor(m_extraTurns, m_segments.wonIndex, int(m_segments.labels.size()));
    m_shownMs = m_clock.nowMs();
    m_frameTimer = m_clock.createTimer();
    m_frameTimer->start(kFrame, true, [this] { onFrame(); });
    m_startTimer = m_clock.createTimer();
    m_startTimer->start(kStartDelay, false, [this] { startSpin(); });
}

LuckyWheelState::~LuckyWheelState()
{
    // The callbacks capture this, so the timers go before the members they use.
    m_startTimer.reset();
    m_frameTimer.reset();
    m_endTimer.reset();
}

// A whole number of turns less the middle's own clockwise angle puts that middle at the top. For 1
// extra turn and index 2 of 6 this is 4 * 360 - 120 - 30 = 1290 degrees, or 210 past a full turn,
// which carries the middle from 150 to 360.
double LuckyWheelState::endAngleFor(int extraTurns, int index, int count)
{
    const double turn = 2 * std::numbers::pi;
    const double segment = turn / std::max(1, count);
    return (extraTurns + 3) * turn - index * segment - segment / 2;
}

int LuckyWheelState::statusPhaseAt(double progress)
{
    if (progress < 0.3)
        return 0;
    if (progress < 0.7)
        return 1;
    if (progress < 0.95)
        return 2;
    return 3;
}

QString LuckyWheelState::resultTextFor(qint64 traffic)
{
    // The sign is split off first: -268435456 bytes give 0.25, which is under 1, and so 256.00 MB
    // behind a minus.
    const double gigabytes = std::fabs(double(traffic)) / 1073741824.0;
    const QString amount = gigabytes >= 1 ? QString::number(gigabytes, 'f', 2) + QStringLiteral(" GB")
                                          : QString::number(gigabytes * 1024, 'f', 2) + QStringLiteral(" MB");
    return (traffic >= 0 ? QStringLiteral("+") : QStringLiteral("-")) + amount;
}

QColor LuckyWheelState::resultColorFor(qint64 traffic)
{
    return traffic >= 0 ? QColor(0x4C, 0xAF, 0x50) : QColor(0xF4, 0x43, 0x36);
}

double LuckyWheelState::diameterFor(double windowWidth)
{
    return std::clamp(0.72 * windowWidth, 260.0, 320.0);
}

QEasingCurve LuckyWheelState::easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.215, 0.61), QPointF(0.355, 1.0), QPointF(1.0, 1.0));
    return curve;
}

double LuckyWheelState::rotation() const
{
    static const QEasingCurve curve = easeOut();
    return m_endAngle * curve.valueForProgress(m_progress);
}

double LuckyWheelState::rotationDegrees() const
{
    return rotation() * 180 / std::numbers::pi;
}

QString LuckyWheelState::resultText() const
{
    return m_wonTraffic ? resultTextFor(*m_wonTraffic) : QString();
}

void LuckyWheelState::setWindowWidth(double width)
{
    if (width == m_windowWidth)
        return;
    m_windowWidth = width;
    emit diameterChanged();
}

void LuckyWheelState::startSpin()
{
    m_spinStartMs = m_clock.nowMs();
    m_endTimer = m_clock.createTimer();
    m_endTimer->start(kSpinDuration, false, [this] { complete(); });
}

void LuckyWheelState::onFrame()
{
    const qint64 now = m_clock.nowMs();
    // Forth and back over 400 ms each way.
    const qint64 period = 2 * kRimPeriod.count();
    // A triangle wave: 100 ms into the period gives 0.25, and 700 ms gives (800 - 700) / 400 =
    // 0.25 on the way back.
    const qint64 t = (now - m_shownMs) % period;
    const double phase =
        t < kRimPeriod.count() ? double(t) / kRimPeriod.count() : double(period - t) / kRimPeriod.count();
    if (phase != m_rimPhase) {
        m_rimPhase = phase;
        emit rimPhaseChanged();
    }
    if (isSpinning()) {
        const double progress = std::min(1.0, double(now - m_spinStartMs) / kSpinDuration.count());
        if (progress != m_progress) {
            m_progress = progress;
            emit spinChanged();
        }
    }
}

void LuckyWheelState::complete()
{
    if (m_finished)
        return;
    // Set before the signals, so a listener that calls complete() again returns at once. Progress
    // is forced to 1 because the last frame may have stopped short of it.
    m_finished = true;
    m_progress = 1;
    emit spinChanged();
    emit finishedChanged();
    emit spinEnded();
}

Json LuckyWheelState::toJson() const
{
    Json j = Json::object();
    Json labels = Json::array();
    for (const QString &l : m_segments.labels)
        labels.push_back(l.toStdString());
    j["segments"] = labels;
    j["wonIndex"] = m_segments.wonIndex;
    j["turns"] = turns();
    j["endAngle"] = m_endAngle;
    j["diameter"] = diameter();
    j["status"] = statusPhase();
    j["finished"] = m_finished;
    // Null until the spin has finished, while the gain is given from the start.
    j["result"] = m_finished && m_wonTraffic ? Json(resultText().toStdString()) : Json(nullptr);
    j["gain"] = m_wonTraffic ? Json(isGain()) : Json(nullptr);
    return j;
}

}  // namespace tamsel
