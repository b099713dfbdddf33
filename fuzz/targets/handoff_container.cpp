// The client's container reader (what the core service checks before a start);
// a container it writes opens to the same bytes and text.
#include "FuzzSupport.h"
#include "crypto/VorlaCrypto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tamsel::fuzz::setUp();
    using namespace tamsel;
    static VorlaCrypto crypto;
    const QByteArray input = tamsel::fuzz::bytes(data, size);
    if (VorlaCrypto::isEncrypted(input)) {
        try {
            (void)crypto.decrypt(input);
        } catch (const std::exception &) {
            // Refused: a format or UTF-8 error.
        }
    }
    const QByteArray sealed = crypto.encryptBytes(input);
    FUZZ_CHECK(VorlaCrypto::isEncrypted(sealed));
    FUZZ_CHECK(crypto.decryptBytes(sealed) == input);
    const QString text = QString::fromUtf8(input);
    FUZZ_CHECK(crypto.decrypt(crypto.encryptString(text)) == text);
    return 0;
}
