#include "Padding.h"

namespace tamsel::standin {

namespace {

constexpr int kPaddingSize = 1024 * 1024 + 4096;

// Non-zero first byte: the block goes to read-only data, not to a zero-filled section.
[[gnu::used]] const unsigned char kPadding[kPaddingSize] = {0x56};

}  // namespace

unsigned char paddingByte(unsigned index)
{
    const volatile unsigned char *bytes = kPadding;
    return bytes[index % unsigned(kPaddingSize)];
}

}  // namespace tamsel::standin
