// The fuzz targets' assertion: an invariant that fails aborts, so libFuzzer and the standalone driver stop there.
#pragma once

#include <cstdlib>

namespace zavro::fuzz {

inline void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace zavro::fuzz
