// Fuzzes the quoted splitter, HTML tag and comment parsing and the query-string reader on any text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "common/HTMLParsers.h"
#include "common/QueryString.h"
#include "common/StringTokenizers.h"

using zavro::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  using namespace zavro::strings;

  // There are four separators: a comma, a space, a two-character one, and the input's own first
  // byte, which is empty when the input is empty.
  for (std::string_view separator :
       {std::string_view(","), std::string_view(" "), std::string_view("=="), input.substr(0, size > 0 ? 1 : 0)}) {
    auto components = quotedComponentsSeparatedByString(input, separator);
    size_t total = 0;
    for (const auto& c : components) {
      total += c.size();
    }
    // Splitting may drop quotes and separators but must never add bytes, so the components
    // together fit within the input.
    check(total <= size);
    // Empty input must give no components at all.
    check(size > 0 || components.empty());
  }

  for (const auto& tag : HTMLTags(input)) {
    auto name = tag.find("tag_name");
    // Each tag must carry a non-empty "tag_name" entry of at most 32 characters.
    check(name != tag.end() && !name->second.empty() && name->second.size() <= 32);
    for (const auto& [key, value] : tag) {
      check(key.size() <= 32 && value.size() <= size);
    }
  }

  for (const auto& [key, value] : keyValuePairsFromHTMLComments(input)) {
    check(!key.empty() && key.size() <= 32 && !value.empty() && value.size() <= size);
  }

  auto pairs = keyValuePairsFromQueryString(input);
  // Reading a query string must yield at least one pair, even for empty input.
  check(!pairs.empty());
  for (const auto& [key, value] : pairs) {
    check(key.size() <= size && value.size() <= size);
  }

  // Values survive building a body and reading it back.
  std::string value(input);
  // The raw input goes in as the value of key "k", including any '&', '=', '%' or NUL bytes.
  // Encoding and reading it back must give exactly one pair with that same value.
  auto back = keyValuePairsFromQueryString(queryStringFromKeyValuePairs(StringPairs{{"k", value}}));
  check(back.size() == 1 && back["k"] == value);
  return 0;
}
