/*
 * Caches a dark flag and keeps it current by filtering the application's events: a palette change
 * re-reads the palette, and darkChanged goes out when the flag flips.
 */
#include "theme/PaletteColorScheme.h"

#include <QEvent>
#include <QGuiApplication>

namespace tamsel {

PaletteColorScheme::PaletteColorScheme(QObject *parent) : SystemColorScheme(parent)
{
    m_dark = isDarkPalette(QGuiApplication::palette());
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool PaletteColorScheme::isDarkPalette(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

bool PaletteColorScheme::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application object also sees the events of other objects, so the watched
    // object is checked as well as the type.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        read();
    return SystemColorScheme::eventFilter(watched, event);
}

void PaletteColorScheme::read()
{
    const bool dark = isDarkPalette(QGuiApplication::palette());
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit darkChanged();
}

}  // namespace tamsel
