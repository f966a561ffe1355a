// Fuzzes the archive check run before unpacking: any bytes, never a read outside them, and a verdict
// that always carries its reason when it refuses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "TarCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view archive(reinterpret_cast<const char*>(data), size);
  zavro::updater::TarCheckResult result = zavro::updater::checkTarArchive(archive);
  if (result.ok != result.problem.empty()) {
    std::abort();  // a refusal always says why, an acceptance never does
  }
  return 0;
}
