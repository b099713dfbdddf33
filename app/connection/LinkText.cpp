/*
 * Reads numbers, ports and percent-encoded text out of links. The number and port readers report
 * bad input through an empty optional or 0, while percentDecode throws and percentDecodeOrKeep
 * turns that exception back into the original text.
 */
#include "connection/LinkText.h"

#include "util/Text.h"

#include <QByteArray>

#include <algorithm>
#include <limits>

namespace tamsel {

namespace {

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<int> readDecimalInt(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'-' || text[0] == u'+')) {
        negative = text[0] == u'-';
        i = 1;
    }
    // Rejects an empty text and a lone sign.
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Allows one more than the largest int, because "-2147483648" is valid and its sign is
        // applied later. Stopping here also keeps long digit strings from overflowing the 64-bit
        // value.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    // Catches 2147483648 without a minus sign, which the loop let through.
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return std::nullopt;
    return int(value);
}

int usablePort(std::optional<int> port)
{
    return port && *port >= 1 && *port <= 65535 ? *port : 0;
}

QString percentDecode(QStringView text, bool plusIsSpace)
{
    // Text with nothing to decode is returned directly, without the passage through UTF-8.
    if (!text.contains(u'%') && !(plusIsSpace && text.contains(u'+')))
        return text.toString();
    // At most three UTF-8 bytes for each UTF-16 unit.
    QByteArray bytes(text.size() * 3, Qt::Uninitialized);
    char *write = bytes.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'%') {
            // Both digits must lie inside the text, so a trailing "%4" is refused. "%41" gives 4 *
            // 16 + 1 = 65, the letter "A".
            const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
            if (low < 0)
                throw LinkFormatError(
                    QStringLiteral("FormatException: Invalid URL encoding (at character %1)").arg(i + 1));
            *write++ = char(high * 16 + low);
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        } else if (plusIsSpace && c == u'+') {
            *write++ = ' ';
        } else if (c.unicode() < 0x80) {
            *write++ = char(c.unicode());
        } else {
            // Runs of other characters (surrogate pairs included) as UTF-8.
            qsizetype end = i + 1;
            while (end < text.size() && text[end] != u'%' && text[end].unicode() >= 0x80)
                ++end;
            const QByteArray run = text.mid(i, end - i).toUtf8();
            write = std::copy(run.cbegin(), run.cend(), write);
            i = end - 1;
        }
    }
    bytes.truncate(write - bytes.constData());
    // Checked only once all bytes are collected, since one character may span several escapes:
    // "%E4%B8%AD" is the single character "中".
    std::optional<QString> decoded = decodeUtf8Strict(bytes);
    if (!decoded)
        throw LinkFormatError(QStringLiteral("FormatException: Invalid UTF-8 in URL encoding"));
    return *decoded;
}

QString percentDecodeOrKeep(QStringView text, bool plusIsSpace)
{
    try {
        return percentDecode(text, plusIsSpace);
    } catch (const LinkFormatError &) {
        // The whole text comes back untouched, even where earlier escapes were valid: "a%20b%zz"
        // stays as it is.
        return text.toString();
    }
}

}  // namespace tamsel
