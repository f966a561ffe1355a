// Fuzzes the smart-client message scanner of the GI plug-in: it must end on any input and keep its invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "GISMessageParser.h"

using zavro::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  zavro::GISMessageParserMac parser;
  if (parser.parse(input)) {
    // A complete message has a name, and every key is a lower-case tag that came from the input.
    check(!parser.getMessageName().empty());
    for (const auto& [tag, value] : parser.getTagDict()) {
      check(!tag.empty());
      check(value.size() <= size);
      for (char c : tag) {
        check(!(c >= 'A' && c <= 'Z'));
      }
    }
  }
  // Decoding never grows the text.
  check(zavro::GISMessageParser::copyCleanString(input).size() <= size);
  return 0;
}
