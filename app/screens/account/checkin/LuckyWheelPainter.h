#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QStringList>

#include <utility>

namespace tamsel {

// The wheel's segments: equal slices clockwise from the top on sweep gradients
// of a six-pair palette, each with its label along the slice, and a small hub
// disc. The wheel's item turns it; it paints itself unturned.
class LuckyWheelPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList segments READ segments WRITE setSegments NOTIFY changed)
    Q_PROPERTY(bool dark READ isDark WRITE setDark NOTIFY changed)
    Q_PROPERTY(QColor decorPurple READ decorPurple WRITE setDecorPurple NOTIFY changed)

public:
    explicit LuckyWheelPainter(QQuickItem *parent = nullptr);

    // Green for a gain ("+..."), red for anything else.
    static QColor labelColor(const QString &label);
    // The gradient's start and end of segment `index`.
    static std::pair<QColor, QColor> segmentColors(int index, bool dark);

    const QStringList &segments() const { return m_segments; }
    void setSegments(const QStringList &segments);
    bool isDark() const { return m_dark; }
    void setDark(bool dark);
    QColor decorPurple() const { return m_decorPurple; }
    void setDecorPurple(const QColor &colour);

    void paint(QPainter *painter) override;

signals:
    void changed();

private:
    QStringList m_segments;
    bool m_dark = false;
    QColor m_decorPurple{0x63, 0x66, 0xF1};
};

}  // namespace tamsel
