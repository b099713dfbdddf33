// The dial-up adapter detection over an ipconfig listing, decoded as the
// detection decodes it; every name it finds is non-empty and trimmed.
#include "FuzzSupport.h"
#include "connection/NetworkInterfaceUtils.h"

#include <QStringDecoder>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tamsel::fuzz::setUp();
    using namespace tamsel;
    QStringDecoder decoder(QStringDecoder::System);
    const QString text = decoder(tamsel::fuzz::bytes(data, size));
    for (const QString &name : NetworkInterfaceUtils::pppoeAdaptersFromIpconfig(text)) {
        FUZZ_CHECK(!name.isEmpty());
        FUZZ_CHECK(name == name.trimmed());
    }
    return 0;
}
