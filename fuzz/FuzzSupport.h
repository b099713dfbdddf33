#pragma once

#include "net/HttpResponse.h"
#include "util/Json.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The entry point every target defines; libFuzzer or the replay main calls it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace tamsel::fuzz {

// A failed property: prints where and aborts, so that the fuzzer keeps the input.
[[noreturn]] void fail(const char *what, const char *file, int line);

// Once per process: an application object (some readers ask Qt for it) and no Qt messages.
void setUp();

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// Takes the input apart from the front: small numbers first, the rest as text.
class InputReader {
public:
    InputReader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint16_t word()
    {
        const uint16_t hi = byte();
        return static_cast<uint16_t>(hi << 8 | byte());
    }
    // Up to `limit` bytes, or up to the next `stop` byte (which is skipped).
    QByteArray until(char stop, size_t limit = SIZE_MAX);
    QByteArray take(size_t count);
    QByteArray rest() { return take(m_size - m_pos); }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// The input as a JSON document; none when it is no JSON.
inline std::optional<Json> jsonFrom(const uint8_t *data, size_t size)
{
    return tryParseJson(std::string_view(reinterpret_cast<const char *>(data), size));
}

// The tree written as YAML reads back as the same tree; `property` names the
// check in the failure, `label` the tree in the report.
void expectYamlRoundTrip(const Json &tree, const char *property, const char *label);

// An answer from the input: a status byte, "name: value" header lines, an empty line, the body.
HttpResponse responseFrom(InputReader &in);

}  // namespace tamsel::fuzz

#define FUZZ_CHECK(cond) ((cond) ? void() : ::tamsel::fuzz::fail(#cond, __FILE__, __LINE__))
