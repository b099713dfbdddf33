/*
 * Gives the fuzz targets their common ground: process set-up, failure reports, and ways to cut raw
 * bytes into structured input. InputReader keeps one position that only moves forward and stays
 * within the input, so the order of reads decides what each byte means. The checks end in fail(),
 * which does not return.
 */
#include "FuzzSupport.h"

#include "util/YamlReader.h"
#include "util/YamlWriter.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tamsel::fuzz {

void fail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "property failed: %s (%s:%d)\n", what, file, line);
    std::fflush(stderr);
    std::abort();
}

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // Static because the application object keeps references to these for as long as it lives.
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    // Never destroyed (Qt holds the pointer): at exit Qt's own statics go first.
    if (!QCoreApplication::instance())
        (void)new QCoreApplication(argc, argv);
}

QByteArray InputReader::until(char stop, size_t limit)
{
    const size_t start = m_pos;
    // Capping the limit to what is left first keeps start + limit from overflowing with the
    // default SIZE_MAX.
    const size_t end = std::min(m_size, start + std::min(limit, m_size - start));
    size_t i = start;
    while (i < end && m_data[i] != static_cast<uint8_t>(stop))
        ++i;
    QByteArray out(reinterpret_cast<const char *>(m_data + start), static_cast<qsizetype>(i - start));
    // A stop byte right at the limit is skipped too: "abc\n" with limit 3 gives "abc" and moves on
    // by 4.
    m_pos = i < m_size && m_data[i] == static_cast<uint8_t>(stop) ? i + 1 : i;
    return out;
}

QByteArray InputReader::take(size_t count)
{
    const size_t n = std::min(count, m_size - m_pos);
    QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), static_cast<qsizetype>(n));
    m_pos += n;
    return out;
}

void expectYamlRoundTrip(const Json &tree, const char *property, const char *label)
{
    const std::string written = YamlWriter::write(tree);
    Json back;
    try {
        back = YamlReader::read(std::string_view(written));
    } catch (const YamlError &e) {
        std::fprintf(stderr, "written tree refused: %s\n%s\n", e.what(), written.c_str());
        fail("YamlReader::read(written)", __FILE__, __LINE__);
    }
    if (dumpCompact(back) != dumpCompact(tree)) {
        std::fprintf(stderr, "%s %s\nread back %s\n", label, dumpCompact(tree).c_str(), dumpCompact(back).c_str());
        fail(property, __FILE__, __LINE__);
    }
}

HttpResponse responseFrom(InputReader &in)
{
    static constexpr int kStatuses[] = {200, 200, 200, 200, 201, 204, 301, 400, 401, 403, 404, 419, 429, 500, 502, 503};
    HttpResponse response;
    const uint8_t status = in.byte();
    // Bytes below 240 spread evenly over the 16 table entries (240 = 15 * 16), a quarter of them
    // on 200. The rest give 100 to 655 in steps of 37.
    response.statusCode = status < 240 ? kStatuses[status % std::size(kStatuses)] : 100 + (status - 240) * 37;
    while (!in.empty()) {
        const QByteArray line = in.until('\n');
        if (line.isEmpty() || line == "\r")
            break;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QString name = QString::fromLatin1(line.left(colon)).trimmed().toLower();
        const QString value = QString::fromUtf8(line.mid(colon + 1)).trimmed();
        QString &slot = response.headers[name];
        // Repeated headers are joined: "A: 1" and "a: 2" become "1, 2" under "a".
        slot = slot.isEmpty() ? value : slot + QStringLiteral(", ") + value;
    }
    response.body = in.rest();
    response.method = "GET";
    response.url = QUrl(QStringLiteral("https://panel.example.com/api"));
    return response;
}

}  // namespace tamsel::fuzz
