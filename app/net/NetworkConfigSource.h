#pragma once

#include "config/ApiSettings.h"
#include "config/CustomHeader.h"
#include "config/PreProxyConfig.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace tamsel {

// The configuration queries the network layer makes. Each call reads the
// record that is current at that moment.
class NetworkConfigSource {
public:
    virtual ~NetworkConfigSource() = default;

    // Whether a configuration has been loaded (the default answers until then).
    virtual bool isInitialized() const = 0;
    virtual QStringList apiUrls() const = 0;
    virtual ApiSettings apiSettings() const = 0;
    virtual PreProxyConfig preProxy() const = 0;
    virtual std::optional<QString> customUserAgent() const = 0;
    // Header name to value, in configuration order, entries with an empty
    // name or value left out; a later entry replaces an earlier one of the
    // same name. With includeAll, entries of scope all are taken too.
    virtual QList<QPair<QString, QString>> customHeadersForScope(CustomHeaderScope scope, bool includeAll) const = 0;
};

inline bool isPreProxyActive(const PreProxyConfig &config)
{
    return config.isActive();
}

inline bool isPreProxyMandatory(const PreProxyConfig &config)
{
    return config.isMandatory();
}

// The names of every configured custom header, whose values stay out of the logs.
inline QStringList customHeaderNames(const NetworkConfigSource &config)
{
    QStringList names;
    for (const auto &entry : config.customHeadersForScope(CustomHeaderScope::subscription, true))
        names.append(entry.first);
    return names;
}

}  // namespace tamsel
