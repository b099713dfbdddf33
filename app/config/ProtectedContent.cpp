/*
 * Opens and seals protected text with one of two key pairs, each built on first use and kept for
 * the life of the process. tryDecrypt turns an exception from any of its steps into an empty
 * result, so a caller can go on to the next pair; seal runs the same steps backwards.
 */
#include "config/ProtectedContent.h"

#include "BuildSettings.h"
#include "crypto/AesUtil.h"
#include "crypto/CryptoPrimitives.h"
#include "crypto/KeyMaterial.h"
#include "util/Text.h"

#include <stdexcept>

namespace tamsel::protectedcontent {

const ContentKeyPair &primaryKeys()
{
    static const ContentKeyPair keys{KeyMaterial::builtIn().aesKey, KeyMaterial::builtIn().aesIv};
    return keys;
}

const ContentKeyPair &fallbackKeys()
{
    static const ContentKeyPair keys{QString::fromUtf8(build::kFallbackAesKey),
                                     QString::fromUtf8(build::kFallbackAesIv)};
    return keys;
}

std::optional<QString> tryDecrypt(const QString &content, const ContentKeyPair &keys, QString *error)
{
    try {
        const QByteArray cipher = decodeBase64Strict(content.trimmed().toLatin1());
        // The cipher sees UTF-8 bytes: a 32-character key gives 32 bytes only if its characters
        // are ASCII.
        const QByteArray plain = crypto::aesCbcDecrypt(keys.key.toUtf8(), keys.iv.toUtf8(), cipher);
        auto text = decodeUtf8Strict(plain);
        // A wrong key passes the padding check now and then; the bytes are no text then.
        if (!text)
            throw std::runtime_error("FormatException: Invalid UTF-8 data");
        return text;
    } catch (const std::exception &e) {
        if (error) {
            QString text = errorText(e);
            // A message of 60 characters is returned as 53, the dots included; one of 50 stays
            // whole.
            if (text.size() > 50)
                text = text.left(50) + QStringLiteral("...");
            *error = text;
        }
        return std::nullopt;
    }
}

QString seal(const QString &plain, const ContentKeyPair &keys)
{
    return QString::fromLatin1(crypto::aesCbcEncrypt(keys.key.toUtf8(), keys.iv.toUtf8(), plain.toUtf8()).toBase64());
}

}  // namespace tamsel::protectedcontent
