// The user's bookmarks: POPs kept under a name of the user's choosing with their own dialing-location
// settings, shown as one more POP list and as the items of the bookmarks menu.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/POPDataSource.h"
#include "phonebook/PhoneBook.h"
#include "runtime/NotificationCenter.h"
#include "runtime/PersistentDomain.h"
#include "runtime/PropertyList.h"

namespace zavro {

// Posted whenever a bookmark is added, removed or edited (object: the bookmark concerned, or none). The
// bookmark list observes it: it reloads its table, rebuilds its menu and saves.
inline constexpr const char ZavroBookmarkChangedNotification[] = "ZavroBookmarkChangedNotification";
// The key of the stored list in the application's defaults.
inline constexpr const char kBookmarksDefaultsKey[] = "Bookmarks 2";

class Bookmark {
 public:
  using Settings = PropertyList::Dictionary;

  // The POP and its ID, the name and the second line; `settings` null takes a copy of the user's current
  // "Prefix" section.
  Bookmark(POPRef pop, std::string userName, std::string displayName, const Settings* settings = nullptr);

  // The default name and second line by the POP's access type: a broadband POP is named after its site and
  // shows its city; a dial-up POP is named after its city and shows "<area code> <number>"; anything else
  // gets empty texts.
  static std::shared_ptr<Bookmark> bookmarkWithPOP(const POPRef& pop);
  static std::shared_ptr<Bookmark> bookmarkWithPOP(const POPRef& pop, const std::string& userName);
  static std::string defaultName(const POP& pop);
  static std::string defaultSecondLine(const POP& pop);
  // The user's current "Prefix" section as a map.
  static Settings currentPrefixSettings();

  // Same POP, name and second line, and its own copy of the settings.
  std::shared_ptr<Bookmark> copy() const;

  const std::string& popID() const { return mPopID; }
  const std::string& userName() const { return mUserName; }
  // The second line under the name.
  const std::string& name() const { return mDisplayName; }
  const POPRef& pop() const { return mPOP; }
  const Settings& settings() const { return mSettings; }
  // Null stores a copy of the current "Prefix" section.
  void setSettings(const Settings* settings);
  void setUserName(const std::string& name) { mUserName = name; }
  // The same POP from another phonebook (same ID): the second line follows its record.
  void setPOP(POPRef pop);

  // Equal name and equal POP ID.
  bool operator==(const Bookmark& other) const { return mUserName == other.mUserName && mPopID == other.mPopID; }
  std::string description() const;

  // The stored form: "popID", "userName" and "settings".
  PropertyList::Dictionary storedForm() const;

 private:
  std::string mPopID;
  std::string mUserName;
  std::string mDisplayName;
  POPRef mPOP;
  Settings mSettings;
};

using BookmarkRef = std::shared_ptr<Bookmark>;

// One item of the bookmarks menu: the application's own items come first, then the separator with tag -1,
// then one item per bookmark (which connects to it).
struct BookmarkMenuItem {
  std::string title;
  int tag = 0;
  BookmarkRef bookmark;  // the represented object of a bookmark's item
  bool separator = false;
};

// What changed in the bookmark list, for the view.
enum class BookmarksChange { Content, Selection, Menu };

// Main thread only.
class Bookmarks final : public POPDataSource {
 public:
  struct Options {
    std::shared_ptr<NotificationCenter> center;  // null: the default center
    std::shared_ptr<PersistentDomain> defaults;  // null: the user preferences' domain
  };
  Bookmarks() : Bookmarks(Options{}) {}
  explicit Bookmarks(Options options);
  ~Bookmarks() override;
  Bookmarks(const Bookmarks&) = delete;
  Bookmarks& operator=(const Bookmarks&) = delete;

  void setChangeHandler(std::function<void(BookmarksChange)> handler) { mOnChange = std::move(handler); }
  // The table's images by row: "Modem", "AirPort" or "Ethernet".
  enum class TypeImage { Modem, AirPort, Ethernet };

  // The first call loads the stored bookmarks whose POPs are in `book` (the others are dropped at the next
  // save). A later call (a new phonebook) keeps the same bookmark objects and points them at the new book's
  // records; one whose POP is gone leaves the list and is dropped at the next save.
  void setPhonebook(const std::shared_ptr<PhoneBook>& book);
  void loadBookmarks(const PhoneBook& book);
  // Writes the stored form and the defaults file. False when the file could not be written.
  bool saveBookmarks();
  void bookmarkChanged();
  void rebuildMenu();

  void addBookmark(const POPRef& pop);
  void selectBookmark(const BookmarkRef& bookmark);
  BookmarkRef selectedBookmark() const;
  void removeSelectedBookmark();

  const std::vector<BookmarkRef>& bookmarks() const { return mBookmarks; }
  // The menu's items; the application puts its own before calling setPhonebook().
  std::vector<BookmarkMenuItem>& bookmarksMenu() { return mMenu; }
  const std::vector<BookmarkMenuItem>& bookmarksMenu() const { return mMenu; }

  // --- The table ---
  unsigned numberOfRows() const { return static_cast<unsigned>(mBookmarks.size()); }
  TypeImage typeImage(unsigned row) const;
  BookmarkRef nameValue(unsigned row) const;
  // The end of editing a name: the row's bookmark takes the edited copy's name in place (an open settings
  // window keeps working on it); menu and stored list follow.
  void setNameValue(unsigned row, const BookmarkRef& edited);
  // A click on the row's info button: the bookmark whose settings window opens, or null.
  BookmarkRef infoClicked(unsigned row) const;
  void tableViewSelectionDidChange(std::vector<unsigned> rows);
  const std::vector<unsigned>& selectedRows() const { return mSelectedRows; }

  // --- POPDataSource ---
  POPRef firstSelectedPOP() const override;
  POPRef lastSelectedPOP() const override { return firstSelectedPOP(); }
  std::vector<POPRef> selectedPOPs() const override;
  unsigned selectedCount() const override { return static_cast<unsigned>(mSelectedRows.size()); }
  void deselectAll() override;
  unsigned count() const override { return numberOfRows(); }
  bool readyToConnect() const override { return !mSelectedRows.empty(); }
  std::uint32_t accessType() const override { return 0; }
  // The POP's own access type and the selected bookmark's dialing location.
  DialTarget dialTarget(const POPRef& pop) const override;
  void resetNextConnect() override {}
  bool incrementNextConnect() override { return false; }
  POPRef nextConnectPOP() const override { return firstSelectedPOP(); }
  bool selectPOPWithID(const std::string&) override { return false; }

 private:
  void changed(BookmarksChange kind);
  void appendMenuItem(const BookmarkRef& bookmark);

  std::shared_ptr<NotificationCenter> mCenter;
  std::shared_ptr<PersistentDomain> mDefaults;
  std::function<void(BookmarksChange)> mOnChange;
  std::vector<BookmarkRef> mBookmarks;
  std::vector<BookmarkMenuItem> mMenu;
  std::vector<unsigned> mSelectedRows;  // ascending
  bool mLoaded = false;
};

}  // namespace zavro
