/*
 * Reads HTTP/1.x request heads and builds responses as byte arrays, without touching a socket. A
 * caller collects bytes until headLength() stops returning -1, then passes that many to parse(),
 * whose result answers header() and keepAlive().
 */
#include "HttpMessage.h"

namespace tamsel::standin {

QByteArray HttpHead::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool HttpHead::keepAlive() const
{
    const QByteArray connection = header("Connection").toLower();
    // HTTP/1.0 closes unless the client asks for keep-alive; later 1.x versions stay open unless
    // it asks for close.
    if (version == "HTTP/1.0")
        return connection.contains("keep-alive");
    return !connection.contains("close");
}

qsizetype HttpHead::headLength(const QByteArray &buffer)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    return end < 0 ? -1 : end + 4;
}

std::optional<HttpHead> HttpHead::parse(QByteArrayView head)
{
    HttpHead result;
    const QList<QByteArray> lines = head.toByteArray().split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    // Exactly three parts are required, so a doubled space, which splits off an empty part, makes
    // the request line malformed.
    const QList<QByteArray> parts = lines.front().trimmed().split(' ');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || !parts[2].startsWith("HTTP/1."))
        return std::nullopt;
    result.method = parts[0];
    result.target = parts[1];
    result.version = parts[2];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Trimming removes the CR left by the split on LF; the blank line that ends the head
        // becomes empty and is skipped.
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        // Refuses a line without a colon or with nothing before it. Only the first colon splits,
        // so "Host: a:80" gives "Host" and "a:80".
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        result.headers.append({line.first(colon).trimmed(), line.sliced(colon + 1).trimmed()});
    }
    return result;
}

const char *reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Unknown";
    }
}

QByteArray httpResponse(int status, QByteArrayView contentType, const QByteArray &body, bool close)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType.toByteArray() + "\r\n";
    // A 204 response has no body, so neither a length nor `body` is sent, whatever the caller
    // passed.
    if (status != 204)
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (status != 204)
        out += body;
    return out;
}

}  // namespace tamsel::standin
