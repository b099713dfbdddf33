/*
 * Wraps OpenSSL's AES, HMAC, SHA-256 and random functions for QByteArray and reports their
 * failures as CryptoError. The AES functions choose a cipher and meet in runCipher, which makes a
 * new context for each call, so no cipher state passes from one call to the next. aesCtr uses
 * addToCounter to start in the middle of a stream.
 */
#include "crypto/CryptoPrimitives.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <string>

namespace tamsel::crypto {
namespace {

// Lets the context be freed on every way out of runCipher, throws included.
struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

// Adds the oldest queued OpenSSL error, if there is one, to the message. The queue is then
// emptied, so that a later failure does not report an old error.
[[noreturn]] void fail(const std::string &what)
{
    unsigned long code = ERR_get_error();
    std::string detail;
    if (code) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        detail = std::string(": ") + buf;
    }
    ERR_clear_error();
    throw CryptoError(what + detail);
}

// A 24-byte key, which AES itself would allow, is refused.
const EVP_CIPHER *cbcCipher(const QByteArray &key)
{
    if (key.size() == 16)
        return EVP_aes_128_cbc();
    if (key.size() == 32)
        return EVP_aes_256_cbc();
    throw CryptoError("Invalid argument(s): key length must be 128 or 256 bits");
}

const EVP_CIPHER *ctrCipher(const QByteArray &key)
{
    if (key.size() == 16)
        return EVP_aes_128_ctr();
    if (key.size() == 32)
        return EVP_aes_256_ctr();
    throw CryptoError("Invalid argument(s): key length must be 128 or 256 bits");
}

QByteArray runCipher(const EVP_CIPHER *cipher, const QByteArray &key, const QByteArray &iv, const QByteArray &input,
                     bool encrypt, bool padding)
{
    // ECB has an IV length of 0, so aes256EncryptBlock can pass an empty one. For CBC and CTR the
    // size must be checked here, because OpenSSL gets a bare pointer and reads 16 bytes from it.
    if (iv.size() != 16 && EVP_CIPHER_get_iv_length(cipher) == 16)
        throw CryptoError("Invalid argument(s): IV must be 16 bytes");
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        fail("cipher context not created");
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *ivBytes =
        EVP_CIPHER_get_iv_length(cipher) ? reinterpret_cast<const unsigned char *>(iv.constData()) : nullptr;
    if (EVP_CipherInit_ex2(ctx.get(), cipher, keyBytes, ivBytes, encrypt ? 1 : 0, nullptr) != 1)
        fail("cipher initialisation failed");
    // With padding on, one 16-byte ECB block would come out as two. CTR output is as long as its
    // input either way.
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
    // CBC padding adds at most 16 bytes, so 32 spare ones are enough. Encrypting 20 bytes reserves
    // 52; the update writes 16, the final step 16 more, and truncate leaves 32.
    QByteArray out(input.size() + 32, Qt::Uninitialized);
    int len1 = 0;
    int len2 = 0;
    auto *outBytes = reinterpret_cast<unsigned char *>(out.data());
    if (EVP_CipherUpdate(ctx.get(), outBytes, &len1, reinterpret_cast<const unsigned char *>(input.constData()),
                         int(input.size()))
        != 1)
        fail("cipher update failed");
    // When encrypting, this writes the last padded block; when decrypting, it checks and removes
    // the padding, so a wrong key mostly fails here.
    if (EVP_CipherFinal_ex(ctx.get(), outBytes + len1, &len2) != 1)
        fail(encrypt ? "encryption failed" : "Invalid or corrupted pad block");
    out.truncate(len1 + len2);
    return out;
}

}  // namespace

QByteArray aesCbcEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plain)
{
    return runCipher(cbcCipher(key), key, iv, plain, true, true);
}

QByteArray aesCbcDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher)
{
    // Valid input is never empty, since even an empty plain text encrypts to one full block of
    // padding.
    if (cipher.isEmpty() || cipher.size() % 16 != 0)
        throw CryptoError("Invalid argument(s): input data length must be a multiple of the block size");
    return runCipher(cbcCipher(key), key, iv, cipher, false, true);
}

