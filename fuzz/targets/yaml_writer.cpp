// The YAML writer over a tree built from the input; the reader must give back
// the tree that was written, kinds included (2.0 stays a real, "2" a text).
#include "FuzzSupport.h"
#include "util/Json.h"

#include <cmath>
#include <cstring>

namespace {

using tamsel::Json;
using tamsel::fuzz::InputReader;

// Texts that a plain scalar would turn into something else, or that break the plain form.
const char *const kTricky[] = {
    "",
    "~",
    "null",
    "Null",
    "NULL",
    "true",
    "False",
    "yes",
    "No",
    "on",
    "OFF",
    "y",
    "n",
    "1",
    "-1",
    "+1",
    "0123",
    "0x1F",
    "0o17",
    "1e3",
    "1.5",
    "-.5",
    ".inf",
    "-.Inf",
    ".nan",
    "1_000",
    "1:30",
    "- a",
    "a: b",
    "a #b",
    "#a",
    "a:",
    ":a",
    "? a",
    "@a",
    "`a",
    "!a",
    "&a",
    "*a",
    "%a",
    "|",
    ">",
    "{a}",
    "[a]",
    "a, b",
    " a",
    "a ",
    "\t",
    "a\nb",
    "a\rb",
    "\n",
    "\x01",
    "\x7f",
    "\xc2\x85",
    "\xe2\x80\xa8",
    "é",
    "节点",
    "\"",
    "'",
    "\\",
    "---",
    "...",
    "<<",
    "=",
    "-",
    "a\tb",
    "\xef\xbb\xbf",
    "\xc2\xa0",
    "a\x1b",
    "0.",
    "1.",
    "+.5",
    "0b101",
    "12e",
    "2001-12-14",
    "0x",
    "08",
};

std::string text(InputReader &in)
{
    const uint8_t pick = in.byte();
    std::string out;
    if (pick < 128) {
        out = kTricky[pick % std::size(kTricky)];
        if (pick & 0x40)
            out += kTricky[in.byte() % std::size(kTricky)];
        return out;
    }
    // Raw bytes made valid UTF-8, as every reader of outside text hands them on.
    return QString::fromUtf8(in.take(pick % 24)).toStdString();
}

Json build(InputReader &in, int depth)
{
    const uint8_t op = in.byte();
    switch (depth > 12 ? op % 5 : op % 7) {
    case 0:
        return nullptr;
    case 1:
        return (op & 8) != 0;
    case 2: {
        int64_t v = 0;
        const QByteArray raw = in.take(op & 8 ? 8 : 2);
        std::memcpy(&v, raw.constData(), std::min<size_t>(sizeof v, raw.size()));
        return v;
    }
    case 3: {
        double v = 0;
        const QByteArray raw = in.take(8);
        std::memcpy(&v, raw.constData(), std::min<size_t>(sizeof v, raw.size()));
        // JSON text holds no infinity or NaN, and the reader makes none.
        return std::isfinite(v) ? Json(v) : Json(0.25);
    }
    case 4:
        return text(in);
    case 5: {
        Json list = Json::array();
        for (int n = in.byte() % 5; n > 0 && !in.empty(); --n)
            list.push_back(build(in, depth + 1));
        return list;
    }
    default: {
        Json map = Json::object();
        for (int n = in.byte() % 5; n > 0 && !in.empty(); --n) {
            const std::string key = text(in);
            map[key] = build(in, depth + 1);
        }
        return map;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tamsel::fuzz::setUp();
    using namespace tamsel;
    InputReader in(data, size);
    const Json tree = build(in, 0);
    tamsel::fuzz::expectYamlRoundTrip(tree, "read(write(tree)) == tree", "wrote");
    return 0;
}
