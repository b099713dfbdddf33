#pragma once

#include "LogSink.h"

#include <QHostAddress>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace YAML {
class Node;
}

namespace tamsel::standin {

struct ProxyDef {
    std::string name;
    std::string type;  // as written: "ss", "vmess", ...
    std::string server;
    int port = 0;
    bool udp = false;
};

struct GroupDef {
    std::string name;
    std::string type;  // "select", "url-test", "fallback", "load-balance", "relay"
    std::vector<std::string> proxies;
    std::vector<std::string> use;
    std::string filter;
};

struct ProviderDef {
    std::string name;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct Endpoint {
    QHostAddress address;
    quint16 port = 0;
    std::string text() const;
};

// What the core keeps of the TUN and DNS settings: recorded and reported, never acted on.
struct TunSettings {
    bool present = false;
    bool enable = false;
    std::string stack;
    std::string device;
    std::optional<std::string> interfaceName;
    std::optional<bool> autoDetectInterface;

    // "[TUN] enabled: stack=S device=D", then the interface settings that were given.
    std::string enabledLine() const;
};

struct DnsSettings {
    bool present = false;
    bool enable = false;
    std::string listen;
    std::string enhancedMode;
};

// The core configuration (YAML) as far as the stand-in serves it.
struct CoreConfig {
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    std::optional<Endpoint> mixed;
    std::optional<Endpoint> controller;
    std::string secret;
    std::string mode = "rule";
    LogLevel logLevel = LogLevel::Info;
    bool ipv6 = false;
    bool unifiedDelay = false;
    TunSettings tun;
    DnsSettings dns;
    std::vector<ProxyDef> proxies;
    std::vector<GroupDef> groups;
    std::vector<ProviderDef> providers;
    std::size_t ruleCount = 0;

    // Throws Error for text that is not YAML, not a mapping, or that a core must refuse:
    // unknown policies in rules, unknown group members or providers, clashing names.
    static CoreConfig parse(const std::string &yamlText);

    static bool isMode(const std::string &mode);
    // The mixed listener's address: loopback unless the LAN is allowed.
    static std::optional<QHostAddress> listenAddress(bool allowLan, const std::string &bindAddress);
};

// The value under `key`, or a null node when the key is missing or `map` is no mapping.
YAML::Node child(const YAML::Node &map, const char *key);

// Proxy entries that a YAML "proxies" list describes; shared with the provider loader.
// Entries without a name or type are skipped and counted in `skipped`.
std::vector<ProxyDef> readProxyList(const YAML::Node &list, std::size_t *skipped);

}  // namespace tamsel::standin
