// The POP lists without a toolkit: narrowing and pickers, saved choices, completion, sorting, rates, the dial
// string and the redial cursors.
#include <gtest/gtest.h>

#include "engine/DialPlan.h"
#include "engine/ListDataHandler.h"
#include "phonebook/PhoneBook.h"
#include "settings/UserPrefs.h"
#include "support/DialingFixtures.h"

namespace zavro {
namespace {

using test::popLine;

// Germany has regions (Bavaria, Hesse); Greece and Guatemala have none; the US has one region.
const char* kCountries =
    "US,1,United States,0\n"
    "DE,49,Germany,0\n"
    "GR,30,Greece,0\n"
    "GT,502,Guatemala,0\n";
const char* kRegions =
    "DE,DEBY,Bavaria\n"
    "DE,DEHE,Hesse\n"
    "US,USCA,California\n";

std::string book() {
  std::string s;
  // Modem POPs.
  s += popLine("DE", "Munich", "89", "1000", "D1", "0x4", {{1, "DEBY"}, {14, "0.30"}, {15, "56000"}});
  s += popLine("DE", "Nuremberg", "911", "2000", "D2", "0x4", {{1, "DEBY"}, {14, "0.10"}, {15, "33600"}});
  s += popLine("DE", "Frankfurt", "69", "3000", "D3", "0x4", {{1, "DEHE"}, {14, "0.20"}});
  s += popLine("GR", "Athens", "21", "4000", "G1", "0x4", {{14, "0.1"}});
  s += popLine("GR", "Patras", "261", "4100", "G2", "0x4");
  s += popLine("GT", "Guatemala City", "2", "5000", "T1", "0x4");
  // Three POPs of one city and others between them, for the smart-redial order.
  s += popLine("US", "Austin", "512", "0001", "U1", "0x4", {{1, "USCA"}, {15, "5"}});
  s += popLine("US", "Boston", "617", "0002", "U2", "0x4", {{1, "USCA"}, {15, "1"}});
  s += popLine("US", "Austin", "512", "0003", "U3", "0x4", {{1, "USCA"}, {15, "3"}});
  s += popLine("US", "Chicago", "312", "0004", "U4", "0x4", {{1, "USCA"}, {15, "2"}});
  s += popLine("US", "Austin", "737", "0005", "U5", "0x4", {{1, "USCA"}, {15, "4"}});
  // Broadband.
  s += popLine("DE", "Munich", "", "", "W1", "0x10", {{1, "DEBY"}, {14, "0.1"}, {26, "BROADBAND"}, {31, "Airport"}});
  // The simulated link.
  s += popLine("GR", "Athens", "", "", "S1", "0x200");
  return s;
}

struct ListFixture : ::testing::Test {
  test::TestEnvironment env;
  std::shared_ptr<PhoneBook> master;
  std::vector<std::string> posted;
  std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();

