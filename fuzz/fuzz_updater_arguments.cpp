// Fuzzes the updater's command line (the tool may run with raised rights, so its arguments are outside
// input): any words parse or are refused without harm, and what parses builds back to the same arguments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "common/UpdaterArguments.h"

using zavro::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One word per NUL-terminated piece, as the tool's argv arrives.
  std::vector<std::string> argv;
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      argv.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  if (!word.empty()) {
    argv.push_back(word);
  }
  const zavro::ParsedUpdaterArguments parsed = zavro::parseUpdaterArguments(argv);
  if (!parsed.ok()) {
    return 0;
  }
  const zavro::ParsedUpdaterArguments again = zavro::parseUpdaterArguments(zavro::updaterArgv(parsed.arguments));
  check(again.ok());
  check(again.arguments == parsed.arguments);
  return 0;
}
