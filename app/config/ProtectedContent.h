#pragma once

#include <QString>

#include <optional>

namespace tamsel {

// A key text (32 characters, AES-256) and an IV text (16 characters).
struct ContentKeyPair {
    QString key;
    QString iv;
};

// Content shipped or served protected: standard Base64 of AES-CBC with PKCS7
// padding of the UTF-8 text. Two key pairs are tried in order: the build's own,
// then the fallback pair. No function here logs a key or an IV.
namespace protectedcontent {

const ContentKeyPair &primaryKeys();
const ContentKeyPair &fallbackKeys();

// Trims, Base64-decodes, decrypts and reads the bytes as strict UTF-8; absent on
// any failure, with the error text (at most 50 characters and "...") in `error`.
std::optional<QString> tryDecrypt(const QString &content, const ContentKeyPair &keys, QString *error = nullptr);

// The opposite of tryDecrypt, for the build's assets and for tests.
QString seal(const QString &plain, const ContentKeyPair &keys);

}  // namespace protectedcontent
}  // namespace tamsel
