// Fuzzes the pppd options reader and chat's CONNECT report: every word written back quoted reads as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzCheck.h"
#include "platform/PppFiles.h"

using zavro::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  auto words = zavro::PppFiles::optionWords(input);
  std::string written;
  for (const auto& word : words) {
    check(word.size() <= size);
    written += zavro::PppFiles::quoteOption(word) + "\n";
  }
  auto again = zavro::PppFiles::optionWords(written);
  check(again == words);

  if (auto speed = zavro::PppFiles::connectSpeedFromReport(input)) {
    check(input.find("CONNECT") != std::string::npos);
    for (char c : *speed) {
      check(c >= '0' && c <= '9');
    }
  }
  return 0;
}
