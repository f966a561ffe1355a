// Numeric conversions of text fields.
#include "common/StringConversions.h"

namespace zavro::strings {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

uint32_t hexValue(std::string_view s) {
  // Only the first 50 bytes are read, leading whitespace included.
  s = s.substr(0, 50);
  size_t i = 0;
  while (i < s.size() && isSpace(s[i])) {
    ++i;
  }
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  // The "0x" prefix is skipped only when a hex digit follows it, so "0xg" reads the single digit 0
  // and stops at 'x'.
  if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && hexDigit(s[i + 2]) >= 0) {
    i += 2;
  }
  uint64_t value = 0;
  bool overflow = false;
  for (; i < s.size() && hexDigit(s[i]) >= 0; ++i) {
    // The value is clamped as soon as it passes UINT32_MAX, so the 64-bit shift never loses bits;
    // "100000000" (nine digits) gives UINT32_MAX whatever the sign.
    value = (value << 4) | static_cast<uint64_t>(hexDigit(s[i]));
    if (value > UINT32_MAX) {
      overflow = true;
      value = UINT32_MAX;
    }
  }
  if (overflow) {
    return UINT32_MAX;
  }
  auto result = static_cast<uint32_t>(value);
  // A minus sign negates modulo 2^32: "-1" gives 0xFFFFFFFF.
  return negative ? static_cast<uint32_t>(0U - result) : result;
}

}  // namespace zavro::strings
