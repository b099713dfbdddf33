/*
 * Builds a frame of key and IV with an HMAC-SHA256 at its end and puts it in front of a
 * ciphertext. Wrong key lengths throw before a byte is written.
 */
#include "crypto/VorlaHandoff.h"

#include "crypto/CryptoPrimitives.h"

#include <string>

namespace tamsel {

VorlaHandoff::VorlaHandoff(KeyMaterial keys) : m_keys(std::move(keys)) {}

QByteArray VorlaHandoff::buildFrame() const
{
    const QByteArray key = m_keys.aesKey.toUtf8();
    if (key.size() != 32)
        throw KeyError("VorlaHandoff: AES_KEY must be exactly 32 utf8 bytes (got " + std::to_string(key.size()) + ")");
    const QByteArray iv = m_keys.aesIv.toUtf8();
    if (iv.size() != 16)
        throw KeyError("VorlaHandoff: AES_IV must be exactly 16 utf8 bytes (got " + std::to_string(iv.size()) + ")");
    if (m_keys.frameKey.size() != 32)
        throw KeyError("VorlaHandoff: frame key must be exactly 32 bytes");

    QByteArray frame;
    frame.reserve(kFrameSize);
    // The tag and four single bytes take 8 bytes; with 32 of key and 16 of IV that makes 56, and
    // the HMAC brings it to 88.
    frame.append("VRKH", 4);
    frame.append(char(1));
    frame.append(char(32));
    frame.append(char(16));
    frame.append(char(0));
    frame.append(key);
    frame.append(iv);
    // Must stay the last append: the HMAC covers the 56 bytes written so far.
    frame.append(crypto::hmacSha256(m_keys.frameKey, frame));
    return frame;
}

QByteArray VorlaHandoff::buildHandoffBytes(const QByteArray &ciphertext) const
{
    return buildFrame() + ciphertext;
}

}  // namespace tamsel
