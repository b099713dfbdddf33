/*
 * Builds ready-to-use socket addresses, either from getaddrinfo or from a fixed name table that
 * passes unlisted names on to the system resolver. Both ways report failure as an empty endpoint
 * list plus an error text, so a caller tests the list.
 */
#include "HostResolver.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

namespace tesmer {

// Any protocol other than IPv4 takes the IPv6 branch. The length must match the family, because
// connect receives it together with the address.
ResolvedEndpoint ResolvedEndpoint::of(const QHostAddress &host, quint16 port)
{
    ResolvedEndpoint endpoint;
    if (host.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&endpoint.address);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        v4->sin_addr.s_addr = htonl(host.toIPv4Address());
        endpoint.length = sizeof(sockaddr_in);
    } else {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&endpoint.address);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = host.toIPv6Address();
        std::memcpy(&v6->sin6_addr, bytes.c, sizeof(bytes.c));
        endpoint.length = sizeof(sockaddr_in6);
    }
    return endpoint;
}

Resolution SystemHostResolver::resolve(const QByteArray &host, int port) const
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *list = nullptr;
    const int rc = ::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &list);
    if (rc != 0)
        return {{}, QString::number(rc)};
    Resolution resolution;
    for (const addrinfo *entry = list; entry; entry = entry->ai_next) {
        // A longer entry would overrun the storage in the copy below.
        if (entry->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        ResolvedEndpoint endpoint;
        std::memcpy(&endpoint.address, entry->ai_addr, entry->ai_addrlen);
        endpoint.length = entry->ai_addrlen;
        resolution.endpoints.push_back(endpoint);
    }
    ::freeaddrinfo(list);
    if (resolution.endpoints.empty())
        resolution.error = QStringLiteral("no address");
    return resolution;
}

Resolution MappedHostResolver::resolve(const QByteArray &host, int port) const
{
    const auto found = m_names.constFind(host);
    // Only an unlisted name goes to the system; a name listed with no addresses fails with "no
    // address".
    if (found == m_names.constEnd())
        return m_system.resolve(host, port);
    Resolution resolution;
    for (const QHostAddress &address : *found)
        resolution.endpoints.push_back(ResolvedEndpoint::of(address, quint16(port)));
    if (resolution.endpoints.empty())
        resolution.error = QStringLiteral("no address");
    return resolution;
}

}  // namespace tesmer
