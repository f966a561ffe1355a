// The user's language list from ZAVRO_LANGUAGE, LANGUAGE and the locale variables.
#include "runtime/Languages.h"

#include <algorithm>
#include <cctype>

namespace zavro {

// Trace: "de-de.UTF-8" is cut to "de-de", the dash becomes "_", the language is lowered to "de",
// and the region is raised to "DE", giving "de_DE". The region itself is not checked.
std::string normalizedLanguage(const std::string& locale) {
  std::string name = locale.substr(0, locale.find_first_of(".@"));
  std::replace(name.begin(), name.end(), '-', '_');
  if (name == "C" || name == "POSIX") {
    return {};
  }
  // A language is two or three letters, optionally "_" and a region; anything else is not one we can use.
  size_t sep = name.find('_');
  std::string lang = name.substr(0, sep);
  if (lang.size() < 2 || lang.size() > 3 ||
      !std::all_of(lang.begin(), lang.end(), [](unsigned char c) { return std::isalpha(c) != 0; })) {
    return {};
  }
  std::transform(lang.begin(), lang.end(), lang.begin(), [](unsigned char c) { return std::tolower(c); });
  // A trailing separator ("pt_") yields just the language.
  if (sep == std::string::npos || sep + 1 >= name.size()) {
    return lang;
  }
  std::string region = name.substr(sep + 1);
  std::transform(region.begin(), region.end(), region.begin(), [](unsigned char c) { return std::toupper(c); });
  return lang + "_" + region;
}

namespace {

// Adds `name` and its bare language; returns false once English is reached.
bool add(std::vector<std::string>& out, const std::string& name) {
  if (name.empty()) {
    return true;
  }
  // Adds the full name, then its bare language; the find check keeps "pt" from appearing twice
  // when it is given alone or repeated.
  for (const std::string& candidate : {name, name.substr(0, name.find('_'))}) {
    if (std::find(out.begin(), out.end(), candidate) == out.end()) {
      out.push_back(candidate);
    }
  }
  // Only "en" or "en_*" counts as English; "eng" has 'g' at index 2 and does not.
  const bool english = name.compare(0, 2, "en") == 0 && (name.size() == 2 || name[2] == '_');
  return !english;
}

// An unset variable reads as empty, which normalizedLanguage turns into no language.
std::string value(const EnvironmentLookup& getenv, const char* name) {
  const char* text = getenv(name);
  return text == nullptr ? std::string() : std::string(text);
}

}  // namespace

std::vector<std::string> preferredLanguages(const EnvironmentLookup& getenv) {
  std::vector<std::string> out;
  // The forced language is the entire answer even when it is not English.
  std::string forced = normalizedLanguage(value(getenv, "ZAVRO_LANGUAGE"));
  if (!forced.empty()) {
    add(out, forced);
    return out;
  }
  std::string list = value(getenv, "LANGUAGE");
  size_t start = 0;
  // `start <= size` lets a trailing ":" produce one last empty entry. Empty entries, as in
  // "fr::de", are skipped because add() returns true for them.
  while (start <= list.size() && !list.empty()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) {
      end = list.size();
    }
    if (!add(out, normalizedLanguage(list.substr(start, end - start)))) {
      return out;
    }
    start = end + 1;
  }
  // Reached only when LANGUAGE held no English. The first non-empty variable ends the search even
  // if it names no language, so LC_ALL=C adds nothing and LANG is never read.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string locale = value(getenv, name);
    if (!locale.empty()) {
      add(out, normalizedLanguage(locale));
      break;
    }
  }
  return out;
}

}  // namespace zavro
