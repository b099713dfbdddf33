#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace tamsel {

// The plain record of one HTTP answer; 4xx and 5xx answers are responses too.
struct HttpResponse {
    int statusCode = 200;
    QMap<QString, QString> headers;  // lower-case names, repeated values joined
    QByteArray body;
    QByteArray method;  // of the request
    QUrl url;           // of the request

    std::optional<QString> header(const QString &name) const;
    QString contentType() const;
    bool isSuccessful() const { return statusCode >= 200 && statusCode < 300; }
    // The body as text, decoded as decodeHttpBody says.
    QString text() const;
};

// The "charset" parameter of a content-type value, unquoted; nothing when absent.
std::optional<QString> charsetOf(const QString &contentType);

// A charset the server named (and that we know) wins. Without one, UTF-8 when
// the bytes are valid UTF-8; otherwise JSON stays UTF-8 and anything else is
// read as Latin-1.
QString decodeHttpBody(const QByteArray &body, const QString &contentType);

}  // namespace tamsel
