// The preferences window without a toolkit: every control's value, items and enabled state, loaded from the
// user's settings and the administrator's locks, the dial-string preview, the user's actions being edited,
// and the save on OK.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/UserActions.h"
#include "phonebook/POP.h"
#include "runtime/NotificationCenter.h"

namespace zavro {

class AdminPrefs;
class DialRules;
class UserPrefs;

// The window's tabs, by identifier, in the order they are shown. "DialSettings" is what the dial-up lists'
// dial-settings command opens.
inline constexpr const char kPrefTabLogin[] = "Login";
inline constexpr const char kPrefTabConnection[] = "Connection";
inline constexpr const char kPrefTabDialSettings[] = "DialSettings";
inline constexpr const char kPrefTabActions[] = "Actions";

// The controls whose enabled state depends on the administrator or on other controls.
enum class PrefControl {
  UserName,
  Password,
  Domain,
  SavePassword,
  ProjectCode,
  AutoUpdatePhonebook,
  HotspotLogin,
  StartBrowser,
  AddAction,
  DeleteAction,
  Modem,
  Script,
  RedialAttempts,
  DialTimeout,
  SmartRedial,
  WaitToDial,
  OutsideAccess,
  CallWaiting,
  DialUsing,
  Follow,
  DialingFromCountry,
  DialingFromAreaCode,
  AreaCodeRule,
};

// What changed, for the view to refresh.
enum class PrefChange {
  All,       // every control (after loading)
  Location,  // the country and area-code fields, the area-code rule pop-up and their enabled states
  Preview,   // the dial-string preview
  Actions,   // the actions table and the delete button
};

// A choice among titled items; `selected` is -1 when there are no items.
struct PrefChoice {
  std::vector<std::string> items;
  int selected = -1;
  std::string title() const;  // the selected item's title, "" when none
};

// Main thread only. One model serves every opening of the window: prepare() reloads everything from the
// stored settings, so whatever a cancelled opening left behind is gone.
class PrefModel {
 public:
  struct Options {
    std::shared_ptr<UserPrefs> user;             // null: UserPrefs::userPrefs()
    std::shared_ptr<const AdminPrefs> admin;     // null: the user preferences' administrator configuration
    std::shared_ptr<const DialRules> rules;      // null: DialRules::dialRules()
    std::shared_ptr<NotificationCenter> center;  // null: the default center
    // The phonebook's country names, sorted: the items of the dialing-from country box.
    std::vector<std::string> countryNames;
    // The user-visible names of the machine's modem ports; null: the ports of kind "Modem" that port
    // discovery finds.
    std::function<std::vector<std::string>()> modemNames;
    // The installed modem scripts and the position of the default one; null: the installed script folders.
    std::function<std::vector<std::string>(std::size_t& defaultIndex)> modemScripts;
  };

  explicit PrefModel(Options options);
  ~PrefModel();
  PrefModel(const PrefModel&) = delete;
  PrefModel& operator=(const PrefModel&) = delete;

  static const std::vector<std::string>& tabIdentifiers();
  // The items of the redial-attempts and dial-timeout pop-ups before the stored value is added to them.
  static const std::vector<int32_t>& redialAttemptItems();
  static const std::vector<int32_t>& dialTimeoutItems();

  void setChangeHandler(std::function<void(PrefChange)> handler) { mOnChange = std::move(handler); }

  // Loads every control for an opening: the tab `tab` (none: the tab used last; an unknown identifier: the
  // first tab), and `pop` as the POP whose dial string is previewed (may be null).
  void prepare(const std::optional<std::string>& tab, POPRef pop);

  // --- Values shown ---
  const std::string& selectedTab() const { return mTab; }
  const POPRef& currentPOP() const { return mPOP; }
  // Another POP for the location and the preview (the one selected in the main window now).
  void setCurrentPOP(POPRef pop);
  bool enabled(PrefControl control) const;
  // Whether the domain group and the project-code group are part of the window.
  bool domainShown() const;
  bool projectCodeShown() const;

  const std::string& userName() const { return mUserName; }
  const std::string& password() const { return mPassword; }
  const std::string& domain() const { return mDomain; }
  const std::vector<std::string>& domainItems() const { return mDomainItems; }
  bool savePassword() const { return mSavePassword; }
  const PrefChoice& projectCode() const { return mProjectCode; }
  // A check box that shows one yes/no preference as it is stored (false for any other control).
  bool checked(PrefControl control) const;
  bool autoUpdatePhonebook() const { return checked(PrefControl::AutoUpdatePhonebook); }
  bool hotspotLogin() const { return checked(PrefControl::HotspotLogin); }
  bool startBrowser() const { return checked(PrefControl::StartBrowser); }
  const PrefChoice& modem() const { return mModem; }
  const PrefChoice& script() const { return mScript; }
  const PrefChoice& redialAttempts() const { return mRedialAttempts; }
  const PrefChoice& dialTimeout() const { return mDialTimeout; }
  bool smartRedial() const { return checked(PrefControl::SmartRedial); }
  bool waitToDial() const { return checked(PrefControl::WaitToDial); }
  const std::string& outsideAccess() const { return mOutsideAccess; }
  const std::string& callWaiting() const { return mCallWaiting; }
  // 0 tone, 1 pulse.
  int dialUsing() const { return mDialUsing; }
  bool follow() const { return mFollow; }
  // While Follow is on these show the POP's location; the user's own stay kept for saving.
  const std::string& countryText() const { return mFollow ? mPOPCountryText : mCountryText; }
  const std::string& areaCodeText() const { return mFollow ? mPOPAreaCodeText : mAreaCodeText; }
  const std::vector<std::string>& countryNames() const { return mOptions.countryNames; }
  // A new phonebook's country names; the next prepare() shows them.
  void setCountryNames(std::vector<std::string> names) { mOptions.countryNames = std::move(names); }
  // The area-code rule shown: item 0 while the pop-up is disabled.
  int areaCodeRule() const { return mAreaCodeRuleEnabled ? mAreaCodeRule : 0; }
  // The dial string the shown settings give for the current POP, or the localized "No location selected".
  const std::string& dialStringPreview() const { return mPreview; }

