// Parsing of response status lines and header fields.
#include "net/HTTPResponseHead.h"

#include <cctype>

#include "common/StringCase.h"

namespace zavro {

// Requires the "HTTP/" prefix, exactly three digits after the first space, and then either the end
// of the line or a space. So "HTTP/1.1 404 Not Found" gives 404, while "HTTP/1.1 4040" and
// "HTTP/1.1 40" are refused. The whole line is kept as the status line.
std::optional<HTTPResponseHead> HTTPResponseHead::fromStatusLine(const std::string& line) {
  // "HTTP/" version SP three digits [SP reason]
  if (line.rfind("HTTP/", 0) != 0) {
    return std::nullopt;
  }
  size_t space = line.find(' ');
  if (space == std::string::npos || line.size() < space + 4) {
    return std::nullopt;
  }
  long code = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) {
      return std::nullopt;
    }
    code = code * 10 + (line[i] - '0');
  }
  if (line.size() > space + 4 && line[space + 4] != ' ') {
    return std::nullopt;
  }
  HTTPResponseHead head;
  head.mStatusLine = line;
  head.mStatusCode = code;
  return head;
}

void HTTPResponseHead::addHeaderLine(const std::string& line) {
  if (line.empty()) {
    return;
  }
  // A line that starts with a space or tab continues the last field, and its trimmed text is
  // appended after one space. Such a line arriving before any field is dropped.
  if ((line[0] == ' ' || line[0] == '\t') && !mHeaders.empty()) {
    std::string more(strings::trimmed(line, " \t"));
    if (!more.empty()) {
      std::string& value = mHeaders.back().second;
      value += value.empty() ? more : " " + more;
    }
    return;
  }
  size_t colon = line.find(':');
  // A line with no colon, or with an empty name before it, is ignored.
  if (colon == std::string::npos || colon == 0) {
    return;
  }
  const std::string_view text(line);
  mHeaders.emplace_back(strings::trimmed(text.substr(0, colon), " \t"),
                        strings::trimmed(text.substr(colon + 1), " \t"));
}

std::optional<std::string> HTTPResponseHead::header(const std::string& name) const {
  std::optional<std::string> value;
  for (const auto& [fieldName, fieldValue] : mHeaders) {
    if (strings::equalsIgnoringCase(fieldName, name)) {
      // Every field with this name counts, with case ignored. Values are joined with ", " in
      // arrival order, so two "Vary" lines "a" and "b" give "a, b". The result is nullopt when no
      // field matches.
      value = value ? *value + ", " + fieldValue : fieldValue;
    }
  }
  return value;
}

}  // namespace zavro
