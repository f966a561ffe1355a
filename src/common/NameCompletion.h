// Completion of a typed text against a sorted list of names (countries, regions, cities), as the pickers and
// settings windows complete what the user types.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zavro {

// The first name, in list order, whose first characters equal `typed` ignoring ASCII case; the walk stops at
// the first name that sorts after the typed text, and a name shorter than it never matches. Empty text
// matches the first name.
std::optional<std::size_t> completionIndex(const std::vector<std::string>& sortedNames, std::string_view typed);

}  // namespace zavro
