// Case folding, case-insensitive comparison and trimming of byte strings. Only the ASCII letters have a
// case here: bytes from 0x80 up (UTF-8 sequences, Latin-1 letters) compare as they are, whatever the
// process's locale, so a protocol keyword or a file name matches the same way in every program.
// Prefixes and suffixes need no helper: std::string_view::starts_with and ends_with.
#pragma once

#include <string>
#include <string_view>

namespace zavro::strings {

constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string asciiLowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = asciiLower(c);
  }
  return out;
}

inline std::string asciiUppercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = asciiUpper(c);
  }
  return out;
}

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) {
      return false;
    }
  }
  return true;
}

// -1, 0 or 1: the order of the lowercased texts, bytes compared unsigned, a prefix first.
constexpr int compareIgnoringCase(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(asciiLower(a[i]));
    const auto cb = static_cast<unsigned char>(asciiLower(b[i]));
    if (ca != cb) {
      return ca < cb ? -1 : 1;
    }
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The text without the leading and trailing bytes that are in `bytes`.
constexpr std::string_view trimmed(std::string_view text, std::string_view bytes) {
  const size_t begin = text.find_first_not_of(bytes);
  if (begin == std::string_view::npos) {
    return {};
  }
  return text.substr(begin, text.find_last_not_of(bytes) - begin + 1);
}

// The text without the trailing bytes that are in `bytes`.
constexpr std::string_view trimmedEnd(std::string_view text, std::string_view bytes) {
  const size_t last = text.find_last_not_of(bytes);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

}  // namespace zavro::strings
