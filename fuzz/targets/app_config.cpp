// The configuration record read from JSON; written by toJson and read again it
// must give the same toJson. The theme's writer leaves out the mode, so with an
// advanced theme the second round must give what the first one gave.
#include "FuzzSupport.h"
#include "config/AppConfig.h"
#include "util/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tamsel::fuzz::setUp();
    using namespace tamsel;
    const std::optional<Json> root = tamsel::fuzz::jsonFrom(data, size);
    if (!root)
        return 0;
    try {
        const AppConfig config = AppConfig::fromJson(*root).config;
        const Json written = config.toJson();
        const Json again = AppConfig::fromJson(written).config.toJson();
        if (config.theme().isAdvanced())
            FUZZ_CHECK(AppConfig::fromJson(again).config.toJson() == again);
        else
            FUZZ_CHECK(again == written);
    } catch (const std::exception &) {
        // A refused record is an answer too.
    }
    return 0;
}
