#pragma once

#include <QColor>
#include <QQuickPaintedItem>

namespace tamsel {

// The fixed hub in the wheel's centre with the pointer to the top.
class WheelHubPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor decorPurple READ decorPurple WRITE setDecorPurple NOTIFY decorPurpleChanged)

public:
    explicit WheelHubPainter(QQuickItem *parent = nullptr);

    QColor decorPurple() const { return m_decorPurple; }
    void setDecorPurple(const QColor &colour);

    void paint(QPainter *painter) override;

signals:
    void decorPurpleChanged();

private:
    QColor m_decorPurple{0x63, 0x66, 0xF1};
};

}  // namespace tamsel
