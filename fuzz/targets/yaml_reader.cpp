// The YAML reader on any text; a tree it reads, written and read again, is the same tree.
#include "FuzzSupport.h"
#include "util/YamlReader.h"
#include "util/YamlWriter.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tamsel::fuzz::setUp();
    using namespace tamsel;
    Json tree;
    try {
        tree = YamlReader::read(std::string_view(reinterpret_cast<const char *>(data), size));
    } catch (const std::exception &) {
        return 0;
    }
    const std::string written = YamlWriter::write(tree);
    Json back;
    try {
        back = YamlReader::read(std::string_view(written));
    } catch (const YamlError &e) {
        std::fprintf(stderr, "written tree refused: %s\n%s\n", e.what(), written.c_str());
        tamsel::fuzz::fail("YamlReader::read(written)", __FILE__, __LINE__);
    }
    if (dumpCompact(back) != dumpCompact(tree)) {
        std::fprintf(stderr, "read %s\nread again %s\n", dumpCompact(tree).c_str(), dumpCompact(back).c_str());
        tamsel::fuzz::fail("read(write(read(text))) == read(text)", __FILE__, __LINE__);
    }
    return 0;
}
