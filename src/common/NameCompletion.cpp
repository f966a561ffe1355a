#include "common/NameCompletion.h"

#include "common/StringCase.h"

namespace zavro {

namespace {

// -1, 0 or 1 as the name's first `typed.size()` characters sort before, equal or after `typed`, ignoring case.
int comparePrefix(std::string_view name, std::string_view typed) {
  return strings::compareIgnoringCase(name.substr(0, typed.size()), typed);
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
