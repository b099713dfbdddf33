// The YAML reader on any text; a tree it reads, written and read again, is the same tree.
#include "FuzzSupport.h"
#include "util/YamlReader.h"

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
    tamsel::fuzz::expectYamlRoundTrip(tree, "read(write(read(text))) == read(text)", "read");
    return 0;
}
