// Reader of INI files: line splitting, sections and keys, and the typed getters with their defaults.
#include "common/IniFile.h"

#include <locale.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "common/StringCase.h"
#include "common/StringTokenizers.h"
#include "common/ZavroEncryptedFile.h"

namespace zavro {
namespace {

// Only space and tab count as blank when trimming. CR and LF never reach stringTrimmed, because
// the line splitter stops at them.
bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Leading white space as the number readers skip it.
size_t skipSpace(std::string_view s) {
  size_t i = 0;
  while (i < s.size() &&
         (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n' || s[i] == '\v' || s[i] == '\f')) {
    ++i;
  }
  return i;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The file object is always returned; an unreadable path leaves it with no sections.
std::shared_ptr<IniFile> IniFile::fileWithPath(const std::string& path) {
  auto file = std::make_shared<IniFile>();
  file->loadWithPath(path);
  return file;
}

std::shared_ptr<IniFile> IniFile::fileWithURL(const std::string& url) {
  auto file = std::make_shared<IniFile>();
  file->loadWithURL(url);
  return file;
}

void IniFile::loadWithPath(const std::string& path) {
  auto bytes = dataWithContentsOfZavroFile(path);
  loadWithData(bytes ? std::optional<std::string_view>(*bytes) : std::nullopt);
}

void IniFile::loadWithURL(const std::string& url) {
  auto bytes = dataWithContentsOfZavroURL(url);
  loadWithData(bytes ? std::optional<std::string_view>(*bytes) : std::nullopt);
}

// Every load starts by clearing the sections. With no bytes, even the unnamed section is absent,
// so every lookup misses and every getter returns its default.
void IniFile::loadWithData(std::optional<std::string_view> bytes) {
  mSections.clear();
  if (!bytes) {
    return;
  }
  // Keys that come before the first section header go into the unnamed section "".
  Section* current = &mSections[""];
  std::string_view data = *bytes;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = pos;
    while (end < data.size() && data[end] != '\n' && data[end] != '\r') {
      ++end;
    }
    std::string_view rawLine = data.substr(pos, end - pos);
    pos = end;
    if (pos < data.size()) {
      char first = data[pos++];
      // CR LF and LF CR are one line end each; LF LF encloses an empty line.
      if (pos < data.size() && (data[pos] == '\n' || data[pos] == '\r') && data[pos] != first) {
        ++pos;
      }
    }
    std::string line = stringTrimmed(rawLine);
    // Lines whose first non-blank character is '#', ';' or '*' are comments.
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '*') {
      continue;
    }
    if (line[0] == '[') {
      // A header with no ']' takes the rest of the line as its name: "[ Net " selects section
      // "NET".
      size_t close = line.find(']', 1);
      std::string name =
          stringTrimmed(std::string_view(line).substr(1, close == std::string::npos ? std::string::npos : close - 1));
      // "[]" and a lone "[" name no section: they select the unnamed one, as an empty name would.
      current = &mSections[strings::asciiUppercase(name)];
      continue;
    }
    size_t equals = line.find('=');
    // Lines without '=' are ignored. Because the line is already trimmed, equals == 0 means the
    // key is empty. The value may itself contain '=', since only the first one splits. A repeated
    // key replaces the earlier value.
    if (equals == std::string::npos || equals == 0) {
      continue;
    }
    std::string key = stringTrimmed(std::string_view(line).substr(0, equals));
    (*current)[strings::asciiUppercase(key)] = stringTrimmed(std::string_view(line).substr(equals + 1));
  }
}

std::string IniFile::stringTrimmed(std::string_view s) {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && isBlank(s[begin])) {
    ++begin;
  }
  while (end > begin && isBlank(s[end - 1])) {
    --end;
  }
  return std::string(s.substr(begin, end - begin));
}

// Section and key are both uppercased here, and loading stored them uppercased, so lookups ignore
// ASCII case. The returned pointer points into mSections and is valid only until the next load.
const std::string* IniFile::find(std::string_view key, std::string_view section) const {
  auto s = mSections.find(strings::asciiUppercase(section));
  if (s == mSections.end()) {
    return nullptr;
  }
  auto k = s->second.find(strings::asciiUppercase(key));
  return k == s->second.end() ? nullptr : &k->second;
}

std::optional<std::string> IniFile::getValueForAttribute(std::string_view key, std::string_view section) const {
  const std::string* value = find(key, section);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::optional<std::string> IniFile::getValueForAttribute(std::string_view key, std::string_view section,
                                                         std::optional<std::string> defaultValue) const {
  const std::string* value = find(key, section);
  return value ? std::optional<std::string>(*value) : std::move(defaultValue);
}

std::string IniFile::getValueAsStringForAttribute(std::string_view key, std::string_view section) const {
  const std::string* value = find(key, section);
  return value ? *value : std::string();
}

std::string IniFile::getValueAsStringForAttribute(std::string_view key, std::string_view section,
                                                  std::string_view defaultValue) const {
  const std::string* value = find(key, section);
  return value ? *value : std::string(defaultValue);
}

// The value is already trimmed, so the first character decides the path. A digit goes through
// intValue: "10" is true, and "0x1" is false because intValue reads just the "0".
// Yes/true/no/false are matched in any case. Anything else, such as "-1" or "on", gives the
// default.
bool IniFile::getValueAsBoolForAttribute(std::string_view key, std::string_view section, bool defaultValue) const {
  const std::string* value = find(key, section);
  if (!value || value->empty()) {
    return defaultValue;
  }
  char first = (*value)[0];
  if (isDigit(first)) {
    return intValue(*value) != 0;
  }
  if (!isLetter(first)) {
    return defaultValue;
  }
  if (strings::equalsIgnoringCase(*value, "yes") || strings::equalsIgnoringCase(*value, "true")) {
    return true;
  }
  if (strings::equalsIgnoringCase(*value, "no") || strings::equalsIgnoringCase(*value, "false")) {
    return false;
  }
  return defaultValue;
}

// A key that is present but not numeric gives 0, not the default: "abc" returns 0.
int32_t IniFile::getValueAsIntForAttribute(std::string_view key, std::string_view section, int32_t defaultValue) const {
  const std::string* value = find(key, section);
  return value ? intValue(*value) : defaultValue;
}

// Unlike the integer getter, a value with no hex digit at its start falls back to the default,
// because hexValue returns nullopt.
uint32_t IniFile::getValueAsHexIntForAttribute(std::string_view key, std::string_view section,
                                               uint32_t defaultValue) const {
  const std::string* value = find(key, section);
  if (!value) {
    return defaultValue;
  }
  return hexValue(*value).value_or(defaultValue);
}

double IniFile::getValueAsDoubleForAttribute(std::string_view key, std::string_view section,
                                             double defaultValue) const {
  const std::string* value = find(key, section);
  // As with integers, a present but unparsable value gives 0 rather than the default.
  return value ? doubleValue(*value) : defaultValue;
}

std::optional<std::vector<std::string>> IniFile::getValueAsCSVArrayForAttribute(
    std::string_view key, std::string_view section, std::optional<std::string_view> defaultValue) const {
  const std::string* value = find(key, section);
  if (value) {
    return csvList(*value);
  }
  // A given default is parsed as a comma list too, so "a, b" becomes {"a", "b"}.
  if (defaultValue) {
    return csvList(*defaultValue);
  }
  return std::nullopt;
}

std::vector<std::string> IniFile::getValueAsCSVArrayForAttribute(std::string_view key, std::string_view section) const {
  const std::string* value = find(key, section);
  return value ? csvList(*value) : std::vector<std::string>();
}

int32_t IniFile::getCSVEntryAsIntForAttribute(std::string_view key, unsigned index, std::string_view section,
                                              int32_t defaultValue) const {
  auto list = getValueAsCSVArrayForAttribute(key, section);
  // An index past the end gives the default; an empty entry inside the list gives 0.
  return index < list.size() ? intValue(list[index]) : defaultValue;
}

std::vector<std::string> IniFile::getValueAsArrayForAttributeSet(std::string_view pattern, int startNumber,
                                                                 std::string_view section) const {
  std::vector<std::string> out;
  // Numbers are tried from startNumber upward and stop at the first missing key or after 255. For
  // pattern "Server%d" starting at 1, it reads SERVER1, SERVER2, … until a gap.
  for (int n = startNumber; n < 256; ++n) {
    const std::string* value = find(formatNumbered(pattern, n), section);
    if (!value) {
      break;
    }
    out.push_back(*value);
  }
  return out;
}

std::vector<std::vector<std::string>> IniFile::getValueAsCSVArrayForAttributeSet(std::string_view pattern,
                                                                                 int startNumber,
                                                                                 std::string_view section) const {
  std::vector<std::vector<std::string>> out;
  for (const auto& value : getValueAsArrayForAttributeSet(pattern, startNumber, section)) {
    out.push_back(csvList(value));
  }
  return out;
}

// Reads decimal only, after optional white space and sign, and stops at the first non-digit:
// "12abc" gives 12 and "" gives 0. The magnitude is held at INT32_MAX + 1 so that "-2147483648" is
// still exact while larger inputs clamp to INT32_MAX or INT32_MIN.
int32_t IniFile::intValue(std::string_view value) {
  size_t i = skipSpace(value);
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  int64_t magnitude = 0;
  for (; i < value.size() && isDigit(value[i]); ++i) {
    magnitude = magnitude * 10 + (value[i] - '0');
    if (magnitude > static_cast<int64_t>(INT32_MAX) + 1) {
      magnitude = static_cast<int64_t>(INT32_MAX) + 1;  // saturate; the clamp below decides the sign
    }
  }
  int64_t result = negative ? -magnitude : magnitude;
  if (result > INT32_MAX) return INT32_MAX;
  if (result < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(result);
}

std::optional<uint32_t> IniFile::hexValue(std::string_view value) {
  size_t i = skipSpace(value);
  // "0x" is skipped only when a hex digit follows it. For "0xG" only the leading "0" is read,
  // giving 0; "zz" gives nullopt.
  if (i + 2 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X') &&
      hexDigit(value[i + 2]) >= 0) {
    i += 2;
  }
  if (i >= value.size() || hexDigit(value[i]) < 0) {
    return std::nullopt;
  }
  uint64_t result = 0;
  for (; i < value.size() && hexDigit(value[i]) >= 0; ++i) {
    result = (result << 4) | static_cast<uint64_t>(hexDigit(value[i]));
    // An overflowing value clamps to UINT32_MAX. Returning at once also keeps the shift from
    // growing past 64 bits on long inputs.
    if (result > UINT32_MAX) {
      return UINT32_MAX;
    }
  }
  return static_cast<uint32_t>(result);
}

double IniFile::doubleValue(std::string_view value) {
  size_t i = skipSpace(value);
  // A leading '+' is skipped because from_chars does not accept one.
  if (i < value.size() && value[i] == '+') {
    ++i;
  }
  if (i >= value.size()) {
    return 0;
  }
  // Only decimal forms; from_chars ignores the process locale, which a desktop program changes.
  const char* begin = value.data() + i;
  const char* end = value.data() + value.size();
  double result = 0;
  auto [ptr, ec] = std::from_chars(begin, end, result, std::chars_format::general);
  // On out-of-range input, from_chars leaves result unchanged but sets ptr past the matched
  // number. strtod_l on those bytes then gives the overflowed or underflowed value under the C
  // locale. The locale is created once and reused.
  if (ec == std::errc::result_out_of_range) {
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    std::string copy(begin, ptr);
    return strtod_l(copy.c_str(), nullptr, cLocale);
  }
  // A value with no number at its start, such as "abc", gives 0.
  return ec == std::errc() ? result : 0;
}

std::vector<std::string> IniFile::csvList(std::string_view value) {
  std::vector<std::string> out;
  // Commas inside quotes do not split. Each piece is trimmed of spaces and tabs.
  for (const auto& component : strings::quotedComponentsSeparatedByString(value, ",")) {
    out.push_back(stringTrimmed(component));
  }
  return out;
}

// Replaces only the first %d, %i or %u, keeping its flags and up to three width digits, and prints
// n through it as %…d: "Item%03d" with 7 gives "Item007". "%%" becomes '%'. Any other '%', and
// later conversions, are copied as they are.
std::string IniFile::formatNumbered(std::string_view pattern, int n) {
  std::string out;
  bool replaced = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c != '%' || i + 1 >= pattern.size()) {
      out.push_back(c);
      continue;
    }
    if (pattern[i + 1] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < pattern.size() && (pattern[j] == '-' || pattern[j] == '+' || pattern[j] == ' ' || pattern[j] == '0')) {
      ++j;
    }
    size_t widthStart = j;
    while (j < pattern.size() && isDigit(pattern[j]) && j - widthStart < 3) {
      ++j;
    }
    if (replaced || j >= pattern.size() || (pattern[j] != 'd' && pattern[j] != 'i' && pattern[j] != 'u')) {
      out.push_back(c);
      continue;
    }
    std::string conversion(pattern.substr(i, j - i));
    conversion.push_back('d');
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, conversion.c_str(), n);
    out += buffer;
    replaced = true;
    i = j;
  }
  return out;
}

}  // namespace zavro