  void SetUp() override {
    env.writeConfig("country.txt", kCountries);
    env.writeConfig("region.txt", kRegions);
    env.writeConfig("pbook.txt", book());
  }
  void load() {
    master = PhoneBook::create();
    master->load({});
  }
  template <typename H>
  std::unique_ptr<H> make(std::uint32_t mask) {
    if (!master) {
      load();
    }
    auto list = std::make_unique<H>(ListDataHandler::Options{center});
    list->setPhoneBook(master, mask);
    return list;
  }
  static std::vector<std::string> cities(const ListDataHandler& list) {
    std::vector<std::string> out;
    for (unsigned r = 0; r < list.count(); ++r) {
      out.push_back(list.cellValue(r, POPColumn::City));
    }
    return out;
  }
  static std::vector<std::string> column(const ListDataHandler& list, POPColumn c) {
    std::vector<std::string> out;
    for (unsigned r = 0; r < list.count(); ++r) {
      out.push_back(list.cellValue(r, c));
    }
    return out;
  }
};

TEST_F(ListFixture, NarrowingChainAndPickers) {
  auto list = make<ListDataHandler>(0x4);
  EXPECT_EQ(list->names(Picker::Country),
            (std::vector<std::string>{"Germany", "Greece", "Guatemala", "United States"}));
  EXPECT_FALSE(list->pickerEnabled(Picker::Region));

  // A country without regions: the cities come at once, the region picker stays empty and disabled.
  list->controlTextDidEndEditing(Picker::Country, "Greece");
  EXPECT_TRUE(list->names(Picker::Region).empty());
  EXPECT_FALSE(list->pickerEnabled(Picker::Region));
  EXPECT_EQ(list->names(Picker::City), (std::vector<std::string>{"Athens", "Patras"}));
  EXPECT_EQ(list->count(), 2u);

  // A country with regions: the cities wait for a region.
  list->controlTextDidEndEditing(Picker::Country, "Germany");
  EXPECT_EQ(list->names(Picker::Region), (std::vector<std::string>{"Bavaria", "Hesse"}));
  EXPECT_TRUE(list->names(Picker::City).empty());
  EXPECT_EQ(cities(*list), (std::vector<std::string>{"Frankfurt", "Munich", "Nuremberg"}));  // sorted by City
  list->controlTextDidEndEditing(Picker::Region, "Bavaria");
  EXPECT_EQ(list->names(Picker::City), (std::vector<std::string>{"Munich", "Nuremberg"}));
  list->controlTextDidEndEditing(Picker::City, "Nuremberg");
  EXPECT_EQ(cities(*list), (std::vector<std::string>{"Nuremberg"}));

  // A broader choice drops the narrower ones.
  list->controlTextDidEndEditing(Picker::Region, "Hesse");
  EXPECT_EQ(list->pickerText(Picker::City), "");
  EXPECT_EQ(cities(*list), (std::vector<std::string>{"Frankfurt"}));

  list->clearAll();
  EXPECT_EQ(list->pickerText(Picker::Country), "");
  EXPECT_EQ(list->count(), 11u);
  EXPECT_EQ(UserPrefs::userPrefs()->countryInSection("Modem"), "");
}

TEST_F(ListFixture, EveryListKeepsItsChoicesInItsOwnSection) {
  auto prefs = UserPrefs::userPrefs();
  const std::pair<std::uint32_t, const char*> lists[] = {{0x4, "Modem"}, {0x10, "BB_Wireless"}, {0x200, "Simulated"}};
  for (const auto& [mask, section] : lists) {
    SCOPED_TRACE(section);
    auto list = make<ListDataHandler>(mask);
    const std::string country = list->names(Picker::Country).front();
    list->controlTextDidEndEditing(Picker::Country, country);
    EXPECT_EQ(prefs->countryInSection(section), country);
  }
  EXPECT_EQ(prefs->countryInSection(""), "");
}

TEST_F(ListFixture, SavedChoicesRestoredOnlyWhenStillThere) {
  auto prefs = UserPrefs::userPrefs();
  struct Case {
    const char* name;
    const char* country;
    const char* region;
    const char* city;
    const char* wantRegion;
    const char* wantCity;
    unsigned count;
  };
  const Case cases[] = {
      {"all_three", "Germany", "Bavaria", "Munich", "Bavaria", "Munich", 1},
      // The region is gone from the country: neither it nor a city of it comes back.
      {"region_gone", "Germany", "Tyrol", "Munich", "", "", 3},
      // No regions: the city is among the country's cities.
      {"no_region_country", "Greece", "", "Patras", "", "Patras", 1},
      {"city_gone", "Greece", "", "Sparta", "", "", 2},
  };
  for (const auto& c : cases) {
    prefs->setCountry(c.country, "Modem");
    prefs->setRegion(c.region, "Modem");
    prefs->setCity(c.city, "Modem");
    auto list = make<ListDataHandler>(0x4);
    EXPECT_EQ(list->pickerText(Picker::Country), c.country) << c.name;
    EXPECT_EQ(list->pickerText(Picker::Region), c.wantRegion) << c.name;
    EXPECT_EQ(list->pickerText(Picker::City), c.wantCity) << c.name;
    EXPECT_EQ(list->count(), c.count) << c.name;
  }

  // The saved POP is selected again, also behind a saved area code.
  prefs->setCountry("United States", "Modem");
  prefs->setRegion("", "Modem");
  prefs->setCity("", "Modem");
  prefs->setAreaCode("512", "Modem");
  prefs->setSelectedPOP("U3", "Modem");
  auto modem = make<ModemDataHandler>(0x4);
  EXPECT_EQ(modem->count(), 2u);
  ASSERT_TRUE(modem->firstSelectedPOP());
  EXPECT_EQ(modem->firstSelectedPOP()->popID(), "U3");
  EXPECT_EQ(modem->areaCodeText(), "512");
}

TEST_F(ListFixture, CompletionAndLeavingThePicker) {
  auto list = make<ListDataHandler>(0x4);
  struct Case {
    const char* typed;
    const char* result;
  };
  // "Germany", "Greece", "Guatemala", "United States".
  const Case cases[] = {{"ger", "Germany"}, {"GR", "Greece"},       {"gu", "Guatemala"}, {"gx", "g"},
                        {"x", ""},          {"u", "United States"}, {"", "Germany"}};
  for (const auto& c : cases) {
    EXPECT_EQ(list->completedString(Picker::Country, c.typed), c.result) << c.typed;
  }
  // A completion is applied at once.
  EXPECT_EQ(list->completedString(Picker::Country, "gre"), "Greece");
  EXPECT_EQ(list->names(Picker::City), (std::vector<std::string>{"Athens", "Patras"}));
  EXPECT_EQ(list->count(), 2u);
  // An unknown name may not end editing; an empty one or a listed one may.
  EXPECT_FALSE(list->textShouldEndEditing(Picker::Country, "Atlantis"));
  EXPECT_FALSE(list->textShouldEndEditing(Picker::Country, "germany"));
  EXPECT_TRUE(list->textShouldEndEditing(Picker::Country, ""));
  EXPECT_TRUE(list->textShouldEndEditing(Picker::Country, "Germany"));
  EXPECT_TRUE(list->textShouldEndEditing(Picker::City, "Athens"));
  EXPECT_FALSE(list->textShouldEndEditing(Picker::City, "Munich"));
  // An unknown name that slips through narrows nothing and is not remembered.
  list->setCountry("Atlantis");
  EXPECT_EQ(list->count(), 11u);
  EXPECT_EQ(UserPrefs::userPrefs()->countryInSection("Modem"), "Greece");
}

TEST_F(ListFixture, SortingIndicatorsAndRates) {
  env.writeConfig("config.ini",
                  "[Profile]\nShowPrice=1\n[Currency]\nDisplayCurrency=EUR\nApplyConversion=1\n"
                  "ConversionRate=1.5\n");
  auto list = make<ListDataHandler>(0x4);
  list->controlTextDidEndEditing(Picker::Country, "Germany");
  EXPECT_EQ(list->sortedColumn(), POPColumn::City);
  EXPECT_EQ(list->columnTitle(POPColumn::Rate), "EUR");
  EXPECT_EQ(list->columns().size(), 5u);

  list->didClickTableColumn(POPColumn::Rate);
  EXPECT_EQ(column(*list, POPColumn::Rate), (std::vector<std::string>{"0.15", "0.30", "0.45"}));
  EXPECT_EQ(list->indicatorImage(POPColumn::Rate), "sortUp");
  list->didClickTableColumn(POPColumn::Rate);
  EXPECT_EQ(column(*list, POPColumn::Rate), (std::vector<std::string>{"0.45", "0.30", "0.15"}));
  EXPECT_EQ(list->indicatorImage(POPColumn::Rate), "sortDown");
  EXPECT_EQ(list->indicatorImage(POPColumn::City), "");
  // Another column starts ascending again; the region and city books keep the order.
  list->didClickTableColumn(POPColumn::Phone);
  EXPECT_TRUE(list->sortingAscending());
  list->controlTextDidEndEditing(Picker::Region, "Bavaria");
  EXPECT_EQ(column(*list, POPColumn::Phone), (std::vector<std::string>{"89 1000", "911 2000"}));

  // A rate of 0.1 on the broadband line of a POP, converted by the broadband rate.
  test::TestEnvironment other;
  other.writeConfig("country.txt", kCountries);
  other.writeConfig("region.txt", kRegions);
  other.writeConfig("pbook.txt", book());
  other.writeConfig("config.ini", "[Profile]\nBBShowPrice=1\n[Currency]\nBBApplyConversion=1\nBBConversionRate=1.5\n");
  master.reset();
  auto bb = make<ListDataHandler>(0x10);
  bb->controlTextDidEndEditing(Picker::Country, "Germany");
  EXPECT_EQ(column(*bb, POPColumn::Rate), (std::vector<std::string>{"0.15"}));
}

TEST_F(ListFixture, RateColumnAbsentWithoutPrices) {
  env.writeConfig("config.ini", "[Profile]\nShowPrice=0\n");
  auto list = make<ListDataHandler>(0x4);
  const auto cols = list->columns();
  EXPECT_EQ(std::find(cols.begin(), cols.end(), POPColumn::Rate), cols.end());
  EXPECT_EQ(cols.size(), 4u);
  // Broadband lists show no prices by default, and neither phone numbers nor modem speeds.
  auto bb = make<ListDataHandler>(0x10);
  EXPECT_EQ(bb->columns(), (std::vector<POPColumn>{POPColumn::City, POPColumn::Location}));
  EXPECT_EQ(bb->getSectionNameForAccessType(), "BB_Wireless");
}

TEST_F(ListFixture, SelectionNotifiesAndIsSaved) {
  auto list = make<ListDataHandler>(0x4);
  int notes = 0;
  center->addObserver(
      this, [&](const Notification& n) { notes += n.object == list.get(); }, ZavroPOPSelected, nullptr);
  list->controlTextDidEndEditing(Picker::Country, "Germany");
  EXPECT_GE(notes, 1);
  notes = 0;
  list->tableViewSelectionDidChange({2, 0, 9});  // row 9 does not exist
  EXPECT_EQ(notes, 1);
  EXPECT_EQ(list->selectedRows(), (std::vector<unsigned>{0, 2}));
  EXPECT_EQ(list->firstSelectedPOP()->popID(), "D3");  // Frankfurt sorts first
  EXPECT_EQ(list->lastSelectedPOP()->popID(), "D2");
  EXPECT_EQ(UserPrefs::userPrefs()->selectedPOPInSection("Modem"), "D3");
  EXPECT_TRUE(list->selectPOPWithID("D1"));
  EXPECT_EQ(list->selectedRows(), (std::vector<unsigned>{1}));
  EXPECT_FALSE(list->selectPOPWithID("G1"));  // not in this country
  // Narrowing clears the selection.
  list->controlTextDidEndEditing(Picker::Region, "Hesse");
  EXPECT_EQ(list->selectedCount(), 0u);
  EXPECT_FALSE(list->readyToConnect());
  center->removeObserver(this);
}

TEST_F(ListFixture, RedialCursors) {
  auto prefs = UserPrefs::userPrefs();
  auto list = make<ModemDataHandler>(0x4);
  list->controlTextDidEndEditing(Picker::Country, "United States");
  // Sorted by speed, the Austin POPs are rows 2 (U3, "3"), 3 (U5, "4") and 4 (U1, "5"); speeds as text.
  list->didClickTableColumn(POPColumn::Speed);
  ASSERT_EQ(column(*list, POPColumn::Speed), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  auto order = [&](unsigned row) {
    list->tableViewSelectionDidChange({row});
    list->resetNextConnect();
    std::vector<std::string> ids;
    for (POPRef p = list->nextConnectPOP(); p; p = list->incrementNextConnect() ? list->nextConnectPOP() : nullptr) {
      ids.emplace_back(p->popID());
    }
    return ids;
  };
  prefs->setSmartRedial(true);
  EXPECT_EQ(order(3), (std::vector<std::string>{"U5", "U1", "U3"}));
  EXPECT_EQ(order(2), (std::vector<std::string>{"U3", "U5", "U1"}));
  EXPECT_EQ(order(0), (std::vector<std::string>{"U2"}));
  EXPECT_FALSE(list->dialStringEditable());

  // Plain: the selected rows in order.
  prefs->setSmartRedial(false);
  list->tableViewSelectionDidChange({4, 0});
  list->resetNextConnect();
  EXPECT_EQ(list->nextConnectPOP()->popID(), "U2");
  EXPECT_TRUE(list->incrementNextConnect());
  EXPECT_EQ(list->nextConnectPOP()->popID(), "U1");
  EXPECT_FALSE(list->incrementNextConnect());
  EXPECT_EQ(list->nextConnectPOP(), nullptr);
}

TEST_F(ListFixture, DialStringField) {
  auto list = make<ModemDataHandler>(0x4);
  list->controlTextDidEndEditing(Picker::Country, "Germany");
  // Rows: Frankfurt D3, Munich D1, Nuremberg D2.
  list->tableViewSelectionDidChange({1});
  const std::string rule = list->dialStringText();
  ASSERT_FALSE(rule.empty());
  EXPECT_TRUE(list->dialStringEditable());
  EXPECT_TRUE(list->readyToConnect());
  list->resetNextConnect();
  auto plan = [&] { return makeDialPlan(list->dialTarget(list->nextConnectPOP())); };
  const DialPlan byRule = plan();
  EXPECT_EQ(byRule.dialString, rule);
  EXPECT_EQ(byRule.connectName, "Munich, " + rule);
  EXPECT_FALSE(byRule.editedDialString);

  // One row: the typed text is the dial string, the name and netconfig's phone argument.
  list->dialStringTextDidChange("T*70,12345");
  const DialPlan typed = plan();
  EXPECT_TRUE(typed.editedDialString);
  EXPECT_EQ(typed.dialString, "T*70,12345");
  EXPECT_EQ(typed.connectName, "T*70,12345");
  EXPECT_EQ(std::vector<std::string>(typed.netconfigArgs.end() - 2, typed.netconfigArgs.end()),
            (std::vector<std::string>{"-ppp-phone", "T*70,12345"}));
  // Typing the rules' own dial string back is no edit.
  list->dialStringTextDidChange(rule);
  EXPECT_EQ(plan().connectName, byRule.connectName);
  EXPECT_FALSE(plan().editedDialString);
  list->dialStringTextDidChange("");
  EXPECT_FALSE(list->readyToConnect());

  // Two rows: the field is not editable and each POP gets its rule-made dial string.
  list->tableViewSelectionDidChange({0, 2});
  EXPECT_FALSE(list->dialStringEditable());
  auto pops = list->selectedPOPs();
  auto alone = std::make_unique<ModemDataHandler>(ListDataHandler::Options{center});
  alone->setPhoneBook(master, 0x4);
  ASSERT_TRUE(alone->selectPOPWithID("D2"));
  alone->updateDialString();
  EXPECT_EQ(makeDialPlan(list->dialTarget(pops[1])).dialString, alone->dialStringText());
  EXPECT_NE(makeDialPlan(list->dialTarget(pops[0])).dialString, makeDialPlan(list->dialTarget(pops[1])).dialString);

  // Deselecting empties the field; a dial string typed with nothing selected names nothing to dial.
  list->deselectAll();
  EXPECT_EQ(list->dialStringText(), "");
  list->dialStringTextDidChange("12345");
  EXPECT_FALSE(list->readyToConnect());
}

TEST_F(ListFixture, SmartRedialDialsEachPOPByItsOwnNumber) {
  UserPrefs::userPrefs()->setSmartRedial(true);
  auto list = make<ModemDataHandler>(0x4);
  list->controlTextDidEndEditing(Picker::Country, "United States");
  ASSERT_TRUE(list->selectPOPWithID("U1"));
  list->updateDialString();
  list->resetNextConnect();
  // One row selected: the field shows the first Austin POP's number, but the others are dialled by theirs.
  std::vector<std::string> numbers;
  for (POPRef p = list->nextConnectPOP(); p; p = list->incrementNextConnect() ? list->nextConnectPOP() : nullptr) {
    const DialPlan plan = makeDialPlan(list->dialTarget(p));
    EXPECT_FALSE(plan.editedDialString) << p->popID();
    numbers.push_back(plan.dialString);
  }
  ASSERT_EQ(numbers.size(), 3u);
  EXPECT_EQ(numbers[0], list->dialStringText());
  EXPECT_NE(numbers[1], numbers[0]);
  EXPECT_NE(numbers[2], numbers[0]);
  EXPECT_NE(numbers[2], numbers[1]);
}

TEST_F(ListFixture, AreaCodeNarrowsAndIsSaved) {
  auto list = make<ModemDataHandler>(0x4);
  list->controlTextDidEndEditing(Picker::Country, "United States");
  list->areaCodeTextDidChange("512");
  EXPECT_EQ(list->count(), 5u);  // nothing happens until editing ends
  list->areaCodeTextDidEndEditing();
  EXPECT_EQ(list->count(), 2u);
  EXPECT_EQ(UserPrefs::userPrefs()->areaCodeInSection("Modem"), "512");
  list->didClickTableColumn(POPColumn::Phone);
  list->didClickTableColumn(POPColumn::Phone);
  EXPECT_EQ(column(*list, POPColumn::Phone), (std::vector<std::string>{"512 0003", "512 0001"}));
  list->clearAll();
  EXPECT_EQ(list->areaCodeText(), "");
  EXPECT_EQ(UserPrefs::userPrefs()->areaCodeInSection("Modem"), "");
  EXPECT_EQ(list->count(), 11u);
}

}  // namespace
}  // namespace zavro
