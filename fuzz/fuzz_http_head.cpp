// Fuzzes the HTTP response head parser: status line and header lines split from any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "net/HTTPResponseHead.h"

using zavro::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // When the input has no newline, end is npos and substr(0, npos) takes the whole input as the
  // status line; the header loop below then never runs.
  size_t end = input.find('\n');
  std::string first(input.substr(0, end));
  auto head = zavro::HTTPResponseHead::fromStatusLine(first);
  if (!head) {
    return 0;
  }
  check(head->statusCode() >= 0 && head->statusCode() <= 999);
  size_t lines = 0;
  while (end != std::string_view::npos) {
    size_t start = end + 1;
    end = input.find('\n', start);
    // With no later newline, passing npos as the length takes the rest of the input. Otherwise end
    // - start leaves out the '\n'. For "S\nA\nB": start=2, end=3 gives "A"; then start=4, end=npos
    // gives "B".
    head->addHeaderLine(std::string(input.substr(start, end == std::string_view::npos ? end : end - start)));
    ++lines;
  }
  // Every line fed is counted, so the check allows lines that add no header but never more headers
  // than lines.
  check(head->headers().size() <= lines);
  for (const auto& [name, value] : head->headers()) {
    check(name.size() + value.size() <= size);
    auto joined = head->header(name);
    // header(name) may join repeated values, so the check only asks that each stored value appears
    // inside the joined result.
    check(joined.has_value() && joined->find(value) != std::string::npos);
  }
  return 0;
}
