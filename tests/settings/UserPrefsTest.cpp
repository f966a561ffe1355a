// UserPrefs: the start-up rules with the administrator's locks, every row of the key table, the two
// passwords, dates and the final save.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/ZavroEncryptedData.h"
#include "platform/CredentialStoreBackends.h"
#include "runtime/LogFile.h"
#include "settings/AdminPrefs.h"
#include "settings/UserPrefKeys.h"
#include "settings/UserPrefs.h"
#include "support/TestEnvironment.h"

namespace zavro {
namespace {

using Dict = PropertyList::Dictionary;
using Array = PropertyList::Array;

// Tests UserPrefs in a single process. Each start() reloads the administrator files and the
// preferences file, which simulates a program start. The tests cover administrator locks, the key
// table, login and VPN passwords, date storage and the final save. writeAdmin() replaces both
// administrator files before the next start(). The MemoryCredentialStore is shared across starts,
// so stored passwords persist between them the way a keyring would, and its findCount() counts the
// lookups. userMap() exposes what would actually be stored for a section, as opposed to the
// defaults that exist only in memory.
class UserPrefsTest : public ::testing::Test {
 protected:
  void writeAdmin(const std::string& config, const std::string& raspref = "") {
    // Both files are rewritten on every call. Omitting raspref therefore empties any earlier
    // raspref.ini rather than keeping it.
    env.writeConfig("config.ini", config);
    env.writeConfig("raspref.ini", raspref);
  }

  // A start of the program: the administrator files and the preferences file as they are now.
  std::unique_ptr<UserPrefs> start() {
    auto admin = std::make_shared<AdminPrefs>();
    // Administrator settings are read at each start, so a writeAdmin() only takes effect at the
    // next start().
    admin->load();
    return std::make_unique<UserPrefs>(std::make_shared<PersistentDomain>(path), admin, store);
  }

  // The user's own map of a section (what the dialing rules and bookmarks read), or empty.
  static Dict userMap(const UserPrefs& prefs, const std::string& section) {
    // The section may be missing entirely; userMap then returns an empty map so that count() gives
    // 0 instead of dereferencing null.
    auto map = prefs.dictionaryForSection(section);
    return map ? *map : Dict{};
  }

