#pragma once

#include "CoreConfig.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace tamsel::standin {

struct ProxyEntry {
    std::string name;
    std::string type;  // the core's type word: "Selector", "Shadowsocks", ...
    bool udp = false;
    bool group = false;
    bool selector = false;
    bool hasNow = false;
    std::string now;
    std::vector<std::string> all;
    std::string server;
    int port = 0;
};

// Every proxy, group and built-in the core knows, keyed by name in byte order,
// with the current member of each selector.
class ProxyModel {
public:
    using ProviderProxies = std::map<std::string, std::vector<ProxyDef>>;

    static ProxyModel build(const CoreConfig &config, const ProviderProxies &providers);

    static std::string proxyTypeWord(const std::string &configType);
    static std::string groupTypeWord(const std::string &groupType);

    // {"proxies": {name: {"name", "type", "udp", "history", "now", "all"}}}
    nlohmann::ordered_json toJson() const;
    const ProxyEntry *find(const std::string &name) const;
    std::size_t size() const { return m_entries.size(); }

    enum class Selection { Done, UnknownGroup, NotSelector, NotMember };
    Selection select(const std::string &group, const std::string &member);

    // Where a delay test for `name` connects: the node's server, or for DIRECT the
    // test URL's host; a group stands for its current (else first) member.
    struct DialTarget {
        enum class Kind { Dial, Unreachable, Unknown };
        Kind kind = Kind::Unknown;
        std::string host;
        int port = 0;
    };
    DialTarget dialTarget(const std::string &name, const std::string &testHost, int testPort) const;

private:
    void add(ProxyEntry entry);

    std::map<std::string, ProxyEntry> m_entries;
};

}  // namespace tamsel::standin
