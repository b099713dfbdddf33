/*
 * Encrypts and decrypts texts with AES-CBC, as UTF-8 on the plain side and Base64 on the cipher
 * side. encrypt and decrypt fit key and IV to 16 bytes, while encryptAesCbcWebAligned takes its
 * key from webKeyBytes. With a key text of 32 bytes or more the two ways use different keys, so
 * decrypt does not read the web-aligned output.
 */
#include "crypto/AesUtil.h"

#include "crypto/CryptoPrimitives.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

QByteArray decodeBase64Strict(const QByteArray &text)
{
    // Without the abort flag Qt would skip foreign characters and decode the rest.
    auto result =
        QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw crypto::CryptoError("FormatException: Invalid base64 data");
    // Qt accepts missing padding; the stored formats always carry it.
    if (text.size() % 4 != 0)
        throw crypto::CryptoError("FormatException: Invalid base64 data length");
    return *result;
}

QByteArray AesUtil::padKeyTo16(const QByteArray &bytes)
{
    if (bytes.size() >= 16)
        return bytes.left(16);
    return bytes + QByteArray(16 - bytes.size(), '\0');
}

QByteArray AesUtil::webKeyBytes(const KeyMaterial &keys)
{
    QByteArray key = keys.aesKey.toUtf8();
    if (key.size() >= 32)
        return key.left(32);
    // A 24-byte key text is cut to its first 16 bytes, since the cipher choice accepts only 16 or
    // 32.
    return padKeyTo16(key);
}

QString AesUtil::encrypt(const QString &plain, const QString &keyText, const QString &ivText)
{
    try {
        // Lengths count UTF-8 bytes, not characters. A cut may fall inside a character, which does
        // no harm as decrypt cuts at the same place.
        QByteArray key = padKeyTo16(keyText.toUtf8());
        QByteArray iv = padKeyTo16(ivText.toUtf8());
        return QString::fromLatin1(crypto::aesCbcEncrypt(key, iv, plain.toUtf8()).toBase64());
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[AesUtil] Encryption error: ") + errorText(e));
        throw;
    }
}

QString AesUtil::decrypt(const QString &cipherText, const KeyMaterial &keys)
{
    try {
        QByteArray key = padKeyTo16(keys.aesKey.toUtf8());
        QByteArray iv = padKeyTo16(keys.aesIv.toUtf8());
        QByteArray plain = crypto::aesCbcDecrypt(key, iv, decodeBase64Strict(cipherText.toLatin1()));
        auto text = decodeUtf8Strict(plain);
        // A wrong key can by chance leave valid padding; its output is then likely to be refused
        // here.
        if (!text)
            throw crypto::CryptoError("FormatException: Invalid UTF-8 data");
        return *text;
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[AesUtil] Decryption error: ") + errorText(e));
        throw;
    }
}

QString AesUtil::encryptAesCbcWebAligned(const QString &plain, const KeyMaterial &keys)
{
    try {
        QByteArray iv = padKeyTo16(keys.aesIv.toUtf8());
        return QString::fromLatin1(crypto::aesCbcEncrypt(webKeyBytes(keys), iv, plain.toUtf8()).toBase64());
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[AesUtil] encryptAesCbcWebAligned error: ") + errorText(e));
        throw;
    }
}

QCoro::Task<> initAesHelper()
{
    co_return;
}

}  // namespace tamsel
