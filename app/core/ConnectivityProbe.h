#pragma once

#include <QString>

namespace tamsel {

// The one plain-HTTP endpoint that answers "/generate_204" with 204; url-test
// groups and provider health checks of every generated configuration use it.
struct ConnectivityProbe {
    static inline const QString kUrl = QStringLiteral("http://www.gstatic.com/generate_204");
};

}  // namespace tamsel
