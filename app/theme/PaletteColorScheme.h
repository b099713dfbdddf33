#pragma once

#include "theme/SystemColorScheme.h"

#include <QPalette>

namespace tamsel {

// The system's light or dark setting read from the application palette, at
// start and on every palette change: this platform's stand-in for the
// Windows setting.
class PaletteColorScheme : public SystemColorScheme {
    Q_OBJECT

public:
    // Needs the application object.
    explicit PaletteColorScheme(QObject *parent = nullptr);

    bool isDark() const override { return m_dark; }

    // Dark when the window is darker than its text.
    static bool isDarkPalette(const QPalette &palette);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void read();

    bool m_dark = false;
};

}  // namespace tamsel
