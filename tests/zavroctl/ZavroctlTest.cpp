// zavroctl end to end: command lines against a fixture installation, output and exit status.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/RunTool.h"
#include "support/TempDir.h"

namespace zavro {
namespace {

using Result = test::ToolResult;

// Starts the built zavroctl program as a child process, so these tests see its real exit status
// and streams.
Result runZavroctl(const std::vector<std::string>& args) {
  return test::runTool(test::zavroctlProgram(), args);
}

// An installation with the fixture configuration and one installed plug-in, GI.
class Zavroctl : public ::testing::Test {
 protected:
  // The plug-ins are empty files, so only their names can matter; with this folder POP 2002 is
  // left out (kAllPops lacks it and "pop 2002" fails), while "--plugins" with an empty value
  // brings it back.
  void SetUp() override {
    std::filesystem::copy(std::string(ZAVRO_TEST_DATA_DIR) + "/phonebook/config", mInstall.mkdir("Configuration"),
                          std::filesystem::copy_options::recursive);
    mInstall.write("PlugIns/AuthenticatorGI.so", "");
    mInstall.write("PlugIns/NotAPlugin.so", "");
    mInstall.write("PlugIns/Authenticator.so", "");
  }
  // Puts --install-dir before the command, because a global option after the command name is
  // rejected as an unexpected argument (see the "pops --config" case below).
  std::vector<std::string> withInstall(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--install-dir", mInstall.path()});
    return args;
  }
  test::TempDir mInstall;
};

// Each line is one POP as pops prints it, tab-separated: id, country, region, city, area code,
// phone, access mask in hex, and a 0/1 flag that the json output calls customer.
const char* kAllPops =
    "1001\tUS\tUSNY\tAlbany\t518\t555-0101\t0x4\t0\n"
    "1002\tUS\tUSCA\tFresno\t559\t555-0103\t0x4\t0\n"
    "1003\tUS\t\tNationwide\t800\t555-0100\t0x4\t0\n"
    "2001\tUS\tUSCA\tFresno\t\t\t0x10\t0\n"
    "3001\tGB\tGBENG\tLeeds\t113\t496 0001\t0x4\t0\n"
    "4001\tZZ\t\tNowhere\t1\t555\t0x4\t0\n"
    "9001\tUS\tUSCA\tFresno\t559\t555-0199\t0x4\t1\n";

// Every case must exit 0 with nothing on standard error and exactly the given standard output.
TEST_F(Zavroctl, CommandTable) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  // No fixture POP is selected with mask 3, since each has mask 0x4 or 0x10; "--descending"
  // without "--sort", and "--sort city" across several countries, both leave the index order of
  // kAllPops.
  const Case cases[] = {
      {"all_pops_plugin_filter_from_folder", {"pops"}, kAllPops},
      {"no_plugin_codes_exclude_nothing",
       {"--plugins", "", "pops", "--access", "0x10"},
       "2001\tUS\tUSCA\tFresno\t\t\t0x10\t0\n2002\tUS\tUSNY\tAlbany\t\t\t0x10\t0\n"},
      {"explicit_plugin_codes", {"--plugins=NX,WY", "pops", "--access=16"}, "2002\tUS\tUSNY\tAlbany\t\t\t0x10\t0\n"},
      {"access_is_the_primary_records", {"pops", "--access", "3"}, ""},
      {"region_keeps_all_city",
       {"pops", "--country-code", "US", "--region-code", "USCA"},
       "1002\tUS\tUSCA\tFresno\t559\t555-0103\t0x4\t0\n1003\tUS\t\tNationwide\t800\t555-0100\t0x4\t0\n"
       "2001\tUS\tUSCA\tFresno\t\t\t0x10\t0\n9001\tUS\tUSCA\tFresno\t559\t555-0199\t0x4\t1\n"},
      {"city_sorted_by_phone",
       {"pops", "--country-code", "US", "--city", "Fresno", "--sort", "phone"},
       "2001\tUS\tUSCA\tFresno\t\t\t0x10\t0\n1002\tUS\tUSCA\tFresno\t559\t555-0103\t0x4\t0\n"
       "9001\tUS\tUSCA\tFresno\t559\t555-0199\t0x4\t1\n1003\tUS\t\tNationwide\t800\t555-0100\t0x4\t0\n"},
      {"city_descending_customer_first_by_default",
       {"pops", "--country-code", "US", "--sort", "city", "--descending"},
       "1003\tUS\t\tNationwide\t800\t555-0100\t0x4\t0\n9001\tUS\tUSCA\tFresno\t559\t555-0199\t0x4\t1\n"
       "1002\tUS\tUSCA\tFresno\t559\t555-0103\t0x4\t0\n2001\tUS\tUSCA\tFresno\t\t\t0x10\t0\n"
       "1001\tUS\tUSNY\tAlbany\t518\t555-0101\t0x4\t0\n"},
      {"several_countries_keep_index_order", {"pops", "--sort", "city"}, kAllPops},
      {"descending_without_sort_changes_nothing", {"pops", "--descending"}, kAllPops},
      {"area_code_then_rate",
       {"pops", "--area-code", "559", "--sort", "rate"},
       "9001\tUS\tUSCA\tFresno\t559\t555-0199\t0x4\t1\n1002\tUS\tUSCA\tFresno\t559\t555-0103\t0x4\t0\n"},
      {"sort_by_field_number",
       {"pops", "--country-code", "US", "--sort", "15"},
       "2001\tUS\tUSCA\tFresno\t\t\t0x10\t0\n1002\tUS\tUSCA\tFresno\t559\t555-0103\t0x4\t0\n"
       "9001\tUS\tUSCA\tFresno\t559\t555-0199\t0x4\t1\n1001\tUS\tUSNY\tAlbany\t518\t555-0101\t0x4\t0\n"
       "1003\tUS\t\tNationwide\t800\t555-0100\t0x4\t0\n"},
      {"json",
       {"pops", "--access", "0x10", "--json"},
       "[\n  {\"id\": \"2001\", \"country\": \"US\", \"region\": \"USCA\", \"city\": \"Fresno\", \"areaCode\": \"\", "
       "\"phone\": \"\", \"accessType\": 16, \"customer\": false}\n]\n"},
      {"json_empty", {"pops", "--access", "0x100", "--json"}, "[]\n"},
      {"countries_leave_out_unknown_codes", {"countries"}, "United Kingdom\nUnited States\n"},
      {"countries_by_access", {"countries", "--access", "0x10"}, "United States\n"},
      {"regions", {"regions", "US"}, "California\nNew York\n"},
      {"regions_unknown_country", {"regions", "QQ"}, ""},
      {"cities", {"cities", "US"}, "Albany\nFresno\nNationwide\n"},
      {"cities_of_region", {"cities", "US", "USNY"}, "Albany\nNationwide\n"},
      {"pop_description",
       {"pop", "1001"},
       "POP: 1001\n"
       "United States, New York, Albany, 518, 555-0101\n"
       "Billing: D1, Pricing: MODEM, Rate: 0.10\n"
       "Modem: 56000, Access: 0x0004, BBSpeed: , Access: , SSID: (null)\n"
       "United States, New York, Albany, 518, 555-0102\n"
       "Billing: D2, Pricing: ISDN, Rate: 0.20\n"
       "Modem: 64000, Access: 0x0004, BBSpeed: , Access: , SSID: (null)\n"},
  };
  for (const auto& c : cases) {
    Result r = runZavroctl(withInstall(c.args));
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

// Every case is bad usage or an ID that is unknown or excluded, and must exit 2 with nothing on
// standard output.
TEST_F(Zavroctl, BadUsageAndUnknownIDs) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"--bogus", "pops"},
      {"pops", "--bogus"},
      {"pops", "extra"},
      {"pops", "--access", "zz"},
      {"pops", "--access", "0x100000000"},
      {"pops", "--access"},
      {"pops", "--sort", "name"},
      {"countries", "US"},
      {"regions"},
      {"regions", "US", "GB"},
      {"cities"},
      {"cities", "US", "USNY", "x"},
      {"pop"},
      {"pop", "2002"},  // excluded by the installed plug-ins
      {"pop", "nope"},
  };
  for (const auto& args : cases) {
    // Joins the arguments, each followed by a space, only to name the failing case in the
    // assertion messages.
    std::string line;
    for (const auto& a : args) {
      line += a + " ";
    }
    Result r = runZavroctl(withInstall(args));
    EXPECT_EQ(r.status, 2) << line;
    EXPECT_EQ(r.out, "") << line;
    EXPECT_EQ(r.err.rfind("zavroctl: ", 0), 0u) << line << r.err;
    // One line; a wrong option also gets a second one pointing at the help.
    const std::string rest = r.err.substr(r.err.find('\n') + 1);
    // Whatever follows the first line is either nothing or exactly one more line that starts "Try
    // 'zavroctl ".
    EXPECT_TRUE(rest.empty() || (rest.rfind("Try 'zavroctl ", 0) == 0 && rest.find('\n') == rest.size() - 1))
        << line << r.err;
  }
  // --install-dir without its value is bad usage even when no command follows.
  EXPECT_EQ(runZavroctl({"--install-dir"}).status, 2);
}

