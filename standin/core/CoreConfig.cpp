/*
 * Reads a YAML configuration into a CoreConfig and checks that its names fit together.
 * CoreConfig::parse loads the text, then small typed readers (scalar, flag, port, textList) fetch
 * values through child, and the section readers build proxies, groups and providers from them.
 * Names are cross-checked after those lists are complete, so a group may refer to one defined
 * further down; rules come last, since they need the name sets. Most bad values throw an Error
 * that says which setting is wrong, while an unknown mode or log level only logs a warning.
 */
#include "CoreConfig.h"

#include <QRegularExpression>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace tamsel::standin {

namespace {

using Error = CoreConfig::Error;

// Names that groups and rules may use without defining them, matched with exact case. GLOBAL is
// left out because a configuration may define it as a group; parse handles it separately.
const std::set<std::string> kBuiltInMembers = {"DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE"};
const std::set<std::string> kGroupTypes = {"select", "url-test", "fallback", "load-balance", "relay"};

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

// Strips spaces and tabs: "  a b " has its first character at 2 and its last at 4, so 3
// characters, "a b", remain. Blank text returns early because substr would throw at npos.
std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

// Gives a null node for a missing key, for an explicit null and for a parent that is not a
// mapping, so callers treat the three alike. The lookup goes through a const node, which does not
// add the key.
YAML::Node child(const YAML::Node &map, const char *key)
{
    // A missing key gives an invalid node in yaml-cpp, which throws on most questions.
    if (!map.IsMap())
        return YAML::Node();
    const YAML::Node value = map[key];
    return value.IsDefined() ? value : YAML::Node();
}

namespace {

// Returns the text as written, without conversion, so 7890 and "7890" read the same. A null node
// is not a scalar and throws; optional settings go through optionalScalar instead.
std::string scalar(const YAML::Node &node, const std::string &what)
{
    if (!node.IsScalar())
        throw Error(what + " must be a scalar");
    return node.Scalar();
}

// Empty means missing, null or an empty string, and callers cannot tell which. A list or mapping
// still throws.
std::string optionalScalar(const YAML::Node &map, const char *key, const std::string &what)
{
    const YAML::Node value = child(map, key);
    if (!value.IsDefined() || value.IsNull())
        return {};
    return scalar(value, what);
}

// The fallback covers a missing or null key only; a value that yaml-cpp cannot read as a boolean
// throws. Its spellings include yes/no and on/off.
bool flag(const YAML::Node &map, const char *key, bool fallback, const std::string &what)
{
    const YAML::Node value = child(map, key);
    if (!value.IsDefined() || value.IsNull())
        return fallback;
    bool result = fallback;
    if (!value.IsScalar() || !YAML::convert<bool>::decode(value, result))
        throw Error(what + " must be true or false");
    return result;
}

// Decimal only: YAML 1.1 would read "0123" as octal.
std::optional<int> decimalPort(const std::string &text)
{
    // Five digits at most keeps std::stoi far from overflow: "99999" converts and is then refused
    // by the range test, while "00080" gives 80. Zero passes here, and callers decide what it
    // means.
    if (text.empty() || text.size() > 5
        || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return std::nullopt;
    const int value = std::stoi(text);
    if (value > 65535)
        return std::nullopt;
    return value;
}

// Returns 0 both for a missing port and for a written 0, so callers can treat 0 as not set.
int port(const YAML::Node &map, const char *key, const std::string &what)
{
    const std::string text = optionalScalar(map, key, what);
    if (text.empty())
        return 0;
    auto value = decimalPort(text);
    if (!value)
        throw Error(what + " is not a port number: " + text);
    return *value;
}

std::vector<std::string> textList(const YAML::Node &map, const char *key, const std::string &what)
{
    std::vector<std::string> out;
    const YAML::Node value = child(map, key);
    if (!value.IsDefined() || value.IsNull())
        return out;
    if (!value.IsSequence())
        throw Error(what + " must be a list");
    // A nested list, a mapping or a null among the entries throws instead of being skipped.
    for (const auto &item : value)
        out.push_back(scalar(item, what + " entry"));
    return out;
}

// Accepts IP literals and the two special spellings; no name is resolved, so another host name
// gives nullopt. An empty host means all interfaces.
std::optional<QHostAddress> hostAddress(const std::string &host)
{
    if (host.empty() || host == "*")
        return QHostAddress(QHostAddress::Any);
    if (host == "localhost")
        return QHostAddress(QHostAddress::LocalHost);
    QHostAddress address;
    if (!address.setAddress(QString::fromStdString(host)))
        return std::nullopt;
    return address;
}

// Empty text means the endpoint is not configured and gives nullopt; anything else must be
// complete or it throws.
std::optional<Endpoint> endpoint(const std::string &text, const std::string &what)
{
    if (text.empty())
        return std::nullopt;
    // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:9090"
    // splits at index 5 into "[::1]" and "9090", and the brackets then come off.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        throw Error(what + " needs host:port: " + text);
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    auto number = decimalPort(text.substr(colon + 1));
    auto address = hostAddress(host);
    // Port 0 would let the system pick a port, so it is refused. A host left out, as in ":9090",
    // is accepted and means all interfaces.
    if (!number || *number == 0 || !address)
        throw Error(what + " is not a usable address: " + text);
    return Endpoint{*address, quint16(*number)};
}

// Fields of a rule line; commas inside parentheses (logic rules) do not split.
std::vector<std::string> ruleFields(const std::string &line)
{
    // "AND,((DOMAIN,a),(NETWORK,udp)),DIRECT" gives three fields, since the inner commas are met
    // at depth 1 or 2. The result has at least one field, even for an empty line, and parse relies
    // on that when it reads fields[0].
    std::vector<std::string> fields;
    std::string current;
    int depth = 0;
    for (char c : line) {
        // A stray ")" leaves the depth at 0; a negative depth would stop later commas from
        // splitting.
        if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        if (c == ',' && depth == 0) {
            fields.push_back(trimmed(current));
            current.clear();
        } else {
            current += c;
        }
    }
    fields.push_back(trimmed(current));
    return fields;
}

// A section that is missing or not a mapping leaves the settings untouched, with present
// unchanged.
void readTun(const YAML::Node &root, TunSettings &tun)
{
    const YAML::Node node = child(root, "tun");
    if (!node.IsMap())
        return;
    tun.present = true;
    tun.enable = flag(node, "enable", false, "tun.enable");
    tun.stack = optionalScalar(node, "stack", "tun.stack");
    tun.device = optionalScalar(node, "device", "tun.device");
    // The two interface settings are optionals, so absent stays distinct from empty or false. That
    // is why the key is tested before flag(), whose fallback would turn absent into false.
    if (const YAML::Node name = child(node, "interface-name"); name.IsDefined() && !name.IsNull())
        tun.interfaceName = scalar(name, "tun.interface-name");
    if (const YAML::Node detect = child(node, "auto-detect-interface"); detect.IsDefined() && !detect.IsNull())
        tun.autoDetectInterface = flag(node, "auto-detect-interface", false, "tun.auto-detect-interface");
}

void readDns(const YAML::Node &root, DnsSettings &dns)
{
    const YAML::Node node = child(root, "dns");
    if (!node.IsMap())
        return;
    dns.present = true;
    dns.enable = flag(node, "enable", false, "dns.enable");
    dns.listen = optionalScalar(node, "listen", "dns.listen");
    dns.enhancedMode = optionalScalar(node, "enhanced-mode", "dns.enhanced-mode");
}

// Builds the groups in file order and checks each on its own; whether the proxies and providers it
// names exist is left to parse, once all names are known.
std::vector<GroupDef> readGroups(const YAML::Node &root)
{
    std::vector<GroupDef> groups;
    const YAML::Node list = child(root, "proxy-groups");
    if (!list.IsDefined() || list.IsNull())
        return groups;
    if (!list.IsSequence())
        throw Error("proxy-groups must be a list");
    for (const auto &item : list) {
        if (!item.IsMap())
            throw Error("a proxy group must be a mapping");
        GroupDef group;
        group.name = optionalScalar(item, "name", "group name");
        if (group.name.empty())
            throw Error("a proxy group has no name");
        const std::string what = "group '" + group.name + "'";
        group.type = lower(optionalScalar(item, "type", what + " type"));
        // A missing type arrives here as an empty string and is refused too.
        if (!kGroupTypes.count(group.type))
            throw Error(what + ": unsupported group type '" + group.type + "'");
        group.proxies = textList(item, "proxies", what + " proxies");
        group.use = textList(item, "use", what + " use");
        group.filter = optionalScalar(item, "filter", what + " filter");
        if (group.proxies.empty() && group.use.empty())
            throw Error(what + ": 'proxies' or 'use' missing");
        // The pattern is compiled only to reject a broken one early; the group keeps the text.
        if (!group.filter.empty() && !QRegularExpression(QString::fromStdString(group.filter)).isValid())
            throw Error(what + ": filter is not a valid regular expression");
        groups.push_back(std::move(group));
    }
    return groups;
}

// Reads the providers, keyed by name in the mapping. Only type http is accepted, and a missing
// type is refused like a wrong one.
std::vector<ProviderDef> readProviders(const YAML::Node &root)
{
    std::vector<ProviderDef> providers;
    const YAML::Node map = child(root, "proxy-providers");
    if (!map.IsDefined() || map.IsNull())
        return providers;
    if (!map.IsMap())
        throw Error("proxy-providers must be a mapping");
    for (const auto &entry : map) {
        ProviderDef provider;
        provider.name = scalar(entry.first, "provider name");
        const std::string what = "provider '" + provider.name + "'";
        const YAML::Node &body = entry.second;
        if (!body.IsMap())
            throw Error(what + " must be a mapping");
        const std::string type = lower(optionalScalar(body, "type", what + " type"));
        if (type != "http")
            throw Error(what + ": unsupported provider type '" + type + "'");
        provider.url = optionalScalar(body, "url", what + " url");
        // rfind with position 0 can match only at the start, which makes it a prefix test. It is
        // case-sensitive.
        if (provider.url.rfind("http://", 0) != 0 && provider.url.rfind("https://", 0) != 0)
            throw Error(what + ": url must be http or https");
        const YAML::Node headers = child(body, "header");
        if (headers.IsMap()) {
            for (const auto &header : headers) {
                const std::string name = scalar(header.first, what + " header name");
                std::string value;
                // A header may be a single value or a list. A list is joined into one value, so
                // entries a and b become "a, b".
                if (header.second.IsSequence()) {
                    for (const auto &part : header.second)
                        value += (value.empty() ? "" : ", ") + scalar(part, what + " header value");
                } else {
                    value = scalar(header.second, what + " header value");
                }
                provider.headers.emplace_back(name, value);
            }
        }
        providers.push_back(std::move(provider));
    }
    return providers;
}

}  // namespace

std::string TunSettings::enabledLine() const
{
    std::string line = "[TUN] enabled: stack=" + stack + " device=" + device;
    // The two interface settings appear only when they hold a value, so a false
    // auto-detect-interface is printed while an unset one is left out.
    if (interfaceName)
        line += " interface-name=" + *interfaceName;
    if (autoDetectInterface)
        line += std::string(" auto-detect-interface=") + (*autoDetectInterface ? "true" : "false");
    return line + " (recorded; no adapter is opened)";
}

// An IPv6 address gets brackets so that its colons are not mistaken for the port separator; ::1
// with port 9090 becomes "[::1]:9090", a form endpoint() can read back.
std::string Endpoint::text() const
{
    const QString host =
        address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + address.toString() + "]" : address.toString();
    return (host + ':' + QString::number(port)).toStdString();
}

// With a null skipped, an entry without a name or type throws; otherwise it is counted and passed
// over. The counter is added to, not reset, so the caller sets its start value. A bad port or udp
// value throws in both cases.
std::vector<ProxyDef> readProxyList(const YAML::Node &list, std::size_t *skipped)
{
    std::vector<ProxyDef> proxies;
    if (!list.IsDefined() || list.IsNull())
        return proxies;
    if (!list.IsSequence())
        throw Error("proxies must be a list");
    for (const auto &item : list) {
        ProxyDef proxy;
        // An entry that is not a mapping keeps an empty name and type, and so takes the same path
        // as an incomplete one.
        if (item.IsMap()) {
            proxy.name = optionalScalar(item, "name", "proxy name");
            proxy.type = lower(optionalScalar(item, "type", "proxy type"));
        }
        if (proxy.name.empty() || proxy.type.empty()) {
            if (!skipped)
                throw Error("a proxy needs a name and a type");
            ++*skipped;
            continue;
        }
        const std::string what = "proxy '" + proxy.name + "'";
        proxy.server = optionalScalar(item, "server", what + " server");
        proxy.port = port(item, "port", what + " port");
        proxy.udp = flag(item, "udp", false, what + " udp");
        proxies.push_back(std::move(proxy));
    }
    return proxies;
}

// Expects lower case; parse and the controller's PATCH handler both lower the text first.
bool CoreConfig::isMode(const std::string &mode)
{
    return mode == "rule" || mode == "global" || mode == "direct";
}

// Without allowLan the result is loopback whatever bindAddress says, so a bad bind address is
// noticed only when LAN access is on.
std::optional<QHostAddress> CoreConfig::listenAddress(bool allowLan, const std::string &bindAddress)
{
    if (!allowLan)
        return QHostAddress(QHostAddress::LocalHost);
    return hostAddress(bindAddress);
}

// Throws Error on the first problem, so a caller gets either a fully checked configuration or
// none.
CoreConfig CoreConfig::parse(const std::string &yamlText)
{
    YAML::Node root;
    try {
        root = YAML::Load(yamlText);
    } catch (const YAML::Exception &e) {
        throw Error(std::string("configuration is not YAML: ") + e.what());
    }
    // An empty document loads as null and is refused here as well.
    if (!root.IsMap())
        throw Error("configuration is not a YAML mapping");

    CoreConfig config;
    try {
        const int mixedPort = port(root, "mixed-port", "mixed-port");
        // allow-lan and bind-address matter only for this listener, so without a mixed port they
        // are not even read.
        if (mixedPort > 0) {
            const bool allowLan = flag(root, "allow-lan", false, "allow-lan");
            const std::string bind = optionalScalar(root, "bind-address", "bind-address");
            auto address = listenAddress(allowLan, bind.empty() ? "*" : bind);
            if (!address)
                throw Error("bind-address is not an IP address: " + bind);
            config.mixed = Endpoint{*address, quint16(mixedPort)};
        }
        config.controller =
            endpoint(optionalScalar(root, "external-controller", "external-controller"), "external-controller");
        config.secret = optionalScalar(root, "secret", "secret");

        const std::string mode = lower(optionalScalar(root, "mode", "mode"));
        // An unknown mode leaves the default in place. An empty one, which includes a missing key,
        // does so without a warning.
        if (isMode(mode))
            config.mode = mode;
        else if (!mode.empty())
            LogSink::warning("unknown mode '" + mode + "', using rule");
        const std::string level = lower(optionalScalar(root, "log-level", "log-level"));
        if (auto parsed = LogSink::parseLevel(level))
            config.logLevel = *parsed;
        else if (!level.empty())
            LogSink::warning("unknown log-level '" + level + "', using info");
        config.ipv6 = flag(root, "ipv6", false, "ipv6");
        config.unifiedDelay = flag(root, "unified-delay", false, "unified-delay");
        readTun(root, config.tun);
        readDns(root, config.dns);

        // The null pointer makes an entry without a name or type fatal here instead of being
        // skipped.
        config.proxies = readProxyList(child(root, "proxies"), nullptr);
        config.groups = readGroups(root);
        config.providers = readProviders(root);
    } catch (const YAML::Exception &e) {
        throw Error(std::string("configuration not readable: ") + e.what());
    }

    // Names: unique across proxies and groups, and no built-in taken, except that
    // a configuration may define its own GLOBAL group.
    std::set<std::string> proxyNames;
    std::set<std::string> groupNames;
    for (const auto &proxy : config.proxies) {
        if (kBuiltInMembers.count(proxy.name) || proxy.name == "GLOBAL")
            throw Error("proxy '" + proxy.name + "' takes a built-in name");
        if (!proxyNames.insert(proxy.name).second)
            throw Error("duplicate proxy name '" + proxy.name + "'");
    }
    for (const auto &group : config.groups) {
        if (kBuiltInMembers.count(group.name))
            throw Error("group '" + group.name + "' takes a built-in name");
        // Proxies and groups share one set of names, because a group member or a rule policy is a
        // bare name that must point to one thing.
        if (proxyNames.count(group.name) || !groupNames.insert(group.name).second)
            throw Error("duplicate proxy name '" + group.name + "'");
    }
    std::set<std::string> providerNames;
    for (const auto &provider : config.providers)
        providerNames.insert(provider.name);
    // Runs after all group names are collected, so the order of groups in the file does not
    // matter.
    for (const auto &group : config.groups) {
        for (const auto &member : group.proxies) {
            if (member == group.name)
                throw Error("group '" + group.name + "' contains itself");
            if (!kBuiltInMembers.count(member) && !proxyNames.count(member) && !groupNames.count(member))
                throw Error("group '" + group.name + "': proxy '" + member + "' not found");
        }
        for (const auto &provider : group.use)
            if (!providerNames.count(provider))
                throw Error("group '" + group.name + "': provider '" + provider + "' not found");
    }

    const YAML::Node rules = child(root, "rules");
    if (rules.IsDefined() && !rules.IsNull()) {
        if (!rules.IsSequence())
            throw Error("rules must be a list");
        for (const auto &item : rules) {
            const std::string line = scalar(item, "rule");
            const std::vector<std::string> fields = ruleFields(line);
            const std::string type = upper(fields[0]);
            // The policy follows the type directly in "MATCH,DIRECT" (index 1) but comes after the
            // value in "GEOIP,CN,DIRECT,no-resolve" (index 2); fields after it are not examined.
            const std::size_t policyIndex = (type == "MATCH" || type == "FINAL") ? 1 : 2;
            // The size is tested before the field is read, so a short rule such as "MATCH" is
            // reported and not read out of range.
            if (fields.size() <= policyIndex || fields[policyIndex].empty())
                throw Error("rule '" + line + "' has no policy");
            const std::string &policy = fields[policyIndex];
            if (!kBuiltInMembers.count(policy) && policy != "GLOBAL" && !proxyNames.count(policy)
                && !groupNames.count(policy))
                throw Error("rule '" + line + "': proxy '" + policy + "' not found");
            // Rules are checked and counted; their text is not stored in the configuration.
            ++config.ruleCount;
        }
    }
    return config;
}

}  // namespace tamsel::standin
