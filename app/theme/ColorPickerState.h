#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <optional>

namespace tamsel {

// The colour picker page's state: the current colour, as hue, saturation and
// value for the painted area, and the text of the hex field. Moving the picker
// rewrites the field; typing in the field moves the picker but leaves the text
// as typed.
class ColorPickerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor initialColor READ initialColor WRITE setInitialColor NOTIFY initialColorChanged)
    Q_PROPERTY(QColor currentColor READ currentColor NOTIFY currentColorChanged)
    Q_PROPERTY(qreal hue READ hue NOTIFY currentColorChanged)
    Q_PROPERTY(qreal saturation READ saturation NOTIFY currentColorChanged)
    Q_PROPERTY(qreal value READ value NOTIFY currentColorChanged)
    // The field's text; the field follows it.
    Q_PROPERTY(QString hexText READ hexText NOTIFY hexTextChanged)

public:
    explicit ColorPickerState(QObject *parent = nullptr);

    // Six upper-case hex digits of red, green and blue.
    Q_INVOKABLE static QString hexOf(const QColor &colour);
    // "#" removed, upper-cased; exactly six hex digits give an opaque colour.
    static std::optional<QColor> parseHexInput(const QString &text);

    QColor initialColor() const { return m_initial; }
    void setInitialColor(const QColor &colour);
    QColor currentColor() const { return m_current; }
    qreal hue() const { return m_hue; }
    qreal saturation() const { return m_saturation; }
    qreal value() const { return m_value; }
    QString hexText() const { return m_hexText; }

    // From the painted area and the hue slider, each in 0..1.
    Q_INVOKABLE void pickHsv(qreal hue, qreal saturation, qreal value);
    // On every change of the field and on submit.
    Q_INVOKABLE void typeHex(const QString &text);

signals:
    void initialColorChanged();
    void currentColorChanged();
    void hexTextChanged();

private:
    void setColour(const QColor &colour);
    void setHexText(const QString &text);

    QColor m_initial;
    QColor m_current;
    qreal m_hue = 0;
    qreal m_saturation = 0;
    qreal m_value = 1;
    QString m_hexText;
};

}  // namespace tamsel
