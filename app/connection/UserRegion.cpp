/*
 * Turns a region into its plain name and its prefixed log form; a value outside the enumeration
 * also comes out as "unknown".
 */
#include "connection/UserRegion.h"

namespace tamsel {

QString userRegionName(UserRegion region)
{
    switch (region) {
    case UserRegion::china:
        return QStringLiteral("china");
    case UserRegion::overseas:
        return QStringLiteral("overseas");
    case UserRegion::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString enumText(UserRegion region)
{
    return QStringLiteral("UserRegion.") + userRegionName(region);
}

}  // namespace tamsel
