#pragma once

#include "screens/account/checkin/WheelSegments.h"
#include "util/Clock.h"
#include "util/Json.h"

#include <QColor>
#include <QEasingCurve>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>

#include <memory>
#include <optional>

namespace tamsel {

class WheelRandom;

// The prize wheel of one lucky check-in: set up when it is shown, it spins
// 300 ms later for 4 s on an ease-out curve to the angle that brings the real
// result under the pointer, then reports its end once. The rim lights blink
// for as long as it lives; destroying it stops everything.
class LuckyWheelState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The check-in page makes its wheel")
    Q_PROPERTY(QStringList segments READ segments CONSTANT)
    Q_PROPERTY(int wonIndex READ wonIndex CONSTANT)
    Q_PROPERTY(int turns READ turns CONSTANT)
    Q_PROPERTY(double endAngle READ endAngle CONSTANT)
    Q_PROPERTY(double progress READ progress NOTIFY spinChanged)
    Q_PROPERTY(double rotationDegrees READ rotationDegrees NOTIFY spinChanged)
    Q_PROPERTY(int statusPhase READ statusPhase NOTIFY spinChanged)
    Q_PROPERTY(double rimPhase READ rimPhase NOTIFY rimPhaseChanged)
    Q_PROPERTY(bool finished READ isFinished NOTIFY finishedChanged)
    Q_PROPERTY(bool hasTraffic READ hasTraffic CONSTANT)
    Q_PROPERTY(bool gain READ isGain CONSTANT)
    Q_PROPERTY(QString resultText READ resultText CONSTANT)
    Q_PROPERTY(QColor resultColor READ resultColor CONSTANT)
    Q_PROPERTY(QString wonMessage READ wonMessage CONSTANT)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY diameterChanged)
    Q_PROPERTY(double diameter READ diameter NOTIFY diameterChanged)

public:
    static constexpr Millis kStartDelay{300};
    static constexpr Millis kSpinDuration{4000};
    static constexpr Millis kRimPeriod{400};
    static constexpr Millis kFrame{16};

    // Draws the extra turns from `random` at once; the spin waits for `clock`.
    LuckyWheelState(Clock &clock, WheelRandom &random, WheelSegments segments, std::optional<qint64> wonTraffic,
                    QString wonMessage, QObject *parent = nullptr);
    ~LuckyWheelState() override;

    // (extra + 3) full turns less the angle that brings segment `index`'s middle to the top.
    static double endAngleFor(int extraTurns, int index, int count);
    // The phase text for the spin's linear progress: 0 below 0.3, 1 below 0.7, 2 below 0.95, else 3.
    static int statusPhaseAt(double progress);
    // "+1.50 GB", "-256.00 MB", "+0.00 MB".
    static QString resultTextFor(qint64 traffic);
    static QColor resultColorFor(qint64 traffic);
    // 0.72 of the window's width, within 260 to 320.
    static double diameterFor(double windowWidth);
    // The ease-out curve of the spin and of the unit switch.
    static QEasingCurve easeOut();

    const QStringList &segments() const { return m_segments.labels; }
    int wonIndex() const { return m_segments.wonIndex; }
    int turns() const { return m_extraTurns + 3; }
    double endAngle() const { return m_endAngle; }
    double progress() const { return m_progress; }
    double rotation() const;
    double rotationDegrees() const;
    int statusPhase() const { return statusPhaseAt(m_progress); }
    double rimPhase() const { return m_rimPhase; }
    bool isFinished() const { return m_finished; }
    bool isSpinning() const { return m_spinStartMs >= 0 && !m_finished; }
    bool hasTraffic() const { return m_wonTraffic.has_value(); }
    bool isGain() const { return m_wonTraffic.value_or(0) >= 0; }
    QString resultText() const;
    QColor resultColor() const { return resultColorFor(m_wonTraffic.value_or(0)); }
    QString wonMessage() const { return m_wonMessage; }
    double windowWidth() const { return m_windowWidth; }
    void setWindowWidth(double width);
    double diameter() const { return diameterFor(m_windowWidth); }

    // The spin's end; only the first one counts.
    void complete();

    // {"segments", "wonIndex", "turns", "endAngle", "diameter", "status", "finished", "result", "gain"}
    Json toJson() const;

signals:
    void spinChanged();
    void rimPhaseChanged();
    void finishedChanged();
    void diameterChanged();
    // Once, when the spin has ended.
    void spinEnded();

private:
    void startSpin();
    void onFrame();

    Clock &m_clock;
    WheelSegments m_segments;
    std::optional<qint64> m_wonTraffic;
    QString m_wonMessage;
    int m_extraTurns = 0;
    double m_endAngle = 0;
    qint64 m_shownMs = 0;
    qint64 m_spinStartMs = -1;
    double m_progress = 0;
    double m_rimPhase = 0;
    bool m_finished = false;
    double m_windowWidth = 0;
    std::unique_ptr<Timer> m_startTimer;
    std::unique_ptr<Timer> m_frameTimer;
    std::unique_ptr<Timer> m_endTimer;
};

}  // namespace tamsel