// The message names what is wrong with the command line: an option without its value, one that is not
// known, or a value that is not understood. A wrong option is followed by a pointer to the help that
// lists the right ones; a wrong value is not.
TEST_F(Zavroctl, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
    std::string help;  // whose --help the second line points at; empty for a one-line message
  };
  // Bad values (a sort key, an access mask) get no second line; update and watch put their usage
  // inside the first line instead of a separate one.
  const Case cases[] = {
      {{"--bogus", "pops"}, "unknown option --bogus", "zavroctl"},
      {{"pops", "--config"}, "pops: unexpected argument '--config'", "zavroctl pops"},
      {{"pops", "--city"}, "pops: option --city needs a value", "zavroctl pops"},
      {{"pops", "--json", "--sort"}, "pops: option --sort needs a value", "zavroctl pops"},
      {{"pops", "--sort", "name"},
       "pops: bad sort key 'name' (city, phone, speed, rate, location or a field number)",
       ""},
      {{"pops", "--access=zz"}, "pops: bad access mask 'zz' (decimal or 0x-hex)", ""},
      {{"countries", "US"}, "countries: unexpected argument 'US'", "zavroctl countries"},
      {{"countries", "--access"}, "countries: option --access needs a value", "zavroctl countries"},
      {{"connect", "--access"}, "connect: option --access needs a value", "zavroctl connect"},
      {{"connect", "--bogus", "1001"}, "connect: unknown option '--bogus'", "zavroctl connect"},
      {{"dialstring", "1001", "--access"}, "dialstring: option --access needs a value", "zavroctl dialstring"},
      {{"dialstring", "-x", "1001"}, "dialstring: unknown option '-x'", "zavroctl dialstring"},
      {{"update", "--bogus"}, "update: unknown argument '--bogus' (usage: zavroctl update", "zavroctl update"},
      {{"watch", "--bogus"}, "watch: unknown argument '--bogus' (usage: zavroctl watch", "zavroctl watch"},
  };
  for (const auto& c : cases) {
    Result r = runZavroctl(withInstall(c.args));
    EXPECT_EQ(r.status, 2) << c.err;
    const std::string first = r.err.substr(0, r.err.find('\n'));
    // The first line must begin with "zavroctl: " followed by the case's text; it may go on past
    // it, as the update and watch usages do.
    EXPECT_EQ(first.rfind("zavroctl: " + c.err, 0), 0u) << r.err;
    const std::string hint = c.help.empty() ? "" : "Try '" + c.help + " --help' for more information.\n";
    // Everything after the first line must equal the hint exactly, so a one-line message ends
    // right after its newline.
    EXPECT_EQ(r.err.substr(first.size() + 1), hint);
  }
  // The message is only about the global --config; nothing is said about the installation
  // directory /nowhere.
  Result r = runZavroctl({"--install-dir", "/nowhere", "--config"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zavroctl: option --config needs a value\nTry 'zavroctl --help' for more information.\n");
}

TEST_F(Zavroctl, ConfigFolderOptionAndMissingFiles) {
  test::TempDir other;
  // Traced through the expected output: the sixth field, 7, becomes the id; the four before it
  // give country, region, city, area code and phone; the last value, 4, is printed as mask 0x4.
  other.write("pbook.txt", "GB,GBENG,York,1904,555,7,,,,,,,,,,,,,,,,,,,,,,,4\n");
  other.write("country.txt", "GB,44,United Kingdom\n");
  // --config takes the phonebook from this folder instead of the installation's Configuration
  // folder, so only York is listed.
  Result r = runZavroctl(withInstall({"--config", other.path(), "pops"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "7\tGB\tGBENG\tYork\t1904\t555\t0x4\t0\n");
  // A folder with no phonebook at all is an empty book, with a warning that says why.
  test::TempDir empty;
  r = runZavroctl(withInstall({"--config", empty.path(), "countries"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zavroctl: warning: no phonebook (pbook.txt or cbook.txt) in " + empty.path() + "\n");
  // A missing folder or a file is bad usage.
  for (const std::string& wrong : {other.file("missing"), other.file("pbook.txt")}) {
    r = runZavroctl(withInstall({"--config", wrong, "countries"}));
    EXPECT_EQ(r.status, 2) << wrong;
    // The message must name --config together with the offending path.
    EXPECT_NE(r.err.find("--config: " + wrong), std::string::npos) << r.err;
  }
}

// The help text shows each command with its argument placeholders, such as CC and an optional
// [RC].
TEST(ZavroctlHelp, ListsTheCommands) {
  Result r = runZavroctl({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* command :
       {"zavroctl pops", "zavroctl countries", "zavroctl regions CC", "zavroctl cities CC [RC]", "zavroctl pop ID"}) {
    EXPECT_NE(r.out.find(command), std::string::npos) << command;
  }
}

// Each command must answer both --help and -h with status 0, usage on standard output and nothing
// on standard error, even when an argument such as US comes before -h.
TEST(ZavroctlHelp, EveryCommandAnswersHelpAndTheToolsTellTheirVersion) {
  for (const char* command : {"pops", "countries", "regions", "cities", "pop", "dialstring", "args", "login",
                              "connectname", "prefs", "connect"}) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{command, "--help"}, std::vector<std::string>{command, "US", "-h"}}) {
      Result r = runZavroctl(args);
      EXPECT_EQ(r.status, 0) << command << ": " << r.err;
      EXPECT_EQ(r.out.rfind(std::string("usage: zavroctl ") + command, 0), 0u) << r.out;
      EXPECT_EQ(r.err, "") << command;
    }
  }
  // All three tools print the same suffix after their own name.
  const std::string version = std::string(" (ZavroConnect) ") + ZAVRO_VERSION + "\n";
  EXPECT_EQ(runZavroctl({"--version"}).out, "zavroctl" + version);
  EXPECT_EQ(test::runTool(test::thruputProgram(), {"--version"}).out, "thruput" + version);
  EXPECT_EQ(test::runTool(test::netconfigProgram(), {"--version"}).out, "netconfig" + version);
}

}  // namespace
}  // namespace zavro
