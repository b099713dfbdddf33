#pragma once

#include "config/DnsConfig.h"
#include "util/Json.h"

#include <QString>
#include <QStringList>

namespace tamsel {

// The built-in DNS servers of the core configurations and the DNS block that
// is added when a configuration has none.
class DnsDefaults {
public:
    // Where the added block's DNS server listens: the loopback only, so that no
    // other machine can use the core as an open resolver.
    static inline const QString kListen = QStringLiteral("127.0.0.1:1053");
    static inline const QString kFakeIpRange = QStringLiteral("198.18.0.1/16");

    // Two public resolvers by address.
    static const QStringList &bootstrapNameservers();
    // The bootstrap addresses, then two DNS-over-HTTPS resolvers.
    static const QStringList &defaultNameservers();

    // The DNS block for the end of a configuration: a leading line break, the
    // block's lines and a final line break. A list of the section counts as
    // custom when the section is enabled and the list is not empty.
    static QString fallbackDnsBlock(const DnsConfig &dns);

    // Lays the section's server lists over the configuration's "dns" map (made
    // {"enable": true} when there is none); nothing unless the section is enabled
    // and names servers. Every other key of the map stays.
    static void applyOssOverride(Json &config, const DnsConfig &dns);
};

}  // namespace tamsel
