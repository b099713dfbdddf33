/*
 * Turns a node into JSON and holds the small rules for default names, automatic choice and
 * placeholder entries.
 */
#include "connection/ProxyNode.h"

#include "connection/LinkText.h"

namespace tamsel {

Json ProxyNode::toJson() const
{
    Json json = Json::object();
    json["id"] = id.toStdString();
    json["name"] = name.toStdString();
    json["type"] = type.toStdString();
    json["server"] = server.toStdString();
    json["port"] = port;
    json["uuid"] = uuid.toStdString();
    json["cipher"] = cipher.toStdString();
    json["additionalParams"] = additionalParams;
    return json;
}

QString defaultNodeName(int position)
{
    return QStringLiteral("节点") + QString::number(position + 1);
}

bool isAutoSelectName(const QString &name)
{
    return name.contains(QStringView(kAutoSelectNodeName));
}

// Tests the server, then the port, then the host, and stops at the first sign of a placeholder.
// Port "443" reads as 443 and passes on to the host test; "0", "abc" or null make it a placeholder
// at once. The host is lower-cased first, so "LocalHost" is caught too.
bool isPlaceholderNode(const QString &server, const Json &port)
{
    if (server.isEmpty())
        return true;
    std::optional<qint64> number;
    if (port.is_number_integer())
        number = asInteger(port);
    else if (port.is_string())
        number = readDecimalInt(QString::fromStdString(port.get_ref<const std::string &>()));
    if (!number || *number == 0)
        return true;
    const QString host = server.toLower();
    for (const char *local : {"127.0.0.1", "::1", "localhost", "0.0.0.0", "::"}) {
        if (host == QLatin1String(local))
            return true;
    }
    return false;
}

}  // namespace tamsel
