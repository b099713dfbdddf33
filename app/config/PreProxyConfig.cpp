/*
 * Reads the pre-proxy section and its nodes from JSON and writes them back. A node may be an
 * object or one flow-style text; the text is first turned into an object, so both forms pass
 * through PreProxyNode::fromJson and obey the same type rules. The section reader collects nodes
 * one by one and keeps the usable ones, so a bad entry costs only itself.
 */
#include "config/PreProxyConfig.h"

#include "config/ConfigFieldReaders.h"

#include <QStringList>

namespace tamsel {

using namespace configjson;

namespace {

// "dialer-proxy" has no member of its own; listing it here is what keeps it out of extra, and so
// out of the written entry.
constexpr const char *kNodeFields[] = {"name",     "type", "server", "port",        "cipher",
                                       "password", "uuid", "udp",    "dialer-proxy"};

bool isNodeField(const std::string &key)
{
    for (const char *field : kNodeFields)
        if (key == field)
            return true;
    return false;
}

// A whole value of optional sign and decimal digits that fits 64 bits.
std::optional<qint64> flowInteger(const QString &value)
{
    // toLongLong rejects an empty text and one beyond 64 bits. The loop below then narrows the
    // accepted spelling to ASCII digits with one optional sign at the start.
    bool ok = false;
    qint64 n = value.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    for (qsizetype i = 0; i < value.size(); ++i) {
        QChar c = value.at(i);
        if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-'))))
            return std::nullopt;
    }
    return n;
}

Json flowValue(const QString &value)
{
    // The order decides the type: words for booleans first, then integers, then quoted text. So
    // 443 becomes a number, while "443" in quotes fails the integer test and becomes the text 443.
    if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    if (auto n = flowInteger(value))
        return *n;
    for (QLatin1Char quote : {QLatin1Char('"'), QLatin1Char('\'')}) {
        // The size test keeps a lone quote character, which both starts and ends with itself, from
        // being cut.
        if (value.size() >= 2 && value.startsWith(quote) && value.endsWith(quote))
            return toJson(value.mid(1, value.size() - 2));
    }
    return toJson(value);
}

}  // namespace

PreProxyNode PreProxyNode::fromJson(const Json &object)
{
    PreProxyNode node;
    node.name = textOr(object, "name", node.name);
    node.type = textOr(object, "type", node.type);
    node.server = textOr(object, "server", node.server);
    // Without a port the node keeps 0, which isUsable refuses.
    node.port = integer(object, "port").value_or(node.port);
    node.cipher = text(object, "cipher");
    node.password = text(object, "password");
    node.uuid = text(object, "uuid");
    node.udp = booleanOr(object, "udp", node.udp);
    // Unknown keys are kept with their JSON values untouched, so toJson can write them again.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!isNodeField(it.key()))
            node.extra[it.key()] = it.value();
    }
    return node;
}

std::optional<PreProxyNode> PreProxyNode::fromFlowText(const QString &text)
{
    QString body = text.trimmed();
    // Each brace is removed on its own, so the text may come with or without them.
    if (body.startsWith(QLatin1Char('{')))
        body.remove(0, 1);
    if (body.endsWith(QLatin1Char('}')))
        body.chop(1);

    // No quoting protects a comma; a later key replaces an earlier one.
    Json object = Json::object();
    for (const QString &piece : body.split(QLatin1Char(','))) {
        // The first colon separates key and value, so "server: ::1" gives the value "::1". A piece
        // without a colon is ignored.
        qsizetype colon = piece.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString key = piece.left(colon).trimmed();
        object[key.toStdString()] = flowValue(piece.mid(colon + 1).trimmed());
    }
    // A value of the wrong type, such as a word for the port, discards the whole node. A password
    // made of digits needs quotes to arrive as text.
    try {
        return fromJson(object);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

Json PreProxyNode::toJson() const
{
    Json json = Json::object();
    // The configjson qualifier is needed because the member toJson hides the function of that
    // name.
    json["name"] = configjson::toJson(name);
    json["type"] = configjson::toJson(type);
    json["server"] = configjson::toJson(server);
    json["port"] = port;
    json["udp"] = udp;
    // fromJson puts no known key into extra, so a node read by it cannot have its fixed fields
    // overwritten here.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json[it.key()] = it.value();
    if (cipher)
        json["cipher"] = configjson::toJson(*cipher);
    if (password)
        json["password"] = configjson::toJson(*password);
    if (uuid)
        json["uuid"] = configjson::toJson(*uuid);
    return json;
}

Json PreProxyNode::toCoreProxyMap(const QString &entryName) const
{
    Json json = toJson();
    // Replaces the name written by toJson.
    json["name"] = configjson::toJson(entryName);
    return json;
}

PreProxyConfig PreProxyConfig::fromJson(const Json *value)
{
    PreProxyConfig config;
    const Json *object = objectOrAbsent(value, "preProxy");
    if (!object)
        return config;
    config.enabled = booleanOr(*object, "enabled", false);
    config.forced = booleanOr(*object, "forced", false);
    const Json *nodes = member(*object, "nodes");
    // The two flags are already read here; without a list the section has no node and is therefore
    // not active.
    if (!nodes || !nodes->is_array())
        return config;
    for (const Json &element : *nodes) {
        // Stays empty for an element that is neither object nor text, which then drops out below.
        std::optional<PreProxyNode> node;
        try {
            if (element.is_object())
                node = PreProxyNode::fromJson(element);
            else if (element.is_string())
                node = PreProxyNode::fromFlowText(*asText(element));
        } catch (const std::exception &) {
            continue;
        }
        if (node && node->isUsable())
            config.nodes << *node;
    }
    return config;
}

Json PreProxyConfig::toJson() const
{
    Json json = Json::object();
    json["enabled"] = enabled;
    json["forced"] = forced;
    Json list = Json::array();
    for (const auto &node : nodes)
        list.push_back(node.toJson());
    json["nodes"] = std::move(list);
    return json;
}

}  // namespace tamsel
