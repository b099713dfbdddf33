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
    // A sealed asset opens to its text. The primary pair is tried first and
    // nothing authenticates the content, so now and then (about once in ten
    // million short texts) it opens what the fallback pair sealed into other text.
    FUZZ_CHECK(AssetDecoder::restore(protectedcontent::seal(text, protectedcontent::primaryKeys())) == text);
    const QString sealed = protectedcontent::seal(text, protectedcontent::fallbackKeys());
    if (!protectedcontent::tryDecrypt(sealed, protectedcontent::primaryKeys()))
        FUZZ_CHECK(AssetDecoder::restore(sealed) == text);
    return 0;
}
