/*
 * Holds proxies and groups in one table by name, reports them as JSON and resolves a name to an
 * address to dial. build() fills the table in a fixed order: built-ins, configured proxies,
 * provider proxies, groups, then GLOBAL. That order decides who keeps a contested name and how
 * GLOBAL lists its members. Later only select() changes an entry, by setting the `now` that
 * toJson() reports and dialTarget() follows.
 */
#include "ProxyModel.h"

#include "LogSink.h"

#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <set>

namespace tamsel::standin {

namespace {

ProxyEntry builtIn(const std::string &name, const std::string &type, bool udp)
{
    ProxyEntry entry;
    entry.name = name;
    entry.type = type;
    entry.udp = udp;
    return entry;
}

}  // namespace

std::string ProxyModel::proxyTypeWord(const std::string &configType)
{
    static const std::map<std::string, std::string> words = {
        {"ss", "Shadowsocks"},      {"ssr", "ShadowsocksR"},  {"vmess", "Vmess"},         {"vless", "Vless"},
        {"trojan", "Trojan"},       {"hysteria", "Hysteria"}, {"hysteria2", "Hysteria2"}, {"tuic", "Tuic"},
        {"anytls", "AnyTLS"},       {"socks5", "Socks5"},     {"http", "Http"},           {"snell", "Snell"},
        {"wireguard", "WireGuard"}, {"ssh", "Ssh"},           {"direct", "Direct"},       {"reject", "Reject"},
    };
    auto it = words.find(configType);
    if (it != words.end())
        return it->second;
    // A type not in the table gets its first letter raised, so "mieru" becomes "Mieru"; an empty
    // type stays empty.
    std::string word = configType;
    if (!word.empty())
        word[0] = char(std::toupper(static_cast<unsigned char>(word[0])));
    return word;
}

std::string ProxyModel::groupTypeWord(const std::string &groupType)
{
    static const std::map<std::string, std::string> words = {
        {"select", "Selector"},          {"url-test", "URLTest"}, {"fallback", "Fallback"},
        {"load-balance", "LoadBalance"}, {"relay", "Relay"},
    };
    auto it = words.find(groupType);
    return it != words.end() ? it->second : groupType;
}

void ProxyModel::add(ProxyEntry entry)
{
    const std::string name = entry.name;
    // emplace leaves an existing entry alone, so the first one added under a name stays.
    m_entries.emplace(name, std::move(entry));
}

ProxyModel ProxyModel::build(const CoreConfig &config, const ProviderProxies &providers)
{
    ProxyModel model;
    model.add(builtIn("DIRECT", "Direct", true));
    model.add(builtIn("REJECT", "Reject", true));
    model.add(builtIn("REJECT-DROP", "RejectDrop", true));
    model.add(builtIn("PASS", "Pass", true));
    model.add(builtIn("COMPATIBLE", "Compatible", true));

    std::vector<std::string> proxyOrder;
    auto addProxy = [&](const ProxyDef &proxy) {
        ProxyEntry entry;
        entry.name = proxy.name;
        entry.type = proxyTypeWord(proxy.type);
        entry.udp = proxy.udp;
        entry.server = proxy.server;
        entry.port = proxy.port;
        model.add(std::move(entry));
        proxyOrder.push_back(proxy.name);
    };
    for (const auto &proxy : config.proxies)
        addProxy(proxy);

    // Groups enter the model only after the provider proxies, so their names are gathered
    // beforehand to keep a provider proxy from taking one. GLOBAL, added last, is checked by name
    // below for the same reason.
    std::set<std::string> groupNames;
    for (const auto &group : config.groups)
        groupNames.insert(group.name);
    // What each provider adds, after names already taken are dropped.
    std::map<std::string, std::vector<std::string>> providerNames;
    for (const auto &provider : config.providers) {
        auto it = providers.find(provider.name);
        if (it == providers.end())
            continue;
        for (const auto &proxy : it->second) {
            if (model.m_entries.count(proxy.name) || groupNames.count(proxy.name) || proxy.name == "GLOBAL") {
                LogSink::warning("provider " + provider.name + ": proxy '" + proxy.name + "' skipped, name taken");
                continue;
            }
            addProxy(proxy);
            providerNames[provider.name].push_back(proxy.name);
        }
    }

    std::vector<std::string> groupOrder;
    for (const auto &group : config.groups) {
        ProxyEntry entry;
        entry.name = group.name;
        entry.type = groupTypeWord(group.type);
        entry.udp = true;
        entry.group = true;
        entry.selector = group.type == "select";
        entry.all = group.proxies;
        const QRegularExpression filter(QString::fromStdString(group.filter));
        // Provider proxies follow the group's own members, in the order of `use`. The filter may
        // match anywhere in a name: with "HK", the names "HK 1", "JP 1" and "HK 2" add the first
        // and third. The duplicate check matters when a provider is listed twice.
        for (const auto &provider : group.use) {
            for (const auto &name : providerNames[provider]) {
                if (!group.filter.empty() && !filter.match(QString::fromStdString(name)).hasMatch())
                    continue;
                if (std::find(entry.all.begin(), entry.all.end(), name) == entry.all.end())
                    entry.all.push_back(name);
            }
        }
        // A group must never be empty: front() is called on `all` just below and again in
        // dialTarget().
        if (entry.all.empty())
            entry.all.push_back("COMPATIBLE");
        // Three group types have a current member, but only "select" lets select() change it. The
        // others, such as load-balance, report no `now`.
        entry.hasNow = group.type == "select" || group.type == "url-test" || group.type == "fallback";
        if (entry.hasNow)
            entry.now = entry.all.front();
        groupOrder.push_back(group.name);
        model.add(std::move(entry));
    }

    // A configured group named GLOBAL takes precedence. Otherwise, with group Auto and proxies A
    // and B, the list is Auto, A, B, DIRECT, REJECT and `now` is Auto; without groups or proxies
    // `now` is DIRECT.
    if (!model.m_entries.count("GLOBAL")) {
        ProxyEntry global;
        global.name = "GLOBAL";
        global.type = "Selector";
        global.udp = true;
        global.group = true;
        global.selector = true;
        global.hasNow = true;
        global.all = groupOrder;
        global.all.insert(global.all.end(), proxyOrder.begin(), proxyOrder.end());
        global.all.push_back("DIRECT");
        global.all.push_back("REJECT");
        global.now = global.all.front();
        model.add(std::move(global));
    }
    return model;
}

nlohmann::ordered_json ProxyModel::toJson() const
{
    nlohmann::ordered_json proxies = nlohmann::ordered_json::object();
    for (const auto &[name, entry] : m_entries) {
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        item["name"] = entry.name;
        item["type"] = entry.type;
        item["udp"] = entry.udp;
        item["history"] = nlohmann::ordered_json::array();
        // `now` and `all` appear only on entries they apply to, so a plain proxy has neither.
        if (entry.hasNow)
            item["now"] = entry.now;
        if (entry.group)
            item["all"] = entry.all;
        proxies[name] = std::move(item);
    }
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["proxies"] = std::move(proxies);
    return body;
}

const ProxyEntry *ProxyModel::find(const std::string &name) const
{
    auto it = m_entries.find(name);
    return it == m_entries.end() ? nullptr : &it->second;
}

ProxyModel::Selection ProxyModel::select(const std::string &group, const std::string &member)
{
    auto it = m_entries.find(group);
    if (it == m_entries.end())
        return Selection::UnknownGroup;
    ProxyEntry &entry = it->second;
    if (!entry.selector)
        return Selection::NotSelector;
    if (std::find(entry.all.begin(), entry.all.end(), member) == entry.all.end())
        return Selection::NotMember;
    // Reached only for a direct member of a selector; every earlier return leaves the selection as
    // it was.
    entry.now = member;
    return Selection::Done;
}

ProxyModel::DialTarget ProxyModel::dialTarget(const std::string &name, const std::string &testHost, int testPort) const
{
    DialTarget target;
    const ProxyEntry *entry = find(name);
    if (!entry)
        return target;
    // From here the name is known, and each early return means unreachable until a host and port
    // are set.
    target.kind = DialTarget::Kind::Unreachable;
    // Groups may nest; a loop ends as unreachable.
    for (int depth = 0; entry && entry->group && depth < 32; ++depth) {
        // Follows the current member, or the first one for groups without `now`. If A points to B
        // and B back to A, the walk stops after 32 steps on a group, which the check below turns
        // into unreachable.
        const std::string &next = entry->hasNow ? entry->now : entry->all.front();
        entry = find(next);
    }
    if (!entry || entry->group)
        return target;
    // DIRECT has no server of its own, so the test host is dialled instead. Other entries need a
    // server and a port, and the types that never forward are ruled out even if the configuration
    // gives them both.
    if (entry->name == "DIRECT") {
        if (testHost.empty() || testPort <= 0)
            return target;
        target.host = testHost;
        target.port = testPort;
    } else if (entry->server.empty() || entry->port <= 0 || entry->type == "Reject" || entry->type == "RejectDrop"
               || entry->type == "Pass" || entry->type == "Compatible") {
        return target;
    } else {
        target.host = entry->server;
        target.port = entry->port;
    }
    target.kind = DialTarget::Kind::Dial;
    return target;
}

}  // namespace tamsel::standin
