#include "common/NameCompletion.h"

#include <cctype>

namespace zavro {

namespace {

// -1, 0 or 1 as the name's first `typed.size()` characters sort before, equal or after `typed`, ignoring case.
int comparePrefix(std::string_view name, std::string_view typed) {
  const std::size_t n = std::min(name.size(), typed.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int a = std::tolower(static_cast<unsigned char>(name[i]));
    const int b = std::tolower(static_cast<unsigned char>(typed[i]));
    if (a != b) {
      return a < b ? -1 : 1;
    }
  }
  return name.size() < typed.size() ? -1 : 0;
}

}  // namespace

std::optional<std::size_t> completionIndex(const std::vector<std::string>& sortedNames, std::string_view typed) {
  for (std::size_t i = 0; i < sortedNames.size(); ++i) {
    const int order = comparePrefix(sortedNames[i], typed);
    if (order < 0) {
      continue;
    }
    if (order == 0) {
      return i;
    }
    break;
  }
  return std::nullopt;
}

}  // namespace zavro
