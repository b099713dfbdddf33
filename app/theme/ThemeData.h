#pragma once

#include "theme/VorlaTheme.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tamsel {

// The light and the dark theme of the views as plain values, built from the
// current record at each call. Qt 6.4's Material style has none of these
// roles, so the QML Theme singleton hands them to the views.

struct ThemeColorScheme {
    bool dark = false;
    QColor primary, onPrimary, primaryContainer;
    QColor secondary, onSecondary, secondaryContainer;
    QColor error, onError;
    QColor surface, onSurface, surfaceContainerHighest, onSurfaceVariant;
    QColor outline, background, onBackground;

    // The roles by name, in this order.
    QList<std::pair<const char *, QColor>> roles() const;
};

struct CardStyle {
    QColor color;
    int elevation = 0;
    int radius = 16;
    QColor borderColor;
    int borderWidth = 1;
};

struct RaisedButtonStyle {
    QColor background;
    QColor foreground;
    int elevation = 0;
    int paddingHorizontal = 24;
    int paddingVertical = 14;
    int radius = 14;
};

struct InputFieldStyle {
    QColor fill;
    int padding = 16;
    int radius = 14;
    std::optional<QColor> borderColor;  // none: the outline has no visible side
};

struct TextStyleSpec {
    const char *name;
    int size;
    int weight;
    QColor color;
};

struct ThemeData {
    static inline const QString kFontFamily = QStringLiteral("Noto Sans SC");
    // For glyphs the family lacks.
    static QStringList fontFallbacks();

    ThemeColorScheme colorScheme;
    QColor primaryColor;
    QColor scaffoldBackground;
    QColor divider;
    QColor icon;
    CardStyle card;
    RaisedButtonStyle raisedButton;
    InputFieldStyle inputField;
    QList<TextStyleSpec> textTheme;
    QString fontFamily = kFontFamily;
    // Touch feedback draws nothing.
    QColor splashColor = QColor(Qt::transparent);
};

ThemeData buildLightTheme(const VorlaTheme &theme);
ThemeData buildDarkTheme(const VorlaTheme &theme);
// The fifteen styles of the type scale, in the primary or secondary text colour of that brightness.
QList<TextStyleSpec> buildTextTheme(const VorlaTheme &theme, bool dark);

}  // namespace tamsel
