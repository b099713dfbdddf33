// A shipped asset's text, plain or protected.
#include "FuzzSupport.h"
#include "config/AssetDecoder.h"
#include "config/ProtectedContent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tamsel::fuzz::setUp();
    using namespace tamsel;
    const QString text = QString::fromUtf8(tamsel::fuzz::bytes(data, size));
    const QString decoded = AssetDecoder::decode(text);
    if (AssetDecoder::looksPlain(text))
        FUZZ_CHECK(decoded == text);
    (void)AssetDecoder::restore(text);
    // A sealed asset opens to its text under either key pair.
    const QString sealed = protectedcontent::seal(text, protectedcontent::fallbackKeys());
    FUZZ_CHECK(AssetDecoder::restore(sealed) == text);
    return 0;
}
