// Fuzzes the reading of pppd's output: any lines give only link states and a cause taken from the lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/PppService.h"

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  zavro::PppdOutputParser parser;
  for (size_t start = 0; start <= input.size();) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) {
      end = input.size();
    }
    auto state = parser.feed(input.substr(start, end - start));
    check(!state || *state == zavro::kPppStatusConnected || *state == zavro::kPppStatusDisconnecting);
    zavro::PppdOutputParser::isProgressLine(input.substr(start, end - start));
    start = end + 1;
  }
  // The cause is a piece of what pppd or chat said, or chat's timeout.
  check(parser.cause().empty() || parser.cause() == "TIMEOUT" || input.find(parser.cause()) != std::string::npos);
  const int status = size > 0 ? data[0] : 0;
  check(parser.exitFor(status, true).cause.empty());
  auto exit = parser.exitFor(status, false);
  check(exit.status == status && !exit.meaning.empty());
  check(status == 0 || status == 5 || !exit.cause.empty());
  return 0;
}
