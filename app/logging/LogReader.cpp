/*
 * Recognises the form of a log file by its content and decrypts it accordingly. decryptLogBytes
 * tests the forms in a fixed order: zeroed beginning, magic, plain lines, Base64 lines, then
 * Base64 lines followed by a stream. The order matters because the last form accepts whatever the
 * earlier tests leave over. buildExportBytes runs the same decryption and encrypts the resulting
 * text again.
 */
#include "logging/LogReader.h"

#include "crypto/AesUtil.h"
#include "crypto/CryptoPrimitives.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QRegularExpression>
#include <QStringList>

namespace tamsel {
namespace {

// buildExportBytes recognises a failure by this text at the start of the result, so its own copy
// of the wording must change together with this one.
const QString kUndecryptable = QStringLiteral("无法解密日志: ");

// Patterns per thread: the writer's thread reads files when it cuts them.
const QRegularExpression &timePrefix()
{
    thread_local const QRegularExpression re(QStringLiteral(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] )"));
    return re;
}

const QRegularExpression &base64Line()
{
    thread_local const QRegularExpression re(QStringLiteral(R"(^[A-Za-z0-9+/]+=*$)"));
    return re;
}

bool isLegacyLine(const QString &trimmed)
{
    // One 16-byte AES block takes 24 Base64 characters with padding, so anything shorter cannot be
    // an encrypted line.
    return trimmed.size() >= 24 && base64Line().match(trimmed).hasMatch();
}

}  // namespace

// m_keys is declared before the two byte arrays and is therefore initialised first; they must read
// m_keys, not the parameter, which has been moved from by then.
LogReader::LogReader(KeyMaterial keys)
    : m_keys(std::move(keys)), m_key(AesUtil::padKeyTo16(m_keys.aesKey.toUtf8())),
      m_counter(AesUtil::padKeyTo16(m_keys.aesIv.toUtf8()))
{}

QByteArray LogReader::applyKeystream(const QByteArray &data, qint64 position) const
{
    return crypto::aesCtr(m_key, m_counter, data, position);
}

// A position inside a multi-byte character yields replacement characters at the start of the text.
QString LogReader::ctrDecryptAt(const QByteArray &data, qint64 position) const
{
    return QString::fromUtf8(applyKeystream(data, position));
}

bool LogReader::isPlainLogText(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        // The first line that is not blank decides alone; later lines are not examined.
        if (!trimmed.isEmpty())
            return timePrefix().match(trimmed).hasMatch();
    }
    return false;
}

bool LogReader::looksLikeLegacyBase64(const QString &text)
{
    bool any = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (!isLegacyLine(trimmed))
            return false;
        any = true;
    }
    // Blank lines are skipped without counting, so a text with nothing else is not taken for
    // Base64.
    return any;
}

// Works on bytes, not decoded text, because the result is used as a stream position and decoding
// ciphertext as UTF-8 would change lengths. One 24-character line, a newline and then ciphertext
// give 25.
qint64 LogReader::legacyPrefixLength(const QByteArray &data)
{
    qint64 start = 0;
    while (start < data.size()) {
        qint64 end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        const QString trimmed = QString::fromUtf8(data.mid(start, end - start)).trimmed();
        if (!trimmed.isEmpty() && !isLegacyLine(trimmed))
            return start;
        start = end + 1;
    }
    // Reached when every line is Base64 or blank; start may be one past the end if the last line
    // has no newline.
    return data.size();
}

// Never fails: a plain line is returned trimmed without trying to decrypt it, and a line that
// cannot be decrypted is returned as it stands.
QString LogReader::decryptLegacyLine(const QString &line) const
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return QString();
    if (timePrefix().match(trimmed).hasMatch())
        return trimmed;
    try {
        return AesUtil::decrypt(trimmed, m_keys);
    } catch (...) {
        return trimmed;
    }
}

QString LogReader::decryptLegacyLines(const QString &text) const
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = decryptLegacyLine(line);
    return lines.join(QLatin1Char('\n'));
}

QString LogReader::decryptLogBytes(const QByteArray &data) const
{
    try {
        if (data.isEmpty())
            return QString();

        // A file whose beginning was overwritten with zero bytes (a crash while writing).
        qint64 zeros = 0;
        while (zeros < data.size() && data.at(zeros) == '\0')
            ++zeros;
        if (zeros >= 256 && zeros < data.size()) {
            const QByteArray rest = data.mid(zeros);
            // The magic restarts the stream at position 0. The recursion goes one level deep,
            // since the rest no longer begins with zeros.
            if (rest.startsWith(kMagic))
                return decryptLogBytes(rest);
            try {
                // Without magic the position is the file offset, so after 300 zero bytes
                // decryption starts at stream byte 300. CTR has no integrity check and wrong input
                // just gives garbage, so the result is kept only if it reads as a log; otherwise
                // the other forms are tried.
                const QString text = ctrDecryptAt(rest, zeros);
                if (isPlainLogText(text))
                    return text;
            } catch (const std::exception &e) {
                appLog(QStringLiteral("[LogService] Failed to decrypt log with stream offset: ") + errorText(e));
            }
        }

        if (data.startsWith(kMagic)) {
            // Only the magic has been written so far: an empty log, not a failure.
            if (data.size() == kMagic.size())
                return QString();
            try {
                return ctrDecryptAt(data.mid(kMagic.size()), 0);
            } catch (const std::exception &e) {
                return kUndecryptable + errorText(e);
            }
        }

        // Plain lines; leading empty lines do not make a plain file look encrypted.
        const QString text = QString::fromUtf8(data);
        if (isPlainLogText(text))
            return text;

        if (looksLikeLegacyBase64(text))
            return decryptLegacyLines(text);

        // Base64 lines continued by a stream whose positions are the file offsets.
        const qint64 end = legacyPrefixLength(data);
        const QByteArray head = data.left(end);
        const QByteArray tail = data.mid(end);
        // A file of blank lines alone ends up here, since neither test above accepts it.
        if (tail.isEmpty())
            return decryptLegacyLines(QString::fromUtf8(head));
        const QString prefix = head.isEmpty() ? QString() : decryptLegacyLines(QString::fromUtf8(head));
        try {
            return prefix + ctrDecryptAt(tail, end);
        } catch (const std::exception &e) {
            // Lines already decrypted are kept and the failure is noted after them. Such a result
            // does not start with kUndecryptable, so it can still be exported.
            if (!prefix.isEmpty())
                return prefix + QStringLiteral("\n[日志尾部 CTR 解密失败: ") + errorText(e) + QLatin1Char(']');
            return kUndecryptable + errorText(e);
        }
    } catch (const std::exception &e) {
        return kUndecryptable + errorText(e);
    } catch (...) {
        return kUndecryptable + QStringLiteral("unknown error");
    }
}

std::optional<QByteArray> LogReader::buildExportBytes(const QByteArray &data) const
{
    try {
        QString text;
        // An empty file is exported as the encryption of an empty text, not refused.
        if (!data.isEmpty()) {
            text = decryptLogBytes(data);
            if (text.startsWith(QStringLiteral("无法解密日志:")))
                return std::nullopt;
        }
        return AesUtil::encryptAesCbcWebAligned(text, m_keys).toUtf8();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace tamsel
