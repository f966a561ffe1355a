// The installed modem scripts: folders, visibility, order, duplicates, the default entry and paths.
#include <gtest/gtest.h>

#include <filesystem>

#include "net/ModemScriptList.h"
#include "support/TestEnvironment.h"

namespace zavro {
namespace {

using Names = std::vector<std::string>;

// Only the sign of the result is checked. The rows pin down the rules. "Modem 9" sorts before
// "modem 10" because case is ignored and 9 < 10 as numbers. "x007" equals "x7" because the digit
// runs have the same value. "a99b" sorts before "a100a" because 99 < 100 decides before the
// trailing letters are reached. "Z" sorts after "a" because case is ignored. The empty name sorts
// first.
TEST(ModemScriptNames, OrderIgnoresCaseAndComparesNumbersByValue) {
  struct Row {
    const char* a;
    const char* b;
    int sign;
  };
  for (const Row& r : {Row{"Modem 9", "modem 10", -1}, Row{"ABC", "abc", 0}, Row{"x007", "x7", 0},
                       Row{"abc", "abcd", -1}, Row{"V.90", "v.34", 1}, Row{"2 wire", "10 wire", -1},
                       Row{"a99b", "a100a", -1}, Row{"", "a", -1}, Row{"Z", "a", 1}}) {
    int c = compareModemScriptNames(r.a, r.b);
    // (c > 0) - (c < 0) maps any negative, zero or positive result to -1, 0 or 1, so the comparer
    // may return any magnitude.
    EXPECT_EQ((c > 0) - (c < 0), r.sign) << r.a << " vs " << r.b;
    // Swapping the arguments must flip the sign, and must keep zero for rows that compare equal,
    // such as "ABC" and "abc".
    int back = compareModemScriptNames(r.b, r.a);
    EXPECT_EQ((back > 0) - (back < 0), -r.sign) << r.b << " vs " << r.a;
  }
}

// Members are initialised in declaration order. So dir exists before user and system are made
// inside it, and scripts is built from both after them.
class ModemScriptListTest : public ::testing::Test {
 protected:
  test::TestEnvironment env;
  test::TempDir dir;
  std::string user = dir.mkdir("user");
  std::string system = dir.mkdir("system");
  // The middle folder is never created. The list calls below still return 0, so a missing folder
  // is passed over rather than failing the search.
  ModemScripts scripts{{user, dir.file("network-missing"), system}};
};

TEST_F(ModemScriptListTest, SortsDedupesHidesAndFindsTheDefault) {
  // ".hidden" is written but left out of the expected list, so names starting with a dot are not
  // offered.
  for (const char* name : {"Modem 10", "Hayes Compatible", ".hidden", "Foo"}) {
    dir.write(std::string("user/") + name, "ABORT BUSY\n");
  }
  // "Old/inside" lives in a subfolder, and neither it nor "Old" is listed. "Hayes Compatible"
  // appears in both folders yet only once in the list.
  for (const char* name : {"Hayes Compatible", "modem 9", "Alpha", "foo", "Foo", "Old/inside"}) {
    dir.write(std::string("system/") + name, "ABORT BUSY\n");
  }
  // A symlink to a folder is not listed, while the symlink to a file on the next line shows up as
  // "Alpha link".
  std::filesystem::create_directory_symlink(system + "/Old", user + "/Linked folder");
  std::filesystem::create_symlink(system + "/Alpha", user + "/Alpha link");

  Names names;
  // Both outputs are preset to values the call must overwrite, so a stale 99 would fail the check.
  size_t defaultIndex = 99;
  ASSERT_EQ(MoreSCCreateCCLArray(names, defaultIndex, scripts), 0);
  // "Foo" is in both folders and "foo" differs only in case: the exact duplicate goes, the other stays.
  EXPECT_EQ(names, (Names{"Alpha", "Alpha link", "Foo", "foo", "Hayes Compatible", "modem 9", "Modem 10"}));
  EXPECT_EQ(defaultIndex, 0u);  // the default script is not installed

  // The default is matched ignoring case: "HAYES compatible" finds "Hayes Compatible" at index 4
  // of the seven names above.
  MoreSCSetDefaultCCL("HAYES compatible");
  ASSERT_EQ(MoreSCCreateCCLArray(names, defaultIndex, scripts), 0);
  EXPECT_EQ(defaultIndex, 4u);
  // "Modem 010" finds "Modem 10" at index 6 because digit runs compare by value. "Hayes" below is
  // only a prefix and matches nothing, so the index falls back to 0.
  MoreSCSetDefaultCCL("Modem 010");
  ASSERT_EQ(MoreSCCreateCCLArray(names, defaultIndex, scripts), 0);
  EXPECT_EQ(defaultIndex, 6u);
  MoreSCSetDefaultCCL("Hayes");
  ASSERT_EQ(MoreSCCreateCCLArray(names, defaultIndex, scripts), 0);
  EXPECT_EQ(defaultIndex, 0u);

  // Paths come from the first folder that holds the exact name.
  auto path = [this](const std::string& name) -> std::optional<std::string> {
    // find takes the exact name, unlike the default matching of the list, so "Modem 9" below is
    // not found although "modem 9" exists.
    auto file = scripts.find(name);
    return file ? std::optional(file->path) : std::nullopt;
  };
  // The user folder comes first in the fixture, so its copy wins over the one in system.
  EXPECT_EQ(path("Hayes Compatible"), user + "/Hayes Compatible");
  EXPECT_EQ(path("modem 9"), system + "/modem 9");
  // Each of these is refused: a name differing only in case, a hidden file, the empty name, a
  // folder, a name inside a subfolder, and a name that climbs out through "..".
  for (const char* absent : {"Modem 9", ".hidden", "", "Old", "Old/inside", "../system/Alpha"}) {
    EXPECT_EQ(path(absent), std::nullopt) << absent;
  }
}

TEST_F(ModemScriptListTest, DefaultNameIsResetWithTheEnvironment) {
  MoreSCSetDefaultCCL("Other");
  EXPECT_EQ(MoreSCCopyDefaultCCL(), "Other");
  // Setting the empty name brings back kDefaultModemScriptName rather than storing an empty
  // default.
  MoreSCSetDefaultCCL("");
  EXPECT_EQ(MoreSCCopyDefaultCCL(), kDefaultModemScriptName);
  MoreSCSetDefaultCCL("Other");
  // Constructing another TestEnvironment while env is still alive resets the default name as well.
  test::TestEnvironment fresh;
  EXPECT_EQ(MoreSCCopyDefaultCCL(), kDefaultModemScriptName);
}

// The machine's ppp package scripts: one sends a dial command of its own, with the dial string put in as
// an access point name; the others dial a placeholder of an old configuration tool.
void writeMachineScripts(test::TempDir& dir) {
  dir.write("system/gprs", "'' ATZ\nOK 'AT+CGDCONT=1,\"IP\",\"\\T\",\"\",0,0'\nOK ATD*99#\nCONNECT ''\n");
  dir.write("system/pap", "'' ATZ\nOK ATDT##PHONE##\nCONNECT ''\n");
  dir.write("system/provider", "'' ATZ\nOK ATDT##PHONE##\nCONNECT ''\n");
}

// shipped searches user, then project (which holds the default script), then system with the
// machine's scripts. notShipped leaves out the project folder and so has no default.
TEST_F(ModemScriptListTest, ADialUsesTheChosenScriptElseTheDefaultNeverOneByPosition) {
  writeMachineScripts(dir);
  const std::string project = dir.mkdir("project");
  dir.write(std::string("project/") + kDefaultModemScriptName, "'' ATZ\n");
  dir.write("project/ISDN Terminal Adapter", "'' ATZ\n");
  dir.write("user/ISDN Terminal Adapter", "'' ATZ\nOK AT&F\n");
  ModemScripts shipped({user, project, system});
  ModemScripts notShipped({user, system});

  struct Row {
    const char* what;
    const ModemScripts& scripts;
    std::string chosen;
    std::optional<std::string> path;
  };
  // The path expected whenever the chosen name is empty or cannot be found in shipped.
  const std::string generic = project + "/" + kDefaultModemScriptName;
  for (const Row& r : {
           Row{"nothing chosen", shipped, "", generic},
           Row{"a machine script chosen", shipped, "gprs", system + "/gprs"},
           Row{"the user's copy hides the shipped one", shipped, "ISDN Terminal Adapter",
               user + "/ISDN Terminal Adapter"},
           Row{"the choice is gone", shipped, "Removed Modem", generic},
           Row{"a name that differs in case is another name", shipped, "GPRS", generic},
           Row{"nothing chosen, no default installed", notShipped, "", std::nullopt},
           Row{"the choice gone, no default installed", notShipped, "Removed Modem", std::nullopt},
           Row{"a machine script chosen, no default installed", notShipped, "pap", system + "/pap"},
       }) {
    // The chosen name is matched exactly, so "GPRS" falls back to the default just like a removed
    // name. With no default installed the result is empty rather than some listed script.
    auto file = resolveModemScript(r.chosen, r.scripts);
    EXPECT_EQ(file ? std::optional(file->path) : std::nullopt, r.path) << r.what;
  }

  // The list still offers the machine's scripts; without the default its entry 0 is only a stand-in.
  Names names;
  size_t defaultIndex = 99;
  // notShipped lists four scripts, yet defaultIndex comes back 0, the index of "gprs", which
  // resolveModemScript above did not pick.
  MoreSCCreateCCLArray(names, defaultIndex, notShipped);
  EXPECT_EQ(names, (Names{"gprs", "ISDN Terminal Adapter", "pap", "provider"}));
  EXPECT_EQ(defaultIndex, 0u);
  MoreSCCreateCCLArray(names, defaultIndex, shipped);
  // With the project folder present, the index points at the entry named kDefaultModemScriptName.
  EXPECT_EQ(names[defaultIndex], kDefaultModemScriptName);

  // A default set for this process is found by the list's name order, as the list shows it.
  MoreSCSetDefaultCCL("isdn terminal adapter");
  // Unlike a chosen name, a process default written in lower case still resolves, because it is
  // matched through the case-ignoring name order of the list. It lands on the user folder's copy.
  auto file = resolveModemScript("", shipped);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->path, user + "/ISDN Terminal Adapter");
  // The empty name restores kDefaultModemScriptName, as the previous test shows.
  MoreSCSetDefaultCCL("");
}

TEST_F(ModemScriptListTest, FoldersOfAnEnvironment) {
  Environment e = Environment::fromProcess();
  e.setDataHome("/home/u/.local/share").setInstallDir("/opt/z");
  // The second argument is a root. With "" the folders are used as given; with "/fixture" below,
  // /etc/chatscripts becomes /fixture/etc/chatscripts.
  ModemScripts live = ModemScripts::forEnvironment(e, "");
  // The order is the data home, then the install dir's Resources folder, then the two shared data
  // folders, with /etc/chatscripts last. Lookups take the first folder that holds a name, so
  // earlier folders override later ones.
  EXPECT_EQ(live.folders(), (Names{"/home/u/.local/share/ZavroConnect/Modem Scripts", "/opt/z/Resources/Modem Scripts",
                                   "/usr/local/share/ZavroConnect/Modem Scripts",
                                   "/usr/share/ZavroConnect/Modem Scripts", "/etc/chatscripts"}));
  EXPECT_EQ(ModemScripts::forEnvironment(e, "/fixture").folders().back(), "/fixture/etc/chatscripts");
}

}  // namespace
}  // namespace zavro
