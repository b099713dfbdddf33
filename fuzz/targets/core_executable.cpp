// The core's executable header, checked for each platform and processor.
#include "FuzzSupport.h"
#include "core/CoreExecutable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tamsel::fuzz::setUp();
    using namespace tamsel;
    static const QString oses[] = {QStringLiteral("linux"), QStringLiteral("windows")};
    static const QString words[] = {QStringLiteral("amd64"), QStringLiteral("arm64"), QStringLiteral("386")};
    const QByteArrayView header(data, static_cast<qsizetype>(size));
    for (const QString &os : oses)
        for (const QString &word : words) {
            const QString reason = checkCoreHeader(header, 1048576 + qint64(size), QStringLiteral("core"), os, word);
            // A header too short for its own format is never accepted.
            if (size < 20)
                FUZZ_CHECK(!reason.isEmpty());
        }
    return 0;
}
