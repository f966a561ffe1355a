// fillRandomBytes over getrandom().
#include "common/RandomBytes.h"

#include <sys/random.h>

#include <cerrno>

namespace zavro {

// Short reads are possible, so each call asks only for the bytes still missing; EINTR retries and
// any other error returns false.
bool fillRandomBytes(void* buffer, size_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::getrandom(out + done, length - done, 0);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace zavro
