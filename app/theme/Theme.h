#pragma once

#include "theme/SystemColorScheme.h"
#include "theme/ThemeData.h"
#include "theme/ThemeProvider.h"
#include "theme/VorlaTheme.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>

#include <memory>

namespace tamsel {

// The theme in force for QML: the roles and values of the light or dark
// theme, the text styles and the current record's colours, re-read whenever
// the provider, the record or the system's setting changes.
//
//     color: Theme.primary
//     font.pixelSize: Theme.textTheme.bodyMedium.size
//     color: Theme.colors.delaySlow
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(tamsel::ThemeProvider *provider READ provider CONSTANT)
    // The provider's mode; system or unset follows the system's setting.
    Q_PROPERTY(bool dark READ isDark NOTIFY changed)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY changed)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY changed)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY changed)
    Q_PROPERTY(QColor error READ error NOTIFY changed)
    Q_PROPERTY(QColor onError READ onError NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY changed)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY changed)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY changed)
    Q_PROPERTY(QColor outline READ outline NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor onBackground READ onBackground NOTIFY changed)

    Q_PROPERTY(QColor primaryColor READ primaryColor NOTIFY changed)
    Q_PROPERTY(QColor scaffoldBackground READ scaffoldBackground NOTIFY changed)
    Q_PROPERTY(QColor divider READ divider NOTIFY changed)
    Q_PROPERTY(QColor icon READ icon NOTIFY changed)
    Q_PROPERTY(QColor splashColor READ splashColor NOTIFY changed)
    // {color, elevation, radius, borderColor, borderWidth}
    Q_PROPERTY(QVariantMap card READ card NOTIFY changed)
    // {background, foreground, elevation, paddingHorizontal, paddingVertical, radius}
    Q_PROPERTY(QVariantMap raisedButton READ raisedButton NOTIFY changed)
    // {fill, padding, radius, borderColor (transparent without a visible side)}
    Q_PROPERTY(QVariantMap inputField READ inputField NOTIFY changed)
    // Each style by name: {size, weight, color}.
    Q_PROPERTY(QVariantMap textTheme READ textTheme NOTIFY changed)
    // Every configured single colour by its field name, with its fall-back;
    // customerService: brandCustomerServiceIcon falling back to #4ADE80.
    Q_PROPERTY(QVariantMap colors READ colors NOTIFY changed)
    // darkBackground, lightBackground, modeGlobal, modeDirect: lists of colours.
    Q_PROPERTY(QVariantMap gradients READ gradients NOTIFY changed)

public:
    // No default constructor: Qt 6.4 would call it instead of create().
    Theme(VorlaTheme &current, SystemColorScheme &scheme, ThemeProvider *provider, QObject *parent = nullptr);
    ~Theme() override;

    // The instance given to provide(), else one over the built-in record that follows nothing.
    static Theme *create(QQmlEngine *engine, QJSEngine *);
    // Call before loading any QML; `theme` must outlive the engine.
    static void provide(QQmlEngine &engine, Theme &theme);

    ThemeProvider *provider() const { return m_provider; }
    bool isDark() const { return m_data.colorScheme.dark; }
    QString fontFamily() const { return ThemeData::kFontFamily; }
    const ThemeData &data() const { return m_data; }
    // The theme record in force, for colours the roles do not carry.
    const ThemeConfig &record() const { return m_current.current(); }

    QColor primary() const { return m_data.colorScheme.primary; }
    QColor onPrimary() const { return m_data.colorScheme.onPrimary; }
    QColor primaryContainer() const { return m_data.colorScheme.primaryContainer; }
    QColor secondary() const { return m_data.colorScheme.secondary; }
    QColor onSecondary() const { return m_data.colorScheme.onSecondary; }
    QColor secondaryContainer() const { return m_data.colorScheme.secondaryContainer; }
    QColor error() const { return m_data.colorScheme.error; }
    QColor onError() const { return m_data.colorScheme.onError; }
    QColor surface() const { return m_data.colorScheme.surface; }
    QColor onSurface() const { return m_data.colorScheme.onSurface; }
    QColor surfaceContainerHighest() const { return m_data.colorScheme.surfaceContainerHighest; }
    QColor onSurfaceVariant() const { return m_data.colorScheme.onSurfaceVariant; }
    QColor outline() const { return m_data.colorScheme.outline; }
    QColor background() const { return m_data.colorScheme.background; }
    QColor onBackground() const { return m_data.colorScheme.onBackground; }

    QColor primaryColor() const { return m_data.primaryColor; }
    QColor scaffoldBackground() const { return m_data.scaffoldBackground; }
    QColor divider() const { return m_data.divider; }
    QColor icon() const { return m_data.icon; }
    QColor splashColor() const { return m_data.splashColor; }
    QVariantMap card() const;
    QVariantMap raisedButton() const;
    QVariantMap inputField() const;
    QVariantMap textTheme() const;
    QVariantMap colors() const;
    QVariantMap gradients() const;

signals:
    void changed();

private:
    struct Fallback;
    explicit Theme(std::unique_ptr<Fallback> fallback);
    void refresh();

    std::unique_ptr<Fallback> m_fallback;
    VorlaTheme &m_current;
    SystemColorScheme &m_scheme;
    ThemeProvider *m_provider;
    ThemeData m_data;
};

}  // namespace tamsel
