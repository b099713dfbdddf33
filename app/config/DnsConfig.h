#pragma once

#include "util/Json.h"

#include <QString>
#include <QStringList>

namespace tamsel {

// DNS servers for the core configuration and the resolvers of the
// configuration lookups. Reading never fails: what it drops, it logs.
struct DnsConfig {
    bool enabled = false;
    QStringList nameservers = {};
    QStringList proxyServerNameservers = {};
    QStringList appBootstrapDns = {};

    // Only "enabled": true reads the lists; anything else keeps the built-in behaviour.
    static DnsConfig fromJson(const Json *value);
    // The accepted entries of one list, without repeats, in order.
    static QStringList readEntryList(const Json *value, const QString &key);
    // IPv4 (with or without port), IPv6-like, [IPv6]:port, or an https, tls,
    // quic or udp URL with something after the scheme.
    static bool isValidEntry(const QString &entry);
    Json toJson() const;

    bool operator==(const DnsConfig &) const = default;
};

}  // namespace tamsel
