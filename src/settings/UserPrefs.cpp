// UserPrefs: the start-up sequence, the accessors, the two passwords and the final save.
#include "settings/UserPrefs.h"

#include "common/IniFile.h"
#include "common/ZavroEncryptedData.h"
#include "platform/CredentialStore.h"
#include "runtime/ProcessWide.h"
#include "settings/AdminPrefs.h"
#include "settings/UserPrefKeys.h"

namespace zavro {

namespace {

// Guards gExisting, which userPrefs() and existingUserPrefs() may touch from different threads.
std::mutex gExistingMutex;
// A weak reference to the instance made by userPrefs(), so that existingUserPrefs() can hand it
// out without creating one. It does not keep the instance alive, and lock() yields null before the
// factory has run or after the last owner has released it.
std::weak_ptr<UserPrefs> gExisting;

constexpr size_t kMaxCredentialBytes = 255;

// The credential store takes names and passwords of at most 255 bytes; a longer one is treated as empty.
std::string credentialField(const std::string& text) {
  // Exactly 255 bytes passes, while 256 bytes gives "". Every caller here treats that "" as no
  // user or no password and skips the store.
  return text.size() <= kMaxCredentialBytes ? text : "";
}

// Cuts the text at its first zero byte: "abc\0\0" becomes "abc", and text without a zero byte
// comes back unchanged.
std::string upToZero(std::string text) {
  auto zero = text.find('\0');
  if (zero != std::string::npos) {
    text.resize(zero);
  }
  return text;
}

}  // namespace

std::shared_ptr<UserPrefs> UserPrefs::userPrefs() {
  // The factory builds the instance from the standard domain and the administrator's settings. It
  // records the instance in gExisting, under gExistingMutex, before returning it.
  static ProcessWide<UserPrefs> instance([] {
    auto prefs = std::make_shared<UserPrefs>(PersistentDomain::standardDomain(), AdminPrefs::adminPrefs());
    std::lock_guard lock(gExistingMutex);
    gExisting = prefs;
    return prefs;
  });
  return instance.get();
}

std::shared_ptr<UserPrefs> UserPrefs::existingUserPrefs() {
  // Never creates an instance. The result is null when userPrefs() has not built one or when that
  // instance is gone.
  std::lock_guard lock(gExistingMutex);
  return gExisting.lock();
}

// The base constructor loads the sections first. A null admin is replaced by a default-constructed
// AdminPrefs, so mAdmin is never null afterwards. The credential store may stay null until
// credentialStore() fills it.
UserPrefs::UserPrefs(std::shared_ptr<PersistentDomain> domain, std::shared_ptr<const AdminPrefs> admin,
                     std::shared_ptr<CredentialStore> credentials)
    : Preferences(std::move(domain)),
      mAdmin(admin ? std::move(admin) : std::make_shared<const AdminPrefs>()),
      mCredentials(std::move(credentials)) {
  // Runs last because the table's defaults and lock tests read mAdmin, which has to be set by
  // then.
  registerDefaults();
}

UserPrefs::~UserPrefs() = default;

std::shared_ptr<CredentialStore> UserPrefs::credentialStore() {
  // The system credential store is fetched on first need. A store passed to the constructor is
  // kept and used instead.
  if (!mCredentials) {
    mCredentials = CredentialStore::systemStore();
  }
  return mCredentials;
}

void UserPrefs::registerDefaults() {
  // Registers every default in the table and applies the locks. This runs once per instance, at
  // construction.
  applyUserPrefKeys(*this, *mAdmin);
}

// Returns "" both for an absent value and for a value that is not a string.
std::string UserPrefs::stringOrEmpty(const char* key, const std::string& section) const {
  return stringForKey(key, section).value_or("");
}

// ---- Connect ----

int32_t UserPrefs::redialAttempts() const {
  // A value of 0 becomes 1, and a missing or non-numeric value also reads as 0. So a stored "0"
  // reports 1 attempt, while "3" reports 3.
  int32_t v = integerForKey(ZavroKeyRedialAttempts, ZavroSecConnect);
  return v == 0 ? 1 : v;
}
void UserPrefs::setRedialAttempts(int32_t value) {
  // Stores the value as given, including 0, which redialAttempts() then reports as 1.
  setInteger(value, ZavroKeyRedialAttempts, ZavroSecConnect);
}
int32_t UserPrefs::dialTimeout() const {
  return integerForKey(ZavroKeyDialTimeout, ZavroSecConnect);
}
void UserPrefs::setDialTimeout(int32_t seconds) {
  setInteger(seconds, ZavroKeyDialTimeout, ZavroSecConnect);
}
std::string UserPrefs::dialDevice() const {
  return stringOrEmpty(ZavroKeyDevice, ZavroSecConnect);
}
void UserPrefs::setDialDevice(const std::string& value) {
  setObject(PropertyList(value), ZavroKeyDevice, ZavroSecConnect);
}
std::string UserPrefs::dialDeviceType() const {
  return stringOrEmpty(ZavroKeyDeviceType, ZavroSecConnect);
}
void UserPrefs::setDialDeviceType(const std::string& value) {
  setObject(PropertyList(value), ZavroKeyDeviceType, ZavroSecConnect);
}
std::string UserPrefs::dialDeviceScript() const {
  return stringOrEmpty(ZavroKeyDeviceScript, ZavroSecConnect);
}
void UserPrefs::setDialDeviceScript(const std::string& value) {
  setObject(PropertyList(value), ZavroKeyDeviceScript, ZavroSecConnect);
}
bool UserPrefs::startBrowser() const {
  return boolForKey(ZavroKeyStartBrowser, ZavroSecConnect);
}
void UserPrefs::setStartBrowser(bool value) {
  setBool(value, ZavroKeyStartBrowser, ZavroSecConnect);
}
bool UserPrefs::updatePhonebook() const {
  return boolForKey(ZavroKeyUpdatePB, ZavroSecConnect);
}
void UserPrefs::setUpdatePhonebook(bool value) {
  setBool(value, ZavroKeyUpdatePB, ZavroSecConnect);
}
bool UserPrefs::autoLoginAtHotspots() const {
  return boolForKey(ZavroKeyHotspotLogin, ZavroSecConnect);
}
void UserPrefs::setAutoLoginAtHotspots(bool value) {
  setBool(value, ZavroKeyHotspotLogin, ZavroSecConnect);
}
int32_t UserPrefs::pauseBetweenDial() const {
  return integerForKey(ZavroKeyPauseBtwnDial, ZavroSecConnect);
}
void UserPrefs::setPauseBetweenDial(int32_t seconds) {
  setInteger(seconds, ZavroKeyPauseBtwnDial, ZavroSecConnect);
}
bool UserPrefs::smartRedial() const {
  return boolForKey(ZavroKeySmartRedial, ZavroSecConnect);
}
void UserPrefs::setSmartRedial(bool value) {
  setBool(value, ZavroKeySmartRedial, ZavroSecConnect);
}
bool UserPrefs::waitToDial() const {
  return boolForKey(ZavroKeyWaitToDial, ZavroSecConnect);
}
void UserPrefs::setWaitToDial(bool value) {
  setBool(value, ZavroKeyWaitToDial, ZavroSecConnect);
}

// ---- Prefix ----

bool UserPrefs::follow() const {
  // The Prefix keys are written through at every start, so these getters and the readers that take
  // the section as a whole map see the same values.
  return boolForKey(ZavroKeyFollow, ZavroSecPrefix);
}
void UserPrefs::setFollow(bool value) {
  setBool(value, ZavroKeyFollow, ZavroSecPrefix);
}
int32_t UserPrefs::callType() const {
  return integerForKey(ZavroKeyCallType, ZavroSecPrefix);
}
void UserPrefs::setCallType(int32_t value) {
  setInteger(value, ZavroKeyCallType, ZavroSecPrefix);
}
int32_t UserPrefs::tonePulse() const {
  return integerForKey(ZavroKeyTonePulse, ZavroSecPrefix);
}
void UserPrefs::setTonePulse(int32_t value) {
  setInteger(value, ZavroKeyTonePulse, ZavroSecPrefix);
}
std::string UserPrefs::lineAccess() const {
  return stringOrEmpty(ZavroKeyAccess, ZavroSecPrefix);
}
void UserPrefs::setLineAccess(const std::string& value) {
  setObject(PropertyList(value), ZavroKeyAccess, ZavroSecPrefix);
}
bool UserPrefs::disableCallWaiting() const {
  return boolForKey(ZavroKeyDisableCW, ZavroSecPrefix);
}
void UserPrefs::setDisableCallWaiting(bool value) {
  setBool(value, ZavroKeyDisableCW, ZavroSecPrefix);
}
std::string UserPrefs::callWaiting() const {
  return stringOrEmpty(ZavroKeyCallWaiting, ZavroSecPrefix);
}
void UserPrefs::setCallWaiting(const std::string& value) {
  setObject(PropertyList(value), ZavroKeyCallWaiting, ZavroSecPrefix);
}
bool UserPrefs::useCallingCard() const {
  return boolForKey(ZavroKeyUseCC, ZavroSecPrefix);
}
void UserPrefs::setUseCallingCard(bool value) {
  setBool(value, ZavroKeyUseCC, ZavroSecPrefix);
}
int32_t UserPrefs::callingCard() const {
  // No default is registered for the calling card, so an unset value reads as 0 here and is
  // written as "0" at each start.
  return integerForKey(ZavroKeyCallingCard, ZavroSecPrefix);
}
void UserPrefs::setCallingCard(int32_t value) {
  setInteger(value, ZavroKeyCallingCard, ZavroSecPrefix);
}
std::string UserPrefs::fromCountry() const {
  return stringOrEmpty(ZavroKeyFromCountry, ZavroSecPrefix);
}
void UserPrefs::setFromCountry(const std::string& value) {
  setObject(PropertyList(value), ZavroKeyFromCountry, ZavroSecPrefix);
}
std::string UserPrefs::fromAreaCode() const {
  return stringOrEmpty(ZavroKeyFromAreaCode, ZavroSecPrefix);
}
void UserPrefs::setFromAreaCode(const std::string& value) {
  setObject(PropertyList(value), ZavroKeyFromAreaCode, ZavroSecPrefix);
}

// ---- Login ----

std::string UserPrefs::userName() const {
  return stringOrEmpty(ZavroKeyUserName, ZavroSecLogin);
}
void UserPrefs::setUserName(const std::string& value) {
  setObject(PropertyList(value), ZavroKeyUserName, ZavroSecLogin);
}
std::string UserPrefs::domain() const {
  return stringOrEmpty(ZavroKeyDomain, ZavroSecLogin);
}
void UserPrefs::setDomain(const std::string& value) {
  setObject(PropertyList(value), ZavroKeyDomain, ZavroSecLogin);
}
std::string UserPrefs::NTDomain() const {
  return stringOrEmpty(ZavroKeyNTDomain, ZavroSecLogin);
}
void UserPrefs::setNTDomain(const std::string& value) {
  setObject(PropertyList(value), ZavroKeyNTDomain, ZavroSecLogin);
}
bool UserPrefs::savePassword() const {
  return boolForKey(ZavroKeySavePassword, ZavroSecLogin);
}
// Turning saving off also deletes the login user's entry from the credential store. Turning it on
// stores nothing by itself.
void UserPrefs::setSavePassword(bool value) {
  // The flag is written first, so it changes even when the removal below fails.
  setBool(value, ZavroKeySavePassword, ZavroSecLogin);
  if (!value) {
    // A user name over 255 bytes becomes empty, so no removal is attempted for it.
    std::string user = credentialField(userName());
    if (!user.empty()) {
      // NotFound and errors alike leave nothing more to do; an error leaves the store as it was.
      credentialStore()->remove(kCredentialService, user);
    }
  }
}
std::string UserPrefs::projectCode() const {
  return stringOrEmpty(ZavroKeyProjCode, ZavroSecLogin);
}
void UserPrefs::setProjectCode(const std::string& value) {
  setObject(PropertyList(value), ZavroKeyProjCode, ZavroSecLogin);
}
bool UserPrefs::usePreLogon() const {
  return boolForKey(ZavroKeyUsePreLogon, ZavroSecLogin);
}
void UserPrefs::setUsePreLogon(bool value) {
  setBool(value, ZavroKeyUsePreLogon, ZavroSecLogin);
}

std::string UserPrefs::password() {
  // Only a non-empty password counts as cached. When nothing was found, the store is asked again
  // on the next call.
  if (!cachedPassword.empty()) {
    return cachedPassword;
  }
  std::string user = credentialField(userName());
  std::string result;
  if (!user.empty()) {
    // The store is looked up by the login user name under kCredentialService. Any result other
    // than ok leaves result empty and falls through to the copy kept in the preferences.
    auto found = credentialStore()->find(kCredentialService, user);
    if (found.ok()) {
      result = found.secret;
    }
  }
  if (!result.empty()) {
    // The credential store holds it now: the legacy copy in the preferences goes.
    setObject(PropertyList(""), ZavroKeyPassword, ZavroSecLogin);
  } else {
    std::string legacy = stringOrEmpty(ZavroKeyPassword, ZavroSecLogin);
    if (!legacy.empty()) {
      // The legacy copy is decrypted with kPasswordKey and cut at its first zero byte.
      // storePassword also needs a non-empty user name of at most 255 bytes, so without one the
      // move fails and the legacy copy stays.
      result = upToZero(zavroDecrypt(legacy, kPasswordKey));
      if (!result.empty() && storePassword(user, result)) {
        // Cleared only once the credential store has taken it, so a failed move loses nothing.
        setObject(PropertyList(""), ZavroKeyPassword, ZavroSecLogin);
      }
    }
  }
  // The result is cached even when the move failed. Later calls then return the decrypted legacy
  // password without reading the preferences again.
  cachedPassword = result;
  return result;
}

bool UserPrefs::storePassword(const std::string& user, const std::string& password) {
  // Both fields are first limited to 255 bytes. An over-long or empty field returns false before
  // anything changes.
  std::string account = credentialField(user);
  std::string secret = credentialField(password);
  if (account.empty() || secret.empty()) {
    return false;
  }
  // The one-argument setter records the account name in the Login section, so a later password()
  // looks up the same name.
  setUserName(account);
  auto store = credentialStore();
  // The entry is added when the account is new and updated when it exists.
  auto found = store->find(kCredentialService, account);
  if (found.notFound()) {
    return store->add(kCredentialService, account, secret).ok();
  }
  if (found.ok()) {
    return store->update(kCredentialService, account, secret).ok();
  }
  return false;  // any other error leaves the store unchanged
}

void UserPrefs::setUserName(const std::string& user, const std::string& password) {
  // The cache takes the password as given, whatever storePassword returned. password() then hands
  // it out for the rest of the run without reading the store.
  storePassword(user, password);
  cachedPassword = password;
}

// ---- VPN ----

std::string UserPrefs::VPNUserName() const {
  return stringOrEmpty(ZavroKeyUserName, ZavroSecVPN);
}
void UserPrefs::setVPNUserName(const std::string& value) {
  setObject(PropertyList(value), ZavroKeyUserName, ZavroSecVPN);
}
std::string UserPrefs::VPNDomain() const {
  return stringOrEmpty(ZavroKeyDomain, ZavroSecVPN);
}
void UserPrefs::setVPNDomain(const std::string& value) {
  setObject(PropertyList(value), ZavroKeyDomain, ZavroSecVPN);
}
std::string UserPrefs::VPNPassword() const {
  // The VPN password lives only in the preferences, encrypted with kPasswordKey. An empty stored
  // value is returned as "" without decrypting.
  std::string stored = stringOrEmpty(ZavroKeyPassword, ZavroSecVPN);
  if (stored.empty()) {
    return "";
  }
  return upToZero(zavroDecrypt(stored, kPasswordKey));
}
void UserPrefs::setVPNPassword(const std::string& value) {
  // An empty password is stored as the empty string rather than encrypted, which is what
  // VPNPassword() treats as unset.
  setObject(PropertyList(value.empty() ? std::string() : zavroEncrypt(value, kPasswordKey)), ZavroKeyPassword,
            ZavroSecVPN);
}
bool UserPrefs::saveVPNPassword() const {
  return boolForKey(ZavroKeySavePassword, ZavroSecVPN);
}
void UserPrefs::setSaveVPNPassword(bool value) {
  setBool(value, ZavroKeySavePassword, ZavroSecVPN);
}
bool UserPrefs::useExistingVPNEntry() const {
  return boolForKey(ZavroKeyUseExistingEntry, ZavroSecVPN);
}
void UserPrefs::setUseExistingVPNEntry(bool value) {
  setBool(value, ZavroKeyUseExistingEntry, ZavroSecVPN);
}

// ---- Actions, calling cards, bookmarks ----

Preferences::Array UserPrefs::actions() const {
  // No default is registered for the list keys, so an absent or non-list value comes back as an
  // empty list.
  return arrayForKey(ZavroKeyArray, ZavroSecActions).value_or(Array{});
}
void UserPrefs::setActions(const Array& value) {
  setObject(PropertyList(value), ZavroKeyArray, ZavroSecActions);
}
Preferences::Array UserPrefs::callingCards() const {
  return arrayForKey(ZavroKeyArray, ZavroSecCallingCards).value_or(Array{});
}
void UserPrefs::setCallingCards(const Array& value) {
  setObject(PropertyList(value), ZavroKeyArray, ZavroSecCallingCards);
}
bool UserPrefs::shortcut() const {
  return boolForKey(ZavroKeyShortcut, ZavroSecBookmarks);
}
void UserPrefs::setShortcut(bool value) {
  setBool(value, ZavroKeyShortcut, ZavroSecBookmarks);
}
Preferences::Array UserPrefs::bookmarks() const {
  return arrayForKey(ZavroKeyArray, ZavroSecBookmarks).value_or(Array{});
}
void UserPrefs::setBookmarks(const Array& value) {
  setObject(PropertyList(value), ZavroKeyArray, ZavroSecBookmarks);
}

// ---- General ----

std::optional<std::string> UserPrefs::windowTab() const {
  // Returns nullopt until the user sets a tab, since the table gives no default.
  return stringForKey(ZavroKeyWindowTab, ZavroSecGeneral);
}
void UserPrefs::setWindowTab(const std::string& value) {
  setObject(PropertyList(value), ZavroKeyWindowTab, ZavroSecGeneral);
}
std::optional<std::string> UserPrefs::prefTab() const {
  return stringForKey(ZavroKeyPrefTab, ZavroSecGeneral);
}
void UserPrefs::setPrefTab(const std::string& value) {
  setObject(PropertyList(value), ZavroKeyPrefTab, ZavroSecGeneral);
}

// Dates are read back in double precision: single precision would put a date of this century off by
// up to a minute.
std::optional<double> UserPrefs::lastUpdate() const {
  auto text = stringForKey(ZavroKeyLastUpdate, ZavroSecGeneral);
  // A missing or non-string value gives nullopt. Parsing of the text is left to
  // IniFile::doubleValue.
  return text ? std::optional(IniFile::doubleValue(*text)) : std::nullopt;
}
void UserPrefs::setLastUpdate(double secondsSince2001) {
  // Written with six decimals independent of the C locale, so the value reads back the same
  // whatever locale the process runs in.
  setObject(PropertyList(formatFixed6(secondsSince2001)), ZavroKeyLastUpdate, ZavroSecGeneral);
}
std::optional<double> UserPrefs::lastPhonebookUpdate() const {
  auto text = stringForKey(ZavroKeyLastPhonebookUpdate, ZavroSecGeneral);
  return text ? std::optional(IniFile::doubleValue(*text)) : std::nullopt;
}
void UserPrefs::setLastPhonebookUpdate(double secondsSince2001) {
  setObject(PropertyList(formatFixed6(secondsSince2001)), ZavroKeyLastPhonebookUpdate, ZavroSecGeneral);
}
std::string UserPrefs::dialerLanguage() const {
  // The table locks this key at every start and gives it no default, so it is forced to "" on each
  // start and has to be set anew each run.
  return stringOrEmpty(ZavroKeyDialerLanguage, ZavroSecGeneral);
}
void UserPrefs::setDialerLanguage(const std::string& value) {
  setObject(PropertyList(value), ZavroKeyDialerLanguage, ZavroSecGeneral);
}

// ---- media sections ----

std::optional<std::string> UserPrefs::mediaTypeInSection(const std::string& section) const {
  // The media, DNS and language keys have no default, so these return nullopt when the user has
  // not set them. Country, region, city, area code and POP fall back to "".
  return stringForKey(ZavroKeyMedia, section);
}
void UserPrefs::setMediaType(const std::string& value, const std::string& section) {
  setObject(PropertyList(value), ZavroKeyMedia, section);
}
// For a section name outside the media sections no default is registered, yet stringOrEmpty still
// gives "" when the value is unset.
std::string UserPrefs::countryInSection(const std::string& section) const {
  return stringOrEmpty(ZavroKeyCountry, section);
}
void UserPrefs::setCountry(const std::string& value, const std::string& section) {
  setObject(PropertyList(value), ZavroKeyCountry, section);
}
std::string UserPrefs::regionInSection(const std::string& section) const {
  return stringOrEmpty(ZavroKeyRegion, section);
}
void UserPrefs::setRegion(const std::string& value, const std::string& section) {
  setObject(PropertyList(value), ZavroKeyRegion, section);
}
std::string UserPrefs::cityInSection(const std::string& section) const {
  return stringOrEmpty(ZavroKeyCity, section);
}
void UserPrefs::setCity(const std::string& value, const std::string& section) {
  setObject(PropertyList(value), ZavroKeyCity, section);
}
std::string UserPrefs::areaCodeInSection(const std::string& section) const {
  return stringOrEmpty(ZavroKeyAreaCode, section);
}
void UserPrefs::setAreaCode(const std::string& value, const std::string& section) {
  setObject(PropertyList(value), ZavroKeyAreaCode, section);
}
std::optional<std::string> UserPrefs::primaryDNSInSection(const std::string& section) const {
  return stringForKey(ZavroKeyPrimaryDNS, section);
}
void UserPrefs::setPrimaryDNS(const std::string& value, const std::string& section) {
  setObject(PropertyList(value), ZavroKeyPrimaryDNS, section);
}
std::optional<std::string> UserPrefs::secondaryDNSInSection(const std::string& section) const {
  return stringForKey(ZavroKeySecondaryDNS, section);
}
void UserPrefs::setSecondaryDNS(const std::string& value, const std::string& section) {
  setObject(PropertyList(value), ZavroKeySecondaryDNS, section);
}
std::string UserPrefs::selectedPOPInSection(const std::string& section) const {
  return stringOrEmpty(ZavroKeySelPOP, section);
}
void UserPrefs::setSelectedPOP(const std::string& value, const std::string& section) {
  setObject(PropertyList(value), ZavroKeySelPOP, section);
}
std::optional<std::string> UserPrefs::languageInSection(const std::string& section) const {
  return stringForKey(ZavroKeyLanguage, section);
}
void UserPrefs::setLanguage(const std::string& value, const std::string& section) {
  setObject(PropertyList(value), ZavroKeyLanguage, section);
}
int32_t UserPrefs::activePageInSection(const std::string& section) const {
  // An unset page has no default and reads as 0.
  return integerForKey(ZavroKeyActivePage, section);
}
void UserPrefs::setActivePage(int32_t value, const std::string& section) {
  setInteger(value, ZavroKeyActivePage, section);
}

// ---- BB_Wireless ----

std::optional<std::string> UserPrefs::wirelessCountry() const {
  // The wireless POP keys exist only in the BB_Wireless section and have no default.
  return stringForKey(ZavroKeyWLPOPCountry, ZavroSecBBWireless);
}
void UserPrefs::setWirelessCountry(const std::string& value) {
  setObject(PropertyList(value), ZavroKeyWLPOPCountry, ZavroSecBBWireless);
}
std::optional<std::string> UserPrefs::wirelessRegion() const {
  return stringForKey(ZavroKeyWLPOPRegion, ZavroSecBBWireless);
}
void UserPrefs::setWirelessRegion(const std::string& value) {
  setObject(PropertyList(value), ZavroKeyWLPOPRegion, ZavroSecBBWireless);
}
std::optional<std::string> UserPrefs::wirelessCity() const {
  return stringForKey(ZavroKeyWLPOPCity, ZavroSecBBWireless);
}
void UserPrefs::setWirelessCity(const std::string& value) {
  setObject(PropertyList(value), ZavroKeyWLPOPCity, ZavroSecBBWireless);
}
std::optional<std::string> UserPrefs::selectedWirelessPOP() const {
  return stringForKey(ZavroKeyWLPOPSel, ZavroSecBBWireless);
}
void UserPrefs::setSelectedWirelessPOP(const std::string& value) {
  setObject(PropertyList(value), ZavroKeyWLPOPSel, ZavroSecBBWireless);
}

// ---- final save ----

bool UserPrefs::applicationWillTerminate() {
  // The login password is kept only when the administrator allows it and the user's flag is on.
  // Otherwise setSavePassword(false) clears the flag and removes the credential-store entry. For
  // example, if the administrator allows saving but the user's flag is NO, the entry for the
  // current user name is removed.
  if (!mAdmin->getAllowSavePassword() || !savePassword()) {
    setSavePassword(false);
  }
  // The VPN password is dropped under the same two conditions, but in the preferences themselves:
  // its encrypted value is cleared before the write.
  if (!mAdmin->getVpnAllowSavePassword() || !saveVPNPassword()) {
    setVPNPassword("");
    setSaveVPNPassword(false);
  }
  // These changes, like every earlier unsaved one, reach the domain only through synchronize().
  // The result is false when its write fails.
  return synchronize();
}

}  // namespace zavro