  test::TestEnvironment env;
  // env is declared before path, so it is constructed first and path already points into the
  // test's own directories.
  std::string path = env.env().preferencesFile();
  // A single store serves every start() in a test; the table-driven final-save test replaces it
  // for each row.
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
};

TEST_F(UserPrefsTest, LockedRedialAttemptsOverwriteTheUsersValue) {
  writeAdmin("[Profile]\nRedialAttempts=3\nRedialAttemptsSettable=no\n");
  auto prefs = start();
  EXPECT_EQ(prefs->redialAttempts(), 3);
  // A locked value is written into the user's own map at start, which overwrites anything the user
  // had stored.
  EXPECT_EQ(userMap(*prefs, "Connect").at("RedialAttempts"), PropertyList("3"));

  prefs->setRedialAttempts(9);
  ASSERT_TRUE(prefs->synchronize());
  // The 9 reaches the file but is replaced by the administrator's 3 again when the program next
  // starts.
  EXPECT_EQ(start()->redialAttempts(), 3);  // locked again at the next start
}

TEST_F(UserPrefsTest, SettableRedialAttemptsOnlyProvideTheDefault) {
  writeAdmin("[Profile]\nRedialAttempts=3\nRedialAttemptsSettable=yes\n");
  auto prefs = start();
  EXPECT_EQ(prefs->redialAttempts(), 3);
  // A settable value is only a default: it is kept in memory and nothing is stored until the user
  // sets something.
  EXPECT_EQ(userMap(*prefs, "Connect").count("RedialAttempts"), 0u);

  prefs->setRedialAttempts(5);
  ASSERT_TRUE(prefs->synchronize());
  EXPECT_EQ(start()->redialAttempts(), 5);

  prefs->setRedialAttempts(0);
  // A stored 0 reads back as 1, so the attempt count never drops below one.
  EXPECT_EQ(prefs->redialAttempts(), 1);
}

TEST_F(UserPrefsTest, EveryLockOfTheConnectSection) {
  // DialTimeoutSettable=0 is treated as off, just like the word no used for the other locks.
  writeAdmin(
      "[Profile]\nDialTimeout=45\nDialTimeoutSettable=0\nLaunchBrowser=yes\nLaunchBrowserSettable=no\n"
      "UpdatePB=no\nAllowChangeUpdatePB=no\nSmartRedial=yes\nSmartRedialSettable=no\n");
  {
    auto prefs = start();
    prefs->setDialTimeout(10);
    prefs->setStartBrowser(false);
    prefs->setUpdatePhonebook(true);
    prefs->setSmartRedial(false);
    ASSERT_TRUE(prefs->synchronize());
  }
  auto prefs = start();
  EXPECT_EQ(prefs->dialTimeout(), 45);
  EXPECT_TRUE(prefs->startBrowser());
  EXPECT_FALSE(prefs->updatePhonebook());
  EXPECT_TRUE(prefs->smartRedial());
  // These three keys appear in no administrator setting and keep the program's defaults: 8, on and
  // an empty device.
  EXPECT_EQ(prefs->pauseBetweenDial(), 8);
  EXPECT_TRUE(prefs->waitToDial());
  EXPECT_EQ(prefs->dialDevice(), "");
}

TEST_F(UserPrefsTest, PrefixMapHoldsAllTenKeysAfterAFirstStart) {
  auto prefs = start();
  Dict prefix = userMap(*prefs, "Prefix");
  const Dict expected{{"Follow", "YES"},
                      {"CallType", "0"},
                      {"TonePulse", "0"},
                      {"Access", ""},
                      {"DisableCallWaiting", "NO"},
                      {"CallWaiting", ""},
                      {"UseCallingCard", "NO"},
                      {"CallingCard", "0"},
                      {"FromCountryCode", "US"},
                      {"FromAreaCode", ""}};
  EXPECT_EQ(prefix, expected);

  // A user's own values survive the read-and-write-back.
  prefs->setFromCountry("DE");
  prefs->setCallingCard(2);
  ASSERT_TRUE(prefs->synchronize());
  Dict again = userMap(*start(), "Prefix");
  EXPECT_EQ(again.at("FromCountryCode"), PropertyList("DE"));
  EXPECT_EQ(again.at("CallingCard"), PropertyList("2"));
  // 11 entries: the ten prefix keys plus the section marker. Reading and writing back adds no
  // extra keys.
  EXPECT_EQ(again.size(), 11u);  // the ten keys and the section marker
}

TEST_F(UserPrefsTest, ActionsAreErasedWhenPostConnectIsNotSettable) {
  const Array actions{PropertyList(Dict{{"Path", "/usr/bin/true"}})};
  {
    auto prefs = start();
    prefs->setActions(actions);
    ASSERT_TRUE(prefs->synchronize());
  }
  // Before any lock, the stored actions come back unchanged.
  EXPECT_EQ(start()->actions(), actions);

  writeAdmin("[Profile]\nPostConnectSettable=NO\n");
  auto locked = start();
  EXPECT_TRUE(locked->actions().empty());
  // A non-settable post-connect empties the stored array as well, not just the value returned by
  // the getter.
  EXPECT_EQ(userMap(*locked, "Actions").at("Array"), PropertyList(Array{}));
}

TEST_F(UserPrefsTest, ListsAreCarriedOverOrStartEmpty) {
  auto fresh = start();
  // Both lists are written into the file as empty arrays at a first start, because their readers
  // take the whole section.
  EXPECT_EQ(userMap(*fresh, "CallingCards").at("Array"), PropertyList(Array{}));
  EXPECT_EQ(userMap(*fresh, "Bookmarks").at("Array"), PropertyList(Array{}));
  EXPECT_FALSE(fresh->shortcut());
  const Array cards{PropertyList(Dict{{"Name", "Card"}})};
  const Array marks{PropertyList(Dict{{"Name", "Home"}})};
  fresh->setCallingCards(cards);
  fresh->setBookmarks(marks);
  ASSERT_TRUE(fresh->synchronize());
  auto next = start();
  EXPECT_EQ(next->callingCards(), cards);
  EXPECT_EQ(next->bookmarks(), marks);
}

TEST_F(UserPrefsTest, DialerLanguageIsResetAtEveryStart) {
  {
    auto prefs = start();
    prefs->setDialerLanguage("French");
    ASSERT_TRUE(prefs->synchronize());
  }
  auto prefs = start();
  // Whatever was saved, each start writes an empty dialer language back.
  EXPECT_EQ(prefs->dialerLanguage(), "");
  EXPECT_EQ(userMap(*prefs, "General").at("DialerLanguage"), PropertyList(""));
}

TEST_F(UserPrefsTest, LoginDomainsFollowTheAdministrator) {
  {
    auto prefs = start();
    prefs->setNTDomain("MINE");
    prefs->setDomain("mine.example");
    prefs->setVPNDomain("myvpn.example");
    ASSERT_TRUE(prefs->synchronize());
  }
  // UseNTDomain off: the user's NT domain is forced to "".
  writeAdmin("[Domain]\nDomainName1=corp.example\n[ProjectCode]\nProjCode1=P-1\n",
             "[customer]\nUseNTDomain=no\nNTDomain=CORP\n");
  auto prefs = start();
  EXPECT_EQ(prefs->NTDomain(), "");
  // With UseNTDomain=no the empty value is stored, which erases the user's MINE.
  EXPECT_EQ(userMap(*prefs, "Login").at("NTDomain"), PropertyList(""));
  EXPECT_EQ(prefs->domain(), "mine.example");  // editable: the user's value stands
  // ProjCode1 supplies the project code even though no lock is set for it.
  EXPECT_EQ(prefs->projectCode(), "P-1");
  EXPECT_TRUE(prefs->usePreLogon());

  // UseNTDomain on: the administrator's NT domain is only the default.
  writeAdmin("[Domain]\nDomainName1=corp.example\nDomainEditable=no\n",
             "[customer]\nUseNTDomain=yes\nNTDomain=CORP\n[Vpn]\nDomain=vpn.example\nDomainEditable=no\n");
  // Removing the file makes this a first start, so the user's earlier domains cannot mask the
  // defaults.
  std::filesystem::remove(path);
  auto fresh = start();
  EXPECT_EQ(fresh->NTDomain(), "CORP");
  // With UseNTDomain=yes the administrator's CORP is only a default and is not stored.
  EXPECT_EQ(userMap(*fresh, "Login").count("NTDomain"), 0u);
  EXPECT_EQ(fresh->domain(), "corp.example");
  // DomainEditable=no forces the domain and stores it in the user's map.
  EXPECT_EQ(userMap(*fresh, "Login").at("Domain"), PropertyList("corp.example"));
  EXPECT_EQ(fresh->VPNDomain(), "vpn.example");
}

TEST_F(UserPrefsTest, MediaSectionsAndOtherDefaults) {
  auto prefs = start();
  for (const char* section : {"Modem", "Phs", "ISDN", "BB_Wireless", "BB_Wired"}) {
    EXPECT_EQ(prefs->countryInSection(section), "") << section;
    // Each of the five media sections has a default map with five entries; Main has no default map
    // at all.
    EXPECT_EQ(prefs->defaultDictionaryForSection(section)->size(), 5u) << section;
    EXPECT_FALSE(prefs->mediaTypeInSection(section)) << section;
    EXPECT_FALSE(prefs->primaryDNSInSection(section)) << section;
  }
  EXPECT_EQ(prefs->defaultDictionaryForSection("Main"), nullptr);
  // An integer key that is missing reads as 0 rather than as absent.
  EXPECT_EQ(prefs->integerForKey("ConnectionDuration", "Test"), 0);
  EXPECT_FALSE(prefs->wirelessCountry());
  EXPECT_FALSE(prefs->windowTab());
  EXPECT_EQ(prefs->activePageInSection("Modem"), 0);
  EXPECT_EQ(prefs->osLanguage(), "");

  prefs->setSelectedPOP("POP-7", "ISDN");
  prefs->setActivePage(2, "ISDN");
  prefs->setSelectedWirelessPOP("W-1");
  EXPECT_EQ(prefs->selectedPOPInSection("ISDN"), "POP-7");
  EXPECT_EQ(prefs->activePageInSection("ISDN"), 2);
  EXPECT_EQ(prefs->selectedWirelessPOP(), "W-1");
}

TEST_F(UserPrefsTest, DatesAreStoredAsSecondsSince2001) {
  auto prefs = start();
  EXPECT_FALSE(prefs->lastUpdate());
  prefs->setLastUpdate(764000123.25);
  prefs->setLastPhonebookUpdate(-1.5);
  // The date is stored as text with six decimals: 764000123.25 becomes 764000123.250000.
  EXPECT_EQ(userMap(*prefs, "General").at("LastUpdate"), PropertyList("764000123.250000"));
  // At 764000123, a single-precision float can only step in units of 64, so an exact match shows
  // the value went through a double.
  EXPECT_EQ(prefs->lastUpdate(), 764000123.25);  // to the fraction, not rounded to single precision
  EXPECT_EQ(prefs->lastPhonebookUpdate(), -1.5);
}

// ---- the key table ----

// A value of the row's type that no default has.
PropertyList usersOwn(PrefType type) {
  // String and Date rows both leave the switch and fall through to the text mine.
  switch (type) {
    case PrefType::Bool:
      return PropertyList("YES");
    case PrefType::Integer:
      return PropertyList("77");
    case PrefType::Array:
      return PropertyList(Array{PropertyList("mine")});
    case PrefType::String:
    case PrefType::Date:
      break;
  }
  return PropertyList("mine");
}

TEST_F(UserPrefsTest, AFirstStartStoresOnlyTheWrittenThroughKeys) {
  auto prefs = start();
  for (const UserPrefKey& row : userPrefKeys()) {
    const std::string where = std::string(row.section) + "/" + row.key;
    // Looking up the row's own section and key must return this row's address; if the key were
    // listed twice, the lookup would find the first entry and this check would fail for the
    // second.
    EXPECT_EQ(userPrefKey(row.section, row.key), &row) << where << " is in the table twice";
    // A default lives in memory only: the stored file gains nothing but the keys whose readers take the
    // section whole and those the administrator forces (here only what no configuration lets a user keep).
    const bool forced = row.lock == PrefLock::Forced && isLocked(row, prefs->admin());
    EXPECT_EQ(userMap(*prefs, row.section).count(row.key), row.writtenThrough || forced ? 1u : 0u) << where;
    if (row.defaultValue) {
      // Defaults are computed from the administrator settings, so they are compared under the same
      // AdminPrefs instance.
      EXPECT_EQ(prefs->objectForKey(row.key, row.section), row.defaultValue(prefs->admin())) << where;
    }
  }
}

TEST_F(UserPrefsTest, EveryLockOfTheTableForcesOrOnlyDisables) {
  // Locks everything the administrator can lock, with defaults unlike the user's own values.
  writeAdmin(
      "[Profile]\nRedialAttempts=3\nRedialAttemptsSettable=no\nDialTimeout=45\nDialTimeoutSettable=no\n"
      "LaunchBrowser=no\nLaunchBrowserSettable=no\nUpdatePB=no\nAllowChangeUpdatePB=no\nSmartRedial=no\n"
      "SmartRedialSettable=no\nPostConnectSettable=no\nAllowSavePassword=no\n"
      "[Domain]\nDomainName=corp\nDomainEditable=no\n[ProjectCode]\nProjCode0=P0\nProjCodeEditable=no\n",
      "[Customer]\nUseNTDomain=no\nNTDomain=NT\n[Vpn]\nDomain=vd\nDomainEditable=no\nAllowSavePassword=no\n");
  {
    auto prefs = start();
    for (const UserPrefKey& row : userPrefKeys()) {
      // Every row is given the user's own value, including rows a user could never set through the
      // interface. This makes any value that survives visible.
      prefs->setObject(usersOwn(row.type), row.key, row.section);
    }
    ASSERT_TRUE(prefs->synchronize());
  }
  auto prefs = start();
  size_t locked = 0;
  for (const UserPrefKey& row : userPrefKeys()) {
    const std::string where = std::string(row.section) + "/" + row.key;
    const auto value = prefs->objectForKey(row.key, row.section);
    if (!isLocked(row, prefs->admin())) {
      // Unlocked rows keep the user's value, except rows written through at start, which may be
      // rewritten then.
      EXPECT_TRUE(row.writtenThrough || value == usersOwn(row.type)) << where << " was not locked";
      continue;
    }
    ++locked;
    if (row.lock == PrefLock::Disabled) {
      // A disabled row only greys out its control, so the user's stored value still comes back.
      EXPECT_EQ(value, usersOwn(row.type)) << where << " only disables its control";
    } else {
      EXPECT_NE(value, usersOwn(row.type)) << where << " is forced";
      if (row.defaultValue) {
        EXPECT_EQ(value, row.defaultValue(prefs->admin())) << where;
      }
      // A forced value is stored, not just returned, so readers that take the whole section see it
      // as well.
      EXPECT_EQ(userMap(*prefs, row.section).count(row.key), 1u) << where << " is stored";
    }
  }
  // Counts rows that the configuration above locks.
  EXPECT_EQ(locked, 13u);  // every row with a lock, and the language chosen anew at every start
}

// ---- login password ----

TEST_F(UserPrefsTest, PasswordUnknownEverywhereIsEmptyAndAskedForAgain) {
  auto prefs = start();
  prefs->setUserName("ann");
  EXPECT_EQ(prefs->password(), "");
  // An empty result is not cached, so each read goes to the store again and the count rises by one
  // per call.
  EXPECT_EQ(store->findCount(), 1);
  EXPECT_EQ(prefs->password(), "");
  EXPECT_EQ(store->findCount(), 2);
}

TEST_F(UserPrefsTest, PasswordComesFromTheStoreAndIsCached) {
  store->add("ZavroConnect", "ann", "pw-1");
  auto prefs = start();
  prefs->setUserName("ann");
  // Plants a password encrypted under kPasswordKey in the user's Login map, the old place where
  // passwords were kept.
  prefs->setObject(PropertyList(zavroEncrypt("stale", UserPrefs::kPasswordKey)), "Password", "Login");
  EXPECT_EQ(prefs->password(), "pw-1");
  // When the store has an item, the store wins and the copy in the preferences is erased.
  EXPECT_EQ(prefs->stringForKey("Password", "Login"), "");  // the legacy copy is erased
  EXPECT_EQ(prefs->password(), "pw-1");
  // The second read is served from the cache, so only one store lookup happened.
  EXPECT_EQ(store->findCount(), 1);
}

TEST_F(UserPrefsTest, LegacyPasswordMovesIntoTheStore) {
  {
    auto prefs = start();
    prefs->setUserName("ann");
    prefs->setObject(PropertyList(zavroEncrypt("old-secret", UserPrefs::kPasswordKey)), "Password", "Login");
    ASSERT_TRUE(prefs->synchronize());
  }
  auto prefs = start();
  EXPECT_EQ(prefs->password(), "old-secret");
  // The item is keyed by the service name ZavroConnect and the user name; the legacy password was
  // moved there during the read.
  EXPECT_EQ(store->items().at({"ZavroConnect", "ann"}), "old-secret");
  EXPECT_EQ(prefs->stringForKey("Password", "Login"), "");
}

TEST_F(UserPrefsTest, LegacyPasswordStaysWhenTheStoreRefusesIt) {
  auto prefs = start();
  prefs->setUserName("ann");
  std::string legacy = zavroEncrypt("old-secret", UserPrefs::kPasswordKey);
  prefs->setObject(PropertyList(legacy), "Password", "Login");
  store->setFailure("keyring locked");
  EXPECT_EQ(prefs->password(), "old-secret");
  EXPECT_TRUE(store->items().empty());
  // Because the store refused, the encrypted copy stays exactly as it was.
  EXPECT_EQ(prefs->stringForKey("Password", "Login"), legacy);  // nothing lost
}

TEST_F(UserPrefsTest, SettingUserAndPassword) {
  auto prefs = start();
  prefs->setUserName("ann", "first");
  EXPECT_EQ(prefs->userName(), "ann");
  EXPECT_EQ(store->items().at({"ZavroConnect", "ann"}), "first");
  prefs->setUserName("ann", "second");  // replaces the existing item
  EXPECT_EQ(store->items().at({"ZavroConnect", "ann"}), "second");
  EXPECT_EQ(prefs->password(), "second");
  // Each setUserName call looks up the store once before adding or replacing, which makes two; the
  // cached password() adds none.
  EXPECT_EQ(store->findCount(), 2);  // the two lookups of the stores, none for the cached read
}

TEST_F(UserPrefsTest, EmptyOrOverlongCredentialsStoreNothing) {
  struct Row {
    const char* name;
    std::string user;
    std::string password;
  };
  const Row rows[] = {
      {"empty password", "bob", ""},
      {"empty user", "", "pw"},
      {"user longer than 255 bytes", std::string(256, 'u'), "pw"},
      {"password longer than 255 bytes", "bob", std::string(256, 'p')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts with no items in the shared store, since nothing is expected to have been
    // stored.
    auto prefs = start();
    prefs->setUserName("previous");
    prefs->setUserName(row.user, row.password);
    // A rejected pair leaves the previous user name in place.
    EXPECT_EQ(prefs->userName(), "previous");
    EXPECT_TRUE(store->items().empty());
    if (row.password.empty()) {
      // The cache holds "", so the next read asks the store again.
      int before = store->findCount();
      // An empty password cannot be cached, so reading it costs one more store lookup.
      EXPECT_EQ(prefs->password(), "");
      EXPECT_EQ(store->findCount(), before + 1);
    } else {
      // A valid password that was not stored still comes back from this run's memory.
      EXPECT_EQ(prefs->password(), row.password);  // lives only in this run's cache
    }
  }
  // 255 bytes exactly is fine.
  auto prefs = start();
  prefs->setUserName(std::string(255, 'u'), std::string(255, 'p'));
  // 255 bytes for both the user and the password is the largest pair that is stored.
  EXPECT_EQ(store->items().size(), 1u);
}

TEST_F(UserPrefsTest, StoreErrorOnLookupLeavesItUnchanged) {
  auto prefs = start();
  store->setFailure("unreachable");
  // The lookup before storing fails, so nothing is written, but the user name still changes.
  prefs->setUserName("ann", "pw");
  store->setFailure(std::nullopt);
  EXPECT_TRUE(store->items().empty());
  EXPECT_EQ(prefs->userName(), "ann");
}

TEST_F(UserPrefsTest, TurningSavePasswordOffDeletesTheCurrentUsersItem) {
  auto prefs = start();
  prefs->setUserName("old", "pw-old");
  prefs->setUserName("ann", "pw-ann");
  prefs->setSavePassword(true);
  EXPECT_EQ(store->items().size(), 2u);
  prefs->setSavePassword(false);
  EXPECT_EQ(store->items().count({"ZavroConnect", "ann"}), 0u);
  // Only the current user's item is removed; the other account's item stays.
  EXPECT_EQ(store->items().count({"ZavroConnect", "old"}), 1u);
}

// ---- VPN password ----

TEST_F(UserPrefsTest, VPNPasswordIsKeptScrambled) {
  auto prefs = start();
  prefs->setVPNPassword("vpn-secret");
  // The VPN password lives in the preferences file itself, under Password in the VPN section, in
  // scrambled form.
  std::string stored = *prefs->stringForKey("Password", "VPN");
  EXPECT_EQ(stored.find("vpn-secret"), std::string::npos);
  // c_str() compares only up to the first NUL of the decrypted buffer.
  EXPECT_EQ(zavroDecrypt(stored, "Wibbelo572").c_str(), std::string("vpn-secret"));
  EXPECT_EQ(prefs->VPNPassword(), "vpn-secret");

  prefs->setVPNPassword("");
  // Setting an empty VPN password stores an empty string rather than a scrambled value.
  EXPECT_EQ(prefs->stringForKey("Password", "VPN"), "");
  EXPECT_EQ(prefs->VPNPassword(), "");
}

// ---- final save ----

TEST_F(UserPrefsTest, FinalSaveWithSavingOffDropsOnlyTheCurrentUsersPassword) {
  {
    auto prefs = start();
    prefs->setUserName("old", "pw-old");
    prefs->setUserName("ann", "pw-ann");
    prefs->setVPNPassword("vpn");
    prefs->setSaveVPNPassword(true);
    prefs->setSmartRedial(true);
    ASSERT_TRUE(prefs->applicationWillTerminate());
  }
  // Save-password was never turned on, so the final save deletes ann's item but leaves the earlier
  // user's item.
  EXPECT_EQ(store->items().count({"ZavroConnect", "ann"}), 0u);
  EXPECT_EQ(store->items().at({"ZavroConnect", "old"}), "pw-old");
  auto next = start();
  // Ordinary settings are still saved by the same final save.
  EXPECT_TRUE(next->smartRedial());
  EXPECT_EQ(next->VPNPassword(), "vpn");  // saving the VPN password was wanted
}

TEST_F(UserPrefsTest, FinalSaveKeepsPasswordsOnlyWhereBothSidesAllowIt) {
  struct Row {
    const char* name;
    const char* config;
    const char* raspref;
    bool userSaves;
    bool loginKept;
    bool vpnKept;
  };
  const Row rows[] = {
      {"user and administrator agree", "", "", true, true, true},
      {"user does not want it", "", "", false, false, false},
      {"administrator forbids both", "[Profile]\nAllowSavePassword=no\n", "[Vpn]\nAllowSavePassword=no\n", true, false,
       false},
      {"administrator forbids the VPN one", "", "[Vpn]\nAllowSavePassword=no\n", true, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(path);
    // Each row starts from no file and an empty store, so rows cannot see each other's items.
    store = std::make_shared<MemoryCredentialStore>();
    writeAdmin(row.config, row.raspref);
    {
      auto prefs = start();
      prefs->setUserName("ann", "pw");
      prefs->setSavePassword(row.userSaves);
      prefs->setVPNPassword("vpn");
      prefs->setSaveVPNPassword(row.userSaves);
      ASSERT_TRUE(prefs->applicationWillTerminate());
    }
    // The login item survives only if the user turned saving on and AllowSavePassword in
    // config.ini does not forbid it.
    EXPECT_EQ(store->items().count({"ZavroConnect", "ann"}), row.loginKept ? 1u : 0u);
    auto next = start();
    EXPECT_EQ(next->VPNPassword(), row.vpnKept ? "vpn" : "");
    // When the VPN password is dropped, the save-VPN-password flag reads false too.
    EXPECT_EQ(next->saveVPNPassword(), row.vpnKept);
  }
}

TEST_F(UserPrefsTest, NothingIsWrittenBeforeTheFinalSave) {
  auto prefs = start();
  prefs->setDialTimeout(77);
  // Setters only change memory; the file does not exist until the final save.
  EXPECT_FALSE(test::fileExists(path));
  prefs->applicationWillTerminate();
  EXPECT_EQ(start()->dialTimeout(), 77);
}

TEST_F(UserPrefsTest, TruncatedPreferencesFileStartsWithDefaults) {
  {
    auto prefs = start();
    prefs->setDialTimeout(77);
    ASSERT_TRUE(prefs->applicationWillTerminate());
  }
  std::string whole = test::readFile(path);
  // Cuts the saved file in half, which leaves it unparsable.
  test::writeFile(path, whole.substr(0, whole.size() / 2));
  auto prefs = start();
  // 120 is the default dial timeout: the damaged file contributed nothing.
  EXPECT_EQ(prefs->dialTimeout(), 120);
  // The damaged file is kept beside the original path with a .corrupt suffix.
  EXPECT_EQ(test::readFile(path + ".corrupt"), whole.substr(0, whole.size() / 2));
  EXPECT_NE(ConnectionLog::connectionLog()->getLogContents().value_or("").find("moved it aside"), std::string::npos);
}

TEST_F(UserPrefsTest, ProcessWideInstanceUsesTheStandardDomain) {
  // No process-wide instance exists until userPrefs() is first called, which then creates it.
  EXPECT_EQ(UserPrefs::existingUserPrefs(), nullptr);
  auto prefs = UserPrefs::userPrefs();
  EXPECT_EQ(prefs->persistentDomain()->path(), path);
  EXPECT_EQ(UserPrefs::existingUserPrefs(), prefs);
  EXPECT_EQ(UserPrefs::userPrefs(), prefs);
}

}  // namespace
}  // namespace zavro
