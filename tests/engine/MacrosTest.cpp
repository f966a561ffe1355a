// Macro tables: interpolation rules and the standard, POP and temporal refreshes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/DialPlan.h"
#include "engine/ZavroMacros.h"
#include "phonebook/DialRules.h"
#include "phonebook/PhoneBook.h"
#include "settings/UserPrefs.h"
#include "sqm/SqmRecorder.h"
#include "support/TestEnvironment.h"

namespace zavro {
namespace {

// Each row is interpolated against a fixed four-entry table; references are trimmed of spaces and
// tabs, and unknown or empty names give empty text.
TEST(ZavroMacrosTest, Interpolation) {
  // Tricky's value looks like a reference, to show that inserted text is not scanned again; Empty
  // is defined but holds nothing.
  ZavroMacros macros({{"UserName", "jo"}, {"UserDomain", "corp"}, {"Tricky", "<UserName>"}, {"Empty", ""}});
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"<UserDomain>\\<UserName>", "corp\\jo"},
      {"< UserName >@<\tUserDomain >", "jo@corp"},
      {"a<>b", "ab"},
      {"x<NoSuchMacro>y", "xy"},
      {"<username>", ""},                  // names are case-sensitive
      {"<Tricky>!", "<UserName>!"},        // an inserted value is not expanded again
      {"a>b<UserName>", "a>b<UserName>"},  // a '>' before the first '<' stops the scan
      {"<UserName", "<UserName"},
      {"<a<UserName>", ""},  // the reference runs from the first '<' to the '>'
      {"<UserName><Empty><UserName>", "jojo"},
      {"no references", "no references"},
      {"", ""},
  };
  // Streaming the input makes a failing row report its text.
  for (const auto& row : cases) {
    EXPECT_EQ(macros.interpolate(row.text), row.expected) << row.text;
  }
}

// setValue takes the value first and the name second, so "one" is stored under "A"; a null value
// leaves that entry as it was.
TEST(ZavroMacrosTest, NullValuesAreIgnoredAndUnknownNamesReadEmpty) {
  ZavroMacros macros;
  macros.setValue("one", "A");
  macros.setValue(std::nullopt, "A");
  EXPECT_EQ(macros.valueForMacro("A"), "one");
  EXPECT_EQ(macros.valueForMacro("B"), "");
}

// Fixture with the demo configuration, a config.ini giving CustomerID 77, ProfileID 12 and
// PhonebookID 3, user jo with password pw in domain corp, and a loaded phonebook.
class MacrosWithSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZAVRO_PLATFORM", "sim", 1);
    env.useDemoConfiguration();
    env.writeConfig("config.ini", "[Profile]\nCustomerID=77\nProfileID=12\nPhonebookID=3\n");
    // Comes after the writes, so the config.ini written above is part of what is applied.
    env.apply();
    user = UserPrefs::userPrefs();
    user->setUserName("jo", "pw");
    user->setDomain("corp");
    book->load({});
  }
  test::TestEnvironment env;
  std::shared_ptr<UserPrefs> user;
  std::shared_ptr<PhoneBook> book = PhoneBook::create();
};

// VpnUserName is set before the table is built, so finding it unchanged shows that a table built
// without a POP leaves it alone.
TEST_F(MacrosWithSettings, StandardTableWithoutAPOP) {
  user->setVPNUserName("vpn-before");
  auto macros = ZavroMacros::standardMacros();
  EXPECT_EQ(macros->valueForMacro("ToolPath"), env.env().sharedSupportDir());
  EXPECT_EQ(macros->valueForMacro("CustomerID"), "77");
  EXPECT_EQ(macros->valueForMacro("ProfileID"), "12");
  EXPECT_EQ(macros->valueForMacro("PhonebookID"), "3");
  EXPECT_EQ(macros->valueForMacro("UserName"), "jo");
  EXPECT_EQ(macros->valueForMacro("UserDomain"), "corp");
  EXPECT_EQ(macros->valueForMacro("UserPassword"), "");           // only with a POP
  EXPECT_EQ(macros->valueForMacro("VpnUserName"), "vpn-before");  // not touched without a POP
  EXPECT_EQ(macros->valueForMacro("ErrorCode"), "0");
  EXPECT_EQ(macros->valueForMacro("DisconnectReason"), "100");
  EXPECT_FALSE(macros->valueForMacro("Version").empty());
}

// A plan whose dial string equals the rule-computed one counts as unedited and keeps the POP's own
// PopID; a different string gives PopID "user".
TEST_F(MacrosWithSettings, POPRefreshTellsAnEditedDialString) {
  auto pop = book->popForID("100101");
  ASSERT_TRUE(pop);
  const std::string computed = DialRules::dialRules()->dialStringWithPOP(pop.get(), 0x4);
  ASSERT_FALSE(computed.empty());
  auto macros = ZavroMacros::standardMacros();
  const DialPlan plan = makeDialPlan(DialTarget{pop, 0x4, {}, computed});
  macros->refreshStandardMacrosWithPlan(&plan);
  EXPECT_EQ(macros->valueForMacro("PopID"), pop->popIDString());
  EXPECT_EQ(macros->valueForMacro("DialString"), computed);
  EXPECT_EQ(macros->valueForMacro("UserPassword"), "pw");
  EXPECT_EQ(macros->valueForMacro("VpnUserName"), "jo");  // the login copied for the VPN
  EXPECT_EQ(macros->valueForMacro("City"), "San Francisco");
  EXPECT_EQ(macros->valueForMacro("ModemPhone"), "415/555-0134");
  EXPECT_EQ(macros->valueForMacro("Country"), "US");

  // "9,5550134" differs from the computed string, so this plan counts as edited.
  const DialPlan typed = makeDialPlan(DialTarget{pop, 0x4, {}, std::string("9,5550134")});
  macros->refreshMacrosWithPlan(&typed);
  EXPECT_EQ(macros->valueForMacro("PopID"), "user");
  EXPECT_EQ(macros->valueForMacro("DialString"), "9,5550134");
  EXPECT_EQ(macros->valueForMacro("SqmDialString"), "9,5550134");

  // Without a recorder the temporal macros read 0, 0 and 100.
  macros->refreshTemporalMacros();
  EXPECT_EQ(macros->interpolate("<RasErrorCode>/<ErrorCode>/<DisconnectReason>"), "0/0/100");
  // Recording error 678 fills both RasErrorCode and ErrorCode, and disconnect code 1 replaces the
  // default reason 100.
  SqmRecorder sqm;
  sqm.recordError(678);
  sqm.recordDisconnectCode(1);
  macros->refreshTemporalMacros(&sqm);
  EXPECT_EQ(macros->interpolate("<RasErrorCode>/<ErrorCode>/<DisconnectReason>"), "678/678/1");
}

}  // namespace
}  // namespace zavro