// Works from the last byte backwards, adding one byte of n at a time and folding the overflow into
// what is left. For a counter ending in 01 FF and n = 2, FF + 2 = 0x101 leaves 01 and carries 1,
// so the end becomes 02 01. A carry out of the first byte is dropped: the counter wraps.
QByteArray addToCounter(const QByteArray &counter, quint64 n)
{
    QByteArray out = counter;
    quint64 carry = n;
    for (int i = int(out.size()) - 1; i >= 0 && carry; --i) {
        quint64 sum = quint64(quint8(out[i])) + (carry & 0xff);
        out[i] = char(sum & 0xff);
        carry = (carry >> 8) + (sum >> 8);
    }
    return out;
}

QByteArray aesCtr(const QByteArray &key, const QByteArray &counter, const QByteArray &data, qint64 position)
{
    if (counter.size() != 16)
        throw CryptoError("Invalid argument(s): counter block must be 16 bytes");
    // Position 37 lies in block 2, 5 bytes in: the counter moves on by 2 and skip is 5.
    const quint64 blocks = quint64(position) / 16;
    const int skip = int(position % 16);
    QByteArray start = addToCounter(counter, blocks);
    if (skip == 0)
        return runCipher(ctrCipher(key), key, start, data, true, false);
    // The zero bytes use up the key stream that lies before the position, and mid drops their
    // output again, so the result is as long as data.
    QByteArray padded = QByteArray(skip, '\0') + data;
    return runCipher(ctrCipher(key), key, start, padded, true, false).mid(skip);
}

QByteArray aes256EncryptBlock(const QByteArray &key, const QByteArray &block)
{
    if (key.size() != 32 || block.size() != 16)
        throw CryptoError("Invalid argument(s): AES-256 block needs a 32-byte key and a 16-byte block");
    return runCipher(EVP_aes_256_ecb(), key, QByteArray(), block, true, false);
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &data)
{
    unsigned char out[32];
    size_t outLen = 0;
    // Returns null on failure, and otherwise sets outLen to the 32 bytes written.
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.constData(), size_t(key.size()),
                   reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()), out, sizeof out,
                   &outLen))
        fail("HMAC failed");
    return QByteArray(reinterpret_cast<const char *>(out), int(outLen));
}

QByteArray sha256(const QByteArray &data)
{
    unsigned char out[32];
    unsigned int outLen = 0;
    if (!EVP_Digest(data.constData(), size_t(data.size()), out, &outLen, EVP_sha256(), nullptr))
        fail("SHA-256 failed");
    return QByteArray(reinterpret_cast<const char *>(out), int(outLen));
}

QByteArray randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    // The array starts uninitialised, so a failed call must throw and not hand it out. A count of
    // 0 skips the generator and gives an empty array.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), count) != 1)
        fail("secure random source failed");
    return out;
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    // CRYPTO_memcmp needs equal lengths. Its time does not depend on where the contents differ, so
    // only a difference in length returns early.
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QByteArray pkcs7Pad(const QByteArray &data)
{
    // n runs from 1 to 16: 13 bytes get three bytes of value 3, and 16 bytes get a whole extra
    // block, so there is always a count at the end to read back.
    const int n = 16 - int(data.size() % 16);
    return data + QByteArray(n, char(n));
}

QByteArray pkcs7Unpad(const QByteArray &data)
{
    if (data.isEmpty() || data.size() % 16 != 0)
        throw CryptoError("Invalid argument(s): padded data length must be a multiple of 16");
    const int n = quint8(data.back());
    // Checked before the loop: with n at most 16 and at least 16 bytes of data, the start index
    // cannot fall below 0.
    if (n < 1 || n > 16)
        throw CryptoError("Invalid or corrupted pad block");
    for (int i = int(data.size()) - n; i < data.size(); ++i)
        if (quint8(data[i]) != n)
            throw CryptoError("Invalid or corrupted pad block");
    return data.left(data.size() - n);
}

}  // namespace tamsel::crypto
