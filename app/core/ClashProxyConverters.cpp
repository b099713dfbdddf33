// The node converters of ClashConfigService: each renames and filters a
// node's share-link parameters into the core's proxy keys.
#include "core/ClashConfigService.h"

#include "util/Log.h"

#include <string>
#include <string_view>

namespace tamsel {

namespace {

// A parameter counts when it is there and not null.
const Json *param(const Json &params, const char *key)
{
    return member(params, key);
}

// An absent or null parameter gives nullopt, which callers can tell from a present but empty text.
std::optional<QString> paramText(const Json &params, const char *key)
{
    const Json *value = param(params, key);
    if (!value)
        return std::nullopt;
    return textForm(*value);
}

bool isAscii(std::string_view text)
{
    for (const char c : text) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and
        // pass as ASCII.
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// QString::toStdString without the QByteArray in between, for the ASCII
// texts that servers, ids and keys nearly always are.
std::string utf8(const QString &text)
{
    // One byte per UTF-16 unit is enough only for ASCII. The first unit at or above 0x80 drops
    // this buffer and converts the whole text again.
    std::string out(std::size_t(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80)
            return text.toStdString();
        out[std::size_t(i)] = char(c);
    }
    return out;
}

// paramText as UTF-8; an ASCII text is taken as it is instead of going through QString.
std::optional<std::string> paramBytes(const Json &params, const char *key)
{
    const Json *value = param(params, key);
    if (!value)
        return std::nullopt;
    // Non-ASCII strings and values that are not strings, such as numbers, take the textForm path
    // below.
    if (value->is_string()) {
        const std::string &text = value->get_ref<const std::string &>();
        if (isAscii(text))
            return text;
    }
    return textForm(*value).toStdString();
}

// Copies the value with its JSON type, so a number stays a number. An absent or null parameter
// leaves the target as it was, which lets a later copy override an earlier one only when it has a
// value.
void copyParam(Json &proxy, const char *target, const Json &params, const char *key)
{
    if (const Json *value = param(params, key))
        proxy[target] = *value;
}

void copyParam(Json &proxy, const Json &params, const char *key)
{
    copyParam(proxy, key, params, key);
}

// Accepts only a JSON boolean; the number 1 and the text "true" do not count.
bool isTrue(const Json *value)
{
    return value && value->is_boolean() && value->get<bool>();
}

// "h2,http/1.1" becomes ["h2", "http/1.1"]. Parts are not trimmed and empty ones are kept, so an
// empty text gives a list with one empty entry.
Json splitList(const QString &text)
{
    Json out = Json::array();
    for (const QString &part : text.split(QLatin1Char(',')))
        out.push_back(part.toStdString());
    return out;
}

void copyAlpn(Json &proxy, const Json &params)
{
    if (const std::optional<QString> alpn = paramText(params, "alpn"))
        proxy["alpn"] = splitList(*alpn);
}

// Writes the keys shared by all schemes; the converters then add their own to the same object.
Json baseProxy(const ProxyNode &node, const char *type)
{
    Json proxy = Json::object();
    // Room for the keys of the richer schemes, so that adding one never copies the others.
    proxy.get_ref<Json::object_t &>().reserve(16);
    proxy["name"] = node.name.toStdString();
    proxy["type"] = type;
    proxy["server"] = utf8(node.server);
    proxy["port"] = node.port;
    return proxy;
}

// Returns a reference into the node, or to a shared empty object when the parameters are not a
// JSON object. Pointers obtained through param point into it, so the node must outlive their use.
const Json &paramsOf(const ProxyNode &node)
{
    static const Json empty = Json::object();
    return node.additionalParams.is_object() ? node.additionalParams : empty;
}

}  // namespace

Json ClashConfigService::toCoreProxy(const ProxyNode &node)
{
    // Lower-casing makes the match independent of case, so "VMess" and "vmess" take the same
    // branch.
    const QString type = node.type.toLower();
    Json proxy;
    if (type == QLatin1String("ss") || type == QLatin1String("shadowsocks")) {
        proxy = toShadowsocksProxy(node);
    } else if (type == QLatin1String("vmess")) {
        proxy = toVmessProxy(node);
    } else if (type == QLatin1String("vless")) {
        proxy = toVlessProxy(node);
    } else if (type == QLatin1String("trojan")) {
        proxy = toTrojanProxy(node);
    } else if (type == QLatin1String("hysteria")) {
        proxy = toHysteriaProxy(node);
    } else if (type == QLatin1String("hysteria2") || type == QLatin1String("hy2")) {
        proxy = toHysteria2Proxy(node);
    } else if (type == QLatin1String("tuic")) {
        proxy = toTuicProxy(node);
    } else if (type == QLatin1String("anytls")) {
        proxy = toAnyTlsProxy(node);
    } else {
        // An unknown type is logged and still converted as Shadowsocks, so the caller gets a proxy
        // for every node.
        appLog(QStringLiteral("[ClashConfigService] 未知协议类型: ") + node.type);
        proxy = toShadowsocksProxy(node);
    }
    // Set after the conversion, so it holds for every scheme.
    proxy["udp"] = true;
    return proxy;
}

Json ClashConfigService::toShadowsocksProxy(const ProxyNode &node)
{
    const Json &params = paramsOf(node);
    Json proxy = baseProxy(node, "ss");
    const QString cipher = node.cipher.isEmpty() ? QStringLiteral("aes-256-gcm") : node.cipher;
    proxy["cipher"] = utf8(cipher);
    // The node's uuid field carries the password here, as it does for several other schemes below.
    QString password = node.uuid;
    // These ciphers take a server key and a user key joined by a colon: serverKey "A" and userKey
    // "B" give "A:B". Without a userKey the uuid is the second half; without a serverKey the uuid
    // alone stays the password.
    if (cipher.contains(QLatin1String("2022-blake3"))) {
        if (const std::optional<QString> serverKey = paramText(params, "serverKey"))
            password = *serverKey + QLatin1Char(':') + paramText(params, "userKey").value_or(node.uuid);
    }
    proxy["password"] = utf8(password);

    // An absent parameter never equals a text, so both tests are false for a node without these
    // keys.
    const bool caseA =
        paramText(params, "obfs") == QStringLiteral("http") || paramText(params, "plugin") == QStringLiteral("obfs");
    // The second form needs a host as well as the network, and gives way when the first one
    // matches.
    const bool caseB =
        !caseA && paramText(params, "network") == QStringLiteral("http") && param(params, "network-host");
    if (caseA) {
        proxy["plugin"] = "obfs";
        Json opts = Json::object();
        // Mode and host are written even when the node lacks them, as "http" and an empty text;
        // the path appears only if given.
        const Json *mode = param(params, "obfs-mode");
        opts["mode"] = mode ? *mode : Json("http");
        const Json *host = param(params, "obfs-host");
        opts["host"] = host ? *host : Json("");
        copyParam(opts, "path", params, "obfs-path");
        proxy["plugin-opts"] = opts;
    } else if (caseB) {
        proxy["plugin"] = "obfs";
        Json opts = Json::object();
        opts["mode"] = "http";
        // Dereferenced without a test because caseB already required this parameter.
        opts["host"] = *param(params, "network-host");
        copyParam(opts, "path", params, "network-path");
        proxy["plugin-opts"] = opts;
    }
    return proxy;
}

Json ClashConfigService::toVmessProxy(const ProxyNode &node)
{
    const Json &params = paramsOf(node);
    Json proxy = baseProxy(node, "vmess");
    proxy["uuid"] = utf8(node.uuid);
    // A missing alterId becomes 0, and below an empty cipher becomes "auto".
    const Json *alterId = param(params, "alterId");
    proxy["alterId"] = alterId ? *alterId : Json(0);
    proxy["cipher"] = node.cipher.isEmpty() ? "auto" : utf8(node.cipher);
    // Only a real switch turns TLS on: a text such as "tls" does not.
    const Json *tls = param(params, "tls");
    // Boolean true and the number 1 count; every other value leaves TLS off, and then the server
    // name and certificate switch are not copied either.
    const bool tlsOn =
        tls && ((tls->is_boolean() && tls->get<bool>()) || (tls->is_number() && tls->get<double>() == 1.0));
    if (tlsOn) {
        proxy["tls"] = true;
        copyParam(proxy, "servername", params, "sni");
        copyParam(proxy, params, "skip-cert-verify");
    }
    const std::optional<std::string> network = paramBytes(params, "network");
    // Without a network, or with "tcp", no transport keys are written.
    if (network && *network != "tcp") {
        // Translates the prefixed keys into the plain ones that applyTransportOptions reads. With
        // network "ws", ws-path "/a" and ws-host "h", the proxy gets ws-opts with path "/a" and a
        // Host header "h". The http keys are copied after the ws keys, so they win when both are
        // present.
        Json transport = Json::object();
        copyParam(transport, "network", params, "network");
        copyParam(transport, "path", params, "ws-path");
        copyParam(transport, "host", params, "ws-host");
        copyParam(transport, "path", params, "http-path");
        copyParam(transport, "host", params, "http-host");
        copyParam(transport, "serviceName", params, "grpc-serviceName");
        applyTransportOptions(proxy, transport);
    }
    return proxy;
}

Json ClashConfigService::toVlessProxy(const ProxyNode &node)
{
    const Json &params = paramsOf(node);
    Json proxy = baseProxy(node, "vless");
    proxy["uuid"] = utf8(node.uuid);
    // An empty encryption or "none" is left out of the proxy.
    const std::optional<std::string> encryption = paramBytes(params, "encryption");
    if (encryption && !encryption->empty() && *encryption != "none")
        proxy["encryption"] = *encryption;
    const std::string security = paramBytes(params, "security").value_or(std::string());
    if (security == "tls" || security == "reality")
        proxy["tls"] = true;
    copyParam(proxy, "servername", params, "sni");
    copyParam(proxy, "client-fingerprint", params, "fp");
    // The text form is used only to rule out an empty flow; the original value is what gets
    // copied.
    const std::optional<std::string> flow = paramBytes(params, "flow");
    if (flow && !flow->empty())
        proxy["flow"] = *param(params, "flow");
    copyAlpn(proxy, params);
    copyParam(proxy, params, "skip-cert-verify");
    // Reality also sets "tls" above. The options are added only when a public key or short id was
    // found, so an empty "reality-opts" is never written.
    if (security == "reality") {
        Json reality = Json::object();
        copyParam(reality, "public-key", params, "pbk");
        copyParam(reality, "short-id", params, "sid");
        if (!reality.empty())
            proxy["reality-opts"] = reality;
    }
    // The node's own parameters are passed on, so a "type" can name the transport here when
    // "network" is missing.
    applyTransportOptions(proxy, params);
    return proxy;
}

Json ClashConfigService::toTrojanProxy(const ProxyNode &node)
{
    const Json &params = paramsOf(node);
    Json proxy = baseProxy(node, "trojan");
    proxy["password"] = utf8(node.uuid);
    copyParam(proxy, params, "sni");
    copyParam(proxy, "client-fingerprint", params, "fp");
    copyAlpn(proxy, params);
    copyParam(proxy, params, "skip-cert-verify");
    // No "tls" key is written for this scheme; only the transport can add further keys from here.
    applyTransportOptions(proxy, params);
    return proxy;
}

Json ClashConfigService::toHysteriaProxy(const ProxyNode &node)
{
    const Json &params = paramsOf(node);
    Json proxy = baseProxy(node, "hysteria");
    // The uuid field goes out as "auth-str", whereas toHysteria2Proxy writes it as "password".
    proxy["auth-str"] = utf8(node.uuid);
    // These keys have the same name on both sides; only "mport" is renamed, to "ports".
    for (const char *key : {"protocol", "up", "down", "sni", "skip-cert-verify", "obfs", "obfs-password"})
        copyParam(proxy, params, key);
    copyParam(proxy, "ports", params, "mport");
    return proxy;
}

Json ClashConfigService::toHysteria2Proxy(const ProxyNode &node)
{
    const Json &params = paramsOf(node);
    Json proxy = baseProxy(node, "hysteria2");
    proxy["password"] = utf8(node.uuid);
    // Unlike toHysteriaProxy, this leaves out "protocol", "up" and "down".
    for (const char *key : {"sni", "skip-cert-verify", "obfs", "obfs-password"})
        copyParam(proxy, params, key);
    copyParam(proxy, "ports", params, "mport");
    return proxy;
}

Json ClashConfigService::toTuicProxy(const ProxyNode &node)
{
    const Json &params = paramsOf(node);
    Json proxy = baseProxy(node, "tuic");
    proxy["uuid"] = utf8(node.uuid);
    const Json *password = param(params, "password");
    // Without a password of its own the node uses its uuid for both fields.
    proxy["password"] = password ? *password : Json(utf8(node.uuid));
    copyParam(proxy, params, "sni");
    copyAlpn(proxy, params);
    // The underscore spelling is tried first and the dashed one only if it is absent or null. The
    // proxy key is the same either way, and congestion control below works alike.
    const Json *relay = param(params, "udp_relay_mode");
    if (!relay)
        relay = param(params, "udp-relay-mode");
    if (relay)
        proxy["udp-relay-mode"] = *relay;
    const Json *congestion = param(params, "congestion_control");
    if (!congestion)
        congestion = param(params, "congestion-control");
    if (congestion)
        proxy["congestion-controller"] = *congestion;
    copyParam(proxy, params, "skip-cert-verify");
    // Any one true spelling is enough. The key is written only as true, so a false parameter
    // leaves it out.
    if (isTrue(param(params, "disable_sni")) || isTrue(param(params, "disable-sni")))
        proxy["disable-sni"] = true;
    if (isTrue(param(params, "reduce_rtt")) || isTrue(param(params, "reduce-rtt"))
        || isTrue(param(params, "zero_rtt_handshake")))
        proxy["reduce-rtt"] = true;
    return proxy;
}

// Writes neither "alpn" nor transport options.
Json ClashConfigService::toAnyTlsProxy(const ProxyNode &node)
{
    const Json &params = paramsOf(node);
    Json proxy = baseProxy(node, "anytls");
    proxy["password"] = utf8(node.uuid);
    copyParam(proxy, params, "sni");
    copyParam(proxy, "client-fingerprint", params, "fp");
    copyParam(proxy, params, "skip-cert-verify");
    return proxy;
}

void ClashConfigService::applyTransportOptions(Json &proxy, const Json &params)
{
    // "network" takes precedence over "type". When neither is present, or the chosen one is "tcp"
    // or "none", the proxy stays as it is.
    std::optional<std::string> network = paramBytes(params, "network");
    if (!network)
        network = paramBytes(params, "type");
    if (!network || *network == "tcp" || *network == "none")
        return;
    // Written before the cases below, so a network they do not list still gets its name, but no
    // options.
    proxy["network"] = *network;
    const std::optional<std::string> host = paramBytes(params, "host");
    const std::optional<std::string> path = paramBytes(params, "path");
    if (*network == "ws") {
        Json opts = Json::object();
        if (path)
            opts["path"] = *path;
        if (host)
            opts["headers"] = Json{{"Host", *host}};
        // Options with neither path nor host are dropped rather than written as an empty object.
        if (!opts.empty())
            proxy["ws-opts"] = std::move(opts);
    } else if (*network == "grpc") {
        const std::optional<std::string> name = paramBytes(params, "serviceName");
        // The path stands in for a missing service name. An empty service name still counts as
        // present, so it is used and the path is not.
        const std::optional<std::string> &service = name ? name : path;
        if (service)
            proxy["grpc-opts"] = Json{{"grpc-service-name", *service}};
    } else if (*network == "h2") {
        Json opts = Json::object();
        // The core reads the HTTP/2 host as a list of texts.
        if (host)
            opts["host"] = Json::array({*host});
        if (path)
            opts["path"] = *path;
        if (!opts.empty())
            proxy["h2-opts"] = std::move(opts);
    } else if (*network == "http") {
        // Here both values are wrapped in lists: path "/a" and host "h" give path ["/a"] and a
        // Host header ["h"], where "ws" writes plain texts.
        Json opts = Json::object();
        if (path)
            opts["path"] = Json::array({*path});
        if (host)
            opts["headers"] = Json{{"Host", Json::array({*host})}};
        if (!opts.empty())
            proxy["http-opts"] = std::move(opts);
    }
}

}  // namespace tamsel
