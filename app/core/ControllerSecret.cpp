/*
 * Builds the secret by drawing random bytes and dropping those that would favour some characters,
 * then keeps it in m_value. The headers are built from the value held at the time of the call.
 */
#include "core/ControllerSecret.h"

#include "crypto/CryptoPrimitives.h"

namespace tamsel {

namespace {

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// The terminating null is not a character to draw: 63 - 1 = 62.
constexpr int kAlphabetSize = int(sizeof(kAlphabet)) - 1;
constexpr int kSecretLength = 16;
// The largest multiple of the alphabet size that a byte holds; bytes above it
// are drawn again so that every character is equally likely.
constexpr int kAcceptBelow = 256 - 256 % kAlphabetSize;

}  // namespace

QString generateControllerSecretText()
{
    QString secret;
    secret.reserve(kSecretLength);
    while (secret.size() < kSecretLength) {
        // With 62 characters the limit is 248, so 8 of 256 byte values are dropped; a second round
        // is needed only when over 16 of these 32 bytes are.
        const QByteArray bytes = crypto::randomBytes(kSecretLength * 2);
        for (const char byte : bytes) {
            // Where char is signed, 0xFF would otherwise be -1, pass the limit and index before
            // the alphabet.
            const int value = static_cast<unsigned char>(byte);
            if (value >= kAcceptBelow)
                continue;
            secret.append(QLatin1Char(kAlphabet[value % kAlphabetSize]));
            if (secret.size() == kSecretLength)
                break;
        }
    }
    return secret;
}

QString ControllerSecret::generate()
{
    m_value = generateControllerSecretText();
    return m_value;
}

QString ControllerSecret::ensure()
{
    if (m_value.isEmpty())
        m_value = generateControllerSecretText();
    return m_value;
}

HeaderMap ControllerSecret::headers() const
{
    return HeaderMap{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + m_value},
                     {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
}

}  // namespace tamsel
