/*
 * Copies the configured custom headers for a scope from a map into a list of pairs, in the map's
 * iteration order.
 */
#include "net/ConfiguredNetworkSource.h"

namespace tamsel {

QList<QPair<QString, QString>> ConfiguredNetworkSource::customHeadersForScope(CustomHeaderScope scope,
                                                                              bool includeAll) const
{
    // The namespace qualifier is required: unqualified, the name would find this method instead of
    // the free function.
    const auto headers = tamsel::customHeadersForScope(m_config.configOrDefault()->customHeaders(), scope, includeAll);
    QList<QPair<QString, QString>> list;
    for (auto it = headers.begin(); it != headers.end(); ++it)
        list.append(qMakePair(it.key(), it.value()));
    return list;
}

}  // namespace tamsel
