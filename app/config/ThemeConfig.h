#pragma once

#include "config/SectionSource.h"
#include "util/Json.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tamsel {

// A named colour preset the user may pick. Presets are equal when their ids are.
struct ThemePreset {
    QString id = QStringLiteral("default");
    QString name = QStringLiteral("默认");
    QString primary = QStringLiteral("#4ADE80");
    std::optional<QString> darkBackground = std::nullopt;
    std::optional<QStringList> darkBackgroundGradient = std::nullopt;
    std::optional<QString> lightBackground = std::nullopt;
    std::optional<QStringList> lightBackgroundGradient = std::nullopt;
    std::optional<QString> customerServiceIcon = std::nullopt;

    static ThemePreset fromJson(const Json &object);
    Json toJson() const;
    bool operator==(const ThemePreset &other) const { return id == other.id; }
};

// The provider's colours as hex texts, each unset unless configured; "simple"
// mode uses the primary colours only.
struct ThemeConfig {
    using Colour = std::optional<QString>;
    using Gradient = std::optional<QStringList>;

    Colour primary, primaryDark, primaryLight;
    Colour darkBackground;
    Gradient darkBackgroundGradient;
    Colour darkSurface, darkSurfaceVariant, darkTextPrimary, darkTextSecondary, darkTextHint, darkBorder;
    Colour lightBackground;
    Gradient lightBackgroundGradient;
    Colour lightSurface, lightSurfaceVariant, lightTextPrimary, lightTextSecondary, lightTextHint, lightBorder;
    Colour success, warning, error, info;
    Gradient modeSmartGradient, modeGlobalGradient, modeDirectGradient;
    Colour decorPurple, decorPurpleLight, decorCyan, decorPink, decorPinkLight, decorBlue, decorBlueLight;
    Colour lightSecondaryContainer, darkSecondaryContainer;
    Colour disabled, disabledLight;
    Colour delayExcellent, delayGood, delayMedium, delaySlow, delayTimeout;
    Colour brandTelegram, brandCustomerServiceIcon;
    bool allowCustomization = false;
    QString mode = QStringLiteral("simple");
    std::optional<QString> defaultPresetId;
    QList<ThemePreset> presets;

    // Each colour from its key under "colors" first, else from its flat key.
    // Simple mode (any mode but "advanced") reads the primary colours only.
    // Later presets that repeat an id get "_" and their position appended.
    static ThemeConfig fromJson(const Json &object);
    // The inline section: the default whenever the value is no object or
    // names a "url" or "dns" key (null included), since the source then supplies it.
    static ThemeConfig sectionFromJson(const Json *value);
    // The colours flat, each only when set, then "allowUserCustomTheme"; the
    // background gradients, delay and brand colours, mode and presets are not written.
    Json toJson() const;

    // A theme worth applying sets at least one of the base colours.
    bool hasBaseColors() const
    {
        return primary || primaryDark || primaryLight || darkBackground || darkSurface || lightBackground
               || lightSurface;
    }

    // The configured colour, or the built-in one when it is unset or no hex colour.
    QColor delaySlowColor() const;
    QColor brandTelegramColor() const;
};

struct ThemeConfigSource : SourceAddress {
    bool encrypted = false;
    std::optional<ThemeConfig> inlineConfig = std::nullopt;

    static std::optional<ThemeConfigSource> fromJson(const Json *value);
    // The encrypted flag is not written.
    Json toJson() const;
};

}  // namespace tamsel
