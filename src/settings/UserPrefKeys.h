// The user's preferences as one table of keys: where each is kept, its type, its default and the
// administrator setting that locks it. The start-up sequence, the preferences window's locks and the
// tests read this table, so a new preference is one row here.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "runtime/PropertyList.h"

namespace zavro {

class AdminPrefs;
class Preferences;

enum class PrefType {
  Bool,     // "YES" / "NO"
  Integer,  // "%d"
  String,
  Date,   // "%f" seconds since 2001-01-01 00:00:00 UTC
  Array,  // a list kept whole
};

// What the administrator's lock does to the user's value.
enum class PrefLock {
  Forced,    // at every start the default replaces the user's value (and the window's control is off)
  Disabled,  // the window's control is off; the stored value stays
};

struct UserPrefKey {
  const char* section;
  const char* key;
  PrefType type;
  // Registered at every start (in memory only); null: no default. Many come from the administrator.
  PropertyList (*defaultValue)(const AdminPrefs&) = nullptr;
  // True while the administrator takes the key from the user; null: never locked.
  bool (*lockedBy)(const AdminPrefs&) = nullptr;
  PrefLock lock = PrefLock::Forced;
  // Written into the user's own section at every start, in its type's form (the default when unset),
  // for the readers that take the section as a whole map without defaults.
  bool writtenThrough = false;
};

// Every key the user's preferences keep, section by section.
const std::vector<UserPrefKey>& userPrefKeys();
// The row of `key` in `section`; null for a key the table does not have.
const UserPrefKey* userPrefKey(std::string_view section, std::string_view key);

// Whether the administrator has locked the row's key.
bool isLocked(const UserPrefKey& row, const AdminPrefs& admin);

// The start-up sequence over the table: registers every default, puts a locked default over the
// user's value, then writes the written-through keys into the user's own sections.
void applyUserPrefKeys(Preferences& prefs, const AdminPrefs& admin);

}  // namespace zavro
