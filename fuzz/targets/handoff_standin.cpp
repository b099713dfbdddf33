// What the stand-in core reads on standard input: frame, container or text.
// What the client hands over (frame and container) decodes to its text.
#include "BuildSettings.h"
#include "FuzzSupport.h"
#include "HandoffDecoder.h"
#include "crypto/VorlaCrypto.h"
#include "crypto/VorlaHandoff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tamsel::fuzz::setUp();
    using namespace tamsel;
    using standin::HandoffDecoder;
    static const HandoffDecoder decoder(QByteArray::fromHex(QByteArray(build::kFrameKeyHex)),
                                        QByteArray(build::kAesKey), QByteArray(build::kAesIv));
    static VorlaCrypto crypto;
    static const VorlaHandoff handoff;
    const QByteArray input = tamsel::fuzz::bytes(data, size);
    try {
        (void)decoder.decode(input);
    } catch (const HandoffDecoder::Error &) {
        // Refused input is an answer too.
    }
    const QString text = QString::fromUtf8(input);
    if (text.isEmpty())
        return 0;
    const HandoffDecoder::Result framed = decoder.decode(handoff.buildHandoffBytes(crypto.encryptString(text)));
    FUZZ_CHECK(framed.form == HandoffDecoder::Form::FramedContainer);
    FUZZ_CHECK(framed.text == text.toStdString());
    return 0;
}
