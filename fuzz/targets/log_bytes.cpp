// A log file of any form read back; text the log writes (magic, then the
// keystream from offset 0, appended in pieces) reads back as that text.
#include "FuzzSupport.h"
#include "logging/LogReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tamsel::fuzz::setUp();
    using namespace tamsel;
    static const LogReader reader;
    const QByteArray input = tamsel::fuzz::bytes(data, size);
    (void)reader.decryptLogBytes(input);

    const QByteArray plain = QString::fromUtf8(input).toUtf8();
    if (plain.isEmpty())
        return 0;
    const qsizetype cut = static_cast<qsizetype>(static_cast<uint8_t>(plain.front())) % plain.size();
    const QByteArray file =
        LogReader::kMagic + reader.applyKeystream(plain.left(cut), 0) + reader.applyKeystream(plain.mid(cut), cut);
    FUZZ_CHECK(reader.decryptLogBytes(file) == QString::fromUtf8(plain));
    return 0;
}
