#pragma once

#include <QColor>
#include <QQuickPaintedItem>

namespace tamsel {

// The 16 lights around the wheel's rim; the odd ones are lit in the first half
// of the blink's phase and the even ones in the second.
class WheelRimLightsPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double phase READ phase WRITE setPhase NOTIFY phaseChanged)

public:
    static constexpr int kLights = 16;

    explicit WheelRimLightsPainter(QQuickItem *parent = nullptr);

    static bool isLit(int light, double phase);
    static QColor lightColor(int light);

    double phase() const { return m_phase; }
    void setPhase(double phase);

    void paint(QPainter *painter) override;

signals:
    void phaseChanged();

private:
    double m_phase = 0;
};

}  // namespace tamsel
