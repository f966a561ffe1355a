// Bookmarks without a toolkit: default names, the stored list and the menu, renaming, removing, connecting
// with a bookmark's own dialing settings, the settings window's model, and calling-card records.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/BookmarkSettingsController.h"
#include "engine/Bookmarks.h"
#include "engine/CallingCard.h"
#include "engine/DialPlan.h"
#include "engine/ListDataHandler.h"
#include "settings/UserPrefs.h"
#include "support/DialingFixtures.h"

namespace zavro {
namespace {

using test::popLine;
using Args = std::vector<std::string>;

// Exercises the bookmark model, its settings window and calling-card records against a small
// phonebook and real preferences storage. SetUp writes a region table, loads five POPs and sets
// the user's account, location and dialing preferences, which every new bookmark copies as its own
// settings. make() builds a Bookmarks model on the fixture's notification center, puts a fixed
// "Add Bookmark" item at the head of its menu, records each change it reports, and only then
// attaches the phonebook, which loads the stored list. storedOnDisk rereads the preferences file,
// so tests see what a save actually wrote rather than what the model holds.
struct BookmarksFixture : ::testing::Test {
  test::TestEnvironment env;
  // The phonebook from SetUp; make() hands it to each model, and some tests swap in a second one.
  std::shared_ptr<PhoneBook> book;
  std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();
  // Every change the model reports through its change handler, in order; tests clear it before the
  // step they check.
  std::vector<BookmarksChange> changes;

