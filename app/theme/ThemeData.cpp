/*
 * Builds the two themes by mapping the current ThemeConfig record onto roles, widget styles and
 * text styles. Both builders share the primary and error colours, take text, surface and border
 * colours from the light or the dark set, and call buildTextTheme() for the type scale. The result
 * is a plain value with no link to the record, so it has to be built again after the record
 * changes. Fields a builder does not set, such as paddings and radii, keep their structs'
 * defaults.
 */
#include "theme/ThemeData.h"

namespace tamsel {

namespace {

const QColor kWhite = QColor::fromRgb(0xFFFFFF);
const QColor kBlack = QColor::fromRgb(0x000000);

// Uses fromRgba() because fromRgb() ignores the alpha. Alpha runs from 0 to 255, so 20 is 20/255,
// about 0.08, and 38 is about 0.15.
QColor whiteAt(int alpha)
{
    return QColor::fromRgba(qRgba(0xFF, 0xFF, 0xFF, alpha));
}

}  // namespace

// The list is written by hand: a role added to the struct has to be added here too. The names are
// string literals, so the pointers stay valid after the list is gone.
QList<std::pair<const char *, QColor>> ThemeColorScheme::roles() const
{
    return {
        {"primary", primary},
        {"onPrimary", onPrimary},
        {"primaryContainer", primaryContainer},
        {"secondary", secondary},
        {"onSecondary", onSecondary},
        {"secondaryContainer", secondaryContainer},
        {"error", error},
        {"onError", onError},
        {"surface", surface},
        {"onSurface", onSurface},
        {"surfaceContainerHighest", surfaceContainerHighest},
        {"onSurfaceVariant", onSurfaceVariant},
        {"outline", outline},
        {"background", background},
        {"onBackground", onBackground},
    };
}

QStringList ThemeData::fontFallbacks()
{
    return {QStringLiteral("Noto Sans SC"), QStringLiteral("Segoe UI Emoji"), QStringLiteral("Microsoft YaHei"),
            QStringLiteral("sans-serif")};
}

// An entry holds name, size, weight and colour. The secondary colour goes to bodySmall,
// labelMedium and labelSmall; the other styles use the primary one.
QList<TextStyleSpec> buildTextTheme(const VorlaTheme &theme, bool dark)
{
    const ThemeConfig &c = theme.current();
    const QColor primary = dark ? c.darkTextPrimaryColor() : c.lightTextPrimaryColor();
    const QColor secondary = dark ? c.darkTextSecondaryColor() : c.lightTextSecondaryColor();
    return {
        {"displayLarge", 57, 400, primary},  {"displayMedium", 45, 400, primary},  {"displaySmall", 36, 400, primary},
        {"headlineLarge", 32, 700, primary}, {"headlineMedium", 28, 700, primary}, {"headlineSmall", 24, 600, primary},
        {"titleLarge", 22, 600, primary},    {"titleMedium", 16, 600, primary},    {"titleSmall", 14, 600, primary},
        {"bodyLarge", 16, 400, primary},     {"bodyMedium", 14, 400, primary},     {"bodySmall", 12, 400, secondary},
        {"labelLarge", 14, 500, primary},    {"labelMedium", 12, 500, secondary},  {"labelSmall", 11, 500, secondary},
    };
}

ThemeData buildLightTheme(const VorlaTheme &theme)
{
    const ThemeConfig &c = theme.current();
    ThemeData t;
    // Values match fields by position, in the order ThemeColorScheme declares them. All but the
    // first are QColor, so two swapped lines would still compile and quietly exchange roles.
    t.colorScheme = {false,
                     c.primaryColor(),
                     kWhite,
                     c.primaryLightColor(),
                     c.decorBlueColor(),
                     kWhite,
                     c.lightSecondaryContainerColor(),
                     c.errorColor(),
                     kWhite,
                     c.lightSurfaceColor(),
                     c.lightTextPrimaryColor(),
                     c.lightSurfaceVariantColor(),
                     c.lightTextSecondaryColor(),
                     c.lightBorderColor(),
                     kWhite,
                     kBlack};
    t.primaryColor = c.primaryColor();
    // Comes from the record, while the background role above is fixed white, so the two can
    // differ.
    t.scaffoldBackground = c.lightBackgroundColor();
    t.divider = c.lightBorderColor();
    t.icon = c.lightTextSecondaryColor();
    t.card.color = c.lightSurfaceColor();
    t.card.borderColor = c.lightBorderColor();
    t.raisedButton.background = c.primaryColor();
    t.raisedButton.foreground = kWhite;
    // borderColor is left unset here, which Theme::inputField() turns into transparent; the dark
    // theme sets it.
    t.inputField.fill = c.lightSurfaceColor();
    t.textTheme = buildTextTheme(theme, false);
    return t;
}

ThemeData buildDarkTheme(const VorlaTheme &theme)
{
    const ThemeConfig &c = theme.current();
    ThemeData t;
    // Same positional order as in buildLightTheme(). Apart from the dark getters, the secondary
    // role comes from the purple decor colour instead of the blue, and text on the error colour is
    // black instead of white.
    t.colorScheme = {true,
                     c.primaryColor(),
                     kWhite,
                     c.primaryDarkColor(),
                     c.decorPurpleColor(),
                     kWhite,
                     c.darkSecondaryContainerColor(),
                     c.errorColor(),
                     kBlack,
                     c.darkSurfaceColor(),
                     c.darkTextPrimaryColor(),
                     c.darkSurfaceVariantColor(),
                     c.darkTextSecondaryColor(),
                     c.darkBorderColor(),
                     QColor::fromRgb(0x121212),
                     kWhite};
    t.primaryColor = c.primaryColor();
    t.scaffoldBackground = c.darkBackgroundColor();
    t.divider = c.darkBorderColor();
    t.icon = c.darkTextSecondaryColor();
    t.card.color = c.darkSurfaceColor();
    t.card.borderColor = c.darkBorderColor();
    t.raisedButton.background = c.primaryColor();
    t.raisedButton.foreground = kWhite;
    // White at 8 % and 15 % opacity.
    t.inputField.fill = whiteAt(20);
    t.inputField.borderColor = whiteAt(38);
    t.textTheme = buildTextTheme(theme, true);
    return t;
}

}  // namespace tamsel
