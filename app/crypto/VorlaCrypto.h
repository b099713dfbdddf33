#pragma once

#include "crypto/KeyMaterial.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace tamsel {

// The tagged container "VRLS" + IV + AES-256-CTR under a key derived from the key texts.
class VorlaCrypto {
public:
    class KeyError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    class FormatError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    static constexpr int kHeaderSize = 20;

    explicit VorlaCrypto(KeyMaterial keys = KeyMaterial::builtIn());

    // Computed on first use and kept.
    QByteArray runtimeKey();

    QByteArray encryptString(const QString &plain);
    QByteArray encryptBytes(const QByteArray &plain);
    static bool isEncrypted(const QByteArray &data);
    QByteArray decryptBytes(const QByteArray &data);
    // Strict UTF-8: malformed bytes are an error.
    QString decrypt(const QByteArray &data);

    // The derivation itself, for a receiver that holds the key texts.
    static QByteArray deriveKey(const QString &keyText, const QString &ivText);

private:
    KeyMaterial m_keys;
    std::optional<QByteArray> m_runtimeKey;
};

}  // namespace tamsel