  void SetUp() override {
    ::setenv("ZAVRO_PLATFORM", "sim", 1);
    // Maps region codes to names: Albany's record carries USNY in field 1, so the settings window
    // shows its location as "Albany, New York, United States", while Boston, with no region, shows
    // only "Boston, United States".
    env.writeConfig("region.txt", "US,USNY,New York\n");
    // Field 31 holds a site name, which broadband bookmarks take as their default name; X1's
    // record is of neither access kind the tests name, and Troy's number is changed by a later
    // phonebook.
    book = test::loadDialingBook(env, popLine("US", "Albany", "518", "5550101", "M1", "0x4", {{1, "USNY"}}) +
                                          popLine("US", "Troy", "518", "5550202", "M2", "0x4") +
                                          popLine("US", "Fresno", "", "", "W1", "0x10", {{31, "Fresno Inn Lobby"}}) +
                                          popLine("US", "Boston", "", "", "E1", "0x8", {{31, "Conference Centre"}}) +
                                          popLine("US", "Nowhere", "1", "2", "X1", "0x200", {{31, "Site"}}));
    // These preferences are what a new bookmark copies, so 212 and tone (0) are the values later
    // tests show a bookmark keeping or overriding.
    auto prefs = UserPrefs::userPrefs();
    prefs->setUserName("ann", "s3cret");
    prefs->setFromCountry("US");
    prefs->setFromAreaCode("212");
    prefs->setTonePulse(0);
    prefs->setFollow(false);
  }
  POPRef pop(const char* id) const {
    // EXPECT rather than ASSERT: a missing ID is reported by name, but the test goes on with a
    // null POP.
    POPRef p = book->popForID(id);
    EXPECT_TRUE(p) << id;
    return p;
  }
  std::unique_ptr<Bookmarks> make() {
    auto marks = std::make_unique<Bookmarks>(Bookmarks::Options{center, nullptr});
    // Pushed before the phonebook loads, so each menu the tests compare starts with this item,
    // then a separator, then one item per bookmark.
    marks->bookmarksMenu().push_back({"Add Bookmark", 1, nullptr, false});
    marks->setChangeHandler([this](BookmarksChange c) { changes.push_back(c); });
    marks->setPhonebook(book);
    return marks;
  }
  static std::vector<std::string> menuTitles(const Bookmarks& marks) {
    std::vector<std::string> out;
    for (const auto& item : marks.bookmarksMenu()) {
      // Separators have no useful title, so they are shown as "--" to keep menu comparisons
      // readable.
      out.push_back(item.separator ? "--" : item.title);
    }
    return out;
  }
  // The stored list as a fresh read of the preferences file finds it.
  PropertyList::Array storedOnDisk() {
    PersistentDomain reread(env.env().preferencesFile());
    auto stored = reread.objectForKey(kBookmarksDefaultsKey);
    // An absent key or a value that is not an array both read as an empty list.
    return stored && stored->array() ? *stored->array() : PropertyList::Array{};
  }
  static std::string storedField(const PropertyList& entry, const char* key) {
    const PropertyList* value = entry.find(key);
    return value && value->string() ? *value->string() : "<none>";
  }
};

TEST_F(BookmarksFixture, DefaultNamesByAccessType) {
  struct Case {
    const char* id;
    const char* name;
    const char* secondLine;
  } cases[] = {
      {"M1", "Albany", "518 5550101"},       // dial-up: the city, then area code and number
      {"W1", "Fresno Inn Lobby", "Fresno"},  // broadband: the site, then the city
      {"E1", "Conference Centre", "Boston"},
      {"X1", "", ""},  // neither
  };
  // userName() is the first line shown for a bookmark and name() the second; both come from the
  // POP's record.
  for (const auto& c : cases) {
    auto bookmark = Bookmark::bookmarkWithPOP(pop(c.id));
    EXPECT_EQ(bookmark->userName(), c.name) << c.id;
    EXPECT_EQ(bookmark->name(), c.secondLine) << c.id;
    EXPECT_EQ(bookmark->popID(), c.id);
  }
  // A given name keeps the default second line.
  EXPECT_EQ(Bookmark::bookmarkWithPOP(pop("M1"), "Office")->name(), "518 5550101");
  // No POP, no bookmark: a null POP yields a null pointer rather than an empty bookmark.
  EXPECT_EQ(Bookmark::bookmarkWithPOP(nullptr), nullptr);
}

TEST_F(BookmarksFixture, SettingsAreAPrivateCopy) {
  auto bookmark = Bookmark::bookmarkWithPOP(pop("M1"));
  // The settings were copied from the user's preferences when the bookmark was made, so the area
  // code reads 212.
  EXPECT_EQ(storedField(PropertyList(bookmark->settings()), "FromAreaCode"), "212");
  // Later changes of the user's location do not reach the bookmark, nor do a copy's changes.
  UserPrefs::userPrefs()->setFromAreaCode("415");
  // The copy shares the POP but gets settings of its own, which leave the original's 212
  // untouched.
  auto copy = bookmark->copy();
  auto settings = test::settingsMap({{"FromAreaCode", "518"}});
  copy->setSettings(&settings);
  EXPECT_EQ(storedField(PropertyList(bookmark->settings()), "FromAreaCode"), "212");
  EXPECT_EQ(copy->pop(), bookmark->pop());
  // Equality: name and POP ID; the settings do not count.
  EXPECT_TRUE(*copy == *bookmark);
  copy->setUserName("Other");
  EXPECT_FALSE(*copy == *bookmark);
  // Same user name "Albany" but POP ID M2 instead of M1, so not equal.
  EXPECT_FALSE(*Bookmark::bookmarkWithPOP(pop("M2"), "Albany") == *bookmark);
  // No settings given: the user's current ones.
  copy->setSettings(nullptr);
  EXPECT_EQ(storedField(PropertyList(copy->settings()), "FromAreaCode"), "415");
  // The description holds one tab-indented line giving the user name and POP ID.
  EXPECT_NE(bookmark->description().find("\n\tName: Albany, ID:M1"), std::string::npos) << bookmark->description();
}

TEST_F(BookmarksFixture, StoredBookmarkWhosePOPLeftIsDroppedAtTheNextSave) {
  auto settings = test::settingsMap({{"FromCountryCode", "US"}, {"FromAreaCode", "518"}});
  // Three stored entries: one whose POP is not in the phonebook, one valid, and one that is not a
  // map at all.
  PropertyList::Array stored{
      PropertyList(PropertyList::Dictionary{{"popID", "GONE"}, {"userName", "Old"}, {"settings", settings}}),
      PropertyList(PropertyList::Dictionary{{"popID", "M2"}, {"userName", "Home"}, {"settings", settings}}),
      PropertyList("not a map"),
  };
  auto domain = UserPrefs::userPrefs()->persistentDomain();
  domain->setObject(kBookmarksDefaultsKey, PropertyList(stored));
  ASSERT_TRUE(domain->synchronize());

  auto marks = make();
  // Only the M2 entry survives loading; the unknown POP and the plain string are left out of the
  // model.
  ASSERT_EQ(marks->count(), 1u);
  EXPECT_EQ(marks->bookmarks()[0]->userName(), "Home");
  // The second line is worked out from the current phonebook record, not read from the stored
  // entry.
  EXPECT_EQ(marks->bookmarks()[0]->name(), "518 5550202");
  EXPECT_EQ(storedField(PropertyList(marks->bookmarks()[0]->settings()), "FromAreaCode"), "518");
  EXPECT_EQ(menuTitles(*marks), (std::vector<std::string>{"Add Bookmark", "--", "Home"}));
  EXPECT_EQ(storedOnDisk().size(), 3u) << "loading alone writes nothing";

  // Adding saves the model's list, which rewrites the stored one: the two entries skipped at load
  // are gone, and the new bookmark is appended after M2.
  marks->addBookmark(pop("W1"));
  const auto onDisk = storedOnDisk();
  ASSERT_EQ(onDisk.size(), 2u);
  EXPECT_EQ(storedField(onDisk[0], "popID"), "M2");
  EXPECT_EQ(storedField(onDisk[1], "popID"), "W1");
  EXPECT_EQ(storedField(onDisk[1], "userName"), "Fresno Inn Lobby");
  EXPECT_EQ(menuTitles(*marks), (std::vector<std::string>{"Add Bookmark", "--", "Home", "Fresno Inn Lobby"}));

  // Loaded again (a second phonebook), the list and the menu start over rather than doubling.
  marks->setPhonebook(book);
  EXPECT_EQ(menuTitles(*marks), (std::vector<std::string>{"Add Bookmark", "--", "Home", "Fresno Inn Lobby"}));
}

TEST_F(BookmarksFixture, RenameInTheTableChangesMenuAndStoredName) {
  auto marks = make();
  marks->addBookmark(pop("M1"));
  marks->addBookmark(pop("E1"));
  // Row 0 is selected first so the end of the test can show the selection surviving the rename.
  marks->tableViewSelectionDidChange({0});
  const BookmarkRef original = marks->bookmarks()[0];
  // A settings window already open on the bookmark when the table renames it.
  auto window = BookmarkSettingsController::controllerWithBookmark(original, {center});
  // The table edits a copy; setNameValue then writes the new name into the listed bookmark itself,
  // as the pointer check below shows.
  auto edited = marks->nameValue(0)->copy();
  edited->setUserName("Head office");
  marks->setNameValue(0, edited);

  EXPECT_EQ(marks->bookmarks()[0].get(), original.get()) << "renamed in place";
  EXPECT_EQ(original->userName(), "Head office");
  EXPECT_EQ(menuTitles(*marks), (std::vector<std::string>{"Add Bookmark", "--", "Head office", "Conference Centre"}));
  // Index 2 is the first bookmark item, after "Add Bookmark" and the separator, and it refers to
  // the same object.
  EXPECT_EQ(marks->bookmarksMenu()[2].bookmark.get(), original.get());
  auto onDisk = storedOnDisk();
  ASSERT_EQ(onDisk.size(), 2u);
  EXPECT_EQ(storedField(onDisk[0], "userName"), "Head office");
  EXPECT_EQ(storedField(onDisk[0], "popID"), "M1");
  EXPECT_EQ(marks->selectedBookmark().get(), original.get()) << "the row stays selected";

  // The window's OK reaches the listed bookmark and keeps the table's name, which it did not edit.
  window->fields().fromAreaCode = "30";
  window->okay();
  onDisk = storedOnDisk();
  ASSERT_EQ(onDisk.size(), 2u);
  EXPECT_EQ(storedField(onDisk[0], "userName"), "Head office");
  const PropertyList* settings = onDisk[0].find("settings");
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(storedField(*settings, "FromAreaCode"), "30");
}

TEST_F(BookmarksFixture, NewPhonebookKeepsTheBookmarksAndPointsThemAtItsRecords) {
  auto marks = make();
  marks->addBookmark(pop("M1"));
  marks->addBookmark(pop("M2"));
  marks->addBookmark(pop("W1"));
  const BookmarkRef troy = marks->bookmarks()[1];
  // Troy, in row 1, is selected before the swap so the selection can be seen to follow it to row
  // 0.
  marks->tableViewSelectionDidChange({1});

  // The update drops Albany and gives Troy a new number.
  auto updated =
      test::loadDialingBook(env, popLine("US", "Troy", "518", "5550999", "M2", "0x4") +
                                     popLine("US", "Fresno", "", "", "W1", "0x10", {{31, "Fresno Inn Lobby"}}));
  // Albany is not in the new book, so Troy moves up to row 0 and Fresno to row 1.
  marks->setPhonebook(updated);
  ASSERT_EQ(marks->count(), 2u);
  EXPECT_EQ(marks->bookmarks()[0].get(), troy.get()) << "the same object, so an open settings window still edits it";
  EXPECT_EQ(troy->pop().get(), updated->popForID("M2").get());
  // The second line is recomputed from the new record's number, 5550999.
  EXPECT_EQ(troy->name(), "518 5550999");
  EXPECT_EQ(marks->bookmarks()[1]->pop().get(), updated->popForID("W1").get());
  EXPECT_EQ(marks->selectedBookmark().get(), troy.get()) << "the selection follows its row";
  EXPECT_EQ(menuTitles(*marks), (std::vector<std::string>{"Add Bookmark", "--", "Troy", "Fresno Inn Lobby"}));
  EXPECT_EQ(storedOnDisk().size(), 3u) << "the lost one goes at the next save, not before";

  // Removing Troy saves the list, and that save also drops the Albany entry that had been lost,
  // leaving only W1 on disk.
  marks->removeSelectedBookmark();
  const auto onDisk = storedOnDisk();
  ASSERT_EQ(onDisk.size(), 1u);
  EXPECT_EQ(storedField(onDisk[0], "popID"), "W1");
}

TEST_F(BookmarksFixture, RemoveWithAndWithoutSelection) {
  auto marks = make();
  marks->addBookmark(pop("M1"));
  marks->addBookmark(pop("M2"));
  // The stored list is changed behind the model's back: a save writes it again.
  UserPrefs::userPrefs()->persistentDomain()->setObject(kBookmarksDefaultsKey, PropertyList(PropertyList::Array{}));
  changes.clear();

  // With nothing selected no bookmark is removed, yet the menu is rebuilt and the list saved,
  // which puts back the two entries cleared on disk above.
  marks->removeSelectedBookmark();
  EXPECT_EQ(marks->count(), 2u);
  EXPECT_NE(std::find(changes.begin(), changes.end(), BookmarksChange::Menu), changes.end()) << "menu rebuilt";
  EXPECT_EQ(storedOnDisk().size(), 2u) << "saved";

  int selectedPosts = 0;
  // Counts only the selection notices this model posts.
  center->addObserver(
      this, [&](const Notification&) { ++selectedPosts; }, ZavroPOPSelected, marks.get());
  // Selecting posts once; removing the selected row posts again, giving the two counted below.
  marks->selectBookmark(marks->bookmarks()[1]);
  EXPECT_EQ(marks->selectedRows(), (std::vector<unsigned>{1}));
  marks->removeSelectedBookmark();
  EXPECT_EQ(menuTitles(*marks), (std::vector<std::string>{"Add Bookmark", "--", "Albany"}));
  EXPECT_EQ(storedOnDisk().size(), 1u);
  EXPECT_EQ(marks->selectedBookmark(), nullptr);
  EXPECT_FALSE(marks->readyToConnect());
  EXPECT_EQ(selectedPosts, 2) << "selecting and the removal of the selected row are told";
  center->removeObserver(this);
}

TEST_F(BookmarksFixture, ConnectingUsesTheBookmarksOwnLocation) {
  auto marks = make();
  marks->addBookmark(pop("M1"));
  marks->addBookmark(pop("W1"));
  // The bookmark dials from the POP's own area with pulse; the user dials from 212 with tone.
  auto own = marks->bookmarks()[0]->settings();
  own["FromAreaCode"] = PropertyList("518");
  own["TonePulse"] = PropertyList("1");
  marks->bookmarks()[0]->setSettings(&own);

  // With no bookmark selected there is nothing to connect to.
  EXPECT_FALSE(marks->readyToConnect());
  EXPECT_EQ(marks->nextConnectPOP(), nullptr);
  marks->selectBookmark(marks->bookmarks()[0]);
  ASSERT_TRUE(marks->readyToConnect());
  POPRef next = marks->nextConnectPOP();
  ASSERT_EQ(next, pop("M1"));
  EXPECT_EQ(marks->accessType(), 0u);
  EXPECT_FALSE(marks->incrementNextConnect()) << "a bookmark is never followed by another POP";
  // The plan the connect controller makes from the list.
  const DialPlan plan = makeDialPlan(marks->dialTarget(next));
  EXPECT_EQ(plan.connectName, "Albany, 5550101");
  EXPECT_EQ(plan.dialString, "5550101");
  const Args& args = plan.netconfigArgs;
  ASSERT_GE(args.size(), 2u);
  // The phone argument and its number come last.
  EXPECT_EQ(Args(args.end() - 2, args.end()), (Args{"-ppp-phone", "5550101"}));
  auto pulse = std::find(args.begin(), args.end(), "-ppp-pulse");
  ASSERT_NE(pulse, args.end());
  EXPECT_EQ(*(pulse + 1), "1");

  // The user's own settings would have dialed long distance with tone.
  const DialPlan users = makeDialPlan(DialTarget{next, 0, {}, {}});
  EXPECT_EQ(std::find(users.netconfigArgs.begin(), users.netconfigArgs.end(), "-ppp-pulse"), users.netconfigArgs.end());
  EXPECT_EQ(users.connectName, "Albany, 1 518 5550101");

  // A broadband bookmark has no number: no phone argument, no dial string.
  marks->selectBookmark(marks->bookmarks()[1]);
  // Fresno is a site-named broadband POP, so the plan has no number to dial.
  const DialPlan broadband = makeDialPlan(marks->dialTarget(pop("W1")));
  EXPECT_FALSE(broadband.dialup);
  EXPECT_EQ(broadband.dialString, "");
  EXPECT_EQ(std::find(broadband.netconfigArgs.begin(), broadband.netconfigArgs.end(), "-ppp-phone"),
            broadband.netconfigArgs.end());
}

TEST_F(BookmarksFixture, TableImagesAndInfo) {
  auto marks = make();
  for (const char* id : {"M1", "W1", "E1", "X1"}) {
    marks->addBookmark(pop(id));
  }
  EXPECT_EQ(marks->typeImage(0), Bookmarks::TypeImage::Modem);
  EXPECT_EQ(marks->typeImage(1), Bookmarks::TypeImage::AirPort);
  EXPECT_EQ(marks->typeImage(2), Bookmarks::TypeImage::Ethernet);
  // X1, of neither kind, is shown with the modem image.
  EXPECT_EQ(marks->typeImage(3), Bookmarks::TypeImage::Modem);
  EXPECT_EQ(marks->infoClicked(2), marks->bookmarks()[2]);
  // A row past the end gives no bookmark rather than failing.
  EXPECT_EQ(marks->infoClicked(9), nullptr);
}

TEST_F(BookmarksFixture, SettingsWindowShowsEditsAndStoresOnlyOnOK) {
  auto marks = make();
  marks->addBookmark(pop("M1"));
  marks->addBookmark(pop("E1"));
  BookmarkRef bookmark = marks->bookmarks()[0];
  auto own = bookmark->settings();
  // The window shows Access as the outside line, TonePulse as "dial using" and CallType as the
  // area-code rule, as the fields checked below confirm.
  own["Access"] = PropertyList("9");
  own["TonePulse"] = PropertyList("1");
  own["CallType"] = PropertyList("2");
  bookmark->setSettings(&own);

  auto window = BookmarkSettingsController::controllerWithBookmark(bookmark, {center});
  // The window's name is chosen by the POP's kind: M1 gets the dial-up window and E1 the broadband
  // one.
  EXPECT_EQ(window->windowName(), "BookmarkDialSettings");
  EXPECT_EQ(BookmarkSettingsController(marks->bookmarks()[1], {center}).windowName(), "BookmarkBBSettings");
  const BookmarkSettingsFields& shown = window->fields();
  EXPECT_EQ(shown.name, "Albany");
  EXPECT_EQ(shown.location, "Albany, New York, United States");
  EXPECT_EQ(shown.phone, "518 5550101");
  EXPECT_EQ(shown.connectionType, "Modem");
  EXPECT_EQ(shown.outsideLine, "9");
  EXPECT_EQ(shown.dialUsing, 1);
  EXPECT_EQ(shown.fromCountry, "United States");
  // The bookmark copied 212 from the user's preferences when it was added.
  EXPECT_EQ(shown.fromAreaCode, "212");
  EXPECT_EQ(shown.areaCodeRule, 2);
  EXPECT_EQ(BookmarkSettingsController::controllerWithBookmark(marks->bookmarks()[1], {center})->fields().location,
            "Boston, United States");

  // Cancel: nothing reaches the bookmark or the stored list.
  const auto before = bookmark->settings();
  const auto storedBefore = storedOnDisk();
  window->fields().name = "Changed";
  window->fields().fromCountry = "Germany";
  window->fields().dialUsing = 0;
  window->cancel();
  EXPECT_EQ(bookmark->userName(), "Albany");
  EXPECT_EQ(bookmark->settings(), before);
  EXPECT_EQ(storedOnDisk(), storedBefore);

  // OK: every field, the country by its code; an unknown country name leaves the code as it was.
  auto& edit = window->fields();
  edit.name = "Albany office";
  edit.outsideLine = "8";
  edit.callWaiting = "*70";
  edit.dialUsing = 0;
  edit.fromCountry = "Germany";
  edit.fromAreaCode = "30";
  edit.areaCodeRule = 1;
  window->okay();
  const auto& after = bookmark->settings();
  EXPECT_EQ(bookmark->userName(), "Albany office");
  // Each edited field lands under its settings key, with dialUsing 0 stored as TonePulse "0" and
  // Germany stored by its code DE.
  for (auto [key, value] : {std::pair{"Access", "8"},
                            {"CallWaiting", "*70"},
                            {"TonePulse", "0"},
                            {"FromCountryCode", "DE"},
                            {"FromAreaCode", "30"},
                            {"CallType", "1"}}) {
    EXPECT_EQ(storedField(PropertyList(after), key), value) << key;
  }
  // Menu index 2 is the renamed bookmark, and the save wrote the new name to disk.
  EXPECT_EQ(menuTitles(*marks)[2], "Albany office");
  EXPECT_EQ(storedField(storedOnDisk()[0], "userName"), "Albany office");

  // A fresh window; a country name it cannot find leaves the stored code at DE.
  auto again = BookmarkSettingsController::controllerWithBookmark(bookmark, {center});
  again->fields().fromCountry = "Atlantis";
  again->okay();
  EXPECT_EQ(storedField(PropertyList(bookmark->settings()), "FromCountryCode"), "DE");
}

TEST_F(BookmarksFixture, CountryCompletion) {
  BookmarkSettingsController window(Bookmark::bookmarkWithPOP(pop("M1")), {center});
  ASSERT_FALSE(window.countryNames().empty());
  struct Case {
    const char* typed;
    const char* completion;
  } cases[] = {
      {"ger", "Germany"}, {"GER", "Germany"}, {"u", "United Kingdom"}, {"united s", "United States"}, {"Fr", "France"},
      {"xyz", ""},        {"", ""},
  };
  for (const auto& c : cases) {
    // Matching ignores case, and "u" alone gives United Kingdom while "united s" narrows to United
    // States; no match and empty input both give an empty string.
    EXPECT_EQ(window.completedString(c.typed), c.completion) << c.typed;
  }
}

TEST(CallingCardTest, RecordsAndTheirStoredForm) {
  auto card = CallingCard::callingCardWithName("Road card", 7, "0800 555 1234", "9999");
  EXPECT_EQ(card->name(), "Road card");
  EXPECT_EQ(card->cardID(), 7);
  // The stored form keeps the card ID as the string "7".
  EXPECT_EQ(*card->objectForKey("CardID")->string(), "7");
  EXPECT_EQ(card->dialString(), "0800 555 1234");
  EXPECT_EQ(card->pin(), "9999");

  PropertyList::Array stored{PropertyList(card->dictionary()),
                             PropertyList(PropertyList::Dictionary{{"Name", "Bad id"}, {"CardID", "x1"}})};
  // The second entry's ID "x1" is not a number, and its card reads ID 0.
  auto cards = CallingCards::callingCardsWithArray(stored);
  ASSERT_EQ(cards->count(), 2u);
  EXPECT_EQ(cards->cardAtIndex(0)->pin(), "9999");
  EXPECT_EQ(cards->cardAtIndex(1)->cardID(), 0);
  // An index past the end gives null.
  EXPECT_EQ(cards->cardAtIndex(2), nullptr);
  // The array given back equals the one read, bad entry included.
  EXPECT_EQ(cards->array(), stored);
}

}  // namespace
}  // namespace zavro
