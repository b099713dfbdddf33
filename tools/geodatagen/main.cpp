// Writes placeholder geodata files for builds without real ones: an MMDB
// database whose search tree answers "no data" for every address, and a site
// list with made-up entries. Both are well-formed and of realistic size.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

constexpr std::uint32_t kNodeCount = 180'000;  // 6 bytes a node: just over 1 MiB
constexpr std::size_t kMinSiteListSize = 600'000;

// MMDB data-section encoding.
Bytes control(int type, std::size_t size)
{
    Bytes out;
    if (type <= 7) {
        out += char((type << 5) | int(size));
    } else {
        out += char(int(size));
        out += char(type - 7);
    }
    return out;
}

Bytes text(const std::string &value)
{
    return control(2, value.size()) + value;
}

Bytes unsignedInt(int type, std::uint64_t value)
{
    Bytes digits;
    while (value) {
        digits.insert(digits.begin(), char(value & 0xFF));
        value >>= 8;
    }
    return control(type, digits.size()) + digits;
}

Bytes mmdb()
{
    Bytes out;
    out.reserve(kNodeCount * 6 + 512);
    // Every record points past the tree without data: "not found".
    for (std::uint32_t i = 0; i < kNodeCount * 2; ++i) {
        out += char((kNodeCount >> 16) & 0xFF);
        out += char((kNodeCount >> 8) & 0xFF);
        out += char(kNodeCount & 0xFF);
    }
    out += Bytes(16, '\0');  // the data section separator; the data section is empty
    out += "\xAB\xCD\xEF"
           "MaxMind.com";
    Bytes meta = control(7, 9);
    meta += text("binary_format_major_version") + unsignedInt(5, 2);
    meta += text("binary_format_minor_version") + unsignedInt(5, 0);
    meta += text("build_epoch") + unsignedInt(9, 1'700'000'000);
    meta += text("database_type") + text("Tamsel-Placeholder");
    meta += text("description") + control(7, 1) + text("en") + text("placeholder");
    meta += text("ip_version") + unsignedInt(5, 6);
    meta += text("languages") + control(11, 1) + text("en");
    meta += text("node_count") + unsignedInt(6, kNodeCount);
    meta += text("record_size") + unsignedInt(5, 24);
    return out + meta;
}

// Protocol-buffer encoding of a site list.
Bytes varint(std::uint64_t value)
{
    Bytes out;
    do {
        char byte = char(value & 0x7F);
        value >>= 7;
        if (value)
            byte = char(byte | 0x80);
        out += byte;
    } while (value);
    return out;
}

Bytes field(int number, const Bytes &payload)
{
    return varint(std::uint64_t(number) << 3 | 2) + varint(payload.size()) + payload;
}

Bytes siteList()
{
    Bytes out;
    for (int group = 0; out.size() < kMinSiteListSize; ++group) {
        Bytes site = field(1, "PLACEHOLDER" + std::to_string(group));
        for (int i = 0; i < 1000; ++i) {
            // Domain { type = 2 (full domain); value }
            const Bytes domain = varint(1 << 3 | 0) + varint(2)
                                 + field(2, "host" + std::to_string(i) + ".group" + std::to_string(group) + ".invalid");
            site += field(2, domain);
        }
        out += field(1, site);
    }
    return out;
}

bool write(const std::string &path, const Bytes &content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), std::streamsize(content.size()));
    file.close();
    if (!file) {
        std::cerr << "geodatagen: cannot write " << path << '\n';
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: geodatagen MMDB_OUT SITELIST_OUT\n";
        return 2;
    }
    return write(argv[1], mmdb()) && write(argv[2], siteList()) ? 0 : 1;
}
