/*
 * Packs text or bytes into a tagged container and opens it again. Encryption joins the tag, a new
 * random IV and the AES-CTR output; decryption checks tag and length, reads the IV back and runs
 * the same cipher. Both use the key cached by runtimeKey, so a container opens only with the same
 * two key texts.
 */
#include "crypto/VorlaCrypto.h"

#include "crypto/CryptoPrimitives.h"
#include "util/Text.h"

#include <algorithm>

namespace tamsel {

namespace {

QByteArray reversed(QByteArray bytes)
{
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

}  // namespace

VorlaCrypto::VorlaCrypto(KeyMaterial keys) : m_keys(std::move(keys)) {}

// Encrypts the reversed IV bytes under the reversed key bytes, then encrypts that result once
// more; the two 16-byte blocks together are the 32-byte key. Lengths count UTF-8 bytes, so 32
// characters with one outside ASCII are refused.
QByteArray VorlaCrypto::deriveKey(const QString &keyText, const QString &ivText)
{
    const QByteArray k = keyText.toUtf8();
    if (k.size() != 32)
        throw KeyError("VorlaCrypto: AES_KEY must be exactly 32 UTF-8 bytes (got " + std::to_string(k.size()) + ")");
    const QByteArray v = ivText.toUtf8();
    if (v.size() != 16)
        throw KeyError("VorlaCrypto: AES_IV must be exactly 16 UTF-8 bytes (got " + std::to_string(v.size()) + ")");
    const QByteArray kr = reversed(k);
    const QByteArray first = crypto::aes256EncryptBlock(kr, reversed(v));
    const QByteArray second = crypto::aes256EncryptBlock(kr, first);
    return first + second;
}

QByteArray VorlaCrypto::runtimeKey()
{
    // Key texts of a wrong length throw here, not in the constructor. Nothing is cached then, so
    // the next call throws again.
    if (!m_runtimeKey)
        m_runtimeKey = deriveKey(m_keys.aesKey, m_keys.aesIv);
    return *m_runtimeKey;
}

QByteArray VorlaCrypto::encryptString(const QString &plain)
{
    return encryptBytes(plain.toUtf8());
}

QByteArray VorlaCrypto::encryptBytes(const QByteArray &plain)
{
    const QByteArray key = runtimeKey();
    // Each container needs its own IV, because CTR would repeat its key stream under the same key
    // and IV.
    const QByteArray iv = crypto::randomBytes(16);
    return QByteArrayLiteral("VRLS") + iv + crypto::aesCtr(key, iv, plain);
}

bool VorlaCrypto::isEncrypted(const QByteArray &data)
{
    return data.startsWith("VRLS");
}

QByteArray VorlaCrypto::decryptBytes(const QByteArray &data)
{
    if (!isEncrypted(data))
        throw FormatError("VorlaCrypto.decrypt: not encrypted");
    // Exactly 20 bytes, the tag and the IV alone, are accepted and give an empty result.
    if (data.size() < kHeaderSize)
        throw FormatError("VorlaCrypto.decrypt: too short");
    return crypto::aesCtr(runtimeKey(), data.mid(4, 16), data.mid(kHeaderSize));
}

QString VorlaCrypto::decrypt(const QByteArray &data)
{
    const QByteArray plain = decryptBytes(data);
    auto decoded = decodeUtf8Strict(plain);
    if (!decoded)
        throw FormatError("FormatException: Invalid UTF-8 data");
    return *decoded;
}

}  // namespace tamsel
