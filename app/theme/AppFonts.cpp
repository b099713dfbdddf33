/*
 * Makes the themes' family the application-wide font, with substitutes registered in case it is
 * not installed.
 */
#include "theme/AppFonts.h"

#include "theme/ThemeData.h"

#include <QFont>
#include <QGuiApplication>

namespace tamsel {

QStringList AppFonts::substitutes()
{
    return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("DejaVu Sans"),
            QStringLiteral("Noto Color Emoji")};
}

void AppFonts::install()
{
    QFont::insertSubstitutions(ThemeData::kFontFamily, substitutes());
    // Copying the current font changes the family and leaves size and weight alone.
    QFont font = QGuiApplication::font();
    font.setFamily(ThemeData::kFontFamily);
    QGuiApplication::setFont(font);
}

}  // namespace tamsel
