// Sorting, deduplicating and locating modem scripts, and the process's default script name.
#include "net/ModemScriptList.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "runtime/ProcessWide.h"

namespace zavro {

namespace {

// The process-wide default script name; the mutex guards name for readers and writers on any
// thread.
struct DefaultScript {
  std::mutex mutex;
  std::string name = kDefaultModemScriptName;
};
ProcessWide<DefaultScript> gDefault([] { return std::make_shared<DefaultScript>(); });

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Full order: the name order, then bytes, so that exact duplicates always end up side by side.
bool lessForSorting(const std::string& a, const std::string& b) {
  // Names that compare equal by the loose order are broken by byte order, so exact duplicates
  // always sit next to each other for std::unique.
  int c = compareModemScriptNames(a, b);
  return c != 0 ? c < 0 : a < b;
}

}  // namespace

// Walks both names together. Runs of digits are compared by value and everything else by
// lowercased byte. For example, "Modem 9" against "Modem 10" compares the runs "9" and "10", and
// the shorter run wins, so the result is -1. "a007" against "A7" gives 0.
int compareModemScriptNames(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && isDigit(a[ei])) ++ei;
      while (ej < b.size() && isDigit(b[ej])) ++ej;
      size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      // Without leading zeros the longer run is the larger number; equal lengths compare digit by digit.
      if (ei - si != ej - sj) {
        return ei - si < ej - sj ? -1 : 1;
      }
      int c = a.compare(si, ei - si, b, sj, ej - sj);
      if (c != 0) {
        return c < 0 ? -1 : 1;
      }
      i = ei;
      j = ej;
      continue;
    }
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[j]));
    if (ca != cb) {
      return ca < cb ? -1 : 1;
    }
    ++i;
    ++j;
  }
  if (i == a.size() && j == b.size()) {
    return 0;
  }
  // One name ran out first, so it is a prefix of the other and sorts first: "Modem" comes before
  // "Modem X".
  return i == a.size() ? -1 : 1;
}

int MoreSCCreateCCLArray(std::vector<std::string>& names, size_t& defaultIndex, const ModemScripts& scripts) {
  names.clear();
  for (auto& file : scripts.files()) {
    names.push_back(std::move(file.name));
  }
  std::sort(names.begin(), names.end(), lessForSorting);
  // After sorting, only byte-identical names are adjacent duplicates, so "modem 1" and "Modem 1"
  // both stay.
  names.erase(std::unique(names.begin(), names.end()), names.end());

  std::string wanted = MoreSCCopyDefaultCCL();
  // The search uses the loose order, which is consistent with the sort, so it finds the first name
  // equal to the default ignoring case and leading zeros.
  auto it = std::lower_bound(names.begin(), names.end(), wanted, [](const std::string& a, const std::string& b) {
    return compareModemScriptNames(a, b) < 0;
  });
  defaultIndex =
      (it != names.end() && compareModemScriptNames(*it, wanted) == 0) ? static_cast<size_t>(it - names.begin()) : 0;
  return 0;
}

int MoreSCCreateCCLArray(std::vector<std::string>& names, size_t& defaultIndex) {
  return MoreSCCreateCCLArray(names, defaultIndex, *ModemScripts::shared());
}

void MoreSCSetDefaultCCL(const std::string& name) {
  auto state = gDefault.get();
  std::lock_guard lock(state->mutex);
  // An empty name restores kDefaultModemScriptName, so the stored name is never empty.
  state->name = name.empty() ? std::string(kDefaultModemScriptName) : name;
}

std::string MoreSCCopyDefaultCCL() {
  auto state = gDefault.get();
  std::lock_guard lock(state->mutex);
  return state->name;
}

std::optional<ModemScriptFile> resolveModemScript(const std::string& chosen, const ModemScripts& scripts) {
  if (auto file = scripts.find(chosen)) {
    return file;
  }
  // The list's default entry is only the default script when the names match; position 0 is a stand-in.
  std::vector<std::string> names;
  size_t defaultIndex = 0;
  MoreSCCreateCCLArray(names, defaultIndex, scripts);
  // Position 0 is also returned when the default is not installed, so the name is checked again.
  // With an empty list, 0 < 0 fails and the result is nullopt.
  if (defaultIndex < names.size() && compareModemScriptNames(names[defaultIndex], MoreSCCopyDefaultCCL()) == 0) {
    return scripts.find(names[defaultIndex]);
  }
  return std::nullopt;
}

std::optional<ModemScriptFile> resolveModemScript(const std::string& chosen) {
  return resolveModemScript(chosen, *ModemScripts::shared());
}

}  // namespace zavro
