#pragma once

#include "crypto/KeyMaterial.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

namespace tamsel {

// AES-CBC on texts with Base64 in and out. Every failure is logged and rethrown.
class AesUtil {
public:
    // The bytes cut to 16, or padded with zero bytes to 16.
    static QByteArray padKeyTo16(const QByteArray &bytes);
    // All 32 key bytes when there are that many (AES-256), else fitted to 16.
    static QByteArray webKeyBytes(const KeyMaterial &keys = KeyMaterial::builtIn());

    // AES-128-CBC under keyText and ivText, both fitted to 16 bytes.
    static QString encrypt(const QString &plain, const QString &keyText, const QString &ivText);
    // AES-128-CBC under the shared key material (older log lines).
    static QString decrypt(const QString &cipherText, const KeyMaterial &keys = KeyMaterial::builtIn());
    // AES-256-CBC under the whole key text, as a web tool would decrypt it.
    static QString encryptAesCbcWebAligned(const QString &plain, const KeyMaterial &keys = KeyMaterial::builtIn());
};

// Nothing to prepare; kept as a step of the start-up order.
QCoro::Task<> initAesHelper();

// Strict standard Base64; throws on any other character or a bad length.
QByteArray decodeBase64Strict(const QByteArray &text);

}  // namespace tamsel
