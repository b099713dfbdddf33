/*
 * Folds the flat list from getifaddrs into one record per interface name: flags and index come
 * from the name's first entry, IPv4 addresses from all its AF_INET entries.
 */
#include "NetworkAdapters.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>

namespace tesmer {

AdapterListing SystemNetworkAdapters::adapters() const
{
    ifaddrs *list = nullptr;
    // On failure the caller gets no adapters and the errno value as decimal text.
    if (::getifaddrs(&list) != 0)
        return {{}, QString::number(errno)};
    // One entry per interface and address: grouped by name, in the order of first mention.
    QList<NetworkAdapter> adapters;
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        const QString name = QString::fromUtf8(entry->ifa_name);
        auto found = std::find_if(adapters.begin(), adapters.end(),
                                  [&name](const NetworkAdapter &adapter) { return adapter.name == name; });
        if (found == adapters.end()) {
            NetworkAdapter adapter;
            adapter.name = name;
            adapter.index = ::if_nametoindex(entry->ifa_name);
            adapter.up = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
            adapter.loopback = entry->ifa_flags & IFF_LOOPBACK;
            adapter.pointToPoint = entry->ifa_flags & IFF_POINTOPOINT;
            adapters.append(adapter);
            // The append can move the list's storage, so the iterator is taken again.
            found = adapters.end() - 1;
        }
        // An entry may carry no address. Other families still create the adapter, so its IPv4 list
        // can stay empty.
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET)
            found->ipv4.append(QHostAddress(entry->ifa_addr).toString());
    }
    ::freeifaddrs(list);
    return {adapters, std::nullopt};
}

}  // namespace tesmer
