// String replacement and whitespace trimming helpers.
#include "common/StringReplacement.h"

#include <optional>

#include "common/StringSearch.h"

namespace zavro::strings {

// Only space, tab, CR and LF count here; vertical tab and form feed are kept as text.
bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string replaceAll(std::string_view s, std::string_view target, std::string_view replacement, unsigned options) {
  if (target.empty()) {
    return std::string(s);
  }
  // Built in one pass from the original: the search goes on after each hit in `s`, which is where it
  // would go on after the inserted replacement, and nothing is moved twice.
  bool caseless = (options & kCaseInsensitiveSearch) != 0;
  std::string out;
  out.reserve(s.size());
  size_t start = 0;
  // Occurrences do not overlap: replaceAll("aaa", "aa", "b") finds the hit at 0, goes on at 2,
  // finds nothing more and appends the tail, giving "ba".
  while (start < s.size()) {
    auto found = detail::findForward(s, target, start, s.size(), caseless);
    if (!found) {
      break;
    }
    out.append(s.substr(start, *found - start));
    out.append(replacement);
    start = *found + target.size();
  }
  if (start < s.size()) {
    out.append(s.substr(start));
  }
  return out;
}

// Pairs apply in order, each to the output of the ones before, so a later pair can rewrite text an
// earlier replacement inserted.
std::string replaceUsingDictionary(std::string_view s, const StringPairs& replacements, unsigned options) {
  std::string out(s);
  for (const auto& [target, replacement] : replacements) {
    out = replaceAll(out, target, replacement, options);
  }
  return out;
}

// Same as above, in the map's sorted key order.
std::string replaceUsingDictionary(std::string_view s, const std::map<std::string, std::string>& replacements,
                                   unsigned options) {
  std::string out(s);
  for (const auto& [target, replacement] : replacements) {
    out = replaceAll(out, target, replacement, options);
  }
  return out;
}

// Only occurrences at the two ends are replaced, never in the middle. With target "ab" and
// replacement "Z", "abab x ab" becomes "ZZ x Z": the front loop takes both leading hits, and the
// tail pass takes the one that ends the text.
std::string replace(std::string_view s, std::string_view target, std::string_view replacement, unsigned options) {
  std::string out(s);
  if (target.empty()) {
    return out;
  }
  bool caseless = (options & kCaseInsensitiveSearch) != 0;
  bool once = (options & kAnchoredSearch) != 0;
  size_t start = 0;
  while (start < out.size()) {
    auto found = detail::findForward(out, target, start, out.size(), caseless);
    if (!found || *found != start) {
      break;
    }
    out.replace(*found, target.size(), replacement);
    // The search goes on after the inserted replacement, so the replacement's own text is never
    // matched again.
    start = *found + replacement.size();
    if (once) {
      break;
    }
  }
  // The tail pass searches only from `start`, so an occurrence already replaced at the front is
  // not taken again.
  if (start < out.size()) {
    size_t end = out.size();
    while (start < end) {
      auto found = detail::findBackward(out, target, start, end, caseless);
      if (!found || *found + target.size() != out.size()) {
        break;
      }
      out.replace(*found, target.size(), replacement);
      end = *found;
      if (once) {
        break;
      }
    }
  }
  return out;
}

std::string trimWhitespaceFromEnds(std::string_view s) {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && isWhitespace(s[begin])) {
    ++begin;
  }
  while (end > begin && isWhitespace(s[end - 1])) {
    --end;
  }
  return std::string(s.substr(begin, end - begin));
}

// Each run of whitespace becomes one space after the ends are trimmed: "  a \t\n b " gives "a b".
std::string trimExtraWhitespace(std::string_view s) {
  std::string trimmed = trimWhitespaceFromEnds(s);
  std::string out;
  out.reserve(trimmed.size());
  bool inRun = false;
  for (char c : trimmed) {
    if (isWhitespace(c)) {
      if (!inRun) {
        out.push_back(' ');
      }
      inRun = true;
    } else {
      out.push_back(c);
      inRun = false;
    }
  }
  return out;
}

}  // namespace zavro::strings
