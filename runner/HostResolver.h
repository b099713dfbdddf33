#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <sys/socket.h>

#include <memory>
#include <vector>

namespace tesmer {

// One address to connect to, port included, as the resolver gives it.
struct ResolvedEndpoint {
    sockaddr_storage address{};
    socklen_t length = 0;

    static ResolvedEndpoint of(const QHostAddress &host, quint16 port);
    int family() const { return address.ss_family; }
    QHostAddress host() const { return QHostAddress(reinterpret_cast<const sockaddr *>(&address)); }
};

struct Resolution {
    std::vector<ResolvedEndpoint> endpoints;  // in the resolver's order; empty on failure
    QString error;                            // why, on failure
};

// Turns a host name or address literal into the addresses of a TCP service;
// called from probe threads.
class HostResolver {
public:
    virtual ~HostResolver() = default;
    virtual Resolution resolve(const QByteArray &host, int port) const = 0;
};

// getaddrinfo with the port as service: any family, stream sockets, TCP.
class SystemHostResolver final : public HostResolver {
public:
    Resolution resolve(const QByteArray &host, int port) const override;
};

// Answers the listed names with their addresses, in the listed order, and asks
// the system for any other.
class MappedHostResolver final : public HostResolver {
public:
    explicit MappedHostResolver(QHash<QByteArray, QList<QHostAddress>> names) : m_names(std::move(names)) {}
    Resolution resolve(const QByteArray &host, int port) const override;

private:
    QHash<QByteArray, QList<QHostAddress>> m_names;
    SystemHostResolver m_system;
};

}  // namespace tesmer
