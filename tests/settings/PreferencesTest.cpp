// Preferences: conversions, defaults, the section marker, copies, and what reaches the domain.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <thread>

#include "settings/Preferences.h"
#include "support/TestEnvironment.h"

namespace zavro {
namespace {

using Dict = PropertyList::Dictionary;
using Array = PropertyList::Array;

// Each test gets its own environment and preferences file; every freshDomain() opens that same
// file anew, so a second Preferences sees only what an earlier one synchronized.
class PreferencesTest : public ::testing::Test {
 protected:
  std::shared_ptr<PersistentDomain> freshDomain() { return std::make_shared<PersistentDomain>(path); }

  test::TestEnvironment env;
  // path is declared after env, so env is built first and path is taken from the environment this
  // test uses.
  std::string path = env.env().preferencesFile();
};

TEST(PreferencesConversions, ScalarsAreStoredAsStringsAndReadBack) {
  struct BoolRow {
    const char* stored;
    bool expected;
  };
  // A string is true when it is "yes" in any case or begins with a non-zero integer, leading
  // spaces allowed: "12abc" and " 7" are true, while "true" and "abc" are false.
  const BoolRow bools[] = {{"YES", true},   {"yes", true},  {"Yes", true}, {"1", true},  {"-1", true},
                           {"12abc", true}, {"2", true},    {"NO", false}, {"0", false}, {"", false},
                           {"true", false}, {"abc", false}, {" 7", true}};
  for (const auto& row : bools) {
    EXPECT_EQ(Preferences::boolFromObject(PropertyList(row.stored)), row.expected) << '"' << row.stored << '"';
  }
  EXPECT_FALSE(Preferences::boolFromObject(std::nullopt));
  // Anything other than a string, such as a list, reads as false, as does no object at all.
  EXPECT_FALSE(Preferences::boolFromObject(PropertyList(Array{PropertyList("YES")})));

  EXPECT_EQ(*Preferences::objectFromInteger(-5).string(), "-5");
  // Floats are stored with six decimals, so 0.5f becomes "0.500000".
  EXPECT_EQ(*Preferences::objectFromFloat(0.5f).string(), "0.500000");
  EXPECT_EQ(*Preferences::objectFromFloat(2.5f).string(), "2.500000");
  EXPECT_EQ(*Preferences::objectFromBool(true).string(), "YES");
  EXPECT_EQ(*Preferences::objectFromBool(false).string(), "NO");

  // Integers come from the leading digits after any spaces: "12abc" gives 12, "  -7" gives -7, and
  // text without digits gives 0.
  EXPECT_EQ(Preferences::integerFromObject(PropertyList("12abc")), 12);
  EXPECT_EQ(Preferences::integerFromObject(PropertyList("  -7")), -7);
  EXPECT_EQ(Preferences::integerFromObject(PropertyList("abc")), 0);
  EXPECT_EQ(Preferences::integerFromObject(PropertyList(Array{PropertyList("3")})), 0);
  // Data and lists holding "3" still give 0, because only strings convert.
  EXPECT_EQ(Preferences::integerFromObject(PropertyList::data("3")), 0);
  EXPECT_FLOAT_EQ(Preferences::floatFromObject(PropertyList("2.500000")), 2.5f);
  EXPECT_FLOAT_EQ(Preferences::floatFromObject(PropertyList("x")), 0.0f);
}

TEST(PreferencesConversions, FloatsIgnoreTheProcessLocale) {
  // A desktop program takes LC_NUMERIC from the environment; stored numbers must not follow it.
  const char* old = setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  // The test needs a locale with a decimal comma; it tries German, then French, and fails outright
  // if neither is installed.
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr) {
    FAIL() << "no locale with a decimal comma installed (scripts/install-deps generates de_DE.UTF-8)";
  }
  char formatted[16];
  std::snprintf(formatted, sizeof formatted, "%.1f", 2.5);
  // This shows the C library really formats with a comma here, so the two checks after it prove
  // the conversions do not go through the locale.
  ASSERT_STREQ(formatted, "2,5") << "the locale must really use a decimal comma";
  EXPECT_EQ(*Preferences::objectFromFloat(2.5f).string(), "2.500000");
  // "2.5" is read as two and a half even though this locale would expect a comma.
  EXPECT_FLOAT_EQ(Preferences::floatFromObject(PropertyList("2.5")), 2.5f);
  setlocale(LC_NUMERIC, saved.c_str());
}

TEST_F(PreferencesTest, FreshUserReadsDefaultsAndWritesOnlyWhatWasSet) {
  Preferences prefs(freshDomain());
  // Defaults live in memory only: they answer reads but are never part of what synchronize writes.
  prefs.setDefaultBool(false, "SmartRedial", "Connect");
  prefs.setDefaultInteger(120, "DialTimeout", "Connect");
  prefs.setDefaultObject(PropertyList("US"), "FromCountryCode", "Prefix");
  EXPECT_FALSE(prefs.boolForKey("SmartRedial", "Connect"));
  EXPECT_EQ(prefs.integerForKey("DialTimeout", "Connect"), 120);
  EXPECT_EQ(prefs.stringForKey("FromCountryCode", "Prefix"), "US");
  // A section with only defaults has no user map, so this is null.
  EXPECT_EQ(prefs.dictionaryForSection("Connect"), nullptr);

  prefs.setBool(true, "SmartRedial", "Connect");
  ASSERT_TRUE(prefs.synchronize());

  Dict written = PersistentDomain(path).persistentDomain();
  EXPECT_EQ(written.size(), 1u);  // nothing for "Prefix", which only has defaults
  // The written map gains the marker key with "YES" beside the one value that was set.
  EXPECT_EQ(written.at("Connect"), PropertyList(Dict{{"SmartRedial", "YES"}, {"Sectional_Lw38lUNn8", "YES"}}));
  // The live map carries the marker from now on.
  EXPECT_EQ(prefs.stringForKey("Sectional_Lw38lUNn8", "Connect"), "YES");
}

TEST_F(PreferencesTest, OnlyMarkedMapsAreLoadedAndOthersAreLeftAlone) {
  struct Row {
    const char* name;
    std::optional<PropertyList> marker;
    bool loaded;
  };
  // A stored map is loaded as a section only when its marker reads true by the boolean rules
  // above: "yes" and "1" load, while "NO", "0", empty, missing or non-text markers do not.
  const Row rows[] = {
      {"Yes1", PropertyList("yes"), true},
      {"One", PropertyList("1"), true},
      {"UpperNo", PropertyList("NO"), false},
      {"Zero", PropertyList("0"), false},
      {"Missing", std::nullopt, false},
      {"Empty", PropertyList(""), false},
      {"NotText", PropertyList(Array{PropertyList("YES")}), false},
  };
  PersistentDomain seed(path);
  for (const auto& row : rows) {
    Dict map{{"k", row.name}};
    if (row.marker) map["Sectional_Lw38lUNn8"] = *row.marker;
    seed.setObject(row.name, map);
  }
  // Entries that are not maps, even a list holding the marker's name, are not sections and must
  // survive the write untouched.
  seed.setObject("NSWindow Frame", PropertyList("0 0 10 10"));
  seed.setObject("ListWithMarker", Array{PropertyList("Sectional_Lw38lUNn8")});
  ASSERT_TRUE(seed.synchronize());

  Preferences prefs(freshDomain());
  for (const auto& row : rows) {
    EXPECT_EQ(prefs.dictionaryForSection(row.name) != nullptr, row.loaded) << row.name;
    if (row.loaded) {
      EXPECT_EQ(prefs.stringForKey("k", row.name), row.name);
    }
  }
  prefs.setObject(PropertyList("v"), "k", "Yes1");
  ASSERT_TRUE(prefs.synchronize());
  Dict after = PersistentDomain(path).persistentDomain();
  EXPECT_EQ(after.at("NSWindow Frame"), PropertyList("0 0 10 10"));
  // Unloaded maps are written back exactly as they were found, neither dropped nor marked.
  EXPECT_EQ(after.at("UpperNo"), seed.persistentDomain().at("UpperNo"));
  EXPECT_EQ(after.at("Missing"), seed.persistentDomain().at("Missing"));
  // Only the loaded section that was changed differs after the write.
  EXPECT_EQ(*after.at("Yes1").find("k")->string(), "v");
}

TEST_F(PreferencesTest, UserValueComesFirstEvenOfTheWrongKind) {
  Preferences prefs(freshDomain());
  prefs.setDefaultObject(PropertyList("default"), "Name", "S");
  EXPECT_EQ(prefs.stringForKey("Name", "S"), "default");
  prefs.setObject(PropertyList(Array{PropertyList("a")}), "Name", "S");
  EXPECT_EQ(prefs.stringForKey("Name", "S"), std::nullopt);  // the list hides the default string
  // The integer getter reads the same list and gives 0, again without falling back to the default.
  EXPECT_EQ(prefs.integerForKey("Name", "S"), 0);
  EXPECT_EQ(prefs.arrayForKey("Name", "S")->size(), 1u);

  // A null object changes nothing; removal brings the default back.
  prefs.setObject(PropertyList("mine"), "Name", "S");
  prefs.setObject(std::nullopt, "Name", "S");
  EXPECT_EQ(prefs.stringForKey("Name", "S"), "mine");
  prefs.removeObjectForKey("Name", "S");
  EXPECT_EQ(prefs.stringForKey("Name", "S"), "default");

  // Even a null object creates the section.
  prefs.setObject(std::nullopt, "k", "Brand new");
  ASSERT_NE(prefs.dictionaryForSection("Brand new"), nullptr);
  // The section is created even though no key was stored in it, so it exists and is empty.
  EXPECT_TRUE(prefs.dictionaryForSection("Brand new")->empty());
  // A null default still creates the default map.
  prefs.setDefaultObject(std::nullopt, "k", "Defaults only");
  ASSERT_NE(prefs.defaultDictionaryForSection("Defaults only"), nullptr);
}

TEST_F(PreferencesTest, StoredValuesAreCopies) {
  Preferences prefs(freshDomain());
  Array list{PropertyList("a")};
  // The stored list is a copy, so appending to the caller's list afterwards leaves one element.
  prefs.setObject(PropertyList(list), "List", "S");
  list.push_back(PropertyList("b"));
  EXPECT_EQ(prefs.arrayForKey("List", "S")->size(), 1u);

  auto read = prefs.arrayForKey("List", "S");
  // arrayForKey also returns a copy, so pushing onto it does not reach the stored list.
  read->push_back(PropertyList("c"));
  EXPECT_EQ(prefs.arrayForKey("List", "S")->size(), 1u);

  Array holder;
  Dict item{{"k", "v"}};
  // addObject copies the map into the holder, so changing item afterwards leaves the holder's
  // entry as "v".
  prefs.addObject(PropertyList(item), &holder);
  item["k"] = PropertyList("changed");
  EXPECT_EQ(*prefs.dictionaryAtIndex(0, &holder)->at("k").string(), "v");
}

TEST_F(PreferencesTest, SectionsAreLiveMaps) {
  Preferences prefs(freshDomain());
  // newSection hands back the live map itself, and writing through its pointer is visible under
  // the section name.
  auto map = prefs.newSection("Live");
  prefs.setInteger(3, "n", map.get());
  EXPECT_EQ(prefs.integerForKey("n", "Live"), 3);

  auto replaced = std::make_shared<Dict>(Dict{{"n", "4"}});
  prefs.setDictionary(replaced, "Live");
  // setDictionary keeps the very shared map passed in, not a copy of it.
  EXPECT_EQ(prefs.dictionaryForSection("Live"), replaced);
  EXPECT_EQ(prefs.integerForKey("n", "Live"), 4);

  // The Dictionaries operations on a null map read as absent and change nothing.
  EXPECT_EQ(prefs.objectForKey("n", static_cast<const Dict*>(nullptr)), std::nullopt);
  prefs.setObject(PropertyList("x"), "n", static_cast<Dict*>(nullptr));
  prefs.removeObjectForKey("n", static_cast<Dict*>(nullptr));
  EXPECT_FALSE(prefs.boolForKey("n", static_cast<const Dict*>(nullptr)));
}

TEST_F(PreferencesTest, ArrayOperationsIgnoreIndexesPastTheEnd) {
  Preferences prefs(freshDomain());
  Array list{PropertyList("a"), PropertyList("7")};
  EXPECT_EQ(prefs.objectsInArray(&list), 2u);
  EXPECT_EQ(prefs.objectAtIndex(2, &list), std::nullopt);
  // Index 2 is one past the end of a two-element list, so setting and removing there change
  // nothing.
  prefs.setObject(PropertyList("z"), 2, &list);
  prefs.removeObjectAtIndex(2, &list);
  EXPECT_EQ(list, (Array{PropertyList("a"), PropertyList("7")}));
  EXPECT_EQ(prefs.integerAtIndex(1, &list), 7);
  // setBool at an existing index stores "YES", which reads back as a string.
  prefs.setBool(true, 0, &list);
  EXPECT_EQ(prefs.stringAtIndex(0, &list), "YES");
  prefs.removeObjectAtIndex(0, &list);
  EXPECT_EQ(prefs.objectsInArray(&list), 1u);

  EXPECT_EQ(prefs.objectsInArray(nullptr), 0u);
  EXPECT_EQ(prefs.objectAtIndex(0, nullptr), std::nullopt);
  prefs.addObject(PropertyList("x"), nullptr);
  // Adding to a null list and adding a null object both change nothing, so the list keeps its one
  // element.
  prefs.addObject(std::nullopt, &list);
  EXPECT_EQ(prefs.objectsInArray(&list), 1u);
}

TEST_F(PreferencesTest, RemovedSectionKeepsItsLastWrittenCopy) {
  {
    Preferences prefs(freshDomain());
    prefs.setObject(PropertyList("1"), "k", "Gone");
    ASSERT_TRUE(prefs.synchronize());
    // removeSection drops the section from memory only; the file keeps the copy written before, so
    // the next instance reads "1" again.
    prefs.removeSection("Gone");
    EXPECT_EQ(prefs.dictionaryForSection("Gone"), nullptr);
    prefs.setObject(PropertyList("2"), "k", "Other");
    ASSERT_TRUE(prefs.synchronize());
  }
  Preferences next(freshDomain());
  EXPECT_EQ(next.stringForKey("k", "Gone"), "1");
  EXPECT_EQ(next.stringForKey("k", "Other"), "2");
}

TEST_F(PreferencesTest, KeysRemovedFromASectionAreGoneAfterTheNextWrite) {
  {
    Preferences prefs(freshDomain());
    prefs.setObject(PropertyList("1"), "a", "S");
    prefs.setObject(PropertyList("2"), "b", "S");
    ASSERT_TRUE(prefs.synchronize());
    // Removing a key from a section does reach the file on the next synchronize, unlike removing
    // the whole section.
    prefs.removeObjectForKey("a", "S");
    ASSERT_TRUE(prefs.synchronize());
  }
  Preferences next(freshDomain());
  EXPECT_EQ(next.stringForKey("a", "S"), std::nullopt);
  EXPECT_EQ(next.stringForKey("b", "S"), "2");
}

// A key or section name the file cannot hold as it is would come back changed (U+FFFD for the bad
// bytes): it is refused on set, and what was accepted reads back byte for byte after a write.
TEST_F(PreferencesTest, NamesThatAreNotStorableTextAreRefused) {
  struct Row {
    std::string name;
    bool stored;
  };
  const Row rows[] = {
      {"Plain", true},
      {"Caf\xc3\xa9 \xe2\x82\xac", true},  // well-formed UTF-8, two and three bytes
      {"tab\there", true},                 // XML text may hold a tab
      {"bad\xff", false},                  // a byte that never occurs in UTF-8
      {"cut\xc3", false},                  // a sequence cut short
      {"over\xc0\xaf", false},             // an overlong form of '/'
      {"half\xed\xa0\x80", false},         // a lone surrogate
      {"bell\x07", false},                 // a control character XML cannot carry
      {std::string("nul\0in", 6), false},
  };
  Preferences prefs(freshDomain());
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.name));
    // Each name is tried as a key, as a section name and as a key in a plain map; setObject
    // returns false and stores nothing when it refuses.
    EXPECT_EQ(prefs.setObject(PropertyList("v"), row.name, "Keys"), row.stored);
    EXPECT_EQ(prefs.setObject(PropertyList("v"), "k", row.name), row.stored);
    Dict map;
    EXPECT_EQ(prefs.setObject(PropertyList("v"), row.name, &map), row.stored);
    // A refused name leaves the map empty, and an accepted one adds exactly one entry.
    EXPECT_EQ(map.size(), row.stored ? 1u : 0u);
  }
  ASSERT_TRUE(prefs.synchronize());

  Preferences next(freshDomain());
  const Dict written = PersistentDomain(path).persistentDomain();
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.name));
    EXPECT_EQ(next.stringForKey(row.name, "Keys"), row.stored ? std::optional<std::string>("v") : std::nullopt);
    EXPECT_EQ(written.contains(row.name), row.stored);
  }
  // Keys plus the marker; one section per accepted name plus "Keys": nothing else came in under a new name.
  EXPECT_EQ(next.dictionaryForSection("Keys")->size(), 4u);
  // The file holds the three sections named after accepted names plus "Keys", four in all, so no
  // refused name came in under a changed spelling.
  EXPECT_EQ(written.size(), 4u);
}

TEST_F(PreferencesTest, ManyThreadsAtOnce) {
  Preferences prefs(freshDomain());
  auto shared = prefs.newSection("Shared");
  std::vector<std::thread> threads;
  // Four threads each set 500 values, both by section name and through the shared map, grow a list
  // of their own, read thread 0's key, and synchronize on every hundredth round, five times each.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      Array mine;
      for (int i = 0; i < 500; ++i) {
        prefs.setInteger(i, "k" + std::to_string(t), "Shared");
        prefs.setInteger(i, "d" + std::to_string(t), shared.get());
        prefs.addObject(PropertyList("x"), &mine);
        (void)prefs.integerForKey("k0", "Shared");
        if (i % 100 == 0) prefs.synchronize();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    // Each thread's last write has i = 499, so after the joins every key must hold 499, whatever
    // order the threads ran in.
    EXPECT_EQ(prefs.integerForKey("k" + std::to_string(t), "Shared"), 499);
    EXPECT_EQ(prefs.integerForKey("d" + std::to_string(t), "Shared"), 499);
  }
}

}  // namespace
}  // namespace zavro
