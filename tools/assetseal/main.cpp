// Seals a text file into the application's protected form: standard Base64 of
// AES-256-CBC with PKCS7 padding of the file's bytes.
//
//   assetseal --keys KEYFILE --in PLAIN --out SEALED
//
// KEYFILE holds the key text (32 bytes) on its first line and the IV text
// (16 bytes) on its second; the key material stays off the command line and so
// out of build logs.
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const std::string &content)
{
    // Into a temporary first, so that a failed run leaves no half-written asset.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(content.data(), std::streamsize(content.size())) || !out.flush())
            throw std::runtime_error("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot replace " + path);
}

struct Keys {
    std::string key;
    std::string iv;
};

Keys readKeys(const std::string &path)
{
    std::istringstream lines(readFile(path));
    Keys keys;
    std::getline(lines, keys.key);
    std::getline(lines, keys.iv);
    if (keys.key.size() != 32 || keys.iv.size() != 16)
        throw std::runtime_error(path + ": the key must be 32 bytes and the IV 16 bytes");
    return keys;
}

std::string encrypt(const std::string &plain, const Keys &keys)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx
        || EVP_EncryptInit_ex2(ctx.get(), EVP_aes_256_cbc(), reinterpret_cast<const unsigned char *>(keys.key.data()),
                               reinterpret_cast<const unsigned char *>(keys.iv.data()), nullptr)
               != 1)
        throw std::runtime_error("cipher set-up failed");
    std::vector<unsigned char> out(plain.size() + 16);
    int written = 0;
    int last = 0;
    if (EVP_EncryptUpdate(ctx.get(), out.data(), &written, reinterpret_cast<const unsigned char *>(plain.data()),
                          int(plain.size()))
            != 1
        || EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &last) != 1)
        throw std::runtime_error("encryption failed");
    return std::string(reinterpret_cast<const char *>(out.data()), size_t(written + last));
}

std::string base64(const std::string &bytes)
{
    // Four characters per three bytes, and the terminating zero.
    std::vector<unsigned char> out((bytes.size() + 2) / 3 * 4 + 1);
    const int length =
        EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()));
    return std::string(reinterpret_cast<const char *>(out.data()), size_t(length));
}

}  // namespace

int main(int argc, char **argv)
{
    std::string keysPath;
    std::string inPath;
    std::string outPath;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--keys")
            keysPath = argv[i + 1];
        else if (option == "--in")
            inPath = argv[i + 1];
        else if (option == "--out")
            outPath = argv[i + 1];
    }
    if (keysPath.empty() || inPath.empty() || outPath.empty() || argc != 7) {
        std::cerr << "usage: assetseal --keys KEYFILE --in PLAIN --out SEALED\n";
        return 2;
    }
    try {
        writeFile(outPath, base64(encrypt(readFile(inPath), readKeys(keysPath))));
    } catch (const std::exception &e) {
        std::cerr << "assetseal: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
