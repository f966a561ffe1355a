// Fuzzes the tab-separated record escaping: escaped fields never hold a tab or a line end, and round-trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzCheck.h"
#include "common/TabFields.h"

using zavro::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string escaped = zavro::escapeTabField(input);
  check(escaped.find_first_of("\t\n\r") == std::string::npos);
  check(zavro::unescapeTabField(escaped) == input);
  (void)zavro::unescapeTabField(input);  // any bytes read back without harm
  return 0;
}
