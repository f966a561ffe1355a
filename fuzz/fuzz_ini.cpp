// Fuzzes the INI loader and its getters on any bytes: every stored key and value is one trimmed line part.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "common/IniFile.h"

namespace {

using zavro::fuzz::check;

// The checks below require stored section names and keys to hold no ASCII a-z letter.
bool hasLowerCase(const std::string& s) {
  for (char c : s) {
    if (c >= 'a' && c <= 'z') {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  zavro::IniFile ini;
  ini.loadWithData(input);
  // The unnamed section "" must exist after any load, even of empty input.
  check(ini.getDictionary().count("") == 1);
  for (const auto& [name, section] : ini.getDictionary()) {
    check(!hasLowerCase(name) && name.find_first_of("\r\n") == std::string::npos);
    for (const auto& [key, value] : section) {
      check(!key.empty() && !hasLowerCase(key) && key.find_first_of("\r\n") == std::string::npos);
      check(value.find_first_of("\r\n") == std::string::npos);
      // The comparison is strict: key and value together must be at least one byte shorter than
      // the whole input.
      check(key.size() + value.size() < size);
      (void)ini.getValueAsBoolForAttribute(key, name, true);
      (void)ini.getValueAsIntForAttribute(key, name);
      (void)ini.getValueAsHexIntForAttribute(key, name);
      (void)ini.getValueAsDoubleForAttribute(key, name);
      (void)ini.getCSVEntryAsIntForAttribute(key, 1, name);
      auto list = ini.getValueAsCSVArrayForAttribute(key, name);
      // An empty value must give an empty list, and a non-empty one at least one entry.
      check(value.empty() ? list.empty() : !list.empty());
    }
    (void)ini.getValueAsCSVArrayForAttributeSet("KEY%d", 0, name);
  }
  // Loading nullopt must clear every section, including the "" section that any data load leaves
  // behind.
  ini.loadWithData(std::nullopt);
  check(ini.getDictionary().empty());
  return 0;
}
