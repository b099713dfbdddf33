/*
 * Looks up headers and turns a body into text, where text() hands the content type, empty when
 * absent, to decodeHttpBody, which asks charsetOf for a named charset before it judges the bytes
 * themselves.
 */
#include "net/HttpResponse.h"

#include "util/Text.h"

#include <QStringDecoder>

namespace tamsel {

std::optional<QString> HttpResponse::header(const QString &name) const
{
    const auto it = headers.constFind(name.toLower());
    if (it == headers.constEnd())
        return std::nullopt;
    return *it;
}

QString HttpResponse::contentType() const
{
    return header(QStringLiteral("content-type")).value_or(QString());
}

QString HttpResponse::text() const
{
    return decodeHttpBody(body, contentType());
}

std::optional<QString> charsetOf(const QString &contentType)
{
    const QStringList parts = contentType.split(u';');
    // Part 0 is the media type, so the search starts at 1: `text/html; Charset="gbk"` gives gbk.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString part = parts[i].trimmed();
        const qsizetype eq = part.indexOf(u'=');
        if (eq < 0 || part.left(eq).trimmed().compare(u"charset", Qt::CaseInsensitive) != 0)
            continue;
        QString value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

QString decodeHttpBody(const QByteArray &body, const QString &contentType)
{
    if (const auto charset = charsetOf(contentType); charset && !charset->isEmpty()) {
        // A name the decoder doesn't know leaves it invalid, and the body falls through to the
        // UTF-8 check below.
        QStringDecoder decoder(charset->toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    if (auto utf8 = decodeUtf8Strict(body))
        return *utf8;
    // Parameters are cut off first, so "Application/JSON; x=1" still counts as JSON.
    const QString mediaType = contentType.section(u';', 0, 0).trimmed().toLower();
    if (mediaType == u"application/json")
        return QString::fromUtf8(body);
    return QString::fromLatin1(body);
}

}  // namespace tamsel
