// The preferences window's controls and their save, without a toolkit.
#include "engine/PrefModel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/NameCompletion.h"
#include "common/StringCase.h"
#include "common/StringTable.h"
#include "engine/ListDataHandler.h"
#include "net/ModemScriptList.h"
#include "net/NetworkPorts.h"
#include "phonebook/DialRules.h"
#include "phonebook/PhoneBook.h"
#include "platform/CredentialStore.h"
#include "runtime/Environment.h"
#include "settings/AdminPrefs.h"
#include "settings/Preferences.h"
#include "settings/UserPrefKeys.h"
#include "settings/UserPrefs.h"

namespace zavro {

namespace {

// Selects the item titled `title`, else `fallback` (when there are items).
void selectTitle(PrefChoice& choice, const std::string& title, int fallback) {
  // An exact title match wins. Otherwise the fallback is clamped to the items: with 3 items a
  // fallback of 5 selects 2, and a negative fallback or no items selects -1.
  auto it = std::find(choice.items.begin(), choice.items.end(), title);
  if (it != choice.items.end()) {
    choice.selected = static_cast<int>(it - choice.items.begin());
  } else {
    choice.selected =
        choice.items.empty() || fallback < 0 ? -1 : std::clamp(fallback, 0, static_cast<int>(choice.items.size()) - 1);
  }
}

// The numeric items with `value` among them, so that a value outside the usual list (an administrator's
// locked one above all) is shown and written back as it is rather than replaced by the first item.
PrefChoice numberChoice(const std::vector<int32_t>& usual, int32_t value) {
  std::vector<int32_t> numbers = usual;
  if (std::find(numbers.begin(), numbers.end(), value) == numbers.end()) {
    // The value goes in at its sorted place. For example, 75 among the dial timeouts gives 30, 45,
    // 60, 75, 90, ..., and selectTitle then finds it, so the fallback 0 is not used.
    numbers.insert(std::upper_bound(numbers.begin(), numbers.end(), value), value);
  }
  PrefChoice choice;
  for (int32_t n : numbers) {
    choice.items.push_back(std::to_string(n));
  }
  selectTitle(choice, std::to_string(value), 0);
  return choice;
}

bool validIndex(const PrefChoice& choice, int index) {
  return index >= 0 && index < static_cast<int>(choice.items.size());
}

// The controls that each edit one preference: the key table says when the administrator locks them,
// and a plain check box is loaded from and saved to its key as it is.
struct BoundControl {
  PrefControl control;
  const char* section;
  const char* key;
  bool plainCheckBox;
};
// Entries with plainCheckBox set get an mChecks slot in the constructor, are loaded in prepare and
// saved in okay. The others only supply the lock check in enabled().
constexpr BoundControl kBoundControls[] = {
    {PrefControl::Domain, ZavroSecLogin, ZavroKeyDomain, false},
    {PrefControl::SavePassword, ZavroSecLogin, ZavroKeySavePassword, false},
    {PrefControl::ProjectCode, ZavroSecLogin, ZavroKeyProjCode, false},
    {PrefControl::AutoUpdatePhonebook, ZavroSecConnect, ZavroKeyUpdatePB, true},
    {PrefControl::HotspotLogin, ZavroSecConnect, ZavroKeyHotspotLogin, true},
    {PrefControl::StartBrowser, ZavroSecConnect, ZavroKeyStartBrowser, true},
    {PrefControl::AddAction, ZavroSecActions, ZavroKeyArray, false},
    {PrefControl::RedialAttempts, ZavroSecConnect, ZavroKeyRedialAttempts, false},
    {PrefControl::DialTimeout, ZavroSecConnect, ZavroKeyDialTimeout, false},
    {PrefControl::SmartRedial, ZavroSecConnect, ZavroKeySmartRedial, true},
    {PrefControl::WaitToDial, ZavroSecConnect, ZavroKeyWaitToDial, true},
};

// Linear search; returns null for controls without a key, such as UserName or Modem.
const BoundControl* boundControl(PrefControl control) {
  for (const BoundControl& bound : kBoundControls) {
    if (bound.control == control) {
      return &bound;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> PrefModel::countryCode(const std::string& name) const {
  // A name typed in another case still names its country.
  const std::string want = strings::asciiLowercase(name);
  for (const std::string& known : mOptions.countryNames) {
    if (strings::asciiLowercase(known) == want) {
      return PhoneBook::countryCodeForName(known);
    }
  }
  return PhoneBook::countryCodeForName(name);
}

std::string PrefChoice::title() const {
  // Returns an empty title when nothing is selected, and okay() then saves it as it is.
  return selected >= 0 && selected < static_cast<int>(items.size()) ? items[static_cast<size_t>(selected)] : "";
}

PrefModel::PrefModel(Options options) : mOptions(std::move(options)) {
  // The default center is filled in here, so okay() always has a center to post to.
  if (!mOptions.center) {
    mOptions.center = NotificationCenter::defaultCenter();
  }
  // Only plain check boxes get entries, so checked() returns false and setChecked() does nothing
  // for any other control.
  for (const BoundControl& bound : kBoundControls) {
    if (bound.plainCheckBox) {
      mChecks[bound.control] = false;
    }
  }
}

PrefModel::~PrefModel() = default;

const std::vector<std::string>& PrefModel::tabIdentifiers() {
  static const std::vector<std::string> tabs{kPrefTabLogin, kPrefTabConnection, kPrefTabDialSettings, kPrefTabActions};
  return tabs;
}

const std::vector<int32_t>& PrefModel::redialAttemptItems() {
  static const std::vector<int32_t> items{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  return items;
}

const std::vector<int32_t>& PrefModel::dialTimeoutItems() {
  static const std::vector<int32_t> items{30, 45, 60, 90, 120, 180, 240, 300};
  return items;
}

std::shared_ptr<UserPrefs> PrefModel::user() const {
  return mOptions.user ? mOptions.user : UserPrefs::userPrefs();
}

const AdminPrefs& PrefModel::admin() const {
  return mOptions.admin ? *mOptions.admin : user()->admin();
}

void PrefModel::changed(PrefChange change) {
  if (mOnChange) {
    mOnChange(change);
  }
}

bool PrefModel::domainShown() const {
  return !admin().getHideDomain();
}

bool PrefModel::projectCodeShown() const {
  return admin().getShowProjCode();
}

bool PrefModel::enabled(PrefControl control) const {
  // A bound control is enabled unless the administrator locks its key. A key with no row in the
  // table counts as unlocked.
  if (const BoundControl* bound = boundControl(control)) {
    const UserPrefKey* row = userPrefKey(bound->section, bound->key);
    return row == nullptr || !isLocked(*row, admin());
  }
  switch (control) {
    case PrefControl::DeleteAction:
      return !mSelectedActions.empty();
    case PrefControl::DialingFromCountry:
    case PrefControl::DialingFromAreaCode:
      // The dialling-from fields are disabled while Follow is on.
      return !mFollow;
    case PrefControl::AreaCodeRule:
      return mAreaCodeRuleEnabled;
    case PrefControl::Domain:  // the bound ones are answered above
    case PrefControl::SavePassword:
    case PrefControl::ProjectCode:
    case PrefControl::AutoUpdatePhonebook:
    case PrefControl::HotspotLogin:
    case PrefControl::StartBrowser:
    case PrefControl::AddAction:
    case PrefControl::RedialAttempts:
    case PrefControl::DialTimeout:
    case PrefControl::SmartRedial:
    case PrefControl::UserName:
    case PrefControl::Password:
    case PrefControl::Modem:
    case PrefControl::Script:
    case PrefControl::WaitToDial:
    case PrefControl::OutsideAccess:
    case PrefControl::CallWaiting:
    case PrefControl::DialUsing:
    case PrefControl::Follow:
      return true;
  }
  // Every enumerator is handled above, so this line is reached only for a value outside the enum.
  return true;
}

void PrefModel::prepare(const std::optional<std::string>& tab, POPRef pop) {
  mPOP = std::move(pop);
  auto prefs = user();
  const AdminPrefs& a = admin();

  // Uses the requested tab, else the saved one. A name that is not one of the tabs selects the
  // first tab.
  const std::optional<std::string> wanted = tab ? tab : prefs->prefTab();
  const auto& tabs = tabIdentifiers();
  mTab = wanted && std::find(tabs.begin(), tabs.end(), *wanted) != tabs.end() ? *wanted : tabs.front();

  mUserName = prefs->userName();
  mPassword = prefs->password();
  mDomain = prefs->domain();
  // Without a numbered "DomainName%d" family getDomain() gives the plain "DomainName" for every index: it is
  // offered once.
  mDomainItems.clear();
  if (a.getDomainArr().empty()) {
    if (std::string item = a.getDomain(0); !item.empty()) {
      mDomainItems.push_back(std::move(item));
    }
  } else {
    // Reads the numbered entries from index 0 up to the first empty one. For example, "A", "B", ""
    // gives two items.
    for (int32_t i = 0;; ++i) {
      std::string item = a.getDomain(i);
      if (item.empty()) {
        break;
      }
      mDomainItems.push_back(std::move(item));
    }
  }
  // While the administrator locks Save Password, it loads as off whatever the saved value.
  mSavePassword = enabled(PrefControl::SavePassword) && prefs->savePassword();

  // If the saved code is not among the codes, the first code is selected. With no codes nothing is
  // selected (-1).
  mProjectCode = {a.getProjCodeArr(), -1};
  selectTitle(mProjectCode, prefs->projectCode(), 0);
  for (auto& [control, on] : mChecks) {
    const BoundControl* bound = boundControl(control);
    // Every mChecks key comes from a kBoundControls entry, so bound is never null here.
    on = prefs->boolForKey(bound->key, bound->section);
  }

  // The injected modem list is used when given; otherwise the system's modem ports.
  mModem = {mOptions.modemNames ? mOptions.modemNames() : SCF::getPortUserNameArray("Modem"), -1};
  selectTitle(mModem, prefs->dialDevice(), 0);
  size_t defaultScript = 0;
  int scriptFallback = 0;
  if (mOptions.modemScripts) {
    // The injected list reports its default script's index through defaultScript, and that index
    // is the fallback.
    mScript = {mOptions.modemScripts(defaultScript), -1};
    scriptFallback = static_cast<int>(defaultScript);
  } else {
    mScript = {};
    MoreSCCreateCCLArray(mScript.items, defaultScript);
    // Without the default script installed, entry 0 only stands in for it: selecting it would make
    // whichever script sorts first (a machine's, dialling a number of its own) the user's choice on OK.
    const bool installed = defaultScript < mScript.items.size() &&
                           compareModemScriptNames(mScript.items[defaultScript], MoreSCCopyDefaultCCL()) == 0;
    scriptFallback = installed ? static_cast<int>(defaultScript) : -1;
  }
  selectTitle(mScript, prefs->dialDeviceScript(), scriptFallback);

  mRedialAttempts = numberChoice(redialAttemptItems(), prefs->redialAttempts());
  mDialTimeout = numberChoice(dialTimeoutItems(), prefs->dialTimeout());
  mOutsideAccess = prefs->lineAccess();
  mCallWaiting = prefs->callWaiting();
  // Any non-zero tone/pulse value maps to item 1.
  mDialUsing = prefs->tonePulse() == 0 ? 0 : 1;
  mFollow = prefs->follow();
  // A country code with no known name gives empty text.
  mCountryText = PhoneBook::countryNameForCode(prefs->fromCountry()).value_or("");
  mAreaCodeText = prefs->fromAreaCode();
  // Values beyond the three items dial as the rules say, as 0 does.
  mAreaCodeRule = prefs->callType() >= 0 && prefs->callType() <= 2 ? prefs->callType() : 0;

  mActions = UserActions::userActionsWithArray(prefs->actions());
  mSelectedActions.clear();

  // updateFollow fills the POP's location fields and the preview before the final All notice.
  updateFollow();
  changed(PrefChange::All);
}

void PrefModel::setCurrentPOP(POPRef pop) {
  // The same POP again recomputes nothing and sends no notice.
  if (pop == mPOP) {
    return;
  }
  mPOP = std::move(pop);
  updateFollow();
}

void PrefModel::updateFollow() {
  mPOPCountryText = mPOP ? PhoneBook::countryNameForCode(mPOP->countryCode()).value_or("") : "";
  mPOPAreaCodeText = mPOP ? mPOP->areaCode() : "";
  // With no POP the area-code rule stays enabled. With a POP it is enabled only when the country's
  // dial code is exactly "1".
  mAreaCodeRuleEnabled = true;
  if (mPOP) {
    const auto rules = mOptions.rules ? mOptions.rules : DialRules::dialRules();
    const std::optional<std::string> code = rules->dialCodeForCountry(mPOP->countryCode());
    mAreaCodeRuleEnabled = code && *code == "1";
  }
  changed(PrefChange::Location);
  updateDialString();
}

void PrefModel::updateDialString() {
  std::string result;
  if (mPOP) {
    DialRules::Settings settings;
    settings[ZavroKeyAccess] = PropertyList(mOutsideAccess);
    settings[ZavroKeyCallWaiting] = PropertyList(mCallWaiting);
    settings[ZavroKeyFollow] = Preferences::objectFromBool(mFollow);
    // The typed country is turned into a code. A name that is no country leaves the key out of the
    // settings.
    if (auto code = countryCode(countryText())) {
      settings[ZavroKeyFromCountry] = PropertyList(*code);
    }
    settings[ZavroKeyFromAreaCode] = PropertyList(areaCodeText());
    settings[ZavroKeyCallType] = Preferences::objectFromInteger(areaCodeRule());
    const auto rules = mOptions.rules ? mOptions.rules : DialRules::dialRules();
    // The preview is built from the window's unsaved values, not from the stored preferences.
    result = rules->dialStringWithPOP(mPOP.get(), settings, mPOP->accessType());
  }
  // An empty result, whether there is no POP or the rules gave nothing, shows the localized
  // placeholder.
  mPreview = result.empty() ? localizedString("No location selected", "No location selected", "Localizable") : result;
  changed(PrefChange::Preview);
}

// --- Edits ---

void PrefModel::setUserName(const std::string& text) {
  // The user name and password have no key in the table and take edits without a lock check.
  mUserName = text;
}
void PrefModel::setPassword(const std::string& text) {
  mPassword = text;
}
void PrefModel::setDomain(const std::string& text) {
  // Edits to a locked field are ignored without notice.
  if (enabled(PrefControl::Domain)) {
    mDomain = text;
  }
}
void PrefModel::setSavePassword(bool on) {
  if (enabled(PrefControl::SavePassword)) {
    mSavePassword = on;
  }
}
void PrefModel::selectProjectCode(int index) {
  if (enabled(PrefControl::ProjectCode) && validIndex(mProjectCode, index)) {
    mProjectCode.selected = index;
  }
}
bool PrefModel::checked(PrefControl control) const {
  auto it = mChecks.find(control);
  return it != mChecks.end() && it->second;
}
void PrefModel::setChecked(PrefControl control, bool on) {
  auto it = mChecks.find(control);
  if (it != mChecks.end() && enabled(control)) {
    it->second = on;
  }
}
void PrefModel::selectModem(int index) {
  // The modem and script choices check only the index range, with no lock check.
  if (validIndex(mModem, index)) {
    mModem.selected = index;
  }
}
void PrefModel::selectScript(int index) {
  if (validIndex(mScript, index)) {
    mScript.selected = index;
  }
}
void PrefModel::selectRedialAttempts(int index) {
  if (enabled(PrefControl::RedialAttempts) && validIndex(mRedialAttempts, index)) {
    mRedialAttempts.selected = index;
  }
}
void PrefModel::selectDialTimeout(int index) {
  if (enabled(PrefControl::DialTimeout) && validIndex(mDialTimeout, index)) {
    mDialTimeout.selected = index;
  }
}
void PrefModel::setOutsideAccess(const std::string& text) {
  mOutsideAccess = text;
  updateDialString();
}
void PrefModel::setCallWaiting(const std::string& text) {
  mCallWaiting = text;
  updateDialString();
}
void PrefModel::selectDialUsing(int index) {
  // A negative index is ignored; 0 selects item 0, and any higher index selects item 1.
  if (index >= 0) {
    mDialUsing = index == 0 ? 0 : 1;
  }
}
void PrefModel::setFollow(bool on) {
  mFollow = on;
  // Changing Follow recomputes the POP's location fields, the rule's state and the preview.
  updateFollow();
}
void PrefModel::setCountryText(const std::string& text) {
  if (enabled(PrefControl::DialingFromCountry)) {
    mCountryText = text;
    updateDialString();
  }
}
void PrefModel::setAreaCodeText(const std::string& text) {
  if (enabled(PrefControl::DialingFromAreaCode)) {
    mAreaCodeText = text;
    updateDialString();
  }
}
void PrefModel::selectAreaCodeRule(int index) {
  // Only rules 0 to 2 exist, and a selection is ignored while the rule is disabled.
  if (mAreaCodeRuleEnabled && index >= 0 && index <= 2) {
    mAreaCodeRule = index;
    updateDialString();
  }
}
void PrefModel::selectTab(const std::string& identifier) {
  const auto& tabs = tabIdentifiers();
  if (std::find(tabs.begin(), tabs.end(), identifier) != tabs.end()) {
    mTab = identifier;
  }
}

std::string PrefModel::completedCountry(const std::string& typed, std::size_t* index) const {
  const auto& names = mOptions.countryNames;
  // Empty text completes to nothing. *index is written only when there is a match.
  const auto found = typed.empty() ? std::nullopt : completionIndex(names, typed);
  if (!found) {
    return "";
  }
  if (index) {
    *index = *found;
  }
  return names[*found];
}

// --- Actions ---

void PrefModel::addAction(const std::string& path) {
  if (!enabled(PrefControl::AddAction) || path.empty()) {
    return;
  }
  // The action is named after the last path component: "/usr/share/applications/foo.desktop" gives
  // "foo.desktop".
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  mActions->add(UserAction::userActionWithName(name, path, ApplicationChooser::fileURL(path)));
  changed(PrefChange::Actions);
}

void PrefModel::deleteAction() {
  if (mSelectedActions.empty()) {
    return;
  }
  // The list is rebuilt from the rows that are not selected, in their old order.
  auto rebuilt = UserActions::userActions();
  const auto& list = mActions->actions();
  for (unsigned i = 0; i < list.size(); ++i) {
    if (std::find(mSelectedActions.begin(), mSelectedActions.end(), i) == mSelectedActions.end()) {
      rebuilt->add(list[i]);
    }
  }
  mActions = std::move(rebuilt);
  mSelectedActions.clear();
  changed(PrefChange::Actions);
}

bool PrefModel::moveAction(unsigned from, unsigned to) {
  // A refused move keeps the selection and sends no notice.
  if (!mActions->move(from, to)) {
    return false;
  }
  mSelectedActions.clear();
  changed(PrefChange::Actions);
  return true;
}

void PrefModel::setSelectedActionRows(std::vector<unsigned> rows) {
  const auto count = static_cast<unsigned>(mActions->actions().size());
  // Rows at or beyond the list's end are dropped, so deleteAction only ever sees rows that exist.
  rows.erase(std::remove_if(rows.begin(), rows.end(), [count](unsigned r) { return r >= count; }), rows.end());
  mSelectedActions = std::move(rows);
}

// --- OK ---

void PrefModel::okay() {
  auto prefs = user();
  prefs->setPrefTab(mTab);
  // A password that is not to be kept leaves no stored copy behind, under the old name or the new one.
  const std::string oldName = prefs->userName();
  const bool keepStored = mSavePassword && !mPassword.empty();
  auto forgetStored = [&prefs](const std::string& name) {
    if (!name.empty()) {
      // NotFound and errors alike leave nothing more to do.
      prefs->credentialStore()->remove(UserPrefs::kCredentialService, name);
    }
  };
  // When the name changes and the password is not kept, the old name's stored copy is removed
  // here; the new name's is handled below.
  if (!keepStored && oldName != mUserName) {
    forgetStored(oldName);
  }
  if (!mPassword.empty()) {
    prefs->setUserName(mUserName, mPassword);
  } else {
    // A cleared password is forgotten: nothing cached, nothing stored, so the next connect asks for it. A
    // changed name is kept even without a password.
    forgetStored(mUserName);
    prefs->setObject(PropertyList(""), ZavroKeyPassword, ZavroSecLogin);  // a legacy copy the store never took
    prefs->setUserName(mUserName, "");                                    // stores nothing, empties the cache
    prefs->setUserName(mUserName);
  }
  prefs->setDomain(mDomain);
  prefs->setSavePassword(mSavePassword);
  prefs->setProjectCode(mProjectCode.title());
  for (const auto& [control, on] : mChecks) {
    const BoundControl* bound = boundControl(control);
    // As in prepare, each mChecks key has its kBoundControls entry.
    prefs->setBool(on, bound->key, bound->section);
  }
  prefs->setActions(mActions->array());
  prefs->setDialDevice(mModem.title());
  prefs->setDialDeviceScript(mScript.title());
  // The titles are decimal numbers from numberChoice; an empty title (nothing selected) saves 0
  // through atoi.
  prefs->setRedialAttempts(std::atoi(mRedialAttempts.title().c_str()));
  prefs->setDialTimeout(std::atoi(mDialTimeout.title().c_str()));
  prefs->setLineAccess(mOutsideAccess);
  prefs->setCallWaiting(mCallWaiting);
  prefs->setTonePulse(mDialUsing);
  prefs->setFollow(mFollow);
  // The user's own location, also while Follow shows the POP's. A name that is no country stores nothing.
  if (auto code = countryCode(mCountryText)) {
    prefs->setFromCountry(*code);
  }
  prefs->setFromAreaCode(mAreaCodeText);
  // While the rule is disabled, the stored call type is left as it was.
  if (mAreaCodeRuleEnabled) {
    prefs->setCallType(mAreaCodeRule);
  }
  // The notice goes out only after every preference has been written.
  mOptions.center->postNotificationName(ZavroPrefsChangedNotification, this);
}

// --- The application chooser ---

std::string ApplicationChooser::applicationsFolder() {
  std::vector<std::string> roots{Environment::current()->dataHome()};
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  // The standard XDG default is used when the variable is unset or empty.
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  size_t start = 0;
  // Splits on colons and skips empty parts. For "a:b" (size 3), the colon at 1 gives "a" and start
  // 2; no further colon gives 3, which yields "b" and start 4, ending the loop.
  while (start <= list.size()) {
    const size_t colon = std::min(list.find(':', start), list.size());
    if (colon > start) {
      roots.push_back(list.substr(start, colon - start));
    }
    start = colon + 1;
  }
  for (const std::string& root : roots) {
    struct stat st {};
    const std::string folder = root + "/applications";
    // The first root with an existing applications directory wins, and the user's data home is
    // tried first.
    if (!root.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return folder + "/";
    }
  }
  // This path is returned even when it does not exist.
  return "/usr/share/applications/";
}

bool ApplicationChooser::acceptsFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  static const std::string suffix = ".desktop";
  // A regular ".desktop" file is accepted whatever its mode. The name must be longer than the
  // suffix, so a file named just ".desktop" goes on to the executable check.
  if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return true;
  }
  // Any other regular file is accepted only if this process may execute it.
  return ::access(path.c_str(), X_OK) == 0;
}

std::string ApplicationChooser::fileURL(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    // Letters, digits, "-._~" and "/" are kept. Every other byte is percent-encoded in uppercase
    // hex: a space becomes %20, and the UTF-8 bytes 0xC3 0xA9 become %C3%A9.
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

}  // namespace zavro
