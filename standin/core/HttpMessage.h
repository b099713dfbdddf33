#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

#include <optional>

namespace tamsel::standin {

// The head of an HTTP/1.x request, as the controller and the proxy port read it.
struct HttpHead {
    QByteArray method;
    QByteArray target;
    QByteArray version;
    QList<QPair<QByteArray, QByteArray>> headers;

    // Case-insensitive; the first value, or a null array.
    QByteArray header(QByteArrayView name) const;
    bool keepAlive() const;

    static constexpr qsizetype kMaxHeadSize = 64 * 1024;

    // Index just past the blank line that ends the head, or -1 while it is incomplete.
    static qsizetype headLength(const QByteArray &buffer);
    // The head including its blank line; nullopt when it is malformed.
    static std::optional<HttpHead> parse(QByteArrayView head);
};

QByteArray httpResponse(int status, QByteArrayView contentType, const QByteArray &body, bool close);
const char *reasonPhrase(int status);

}  // namespace tamsel::standin
