#pragma once

#include <QString>

#include <optional>

namespace tamsel {

// Where the user sits: in mainland China or elsewhere.
enum class UserRegion {
    china,
    overseas,
    unknown,
};

// "china", "overseas" or "unknown".
QString userRegionName(UserRegion region);
// "UserRegion.china", the form of the log lines.
QString enumText(UserRegion region);

}  // namespace tamsel
