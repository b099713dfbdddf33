#pragma once

namespace tamsel::standin {

// The client refuses a core executable below 1 MiB; a build of this small
// program is padded up to that with read-only data. Reading one byte keeps
// the block in the program.
unsigned char paddingByte(unsigned index);

}  // namespace tamsel::standin
