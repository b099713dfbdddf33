// A configured colour text; a colour it reads, written as #AARRGGBB, reads back the same.
#include "FuzzSupport.h"
#include "util/ColorUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tamsel::fuzz::setUp();
    using namespace tamsel;
    const std::optional<QColor> colour = parseHexColor(QString::fromUtf8(tamsel::fuzz::bytes(data, size)));
    if (!colour)
        return 0;
    FUZZ_CHECK(colour->isValid());
    const std::optional<QColor> again = parseHexColor(colour->name(QColor::HexArgb));
    FUZZ_CHECK(again && again->rgba() == colour->rgba());
    return 0;
}
