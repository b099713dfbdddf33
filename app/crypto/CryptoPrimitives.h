#pragma once

#include <QByteArray>

#include <stdexcept>

namespace tamsel::crypto {

class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// AES-CBC with PKCS7 padding; AES-128 or AES-256 by the key's length (16 or 32).
QByteArray aesCbcEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plain);
QByteArray aesCbcDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher);

// AES-CTR (the same call decrypts), starting at byte `position` of the stream:
// the counter advances by position / 16 blocks and position % 16 bytes are skipped.
QByteArray aesCtr(const QByteArray &key, const QByteArray &counter, const QByteArray &data, qint64 position = 0);

// One raw AES-256 block, no mode, no padding.
QByteArray aes256EncryptBlock(const QByteArray &key, const QByteArray &block);

QByteArray hmacSha256(const QByteArray &key, const QByteArray &data);
QByteArray sha256(const QByteArray &data);
QByteArray randomBytes(int count);
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

QByteArray pkcs7Pad(const QByteArray &data);
// Throws CryptoError when the padding is wrong.
QByteArray pkcs7Unpad(const QByteArray &data);

// Adds n to a 128-bit big-endian counter block.
QByteArray addToCounter(const QByteArray &counter, quint64 n);

}  // namespace tamsel::crypto
