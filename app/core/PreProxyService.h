#pragma once

#include "config/DnsConfig.h"
#include "config/PreProxyConfig.h"
#include "util/Json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tamsel {

// The pre-proxy: the shared core with a small configuration of its own whose
// only proxy is one provider node, so that the application's panel traffic
// leaves through it. Its mixed port is the user's mixed port + 1.
class PreProxyService {
public:
    // The proxy's name in both small configurations.
    static inline const QString kEntryName = QStringLiteral("PreProxy");

    // What one configuration text is built from.
    struct ConfigInputs {
        QList<PreProxyNode> nodes;            // the configured nodes
        std::optional<PreProxyNode> current;  // the ranked choice, if any
        int mixedPort = 0;                    // the user's; the pre-proxy uses the next one
        int controllerPort = 0;
        QString secret;
        DnsConfig dns;
    };

    // The entry as a block mapping, every line after the first indented by
    // four blanks so that it sits under the "  - " in front of it.
    static QString formatProxyEntry(const Json &entry);
    // None without nodes, without a secret, or when mixed port + 1 is no port.
    static std::optional<QString> buildConfigYaml(const ConfigInputs &inputs);
};

}  // namespace tamsel
