// Bytes from the kernel's cryptographic random source, for challenges and keys nobody may guess.
#pragma once

#include <cstddef>

namespace zavro {

// Fills `length` bytes from getrandom(), waiting out interruptions; false when the source fails.
bool fillRandomBytes(void* buffer, size_t length);

}  // namespace zavro
