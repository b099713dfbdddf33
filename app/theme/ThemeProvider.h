#pragma once

#include "config/ThemeConfig.h"
#include "storage/SecureStorage.h"
#include "theme/ThemePresetModel.h"
#include "theme/VorlaTheme.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tamsel {

// The user's theme choices: the mode, the selected preset or custom colour,
// over the configuration's record. It decides which record VorlaTheme holds
// and keeps the choices in the secure store. Store writes are started, not
// awaited: memory and VorlaTheme change at once, the store follows in order.
class ThemeProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's one provider is reached through Theme.provider")
    // "system", "light", "dark", or empty while unset (which follows the system).
    Q_PROPERTY(QString themeMode READ themeModeName NOTIFY changed)
    Q_PROPERTY(QString selectedPresetId READ selectedPresetIdText NOTIFY changed)
    // Invalid while there is none.
    Q_PROPERTY(QColor customColor READ customColorValue NOTIFY changed)
    Q_PROPERTY(bool isCustomColorSelected READ isCustomColorSelected NOTIFY changed)
    Q_PROPERTY(bool hasCustomColor READ hasCustomColor NOTIFY changed)
    Q_PROPERTY(bool allowCustomization READ allowCustomization NOTIFY changed)
    Q_PROPERTY(bool isAdvanced READ isAdvanced NOTIFY changed)
    Q_PROPERTY(tamsel::ThemePresetModel *presets READ presetModel CONSTANT)

public:
    enum ThemeMode { System, Light, Dark };
    Q_ENUM(ThemeMode)

    static inline const QString kThemeModeKey = QStringLiteral("theme_mode");
    static inline const QString kSelectedPresetKey = QStringLiteral("selected_theme_preset");
    static inline const QString kCustomColorKey = QStringLiteral("custom_theme_color");
    static inline const QString kCustomId = QStringLiteral("custom");

    ThemeProvider(SecureStorage &storage, VorlaTheme &theme, QObject *parent = nullptr);
    ~ThemeProvider() override;

    static const QList<ThemePreset> &builtInPresets();
    // "ThemeMode.dark" and so on.
    static QString storedForm(ThemeMode mode);

    // Loads the stored choices once; neither notifies nor touches VorlaTheme.
    QCoro::Task<> init();
    bool isInitialized() const { return m_initialized; }
    // The configuration's record becomes the base; the selection rules apply.
    void onThemeConfig(const ThemeConfig &config);

    std::optional<ThemeMode> themeMode() const { return m_mode; }
    QString themeModeName() const;
    const ThemeConfig &config() const { return m_config; }
    std::optional<QString> selectedPresetId() const { return m_selectedId; }
    QString selectedPresetIdText() const { return m_selectedId.value_or(QString()); }
    std::optional<QColor> customColor() const { return m_customColor; }
    QColor customColorValue() const { return m_customColor.value_or(QColor()); }
    bool hasCustomColor() const { return m_customColor.has_value(); }
    bool isCustomColorSelected() const { return m_selectedId == kCustomId && m_customColor.has_value(); }
    bool allowCustomization() const { return m_config.allowCustomization; }
    bool isAdvanced() const { return m_config.isAdvanced(); }

    // The configuration's presets, or the built-in ones when it has none.
    QList<ThemePreset> presets() const;
    std::optional<ThemePreset> selectedPreset() const;
    ThemePresetModel *presetModel() { return &m_presetModel; }

    void selectPreset(const ThemePreset &preset);
    // The offered preset of that id; false when none is offered.
    Q_INVOKABLE bool selectPreset(const QString &id);
    Q_INVOKABLE void selectCustomColor(const QColor &colour);
    Q_INVOKABLE void resetToConfigColors();
    Q_INVOKABLE void cycleThemeMode();
    Q_INVOKABLE void setThemeMode(tamsel::ThemeProvider::ThemeMode mode);

    // Finishes once every store write and delete started so far has ended.
    QCoro::Task<> waitForStore();

signals:
    void changed();

private:
    struct StoreQueue;

    void applyDefaultSelection();
    void applySelection();
    void save(const QString &key, std::optional<QString> value);

    SecureStorage &m_storage;
    VorlaTheme &m_theme;
    ThemeConfig m_config;
    std::optional<ThemeMode> m_mode;
    std::optional<QString> m_selectedId;
    std::optional<QColor> m_customColor;
    bool m_initialized = false;
    ThemePresetModel m_presetModel;
    std::shared_ptr<StoreQueue> m_queue;
};

}  // namespace tamsel
