// The configuration text as fetched: plain JSON or protected content, and the
// restore on its own. Sealed text must restore to what was sealed.
#include "FuzzSupport.h"
#include "config/ProtectedContent.h"
#include "config/RemoteConfigLoader.h"
#include "util/Clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tamsel::fuzz::setUp();
    using namespace tamsel;
    static ManualClock clock;
    static RemoteConfigLoader loader(
        clock, RemoteConfigSettings{}, [] { return DnsConfig{}; }, [] { return QStringLiteral("fuzz"); });
    const QString text = QString::fromUtf8(tamsel::fuzz::bytes(data, size));
    try {
        (void)loader.parseConfigContent(text);
    } catch (const std::exception &) {
        // Refused content is an answer too.
    }
    (void)loader.restoreProtectedContent(text);
    const QString sealed = protectedcontent::seal(text, protectedcontent::primaryKeys());
    const std::optional<QString> restored = loader.restoreProtectedContent(sealed);
    FUZZ_CHECK(restored && *restored == text);
    return 0;
}
