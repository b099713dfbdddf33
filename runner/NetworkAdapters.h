#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tesmer {

// One network interface as the system lists it.
struct NetworkAdapter {
    QString name;
    quint32 index = 0;
    bool up = false;  // up and running
    bool loopback = false;
    bool pointToPoint = false;
    QStringList ipv4;  // in the system's order
};

struct AdapterListing {
    QList<NetworkAdapter> adapters;
    std::optional<QString> error;  // the list could not be read
};

// Where the ping probes learn the machine's interfaces; called from probe threads.
class NetworkAdapterSource {
public:
    virtual ~NetworkAdapterSource() = default;
    virtual AdapterListing adapters() const = 0;
};

// The interfaces getifaddrs reports, in its order.
class SystemNetworkAdapters final : public NetworkAdapterSource {
public:
    AdapterListing adapters() const override;
};

// A fixed list, for the command line and tests.
class FixedNetworkAdapters final : public NetworkAdapterSource {
public:
    explicit FixedNetworkAdapters(QList<NetworkAdapter> adapters) : m_adapters(std::move(adapters)) {}
    AdapterListing adapters() const override { return {m_adapters, std::nullopt}; }

private:
    QList<NetworkAdapter> m_adapters;
};

}  // namespace tesmer
