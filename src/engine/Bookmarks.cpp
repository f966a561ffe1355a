// Bookmarks: their default names, the stored list, the menu model and the bookmark list as a POP list.
#include "engine/Bookmarks.h"

#include <algorithm>
#include <cstdio>

#include "common/AccessType.h"
#include "engine/ListDataHandler.h"
#include "phonebook/DialRules.h"
#include "phonebook/POPConnection.h"
#include "runtime/LogFile.h"
#include "settings/UserPrefs.h"

namespace zavro {

// --- Bookmark ---

Bookmark::Bookmark(POPRef pop, std::string userName, std::string displayName, const Settings* settings)
    : mUserName(std::move(userName)), mDisplayName(std::move(displayName)), mPOP(std::move(pop)) {
  // The id is copied once here and is what storedForm() and the phonebook lookups in Bookmarks
  // use; a null POP leaves it empty.
  if (mPOP) {
    mPopID = std::string(mPOP->popID());
  }
  // With no settings given, the bookmark starts from the user's current prefix settings.
  setSettings(settings);
}

// A broadband POP is named by its site and a dial-up POP by its city; a POP that is neither gets
// "".
std::string Bookmark::defaultName(const POP& pop) {
  if (isBroadbandAccess(pop.accessType())) {
    return pop.siteName();
  }
  if (isDialupAccess(pop.accessType())) {
    return pop.city();
  }
  return {};
}

// Complements the name: the city for broadband, or the area code, a blank and the number for
// dial-up.
std::string Bookmark::defaultSecondLine(const POP& pop) {
  if (isBroadbandAccess(pop.accessType())) {
    return pop.city();
  }
  if (isDialupAccess(pop.accessType())) {
    return pop.areaCode() + " " + pop.phone();
  }
  return {};
}

std::shared_ptr<Bookmark> Bookmark::bookmarkWithPOP(const POPRef& pop) {
  if (!pop) {
    return nullptr;
  }
  return bookmarkWithPOP(pop, defaultName(*pop));
}

// The display line is always the POP's default second line; only the user name can be chosen.
std::shared_ptr<Bookmark> Bookmark::bookmarkWithPOP(const POPRef& pop, const std::string& userName) {
  if (!pop) {
    return nullptr;
  }
  return std::make_shared<Bookmark>(pop, userName, defaultSecondLine(*pop));
}

Bookmark::Settings Bookmark::currentPrefixSettings() {
  return DialRules::prefixSettings(*UserPrefs::userPrefs());
}

std::shared_ptr<Bookmark> Bookmark::copy() const {
  return std::make_shared<Bookmark>(mPOP, mUserName, mDisplayName, &mSettings);
}

// A null POP is ignored, so this never leaves a bookmark without one. The second line follows the
// new POP.
void Bookmark::setPOP(POPRef pop) {
  if (!pop) {
    return;
  }
  mPOP = std::move(pop);
  mDisplayName = defaultSecondLine(*mPOP);
}

void Bookmark::setSettings(const Settings* settings) {
  // Passing null resets the bookmark to the current prefix settings rather than keeping its old
  // ones.
  mSettings = settings ? *settings : currentPrefixSettings();
}

std::string Bookmark::description() const {
  char identity[32];
  // Names the object by its address for log output.
  std::snprintf(identity, sizeof identity, "0x%lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(this)));
  return std::string("Bookmark: ") + identity + "\n\tName: " + mUserName + ", ID:" + mPopID;
}

// Only the id, the user name and the settings are stored; the POP and the second line are rebuilt
// from the phonebook on load.
PropertyList::Dictionary Bookmark::storedForm() const {
  return {
      {"popID", PropertyList(mPopID)}, {"userName", PropertyList(mUserName)}, {"settings", PropertyList(mSettings)}};
}

// --- Bookmarks ---

Bookmarks::Bookmarks(Options options)
    : mCenter(options.center ? std::move(options.center) : NotificationCenter::defaultCenter()),
      mDefaults(std::move(options.defaults)) {
  // With a null object this hears the notification from any sender, including settings windows and
  // this class's own add, remove and rename. Every change therefore refreshes the rows and menu
  // and saves.
  mCenter->addObserver(
      this, [this](const Notification&) { bookmarkChanged(); }, ZavroBookmarkChangedNotification, nullptr);
}

Bookmarks::~Bookmarks() {
  // Needed because the observer block captures this.
  mCenter->removeObserver(this);
}

// With no callback set, changes go unreported.
void Bookmarks::changed(BookmarksChange kind) {
  if (mOnChange) {
    mOnChange(kind);
  }
}

// The first phonebook loads the stored list. Later ones look up each bookmark's POP again by id
// and drop those that are gone, while the selection stays on the same bookmark objects.
void Bookmarks::setPhonebook(const std::shared_ptr<PhoneBook>& book) {
  if (!book) {
    return;
  }
  if (!mLoaded) {
    loadBookmarks(*book);
    return;
  }
  // Captured as objects before erase_if shifts the rows.
  const std::vector<BookmarkRef> selected = [this] {
    std::vector<BookmarkRef> list;
    for (unsigned row : mSelectedRows) {
      list.push_back(mBookmarks[row]);
    }
    return list;
  }();
  std::erase_if(mBookmarks, [&book](const BookmarkRef& bookmark) {
    POPRef pop = book->popForID(bookmark->popID());
    if (!pop) {
      return true;  // its POP left the phonebook: dropped at the next save
    }
    bookmark->setPOP(std::move(pop));
    return false;
  });
  const bool hadSelection = !mSelectedRows.empty();
  mSelectedRows.clear();
  // Example: with rows 0..2 and row 2 selected, if row 1's POP is gone, the selected bookmark
  // moves to row 1 and is selected there.
  for (unsigned row = 0; row < numberOfRows(); ++row) {
    if (std::find(selected.begin(), selected.end(), mBookmarks[row]) != selected.end()) {
      mSelectedRows.push_back(row);
    }
  }
  changed(BookmarksChange::Content);
  rebuildMenu();
  // Reported whenever something was selected, even when every selected bookmark was dropped.
  if (hadSelection) {
    changed(BookmarksChange::Selection);
    mCenter->postNotificationName(ZavroPOPSelected, this);
  }
}

void Bookmarks::appendMenuItem(const BookmarkRef& bookmark) {
  // Bookmark items carry tag 0; tag -1 marks the separator that divides the fixed items from the
  // bookmarks.
  mMenu.push_back(BookmarkMenuItem{bookmark->userName(), 0, bookmark, false});
}

void Bookmarks::loadBookmarks(const PhoneBook& book) {
  // An injected defaults store is used when given; otherwise the user's persistent domain.
  auto defaults = mDefaults ? mDefaults : UserPrefs::userPrefs()->persistentDomain();
  const std::optional<PropertyList> stored = defaults->objectForKey(kBookmarksDefaultsKey);
  // A second load starts over rather than doubling the list and the menu.
  mBookmarks.clear();
  mSelectedRows.clear();
  // Everything from the separator on is removed and a fresh separator appended, so items ahead of
  // it survive repeated loads.
  auto separator = std::find_if(mMenu.begin(), mMenu.end(), [](const BookmarkMenuItem& i) { return i.tag == -1; });
  mMenu.erase(separator, mMenu.end());
  mMenu.push_back(BookmarkMenuItem{"", -1, nullptr, true});

  // No stored value, or one that is not an array, loads no bookmarks. Entries without a string
  // popID are skipped.
  const PropertyList::Array* list = stored ? stored->array() : nullptr;
  for (const PropertyList& entry : list ? *list : PropertyList::Array{}) {
    const auto* map = entry.dictionary();
    const PropertyList* id = map ? entry.find("popID") : nullptr;
    if (!id || !id->string()) {
      continue;
    }
    POPRef pop = book.popForID(*id->string());
    if (!pop) {
      continue;  // its POP left the phonebook: dropped at the next save
    }
    const PropertyList* name = entry.find("userName");
    // A missing userName gives an empty name, not the default one.
    auto bookmark = Bookmark::bookmarkWithPOP(pop, name && name->string() ? *name->string() : std::string());
    const PropertyList* settings = entry.find("settings");
    // Missing or non-dictionary settings fall back to the current prefix settings.
    bookmark->setSettings(settings ? settings->dictionary() : nullptr);
    mBookmarks.push_back(bookmark);
    appendMenuItem(bookmark);
  }
  // From now on, setPhonebook() looks up the POPs again instead of reloading.
  mLoaded = true;
  changed(BookmarksChange::Content);
  changed(BookmarksChange::Menu);
}

// Writes the whole list, so bookmarks dropped in memory leave storage here. Answers whether
// synchronize succeeded.
bool Bookmarks::saveBookmarks() {
  auto defaults = mDefaults ? mDefaults : UserPrefs::userPrefs()->persistentDomain();
  PropertyList::Array list;
  for (const auto& bookmark : mBookmarks) {
    list.emplace_back(bookmark->storedForm());
  }
  defaults->setObject(kBookmarksDefaultsKey, PropertyList(std::move(list)));
  return defaults->synchronize();
}

void Bookmarks::bookmarkChanged() {
  const auto n = numberOfRows();
  // After a removal, rows past the end leave the selection.
  std::erase_if(mSelectedRows, [n](unsigned r) { return r >= n; });
  changed(BookmarksChange::Content);
  rebuildMenu();
  // A failed write is only logged; the list in memory stays as it is.
  if (!saveBookmarks()) {
    ConnectionLog::connectionLog()->stdLog(
        "Bookmarks: the preferences file could not be written; the change is kept "
        "until the next save.");
  }
}

void Bookmarks::rebuildMenu() {
  // Before the first load there is no separator, and the menu is left alone.
  auto separator = std::find_if(mMenu.begin(), mMenu.end(), [](const BookmarkMenuItem& i) { return i.tag == -1; });
  if (separator == mMenu.end()) {
    return;
  }
  mMenu.erase(separator + 1, mMenu.end());
  for (const auto& bookmark : mBookmarks) {
    appendMenuItem(bookmark);
  }
  changed(BookmarksChange::Menu);
}

void Bookmarks::addBookmark(const POPRef& pop) {
  auto bookmark = Bookmark::bookmarkWithPOP(pop);
  if (!bookmark) {
    return;
  }
  // The list grows first; the notification's handler then rebuilds the menu and saves.
  mBookmarks.push_back(bookmark);
  mCenter->postNotificationName(ZavroBookmarkChangedNotification, bookmark.get());
}

void Bookmarks::selectBookmark(const BookmarkRef& bookmark) {
  if (!bookmark) {
    return;
  }
  // Looked up by identity first and then by Bookmark equality, so an equal copy selects the listed
  // bookmark.
  auto it = std::find(mBookmarks.begin(), mBookmarks.end(), bookmark);
  if (it == mBookmarks.end()) {
    it = std::find_if(mBookmarks.begin(), mBookmarks.end(), [&](const BookmarkRef& b) { return *b == *bookmark; });
  }
  if (it == mBookmarks.end()) {
    return;
  }
  // Replaces any earlier selection, however many rows it had, with this one row.
  mSelectedRows = {static_cast<unsigned>(it - mBookmarks.begin())};
  changed(BookmarksChange::Selection);
  mCenter->postNotificationName(ZavroPOPSelected, this);
}

BookmarkRef Bookmarks::selectedBookmark() const {
  // Only the first selected row counts.
  return mSelectedRows.empty() ? nullptr : mBookmarks[mSelectedRows.front()];
}

void Bookmarks::removeSelectedBookmark() {
  const bool hadSelection = !mSelectedRows.empty();
  // Removes only the first selected row; the whole selection is then cleared.
  if (BookmarkRef selected = selectedBookmark()) {
    mBookmarks.erase(mBookmarks.begin() + mSelectedRows.front());
  }
  mSelectedRows.clear();
  // Posted even when nothing was removed, so the list is refreshed and saved either way.
  mCenter->postNotificationName(ZavroBookmarkChangedNotification, nullptr);
  if (hadSelection) {
    changed(BookmarksChange::Selection);
    mCenter->postNotificationName(ZavroPOPSelected, this);
  }
}

Bookmarks::TypeImage Bookmarks::typeImage(unsigned row) const {
  // Rows out of range and bookmarks without a POP count as access 0 and show the modem image.
  // Dial-up is tested before the broadband bits.
  const POPRef& pop = row < numberOfRows() ? mBookmarks[row]->pop() : nullptr;
  const std::uint32_t access = pop ? pop->accessType() : 0;
  if (isDialupAccess(access)) {
    return TypeImage::Modem;
  }
  if (access & kAccessWireless) {
    return TypeImage::AirPort;
  }
  if (access & kAccessWired) {
    return TypeImage::Ethernet;
  }
  return TypeImage::Modem;
}

BookmarkRef Bookmarks::nameValue(unsigned row) const {
  return row < numberOfRows() ? mBookmarks[row] : nullptr;
}

// Only the user name is taken from `edited`.
void Bookmarks::setNameValue(unsigned row, const BookmarkRef& edited) {
  if (row >= numberOfRows() || !edited) {
    return;
  }
  // In place: whoever holds the bookmark (an open settings window) sees the new name and keeps editing the
  // bookmark that is in the list.
  const BookmarkRef& bookmark = mBookmarks[row];
  bookmark->setUserName(edited->userName());
  // The menu shows the name too, so the change goes the whole way, not only to the stored list.
  mCenter->postNotificationName(ZavroBookmarkChangedNotification, bookmark.get());
}

BookmarkRef Bookmarks::infoClicked(unsigned row) const {
  return nameValue(row);
}

void Bookmarks::tableViewSelectionDidChange(std::vector<unsigned> rows) {
  // Sorted, made unique and clipped to the list; e.g. {3,1,1,9} with 4 rows gives {1,3}.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  const unsigned n = numberOfRows();
  std::erase_if(rows, [n](unsigned r) { return r >= n; });
  mSelectedRows = std::move(rows);
  mCenter->postNotificationName(ZavroPOPSelected, this);
}

POPRef Bookmarks::firstSelectedPOP() const {
  BookmarkRef bookmark = selectedBookmark();
  return bookmark ? bookmark->pop() : nullptr;
}

// At most one POP, even when several rows are selected.
std::vector<POPRef> Bookmarks::selectedPOPs() const {
  POPRef pop = firstSelectedPOP();
  return pop ? std::vector<POPRef>{pop} : std::vector<POPRef>{};
}

void Bookmarks::deselectAll() {
  if (mSelectedRows.empty()) {
    return;
  }
  mSelectedRows.clear();
  changed(BookmarksChange::Selection);
}

// Empty when nothing is selected or the selected bookmark has no POP. Otherwise the bookmark's own
// settings shape the name.
std::string Bookmarks::connectName() {
  BookmarkRef bookmark = selectedBookmark();
  if (!bookmark || !bookmark->pop()) {
    return {};
  }
  return POPConnection().connectName(*bookmark->pop(), bookmark->pop()->accessType(), &bookmark->settings());
}

void Bookmarks::applyAdditionalConfigArgs(std::vector<std::string>& args, const POP& pop) {
  // A broadband POP has no number to dial: its netconfig run gets no phone argument.
  if (std::optional<std::string> dial = dialStringWithPOP(pop)) {
    args.emplace_back("-ppp-phone");
    args.push_back(*dial);
  }
}

// A string comes only for a dial-up `pop` while a bookmark with a POP is selected. It is built
// with the selected bookmark's settings, whichever POP `pop` is.
std::optional<std::string> Bookmarks::dialStringWithPOP(const POP& pop) const {
  BookmarkRef bookmark = selectedBookmark();
  if (!bookmark || !bookmark->pop() || !isDialupAccess(pop.accessType())) {
    return std::nullopt;
  }
  return DialRules::dialRules()->dialStringWithPOP(&pop, bookmark->settings());
}

// Points into the selected bookmark's settings; it holds while that bookmark lives and its
// settings are not replaced.
const PropertyList::Dictionary* Bookmarks::connectSettings() const {
  BookmarkRef bookmark = selectedBookmark();
  return bookmark ? &bookmark->settings() : nullptr;
}

}  // namespace zavro
