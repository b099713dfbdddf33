#pragma once

#include <QString>

namespace tamsel {

// A node's name as lists and cards show it: every leading flag emoji (a pair of
// regional-indicator symbols) with the blanks after it removed, then trimmed.
// "🇭🇰 🇺🇸 HK 01" reads "HK 01"; a name without a leading flag stays as it is, trimmed.
QString stripFlagEmoji(const QString &name);

}  // namespace tamsel
