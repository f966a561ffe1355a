// The settings window of one bookmark without a toolkit: what it shows, country completion, and the edits
// stored on OK.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Bookmarks.h"
#include "runtime/NotificationCenter.h"

namespace zavro {

// The window's fields as the view shows and edits them. `dialUsing` is 0 for tone and 1 for pulse;
// `areaCodeRule` is the position of the chosen local-call format.
struct BookmarkSettingsFields {
  std::string name;
  std::string location;
  std::string phone;
  std::string connectionType;
  std::string outsideLine;
  std::string callWaiting;
  int dialUsing = 0;
  std::string fromCountry;
  std::string fromAreaCode;
  int areaCodeRule = 0;
};

// The edits reach the bookmark only through okay() and the close that follows; cancel() or closing the
// window any other way leaves it as it was.
class BookmarkSettingsController {
 public:
  struct Options {
    std::shared_ptr<NotificationCenter> center;  // null: the default center
  };

  BookmarkSettingsController(BookmarkRef bookmark, Options options);
  // A controller whose window is filled.
  static std::unique_ptr<BookmarkSettingsController> controllerWithBookmark(BookmarkRef bookmark, Options options = {});

  // "BookmarkBBSettings" for a broadband POP, else "BookmarkDialSettings".
  const std::string& windowName() const { return mWindowName; }
  bool isBroadbandWindow() const { return mWindowName == "BookmarkBBSettings"; }
  const BookmarkRef& bookmark() const { return mBookmark; }

  void prepareWindow();
  BookmarkSettingsFields& fields() { return mFields; }
  const BookmarkSettingsFields& fields() const { return mFields; }

  void okay();
  void cancel();
  bool saveChanges() const { return mSaveChanges; }
  // Stores the edits when saveChanges() is set.
  void windowWillClose();

  // Every country name of the country table, in order, each once.
  const std::vector<std::string>& countryNames() const { return mCountryNames; }
  // The first name, in list order, beginning with `typed` in any case ("" when none).
  std::string completedString(const std::string& typed) const;

 private:
  BookmarkRef mBookmark;
  std::shared_ptr<NotificationCenter> mCenter;
  std::string mWindowName;
  std::vector<std::string> mCountryNames;
  BookmarkSettingsFields mFields;
  std::string mShownName;  // the name the window was filled with
  bool mSaveChanges = false;
};

}  // namespace zavro
