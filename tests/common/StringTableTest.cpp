// String tables: per-language files under Resources/<lang>.lproj, the English table, then the default text.
#include <gtest/gtest.h>

#include <map>

#include "common/StringTable.h"
#include "runtime/Languages.h"
#include "support/TestEnvironment.h"

namespace zavro {
namespace {

TEST(StringTableTest, LooksUpTheNamedTableAndFallsBackToTheDefault) {
  test::TestEnvironment env;
  // The file holds a block comment, a line comment, an entry with no value and an entry with
  // escapes, so a single parse covers every kind of line the reader must skip or decode.
  env.root().write("install/Resources/en.lproj/Error.strings",
                   "/* alerts */\n\"DidNotConnect\" = \"Dialling timed out.\";\n"
                   "// a broken line, then one with escapes\n\"Broken\" = ;\n\"Quote\" = \"a \\\"b\\\"\\n\";\n");
  EXPECT_EQ(localizedString("DidNotConnect", "Dialing timed out.", "Error"), "Dialling timed out.");
  // The escapes in the file text come back decoded: each \" becomes a quote and \n becomes a
  // newline, giving a "b" followed by a newline.
  EXPECT_EQ(localizedString("Quote", "x", "Error"), "a \"b\"\n");
  // The entry with no quoted value is dropped, so the default comes back instead of an empty
  // string, and the entries before and after it still load.
  EXPECT_EQ(localizedString("Broken", "fallback", "Error"), "fallback");
  EXPECT_EQ(localizedString("Missing", "Missing text", "Error"), "Missing text");
  // The key exists only in the Error table and the Status table has no file here, so the lookup
  // does not fall through to another table.
  EXPECT_EQ(localizedString("DidNotConnect", "Dialing timed out.", "Status"), "Dialing timed out.");  // no such file
}

TEST(StringTableTest, FollowsTheLanguageListWithRegionFallback) {
  test::TestEnvironment env;
  env.root().write("install/Resources/pt.lproj/Status.strings",
                   "\"Connected\" = \"Conectado\";\n\"Busy\" = \"Ocupado\";");
  env.root().write("install/Resources/pt_BR.lproj/Status.strings", "\"Connected\" = \"Conectado (BR)\";");
  env.root().write("install/Resources/en.lproj/Status.strings", "\"Idle\" = \"Idle (en)\";");
  // Each row gives a language list, a key and the text expected from the Status table, with
  // "default" as the fallback.
  struct Row {
    std::vector<std::string> languages;
    const char* key;
    const char* expected;
  };
  // The rows trace the search order: pt_BR's table, then pt's, then the English table, then the
  // default. The search stops at English, so a language listed after "en" is never read.
  const Row rows[] = {
      {{"pt_BR", "pt"}, "Connected", "Conectado (BR)"},
      {{"pt_BR", "pt"}, "Busy", "Ocupado"},    // region table lacks it: the language's table
      {{"pt_BR", "pt"}, "Idle", "Idle (en)"},  // no translation: the English table
      {{"pt_BR", "pt"}, "Gone", "default"},    // nowhere: the default text
      {{"xx"}, "Connected", "default"},        // an unknown language is English
      {{"en", "pt"}, "Busy", "default"},       // English first: later languages are not read
      {{"de", "pt"}, "Busy", "Ocupado"},       // a language without tables is passed over
  };
  for (const Row& row : rows) {
    // apply() follows every setLanguages call, so each lookup runs with that row's list and not
    // the previous row's.
    env.env().setLanguages(row.languages);
    env.apply();
    // The failure message names the first language and the key, so a failing row can be told apart
    // from the others.
    EXPECT_EQ(localizedString(row.key, "default", "Status"), row.expected) << row.languages.front() << " " << row.key;
  }
}

// preferredLanguages is given a lookup function instead of the real environment, so each row sets
// its own variables.
TEST(LanguagesTest, ChoosesFromTheEnvironmentInGettextOrder) {
  using Env = std::map<std::string, std::string>;
  struct Row {
    const char* name;
    Env vars;
    std::vector<std::string> expected;
  };
  // For example, LANG="pt-br.UTF-8@x" loses its codeset and modifier, its dash becomes an
  // underscore and its region is uppercased, giving pt_BR and then pt. LANGUAGE entries come
  // before the locale's, and a forced ZAVRO_LANGUAGE replaces every other source.
  const Row rows[] = {
      {"nothing set", {}, {}},
      {"LANG", {{"LANG", "de_DE.UTF-8"}}, {"de_DE", "de"}},
      {"modifier and dash", {{"LANG", "pt-br.UTF-8@x"}}, {"pt_BR", "pt"}},
      {"C locale", {{"LANG", "C.UTF-8"}}, {}},
      {"LC_ALL over LANG", {{"LC_ALL", "fr_FR.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, {"fr_FR", "fr"}},
      {"LC_MESSAGES over LANG", {{"LC_MESSAGES", "es_ES"}, {"LANG", "de_DE"}}, {"es_ES", "es"}},
      {"empty LC_ALL skipped", {{"LC_ALL", ""}, {"LANG", "ja_JP.UTF-8"}}, {"ja_JP", "ja"}},
      {"LANGUAGE first, then locale",
       {{"LANGUAGE", "pt_BR:ja"}, {"LANG", "de_DE"}},
       {"pt_BR", "pt", "ja", "de_DE", "de"}},
      {"LANGUAGE even with C", {{"LANGUAGE", "ja"}, {"LANG", "C"}}, {"ja"}},
      {"English ends the list", {{"LANGUAGE", "en_GB:de"}, {"LANG", "fr_FR"}}, {"en_GB", "en"}},
      {"garbage ignored", {{"LANGUAGE", "::1234:de"}}, {"de"}},
      {"forced", {{"ZAVRO_LANGUAGE", "es"}, {"LANGUAGE", "de"}, {"LANG", "fr_FR"}}, {"es"}},
  };
  for (const Row& row : rows) {
    // An unset variable is returned as nullptr, while an empty value, as in the LC_ALL row, is
    // passed on as an empty string that the parser itself must skip.
    auto lookup = [&](const char* name) -> const char* {
      auto it = row.vars.find(name);
      return it == row.vars.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(preferredLanguages(lookup), row.expected) << row.name;
  }
}

TEST(StringTableTest, FillsPlaceholdersInOrderAndNeverTheValuesOwn) {
  // Placeholders are filled left to right, one value each.
  EXPECT_EQ(fillPlaceholders("Not logged in at %@: %@.", {"Harbor", "refused"}), "Not logged in at Harbor: refused.");
  // With fewer values than placeholders, the extra %@ stays literal.
  EXPECT_EQ(fillPlaceholders("%@ and %@", {"one"}), "one and %@");
  // An inserted value is not scanned again: the scan resumes after "a %@ b", so the second
  // placeholder gets "c".
  EXPECT_EQ(fillPlaceholders("%@ then %@", {"a %@ b", "c"}), "a %@ b then c");
  EXPECT_EQ(fillPlaceholders("no placeholder", {"x"}), "no placeholder");
}

}  // namespace
}  // namespace zavro
