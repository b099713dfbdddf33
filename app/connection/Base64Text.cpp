/*
 * Decodes subscription bodies that may or may not be Base64. A body first passes a cheap text
 * test, then is trimmed, decoded to bytes and checked as strict UTF-8. A failure in either
 * decoding step raises Base64Error, which tryDecode turns into an empty optional so that the two
 * decodeIfBase64 functions can hand back the original text. The decoder gathers four 6-bit values
 * into a 24-bit group and writes it as three bytes.
 */
#include "connection/Base64Text.h"

#include "util/Log.h"
#include "util/Text.h"

#include <array>
#include <optional>

namespace tamsel {

namespace {

// Both markers are negative because 0 to 63 are real sextet values.
constexpr signed char kSkip = -2;
constexpr signed char kBad = -1;

constexpr std::array<signed char, 128> makeTable()
{
    std::array<signed char, 128> table{};
    for (auto &v : table)
        v = kBad;
    for (int i = 0; i < 26; ++i) {
        table[std::size_t('A' + i)] = static_cast<signed char>(i);
        table[std::size_t('a' + i)] = static_cast<signed char>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        table[std::size_t('0' + i)] = static_cast<signed char>(52 + i);
    table['+'] = table['-'] = 62;
    table['/'] = table['_'] = 63;
    table['\r'] = table['\n'] = kSkip;
    return table;
}

constexpr std::array<signed char, 128> kTable = makeTable();

Base64Error failure(const char *kind, qsizetype index)
{
    // The index counts from 0, the position in the message from 1.
    return Base64Error(QStringLiteral("FormatException: %1 (at character %2)").arg(QLatin1String(kind)).arg(index + 1));
}

bool shouldTry(const QString &text)
{
    return !text.contains(QLatin1String(": ")) && !text.startsWith(QLatin1String("proxies:"));
}

std::optional<QString> tryDecode(const QString &text, QString *error)
{
    try {
        // The decoder skips only CR and LF, so spaces or tabs around the body have to go first.
        return decodeBase64Text(text.trimmed());
    } catch (const Base64Error &e) {
        *error = errorText(e);
        return std::nullopt;
    }
}

}  // namespace

QByteArray decodeBase64(QStringView text)
{
    // Room for the full groups plus one partial group: 7 characters reserve 6 bytes and yield at
    // most 5. The unused tail is cut off at the end.
    QByteArray out(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    char *write = out.data();
    quint32 buffer = 0;
    int held = 0;   // sextets in buffer
    int count = 0;  // data characters read
    int padding = 0;
    const QChar *chars = text.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = chars[i].unicode();
        // The bound keeps characters outside ASCII from indexing past the 128 entries.
        const signed char v = c < 128 ? kTable[c] : kBad;
        if (v == kSkip)
            continue;
        // After two data characters, two signs pass: count % 4 + padding is 2, then 3, while a
        // third sign reaches 4 and fails. A complete group takes none.
        if (c == '=') {
            // Only at the end, and no more than the last group lacks.
            if (count % 4 < 2 || count % 4 + padding >= 4)
                throw failure("Invalid padding character", i);
            ++padding;
            continue;
        }
        if (v == kBad)
            throw failure("Invalid character", i);
        if (padding > 0)
            throw failure("Invalid character after padding", i);
        buffer = (buffer << 6) | quint32(v);
        ++count;
        if (++held == 4) {
            *write++ = char((buffer >> 16) & 0xff);
            *write++ = char((buffer >> 8) & 0xff);
            *write++ = char(buffer & 0xff);
            buffer = 0;
            held = 0;
        }
    }
    // One leftover sextet holds 6 bits, too few for a byte.
    if (held == 1)
        throw failure("Invalid length", text.size() - 1);
    // Two sextets hold 12 bits, of which the low 4 are dropped: TQ gives 19 and 16, packed as
    // 1232, and 1232 >> 4 is 77, the letter M. Three sextets hold 18 bits and lose the low 2.
    if (held == 2) {
        *write++ = char((buffer >> 4) & 0xff);
    } else if (held == 3) {
        *write++ = char((buffer >> 10) & 0xff);
        *write++ = char((buffer >> 2) & 0xff);
    }
    out.truncate(write - out.constData());
    return out;
}

QString decodeBase64Text(QStringView text)
{
    std::optional<QString> decoded = decodeUtf8Strict(decodeBase64(text));
    if (!decoded)
        throw Base64Error("FormatException: Invalid UTF-8 data");
    return *decoded;
}

QString decodeIfBase64(const QString &text)
{
    if (!shouldTry(text))
        return text;
    QString error;
    if (std::optional<QString> decoded = tryDecode(text, &error)) {
        appLog(QStringLiteral("[SubscriptionService] ✅ Base64 解码成功"));
        return *decoded;
    }
    appLog(QStringLiteral("[SubscriptionService] Base64 解码失败: ") + error + QStringLiteral("，使用原始内容"));
    return text;
}

QString decodeIfBase64Quietly(const QString &text)
{
    if (!shouldTry(text))
        return text;
    QString error;
    return tryDecode(text, &error).value_or(text);
}

}  // namespace tamsel
