#pragma once

#include <QStringList>

namespace tamsel {

// The themes' family, "Noto Sans SC", drawn with the installed families where
// it is missing; nothing is downloaded, so the texts render offline.
class AppFonts {
public:
    // The families that stand in for it, in order.
    static QStringList substitutes();
    // Registers the substitutes and makes the family the application's font. Needs the application object.
    static void install();
};

}  // namespace tamsel
