#pragma once

#include "config/SectionSource.h"
#include "util/Json.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace tamsel {

// The colours of a gradient list, unreadable entries skipped; none for an
// absent list or fewer than two readable colours.
std::optional<QList<QColor>> parseGradientColors(const std::optional<QStringList> &texts);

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
    // The preset's primary, or the built-in green when it is no hex colour.
    QColor primaryColor() const;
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

    bool isAdvanced() const { return mode == QLatin1String("advanced"); }

    // A new record with primary replaced and each given value replacing its field.
    ThemeConfig copyWith(QString primary, std::optional<QString> darkBackground = std::nullopt,
                         std::optional<QStringList> darkBackgroundGradient = std::nullopt,
                         std::optional<QString> lightBackground = std::nullopt,
                         std::optional<QStringList> lightBackgroundGradient = std::nullopt,
                         std::optional<QString> brandCustomerServiceIcon = std::nullopt) const;

    // Each configured colour, or the built-in one when it is unset or no hex
    // colour. Parsed at every call: a new record needs no invalidation.
    QColor primaryColor() const;
    QColor primaryDarkColor() const;
    QColor primaryLightColor() const;
    QColor darkBackgroundColor() const;
    QColor darkSurfaceColor() const;
    QColor darkSurfaceVariantColor() const;
    QColor darkTextPrimaryColor() const;
    QColor darkTextSecondaryColor() const;
    QColor darkTextHintColor() const;
    QColor darkBorderColor() const;
    QColor lightBackgroundColor() const;
    QColor lightSurfaceColor() const;
    QColor lightSurfaceVariantColor() const;
    QColor lightTextPrimaryColor() const;
    QColor lightTextSecondaryColor() const;
    QColor lightTextHintColor() const;
    QColor lightBorderColor() const;
    QColor successColor() const;
    QColor warningColor() const;
    QColor errorColor() const;
    QColor infoColor() const;
    QColor decorPurpleColor() const;
    QColor decorPurpleLightColor() const;
    QColor decorCyanColor() const;
    QColor decorPinkColor() const;
    QColor decorPinkLightColor() const;
    QColor decorBlueColor() const;
    QColor decorBlueLightColor() const;
    QColor lightSecondaryContainerColor() const;
    QColor darkSecondaryContainerColor() const;
    QColor delayExcellentColor() const;
    QColor delayGoodColor() const;
    QColor delayMediumColor() const;
    QColor delaySlowColor() const;
    QColor delayTimeoutColor() const;
    QColor brandTelegramColor() const;
    QColor brandCustomerServiceIconColor() const;

    // Every getter above with its field's name, in field order.
    struct NamedColour {
        const char *name;
        QColor (ThemeConfig::*get)() const;
    };
    static std::span<const NamedColour> colourGetters();

    // The page gradients: the readable gradient list, else the background
    // colour three times, else the built-in backdrop (at least two colours).
    QList<QColor> darkBackgroundGradientColors() const;
    QList<QColor> lightBackgroundGradientColors() const;
    // The readable list, else the built-in pair.
    QList<QColor> modeGlobalGradientColors() const;
    QList<QColor> modeDirectGradientColors() const;
};

struct ThemeConfigSource : SourceAddress {
    bool encrypted = false;
    std::optional<ThemeConfig> inlineConfig = std::nullopt;

    static std::optional<ThemeConfigSource> fromJson(const Json *value);
    // The encrypted flag is not written.
    Json toJson() const;
};

}  // namespace tamsel
