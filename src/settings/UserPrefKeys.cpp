// The table of the user's preference keys and the start-up sequence it drives.
#include "settings/UserPrefKeys.h"

#include "settings/AdminPrefs.h"
#include "settings/Preferences.h"
#include "settings/UserPrefs.h"

namespace zavro {

namespace {

// flag<kValue> and number<kValue> turn a constant into a plain function with the defaultValue
// signature, so a row can name a fixed default such as number<8> without a lambda. The AdminPrefs
// argument is ignored.
template <bool kValue>
PropertyList flag(const AdminPrefs&) {
  return Preferences::objectFromBool(kValue);
}

template <int32_t kValue>
PropertyList number(const AdminPrefs&) {
  return Preferences::objectFromInteger(kValue);
}

// Default for text keys that start out as the empty string. With it registered, stringForKey
// returns "" rather than nullopt for an unset key.
PropertyList empty(const AdminPrefs&) {
  return PropertyList(std::string());
}

// A lock test that holds under every configuration. Paired with the Forced lock of its row, it
// makes the key be overwritten at each start.
bool always(const AdminPrefs&) {
  return true;
}

// The value a forced key takes when it has no default: its type's empty value.
PropertyList emptyOf(PrefType type) {
  // Bool gives "NO" and Integer gives "0", which match what boolForKey and integerForKey report
  // for a missing value. String and Date fall through to the empty string, so a locked date key
  // with no default becomes "".
  switch (type) {
    case PrefType::Bool:
      return Preferences::objectFromBool(false);
    case PrefType::Integer:
      return Preferences::objectFromInteger(0);
    case PrefType::Array:
      return PropertyList(PropertyList::Array{});
    case PrefType::String:
    case PrefType::Date:
      break;
  }
  return PropertyList(std::string());
}

// The five media sections share one set of rows, which the loop in makeTable appends for each of
// them.
const char* const kMediaSections[] = {ZavroSecModem, ZavroSecPhs, ZavroSecISDN, ZavroSecBBWireless, ZavroSecBBWired};

// Each row gives section, key and type, then optionally the default, the lock test, the lock kind
// (Forced unless given) and the written-through flag. A row that stops after the type, like
// WindowTab, has no default and is never locked, so reading it gives nullopt until the user sets
// it.
std::vector<UserPrefKey> makeTable() {
  using T = PrefType;
  std::vector<UserPrefKey> rows = {
      // Connect
      {ZavroSecConnect, ZavroKeyRedialAttempts, T::Integer,
       [](const AdminPrefs& a) { return Preferences::objectFromInteger(a.getRedialAttempts()); },
       [](const AdminPrefs& a) { return !a.getRedialAttemptsSettable(); }},
      {ZavroSecConnect, ZavroKeyDialTimeout, T::Integer,
       [](const AdminPrefs& a) { return Preferences::objectFromInteger(a.getDialTimeout()); },
       [](const AdminPrefs& a) { return !a.getDialTimeoutSettable(); }},
      {ZavroSecConnect, ZavroKeyDevice, T::String, empty},
      {ZavroSecConnect, ZavroKeyDeviceType, T::String, empty},
      {ZavroSecConnect, ZavroKeyDeviceScript, T::String, empty},
      {ZavroSecConnect, ZavroKeyStartBrowser, T::Bool,
       [](const AdminPrefs& a) { return Preferences::objectFromBool(a.getStartBrowser()); },
       [](const AdminPrefs& a) { return !a.getStartBrowserSettable(); }},
      {ZavroSecConnect, ZavroKeyUpdatePB, T::Bool,
       [](const AdminPrefs& a) { return Preferences::objectFromBool(a.getAutoUpdatePB()); },
       [](const AdminPrefs& a) { return !a.getAllowChangeAutoUpdatePB(); }},
      {ZavroSecConnect, ZavroKeyHotspotLogin, T::Bool,
       [](const AdminPrefs& a) { return Preferences::objectFromBool(a.getHotspotAutoLogin()); },
       [](const AdminPrefs& a) { return !a.getHotspotAutoLoginSettable(); }},
      {ZavroSecConnect, ZavroKeyPauseBtwnDial, T::Integer, number<8>},
      {ZavroSecConnect, ZavroKeySmartRedial, T::Bool,
       [](const AdminPrefs& a) { return Preferences::objectFromBool(a.getSmartRedial()); },
       [](const AdminPrefs& a) { return !a.getSmartRedialSettable(); }},
      {ZavroSecConnect, ZavroKeyWaitToDial, T::Bool, flag<true>},

      // Prefix: the dialing rules and bookmarks read this section as a whole map without defaults.
      {ZavroSecPrefix, ZavroKeyFollow, T::Bool, flag<true>, nullptr, PrefLock::Forced, true},
      {ZavroSecPrefix, ZavroKeyCallType, T::Integer, number<0>, nullptr, PrefLock::Forced, true},
      {ZavroSecPrefix, ZavroKeyTonePulse, T::Integer, number<0>, nullptr, PrefLock::Forced, true},
      {ZavroSecPrefix, ZavroKeyAccess, T::String, empty, nullptr, PrefLock::Forced, true},
      {ZavroSecPrefix, ZavroKeyDisableCW, T::Bool, flag<false>, nullptr, PrefLock::Forced, true},
      {ZavroSecPrefix, ZavroKeyCallWaiting, T::String, empty, nullptr, PrefLock::Forced, true},
      {ZavroSecPrefix, ZavroKeyUseCC, T::Bool, flag<false>, nullptr, PrefLock::Forced, true},
      {ZavroSecPrefix, ZavroKeyCallingCard, T::Integer, nullptr, nullptr, PrefLock::Forced, true},
      {ZavroSecPrefix, ZavroKeyFromCountry, T::String, [](const AdminPrefs&) { return PropertyList("US"); }, nullptr,
       PrefLock::Forced, true},
      {ZavroSecPrefix, ZavroKeyFromAreaCode, T::String, empty, nullptr, PrefLock::Forced, true},

      // Login
      {ZavroSecLogin, ZavroKeyUserName, T::String, empty},
      {ZavroSecLogin, ZavroKeyDomain, T::String, [](const AdminPrefs& a) { return PropertyList(a.getDomain(0)); },
       [](const AdminPrefs& a) { return !a.getDomainEditable(); }},
      // Without the customer's NT domain the user's own is cleared.
      {ZavroSecLogin, ZavroKeyNTDomain, T::String,
       [](const AdminPrefs& a) {
         // With the customer NT domain on, the row is unlocked and this is only the default. With
         // it off, the lock forces the empty string over the user's value.
         return PropertyList(a.getCustomerUseNTDomain() ? a.getCustomerNTDomain() : std::string());
       },
       [](const AdminPrefs& a) { return !a.getCustomerUseNTDomain(); }},
      {ZavroSecLogin, ZavroKeyPassword, T::String, empty},
      // A password the administrator does not let users keep is dropped by the final save.
      {ZavroSecLogin, ZavroKeySavePassword, T::Bool, flag<false>,
       [](const AdminPrefs& a) { return !a.getAllowSavePassword(); }, PrefLock::Disabled},
      {ZavroSecLogin, ZavroKeyProjCode, T::String, [](const AdminPrefs& a) { return PropertyList(a.getProjCode(0)); },
       [](const AdminPrefs& a) { return !a.getProjCodeEditable(); }, PrefLock::Disabled},
      {ZavroSecLogin, ZavroKeyUsePreLogon, T::Bool, flag<true>},

      // VPN
      {ZavroSecVPN, ZavroKeyUserName, T::String, empty},
      {ZavroSecVPN, ZavroKeyDomain, T::String, [](const AdminPrefs& a) { return PropertyList(a.getVpnDomain()); },
       [](const AdminPrefs& a) { return !a.getVpnDomainEditable(); }},
      {ZavroSecVPN, ZavroKeyPassword, T::String, empty},
      {ZavroSecVPN, ZavroKeySavePassword, T::Bool, flag<false>,
       [](const AdminPrefs& a) { return !a.getVpnAllowSavePassword(); }, PrefLock::Disabled},
      {ZavroSecVPN, ZavroKeyUseExistingEntry, T::Bool, flag<false>},

      // Lists: a configuration that does not let users set post-connect actions erases theirs.
      {ZavroSecActions, ZavroKeyArray, T::Array, nullptr,
       [](const AdminPrefs& a) { return !a.getPostConnectSettable(); }, PrefLock::Forced, true},
      {ZavroSecCallingCards, ZavroKeyArray, T::Array, nullptr, nullptr, PrefLock::Forced, true},
      {ZavroSecBookmarks, ZavroKeyShortcut, T::Bool, flag<false>},
      {ZavroSecBookmarks, ZavroKeyArray, T::Array, nullptr, nullptr, PrefLock::Forced, true},

      // General; the dialer's language is chosen anew at every start.
      {ZavroSecGeneral, ZavroKeyWindowTab, T::String},
      {ZavroSecGeneral, ZavroKeyPrefTab, T::String},
      {ZavroSecGeneral, ZavroKeyLastUpdate, T::Date},
      {ZavroSecGeneral, ZavroKeyLastPhonebookUpdate, T::Date},
      {ZavroSecGeneral, ZavroKeyDialerLanguage, T::String, nullptr, always},
  };
  // Each media section gets the same ten rows, in the order of kMediaSections. Country, region,
  // city, area code and selected POP default to "", and the other keys have no default.
  for (const char* section : kMediaSections) {
    rows.insert(rows.end(), {
                                {section, ZavroKeyMedia, T::String},
                                {section, ZavroKeyCountry, T::String, empty},
                                {section, ZavroKeyRegion, T::String, empty},
                                {section, ZavroKeyCity, T::String, empty},
                                {section, ZavroKeyAreaCode, T::String, empty},
                                {section, ZavroKeyPrimaryDNS, T::String},
                                {section, ZavroKeySecondaryDNS, T::String},
                                {section, ZavroKeySelPOP, T::String, empty},
                                {section, ZavroKeyLanguage, T::String},
                                {section, ZavroKeyActivePage, T::Integer},
                            });
  }
  // These rows belong to single sections and go after the loop. Their place in the table changes
  // only the order in which applyUserPrefKeys visits them.
  rows.insert(rows.end(), {
                              {ZavroSecBBWireless, ZavroKeyWLPOPCountry, T::String},
                              {ZavroSecBBWireless, ZavroKeyWLPOPRegion, T::String},
                              {ZavroSecBBWireless, ZavroKeyWLPOPCity, T::String},
                              {ZavroSecBBWireless, ZavroKeyWLPOPSel, T::String},
                              {ZavroSecTest, ZavroKeyConnectionDuration, T::Integer, number<0>},
                          });
  return rows;
}

}  // namespace

const std::vector<UserPrefKey>& userPrefKeys() {
  // The function-local static is built on the first call, once even with concurrent callers, and
  // is never changed afterwards. Pointers to its rows therefore stay valid for the rest of the
  // run.
  static const std::vector<UserPrefKey> table = makeTable();
  return table;
}

const UserPrefKey* userPrefKey(std::string_view section, std::string_view key) {
  // Linear scan that returns the first row matching both names by content. Both names are needed
  // because keys repeat across sections; UserName, for example, appears under Login and VPN.
  for (const UserPrefKey& row : userPrefKeys()) {
    if (section == row.section && key == row.key) {
      return &row;
    }
  }
  return nullptr;
}

bool isLocked(const UserPrefKey& row, const AdminPrefs& admin) {
  // A row without a lock test is never locked, whatever the administrator sets.
  return row.lockedBy != nullptr && row.lockedBy(admin);
}

void applyUserPrefKeys(Preferences& prefs, const AdminPrefs& admin) {
  // First pass, row by row: the default is registered in memory, and a Forced row that is locked
  // then has that default (or emptyOf its type) stored as the user's value. A Disabled row is
  // never overwritten here, even when locked. Example: when getRedialAttemptsSettable() is false,
  // the administrator's redial count replaces the user's stored one.
  for (const UserPrefKey& row : userPrefKeys()) {
    if (row.defaultValue != nullptr) {
      prefs.setDefaultObject(row.defaultValue(admin), row.key, row.section);
    }
    if (row.lock == PrefLock::Forced && isLocked(row, admin)) {
      // defaultValue is called again here rather than reused, so the value stored is whatever the
      // function returns at this point.
      prefs.setObject(row.defaultValue != nullptr ? row.defaultValue(admin) : emptyOf(row.type), row.key, row.section);
    }
  }
  // After every default and lock: a written-through key takes what reading it gives, in its type's form.
  for (const UserPrefKey& row : userPrefKeys()) {
    if (!row.writtenThrough) {
      continue;
    }
    // Each read goes through the usual lookup, user value first and then the default, and the
    // result is written back in the type's storage form. Example: an unset CallingCard has no
    // default, so integerForKey yields 0 and "0" is written. An Array key that is absent or holds
    // a non-list becomes an empty list.
    switch (row.type) {
      case PrefType::Bool:
        prefs.setBool(prefs.boolForKey(row.key, row.section), row.key, row.section);
        break;
      case PrefType::Integer:
        prefs.setInteger(prefs.integerForKey(row.key, row.section), row.key, row.section);
        break;
      case PrefType::Array:
        prefs.setObject(PropertyList(prefs.arrayForKey(row.key, row.section).value_or(PropertyList::Array{})), row.key,
                        row.section);
        break;
      case PrefType::String:
      case PrefType::Date:
        // A string or date key holding a value of another kind reads as nullopt and is replaced by
        // "".
        prefs.setObject(PropertyList(prefs.stringForKey(row.key, row.section).value_or("")), row.key, row.section);
        break;
    }
  }
}

}  // namespace zavro