  // --- Edits (an edit of a disabled control is ignored) ---
  void setUserName(const std::string& text);
  void setPassword(const std::string& text);
  void setDomain(const std::string& text);
  void setSavePassword(bool on);
  void selectProjectCode(int index);
  // Sets a check box of checked(); ignored for any other control.
  void setChecked(PrefControl control, bool on);
  void setAutoUpdatePhonebook(bool on) { setChecked(PrefControl::AutoUpdatePhonebook, on); }
  void setHotspotLogin(bool on) { setChecked(PrefControl::HotspotLogin, on); }
  void setStartBrowser(bool on) { setChecked(PrefControl::StartBrowser, on); }
  void selectModem(int index);
  void selectScript(int index);
  void selectRedialAttempts(int index);
  void selectDialTimeout(int index);
  void setSmartRedial(bool on) { setChecked(PrefControl::SmartRedial, on); }
  void setWaitToDial(bool on) { setChecked(PrefControl::WaitToDial, on); }
  void setOutsideAccess(const std::string& text);
  void setCallWaiting(const std::string& text);
  void selectDialUsing(int index);
  void setFollow(bool on);
  void setCountryText(const std::string& text);
  void setAreaCodeText(const std::string& text);
  void selectAreaCodeRule(int index);
  void selectTab(const std::string& identifier);

  // The first country name that begins with `typed` in any case (names shorter than it never do); "" as
  // soon as a name sorts after it, or when none matches. `index` gets the name's position.
  std::string completedCountry(const std::string& typed, std::size_t* index = nullptr) const;

  // --- The user's actions being edited ---
  const UserActions& actions() const { return *mActions; }
  // Adds the chosen file: name = its last path component, path = the path, URL = its file URL.
  void addAction(const std::string& path);
  // Removes the selected rows.
  void deleteAction();
  // A row dragged from `from` and dropped at `to` (0 .. count, before the row there); false when either
  // is out of range.
  bool moveAction(unsigned from, unsigned to);
  void setSelectedActionRows(std::vector<unsigned> rows);
  const std::vector<unsigned>& selectedActionRows() const { return mSelectedActions; }

  // OK: writes every control back and posts ZavroPrefsChangedNotification (object: this model). Cancel
  // writes nothing; the next prepare() shows the stored values again.
  void okay();
  void cancel() {}

 private:
  std::shared_ptr<UserPrefs> user() const;
  const AdminPrefs& admin() const;
  // The code of a country named in any case; nullopt for a name that is no country.
  std::optional<std::string> countryCode(const std::string& name) const;
  void updateFollow();
  void updateDialString();
  void changed(PrefChange change);

  Options mOptions;
  std::function<void(PrefChange)> mOnChange;
  POPRef mPOP;
  std::string mTab;

  std::string mUserName, mPassword, mDomain;
  std::vector<std::string> mDomainItems;
  bool mSavePassword = false;
  PrefChoice mProjectCode;
  std::map<PrefControl, bool> mChecks;  // the plain check boxes' states
  std::shared_ptr<UserActions> mActions = UserActions::userActions();
  std::vector<unsigned> mSelectedActions;
  PrefChoice mModem, mScript, mRedialAttempts, mDialTimeout;
  std::string mOutsideAccess, mCallWaiting;
  int mDialUsing = 0;
  bool mFollow = false;
  std::string mCountryText, mAreaCodeText;        // the user's own location
  std::string mPOPCountryText, mPOPAreaCodeText;  // the POP's, shown while Follow is on
  int mAreaCodeRule = 0;
  bool mAreaCodeRuleEnabled = true;
  std::string mPreview;
};

// What the file chooser of the actions table offers on Linux: the folder it starts in and the files it
// accepts.
struct ApplicationChooser {
  // The first existing "applications" folder of $XDG_DATA_HOME and $XDG_DATA_DIRS (default
  // /usr/local/share:/usr/share), with a trailing "/"; "/usr/share/applications/" when none exists.
  static std::string applicationsFolder();
  // A desktop entry (a regular file named *.desktop) or a regular file the user may execute.
  static bool acceptsFile(const std::string& path);
  // "file://" and the path with every byte outside the unreserved set and "/" percent-encoded.
  static std::string fileURL(const std::string& path);
};

}  // namespace zavro
