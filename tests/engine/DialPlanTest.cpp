// One dial plan per attempt: what a dial really hands netconfig is what `zavroctl args` prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "ControllerFixture.h"
#include "common/AccessType.h"
#include "engine/Bookmarks.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace zavro {
namespace {

using test::Behaviour;
using test::ControllerTest;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    out.push_back(line);
  }
  return out;
}

// netconfig gets the password on standard input ("-" in its place); the tool shows stars there.
std::vector<std::string> masked(std::vector<std::string> args) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i - 1] == "-ppp-password") {
      args[i] = "********";
    }
  }
  return args;
}

TEST_F(ControllerTest, ZavroctlArgsPrintWhatTheDialGivesNetconfig) {
  const std::string scripts = env.env().dataHome() + "/ZavroConnect/Modem Scripts";
  std::filesystem::create_directories(scripts);
  test::writeFile(scripts + "/Hayes", "ABORT BUSY\n");
  auto user = UserPrefs::userPrefs();
  user->setDialDeviceScript("Hayes");
  user->setDialDevice("Modem Port");

  // A bookmark dialled from the POP's own area with pulse, unlike the user's own location.
  Bookmarks::Options options;
  options.center = center;
  auto marks = std::make_shared<Bookmarks>(options);
  marks->setPhonebook(book);
  marks->addBookmark(pop(kModemB));
  BookmarkRef bookmark = marks->bookmarks().at(0);
  auto own = bookmark->settings();
  own["FromCountryCode"] = PropertyList("US");
  own["FromAreaCode"] = PropertyList(pop(kModemB)->areaCode());
  own["TonePulse"] = PropertyList("1");
  bookmark->setSettings(&own);
  bookmark->setUserName("Home office");
  ASSERT_TRUE(marks->saveBookmarks());
  ASSERT_TRUE(user->synchronize());

  prefs->redials = 0;
  script->plan = {Behaviour{Behaviour::Fail}};
  auto& modem = make({kModemA}, kAccessModem);
  modem.connect();
  ASSERT_TRUE(runToRest());
  marks->selectBookmark(bookmark);
  modem.setCurrentHandler(marks);
  modem.connect();
  ASSERT_TRUE(runToRest());
  auto& broadband = make({kWirelessA}, kAccessWireless);
  broadband.connect();
  ASSERT_TRUE(runToRest());

  const auto dials = dialRuns();
  ASSERT_EQ(dials.size(), 3u);
  const struct {
    const char* name;
    std::vector<std::string> select;
    bool phone;
  } cases[] = {
      {"modem POP", {kModemA}, true},
      {"bookmark with its own location", {"--bookmark", "Home office"}, true},
      {"broadband POP", {kWirelessA}, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    std::vector<std::string> args = {"--install-dir", env.root().file("install"), "args"};
    args.insert(args.end(), c.select.begin(), c.select.end());
    test::ToolOptions tool;
    tool.environment = env.childEnvironment();
    tool.environment.push_back("ZAVRO_PLATFORM=sim");
    const auto printed = test::runTool(test::zavroctlProgram(), args, tool);
    ASSERT_EQ(printed.status, 0) << c.name << ": " << printed.err;
    EXPECT_EQ(lines(printed.out), masked(dials[i].args)) << c.name;
    EXPECT_EQ(std::count(dials[i].args.begin(), dials[i].args.end(), "-ppp-phone"), c.phone ? 1 : 0) << c.name;
  }
  // The bookmark's location made its own dial: local, with pulse, where the user's would be long distance.
  EXPECT_EQ(std::count(dials[1].args.begin(), dials[1].args.end(), "-ppp-pulse"), 1);
  EXPECT_EQ(dials[1].args.back(), pop(kModemB)->phone()) << "dialled as a local number";
}

}  // namespace
}  // namespace zavro
