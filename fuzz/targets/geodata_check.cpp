// The check of a downloaded IP database: a file of about 1 MiB whose tail is
// the input. It must accept exactly the files of at least 1 MiB whose last 256
// bytes hold the metadata marker with a byte after it.
#include "FuzzSupport.h"
#include "core/GeodataService.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tamsel::fuzz::setUp();
    using namespace tamsel;
    static const QByteArray marker = QByteArrayLiteral("\xAB\xCD\xEF"
                                                       "MaxMind.com");
    static constexpr qint64 kMin = 1024 * 1024;
    static QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("geoip.metadb"));
    tamsel::fuzz::InputReader in(data, size);
    const qint64 length = kMin - 300 + in.word() % 600;
    const QByteArray tail = in.rest().right(length);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(length - tail.size())
            || !file.seek(length - tail.size()) || file.write(tail) != tail.size())
            tamsel::fuzz::fail("cannot write the database file", __FILE__, __LINE__);
    }
    QByteArray last(256, '\0');
    last.replace(256 - std::min<qsizetype>(256, tail.size()), std::min<qsizetype>(256, tail.size()), tail.right(256));
    const qsizetype at = last.indexOf(marker);
    const bool expected = length >= kMin && at >= 0 && at + marker.size() < last.size();
    FUZZ_CHECK(GeodataService::validateMmdb(path) == expected);
    return 0;
}
