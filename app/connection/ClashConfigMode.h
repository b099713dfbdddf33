#pragma once

#include <QString>

namespace tamsel {

// How a core configuration was written from the subscription.
enum class ClashConfigMode { passThrough, rawProxies, provider, clientBuilt };

// "pass-through", "raw-proxies", "provider", "client-built"
inline QString clashConfigModeName(ClashConfigMode mode)
{
    switch (mode) {
    case ClashConfigMode::passThrough:
        return QStringLiteral("pass-through");
    case ClashConfigMode::rawProxies:
        return QStringLiteral("raw-proxies");
    case ClashConfigMode::provider:
        return QStringLiteral("provider");
    case ClashConfigMode::clientBuilt:
        break;
    }
    return QStringLiteral("client-built");
}

struct GeneratedClashConfig {
    QString text;
    ClashConfigMode mode = ClashConfigMode::clientBuilt;
};

}  // namespace tamsel
