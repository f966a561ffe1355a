// The settings window of one bookmark: filling it from the bookmark, completion, and storing the edits.
#include "engine/BookmarkSettingsController.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/AccessType.h"
#include "common/NameCompletion.h"
#include "common/StringTable.h"
#include "phonebook/PhoneBook.h"
#include "settings/UserPrefs.h"

namespace zavro {

namespace {

// Reads a setting as text whatever its stored form. A string comes back as it is and an integer as
// its decimal digits, e.g. a tone/pulse value stored as integer 1 gives "1". A missing key or any
// other kind of value gives "".
std::string stringValue(const PropertyList::Dictionary& settings, const char* key) {
  auto it = settings.find(key);
  if (it == settings.end()) {
    return {};
  }
  if (const std::string* s = it->second.string()) {
    return *s;
  }
  if (auto i = it->second.integerValue()) {
    return std::to_string(*i);
  }
  return {};
}

// A missing, empty or non-numeric value gives 0 through atoi, and a value with a numeric start is
// cut there, so "2x" gives 2.
int intValue(const PropertyList::Dictionary& settings, const char* key) {
  return std::atoi(stringValue(settings, key).c_str());
}

// The bits are tested in a fixed order, so a POP with several of them shows the first match: modem
// before ISDN before PHS, and wireless before wired. An access value with none of these bits gives
// "".
std::string connectionTypeText(std::uint32_t access) {
  if (access & kAccessModem) {
    return localizedString("Modem", "Modem", "Localizable");
  }
  if (access & kAccessISDN) {
    return localizedString("ISDN", "ISDN", "Localizable");
  }
  if (access & kAccessPHS) {
    return localizedString("PHS", "PHS", "Localizable");
  }
  if (access & kAccessWireless) {
    return localizedString("Wireless", "Wireless Broadband", "Localizable");
  }
  if (access & kAccessWired) {
    return localizedString("Wired", "Wired Broadband", "Localizable");
  }
  return {};
}

}  // namespace

BookmarkSettingsController::BookmarkSettingsController(BookmarkRef bookmark, Options options)
    : mBookmark(std::move(bookmark)),
      mCenter(options.center ? std::move(options.center) : NotificationCenter::defaultCenter()) {
  // A null bookmark, or one without a POP, gets the dial window.
  const POPRef pop = mBookmark ? mBookmark->pop() : nullptr;
  mWindowName = pop && isBroadbandAccess(pop->accessType()) ? "BookmarkBBSettings" : "BookmarkDialSettings";
  // std::unique drops only neighbouring repeats, so a country named twice is listed once only when
  // its two entries are next to each other in the table; a repeat further away stays in the list.
  mCountryNames = PhoneBook::countryTableNames();
  // The table may name a country twice (two codes); the box lists it once.
  mCountryNames.erase(std::unique(mCountryNames.begin(), mCountryNames.end()), mCountryNames.end());
}

std::unique_ptr<BookmarkSettingsController> BookmarkSettingsController::controllerWithBookmark(BookmarkRef bookmark,
                                                                                               Options options) {
  auto controller = std::make_unique<BookmarkSettingsController>(std::move(bookmark), std::move(options));
  controller->prepareWindow();
  return controller;
}

// Every field is cleared first, so a null bookmark leaves an empty window and a second call keeps
// nothing from the first.
void BookmarkSettingsController::prepareWindow() {
  mFields = {};
  if (!mBookmark) {
    return;
  }
  mFields.name = mBookmark->userName();
  // Kept so that windowWillClose() can tell whether the name was edited in this window.
  mShownName = mFields.name;
  if (const POPRef& pop = mBookmark->pop()) {
    const std::string country = pop->countryName().value_or("");
    const std::optional<std::string> region = pop->regionName();
    // The region is left out when it is absent or empty, giving "City, Region, Country" or "City,
    // Country". A POP without a country name still gets the trailing ", ".
    mFields.location =
        region && !region->empty() ? pop->city() + ", " + *region + ", " + country : pop->city() + ", " + country;
    mFields.phone = pop->areaCode() + " " + pop->phone();
    mFields.connectionType = connectionTypeText(pop->accessType());
  }
  const auto& settings = mBookmark->settings();
  mFields.outsideLine = stringValue(settings, ZavroKeyAccess);
  mFields.callWaiting = stringValue(settings, ZavroKeyCallWaiting);
  // Any stored value other than 1 (missing, 0, "2") shows as tone.
  mFields.dialUsing = intValue(settings, ZavroKeyTonePulse) == 1 ? 1 : 0;
  const std::string fromCode = stringValue(settings, ZavroKeyFromCountry);
  // A code the country table cannot name shows as an empty country.
  mFields.fromCountry = fromCode.empty() ? "" : PhoneBook::countryNameForCode(fromCode).value_or("");
  mFields.fromAreaCode = stringValue(settings, ZavroKeyFromAreaCode);
  const int callType = intValue(settings, ZavroKeyCallType);
  // Call types outside 0..2 show as the first format.
  mFields.areaCodeRule = callType >= 0 && callType <= 2 ? callType : 0;
}

// okay() and cancel() only set the flag and then run the close path, which stores the edits for
// okay() alone.
void BookmarkSettingsController::okay() {
  mSaveChanges = true;
  windowWillClose();
}

void BookmarkSettingsController::cancel() {
  mSaveChanges = false;
  windowWillClose();
}

void BookmarkSettingsController::windowWillClose() {
  if (!mSaveChanges || !mBookmark) {
    return;
  }
  mSaveChanges = false;  // a second close stores nothing more
  // The name goes back only when edited here: a rename in the table while the window was open stays.
  if (mFields.name != mShownName) {
    mBookmark->setUserName(mFields.name);
  }
  // The edits go into a copy of the whole dictionary, which is then written back, so keys this
  // window does not show are kept.
  PropertyList::Dictionary settings = mBookmark->settings();
  settings[ZavroKeyAccess] = PropertyList(mFields.outsideLine);
  settings[ZavroKeyCallWaiting] = PropertyList(mFields.callWaiting);
  // Stored as the text "0" or "1", the form intValue() reads back.
  settings[ZavroKeyTonePulse] = PropertyList(std::to_string(mFields.dialUsing == 1 ? 1 : 0));
  // A country name the table does not know, such as an uncompleted or cleared entry, leaves the
  // stored country code as it was.
  if (auto code = PhoneBook::countryCodeForName(mFields.fromCountry)) {
    settings[ZavroKeyFromCountry] = PropertyList(*code);
  }
  settings[ZavroKeyFromAreaCode] = PropertyList(mFields.fromAreaCode);
  // A negative rule (nothing chosen) is stored as 0.
  settings[ZavroKeyCallType] = PropertyList(std::to_string(std::max(mFields.areaCodeRule, 0)));
  mBookmark->setSettings(&settings);
  // Bookmarks observes this notification and, in bookmarkChanged(), refreshes its rows and menu
  // and writes the list to the preferences.
  mCenter->postNotificationName(ZavroBookmarkChangedNotification, mBookmark.get());
}

std::string BookmarkSettingsController::completedString(const std::string& typed) const {
  // Empty input completes to nothing rather than to the first country in the list.
  const auto index = typed.empty() ? std::nullopt : completionIndex(mCountryNames, typed);
  return index ? mCountryNames[*index] : std::string();
}

}  // namespace zavro
