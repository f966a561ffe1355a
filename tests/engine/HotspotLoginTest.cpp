// Auto-login at known hotspots, fed by the NetworkManager watcher with python3-dbusmock's NetworkManager.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/HotspotLogin.h"
#include "phonebook/PhoneBook.h"
#include "platform/NetworkWatcher.h"
#include "runtime/EventRunLoop.h"
#include "support/DialingFixtures.h"
#include "support/NetworkManagerBackend.h"
#include "support/TestEnvironment.h"

namespace zavro {
namespace {

// The mocked NetworkManager's root path and interface; the step mocks and the property that turns
// connectivity checking off are sent to this path, not to the device.
const char* const kManagerPath = "/org/freedesktop/NetworkManager";
const char* const kManagerInterface = "org.freedesktop.NetworkManager";
// The one wireless device the steps drive; the settle predicates find it in the watcher's devices
// by this path.
const char* const kWifi = "/org/freedesktop/NetworkManager/Devices/wlan0";
const char* const kWirelessInterface = "org.freedesktop.NetworkManager.Device.Wireless";
// Prefix of the access point paths; SetUp names them "ap1" to "ap4", so a step arg "ap1" becomes
// this prefix followed by "ap1".
const char* const kAccessPoints = "/org/freedesktop/NetworkManager/AccessPoint/";

// One step of what the desktop does.
struct Step {
  // Join sets the access point and activates the device, Roam only changes the access point, Leave
  // disconnects and clears it, Connectivity sets NetworkManager's connectivity value.
  enum Kind { Join, Roam, Leave, Connectivity } kind;
  std::string arg;  // the access point, or the connectivity value
};

// One scenario: the steps to play, the settings HotspotLogin reads, and the expected records; the
// instantiation's designated initialisers override only the fields that differ from these
// defaults.
struct Case {
  const char* name;
  std::vector<Step> steps = {};
  // The world around the steps.
  bool checkEnabled = true;
  std::string password = "s3cret";
  bool enabled = true;
  bool busy = false;
  std::vector<std::string> preferred = {};
  // The default allowed host is the host of the default loginURL, so the gate lets the password
  // through unless a case changes one of the two.
  std::vector<std::string> allowedHosts = {"gw.example.net"};
  bool answerYes = false;
  // Where the plug-in would send the password.
  std::string loginURL = "https://gw.example.net/login";
  // What must have happened.
  std::vector<std::string> logins = {};  // "<POP ID> gated|ungated"
  std::vector<std::string> notifications = {};
  std::vector<std::string> questions = {};
  // Compared only when a case lists some, so cases that leave this empty do not check events.
  std::vector<std::string> events = {};
  // Calls to the probe callback; only the case with connectivity checking off expects one.
  int probes = 0;
};

// Makes gtest show a failing case by its name instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// HotspotUser that records every notification, question and event, and answers every question with
// the reply fixed at construction.
class RecordingUser final : public HotspotUser {
 public:
  explicit RecordingUser(bool yes) : mYes(yes) {}
  void notify(const std::string& text) override { notifications.push_back(text); }
  void ask(const std::string& question, std::function<void(bool)> answer) override {
    questions.push_back(question);
    // The answer is given inside ask, before it returns, so the login gets the reply without the
    // run loop turning.
    answer(mYes);
  }
  void event(const std::string& line) override { events.push_back(line); }

  std::vector<std::string> notifications, questions, events;

 private:
  bool mYes;
};

// Fixture that runs a mocked NetworkManager on its own system bus, loads a three-POP dialing book
// and adds four access points to one wifi device.
class HotspotLoginTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // If the mock backend did not start, every later mock call would fail, so the test stops here
    // and prints why.
    ASSERT_TRUE(mBackend.ok()) << mBackend.reason();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", mBackend.busAddress().c_str(), 1);
    // Harbor has two POPs under one SSID (HS1 first in the book); the cafe one; nothing for "Elsewhere".
    mEnv.writeConfig("pop_ssid.txt", "HS1,HarborNet\nHS2,HarborNet\nCF1,CafeNet\n");
    // The text in field 31 is what notifications and questions quote, e.g. "Harbor Hotel Annex"
    // for HS2 in the bookmarked case.
    mBook = test::loadDialingBook(
        mEnv, test::popLine("US", "Boston", "", "", "HS1", "0x10", {{29, "GI"}, {31, "Harbor Hotel"}}) +
                  test::popLine("US", "Boston", "", "", "HS2", "0x10", {{29, "GI"}, {31, "Harbor Hotel Annex"}}) +
                  test::popLine("US", "Boston", "", "", "CF1", "0x10", {{29, "GI"}, {31, "Corner Cafe"}}));
    // The device starts with no access point ("/"), so the first Join is a change the watcher
    // reports.
    ASSERT_TRUE(mock(kWifi, "AddProperty", {"ssv", kWirelessInterface, "ActiveAccessPoint", "o", "/"}));
    // n counts from 1, so the access points are ap1 to ap4 with hardware addresses ending 01 to
    // 04; ap1 and ap2 share HarborNet, which lets Roam stay on the same SSID.
    int n = 0;
    for (const char* ssid : {"HarborNet", "HarborNet", "CafeNet", "Elsewhere"}) {
      const std::string name = "ap" + std::to_string(++n);
      ASSERT_TRUE(mock(
          kManagerPath, "AddAccessPoint",
          {"ssssuuuyu", kWifi, name, ssid, "00:11:22:33:44:0" + std::to_string(n), "2", "2412", "54000", "80", "0"}));
    }
    // Connectivity starts at 4, the value the test waits for as kConnectivityFull before playing
    // any step.
    ASSERT_TRUE(mock(kManagerPath, "SetConnectivity", {"u", "4"}));
  }

  // Returns false when the mock call fails, and every caller asserts on that.
  bool mock(const std::string& path, const std::string& method, const std::vector<std::string>& args) {
    return mBackend.mockCall(path, method, args);
  }

  // Turns one Step into the dbusmock calls that reproduce it; && stops at the first failed call
  // and returns false.
  bool apply(const Step& step) {
    switch (step.kind) {
      case Step::Join:
      case Step::Roam:
        // For Roam the || skips SetDeviceActive, so only the access point changes; for Join the
        // device is also activated.
        return mock(kManagerPath, "SetProperty",
                    {"sssv", kWifi, kWirelessInterface, "ActiveAccessPoint", "o", kAccessPoints + step.arg}) &&
               (step.kind == Step::Roam || mock(kManagerPath, "SetDeviceActive", {"ss", kWifi, "/"}));
      case Step::Leave:
        // Disconnecting and then clearing the access point to "/" gives exactly what the Leave
        // predicate waits for: not activated and an empty accessPoint.
        return mock(kManagerPath, "SetDeviceDisconnected", {"s", kWifi}) &&
               mock(kManagerPath, "SetProperty", {"sssv", kWifi, kWirelessInterface, "ActiveAccessPoint", "o", "/"});
      case Step::Connectivity:
        return mock(kManagerPath, "SetConnectivity", {"u", step.arg});
    }
    // Reached only for a Kind value outside the four enumerators.
    return false;
  }

  // Runs the loop until the watcher has published `state`'s device and connectivity, at most 5 seconds.
  void settle(NetworkWatcher& watcher, const std::function<bool(const NetworkState&)>& reached) {
    // Polls in 50 ms slices and checks the predicate before each one; running out of tries is no
    // failure by itself, because the final expectations catch it.
    for (int i = 0; i < 100 && !reached(watcher.state()); ++i) {
      mLoop->runFor(0.05);
    }
    // Runs even after the state is reached, since the results that options.login posts fire only
    // on later loop turns.
    mLoop->runFor(0.1);  // what the state set off (a posted login, its answer)
  }

  test::NetworkManagerBackend mBackend{true};
  test::TestEnvironment mEnv;
  std::shared_ptr<PhoneBook> mBook;
  // One loop shared by the watcher, the login and the posted login results.
  std::shared_ptr<EventRunLoop> mLoop = EventRunLoop::create();
};

// Feeds a case's steps through the real watcher into HotspotLogin, with every outside effect
// replaced by a recording lambda, then compares the records with the case.
TEST_P(HotspotLoginTest, FollowsTheDesktop) {
  const Case& c = GetParam();
  // Adding the property only when checking is off shows up as connectivityChecked() being false in
  // the check after the first settle.
  if (!c.checkEnabled) {
    ASSERT_TRUE(
        mock(kManagerPath, "AddProperty", {"ssv", kManagerInterface, "ConnectivityCheckEnabled", "b", "false"}));
  }
  // Made current before the login and watcher are built, and cleared only after the last step has
  // settled.
  RunLoop::setCurrent(mLoop);
  RecordingUser user(c.answerYes);
  std::vector<std::string> logins;
  int probes = 0;
  HotspotLogin::Options options;
  options.runLoop = mLoop;
  options.book = mBook;
  options.user = &user;
  // The settings are lambdas over c, so they return the case's values whenever the login asks.
  options.settings.enabled = [&] { return c.enabled; };
  options.settings.password = [&] { return c.password; };
  options.settings.preferredPOPIDs = [&] { return c.preferred; };
  options.settings.allowedHosts = [&](const POP&) { return c.allowedHosts; };
  options.settings.probeURL = "http://probe.example.com/";
  options.busy = [&] { return c.busy; };
  // Records the POP and whether a gate came with it, then ends with 0 when the password went out
  // and 10 when the gate held it back, e.g. "login HS1 result 10" in
  // GatewayNotAllowedStopsThePasswordAndAsks.
  options.login = [&](const POPRef& pop, std::shared_ptr<CredentialGate> gate, std::function<void(std::int32_t)> done) {
    logins.push_back(std::string(pop->popID()) + (gate ? " gated" : " ungated"));
    // As the plug-in's request would: the password goes out only where the gate lets it.
    const bool sent = !gate || gate->allows(c.loginURL, {}, "UserName=ann&Password=" + c.password);
    // Posting instead of calling done at once puts the result on a later loop turn, as a real
    // request would.
    mLoop->post([done, sent] { done(sent ? 0 : 10); });
    return true;
  };
  // Checks the URL and reports success synchronously; the count is compared with c.probes.
  options.probe = [&](const std::string& url, std::function<void(bool)> done) {
    EXPECT_EQ(url, "http://probe.example.com/");
    ++probes;
    done(true);
  };
  // Declared before the watcher, so it is destroyed after it and stays valid for the listener that
  // holds a reference to it.
  HotspotLogin login(options);

  auto watcher = NetworkWatcher::networkManager(mLoop);
  ASSERT_TRUE(watcher) << watcher.error().message;
  (*watcher)->setListener([&](const NetworkState& state) { login.update(state); });
  // Waits for the baseline SetUp made (running, full connectivity) so the steps start from a known
  // state.
  settle(**watcher, [](const NetworkState& s) { return s.running && s.connectivity == kConnectivityFull; });
  EXPECT_EQ((*watcher)->state().connectivityChecked(), c.checkEnabled);

  // Each step waits for its own effect before the next is applied, so a connectivity change is
  // seen after the device state it follows.
  for (const Step& step : c.steps) {
    ASSERT_TRUE(apply(step)) << step.arg;
    settle(**watcher, [&](const NetworkState& s) {
      // Stays null until the watcher has published the wifi device.
      const WatchedDevice* wifi = nullptr;
      for (const auto& d : s.devices) {
        if (d.path == kWifi) {
          wifi = &d;
        }
      }
      switch (step.kind) {
        case Step::Join:
        case Step::Roam:
          // Requiring a non-empty SSID makes the wait also cover the SSID being read, not only the
          // path change.
          return wifi && wifi->activated() && wifi->accessPoint == kAccessPoints + step.arg && !wifi->ssid.empty();
        case Step::Leave:
          return wifi && !wifi->activated() && wifi->accessPoint.empty();
        case Step::Connectivity:
          // The arg is parsed as decimal, e.g. "3" gives 3.
          return s.connectivity == static_cast<std::uint32_t>(std::stoul(step.arg));
      }
      return false;
    });
  }
  RunLoop::setCurrent(nullptr);

  EXPECT_EQ(logins, c.logins);
  EXPECT_EQ(user.notifications, c.notifications);
  EXPECT_EQ(user.questions, c.questions);
  // Cases that list no events leave the events unchecked.
  if (!c.events.empty()) {
    EXPECT_EQ(user.events, c.events);
  }
  EXPECT_EQ(probes, c.probes);
}

// ap1 carries HarborNet, which pop_ssid.txt maps to HS1 and HS2, with HS1 listed first.
const Step kJoinHarbor{Step::Join, "ap1"};
// The connectivity value the portal cases use; LimitedCountsAsPortal shows that 3 leads to the
// same login.
const Step kPortal{Step::Connectivity, "2"};

// The last argument names each instantiated test after its case's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, HotspotLoginTest,
    ::testing::Values(
        Case{.name = "KnownSsidPortalLogsInOnce",
             .steps = {kJoinHarbor, kPortal},
             .logins = {"HS1 gated"},
             .notifications = {"Logged in at Harbor Hotel"},
             .events = {"joined HarborNet", "portal", "login HS1 result 0"}},
        Case{.name = "UnknownSsidNothing", .steps = {{Step::Join, "ap4"}, kPortal}},
        Case{.name = "KnownSsidFullConnectivityNothing", .steps = {kJoinHarbor, {Step::Connectivity, "4"}}},
        Case{.name = "LimitedCountsAsPortal",
             .steps = {kJoinHarbor, {Step::Connectivity, "3"}},
             .logins = {"HS1 gated"},
             .notifications = {"Logged in at Harbor Hotel"}},
        Case{.name = "NoStoredPasswordAsksForIt",
             .steps = {kJoinHarbor, kPortal},
             .password = "",
             .notifications = {"Not logged in at Harbor Hotel: no password is saved. Save it in Preferences to log "
                               "in automatically."}},
        Case{.name = "RoamingToAnotherAccessPointIsNoNewLogin",
             .steps = {kJoinHarbor, kPortal, {Step::Roam, "ap2"}, {Step::Connectivity, "3"}, kPortal},
             .logins = {"HS1 gated"},
             .notifications = {"Logged in at Harbor Hotel"}},
        Case{.name = "LeavingAndJoiningAgainIsANewAssociation",
             .steps = {kJoinHarbor, kPortal, {Step::Leave, ""}, {Step::Connectivity, "4"}, kJoinHarbor, kPortal},
             .logins = {"HS1 gated", "HS1 gated"},
             .notifications = {"Logged in at Harbor Hotel", "Logged in at Harbor Hotel"}},
        Case{.name = "TurnedOffNothing", .steps = {kJoinHarbor, kPortal}, .enabled = false},
        Case{.name = "UserConnectionUnderWayNothing", .steps = {kJoinHarbor, kPortal}, .busy = true},
        Case{.name = "BookmarkedPopOfTheSsidWins",
             .steps = {kJoinHarbor, kPortal},
             .preferred = {"CF1", "HS2"},
             .logins = {"HS2 gated"},
             .notifications = {"Logged in at Harbor Hotel Annex"}},
        Case{.name = "NoGatewayAllowedAsksFirstAndSendsNothingOnNo",
             .steps = {kJoinHarbor, kPortal},
             .allowedHosts = {},
             .questions = {"Log in at Harbor Hotel?"}},
        Case{.name = "NoGatewayAllowedYesLogsInWithoutTheLimit",
             .steps = {kJoinHarbor, kPortal},
             .allowedHosts = {},
             .answerYes = true,
             .logins = {"HS1 ungated"},
             .notifications = {"Logged in at Harbor Hotel"},
             .questions = {"Log in at Harbor Hotel?"}},
        Case{.name = "GatewayNotAllowedStopsThePasswordAndAsks",
             .steps = {kJoinHarbor, kPortal},
             .loginURL = "https://portal.elsewhere.example/login",
             .logins = {"HS1 gated"},
             .questions = {"Log in at Harbor Hotel?"},
             .events = {"joined HarborNet", "portal", "login HS1 result 10"}},
        Case{.name = "ConnectivityCheckingOffRunsTheProbe",
             .steps = {kJoinHarbor},
             .checkEnabled = false,
             .logins = {"HS1 gated"},
             .notifications = {"Logged in at Harbor Hotel"},
             .events = {"joined HarborNet", "portal", "login HS1 result 0"},
             .probes = 1},
        Case{.name = "ConnectivityCheckingOffUnknownSsidNoProbe",
             .steps = {{Step::Join, "ap4"}},
             .checkEnabled = false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A phonebook an update swapped in is the one later networks are matched against.
TEST(HotspotLoginBook, ABookSwappedInIsTheOneLaterNetworksAreMatchedIn) {
  test::TestEnvironment env;
  // CafeNet maps to CF1, which only the later book contains, so matching CafeNet shows which book
  // is in use.
  env.writeConfig("pop_ssid.txt", "HS1,HarborNet\nCF1,CafeNet\n");
  auto before = test::loadDialingBook(env, test::popLine("US", "Boston", "", "", "HS1", "0x10", {{29, "GI"}}));
  auto after = test::loadDialingBook(env, test::popLine("US", "Boston", "", "", "HS1", "0x10", {{29, "GI"}}) +
                                              test::popLine("US", "Boston", "", "", "CF1", "0x10", {{29, "GI"}}));
  // Only the loop and the book are set, because the test never calls update and only asks
  // popsForSSID.
  HotspotLogin::Options options;
  options.runLoop = EventRunLoop::create();
  options.book = before;
  HotspotLogin login(options);
  // With the first book CafeNet matches nothing, even though the SSID file names CF1.
  EXPECT_TRUE(login.popsForSSID("CafeNet").empty());
  login.setPhoneBook(after);
  const auto pops = login.popsForSSID("CafeNet");
  // ASSERT, so pops[0] is never read from an empty result.
  ASSERT_EQ(pops.size(), 1u);
  EXPECT_EQ(std::string(pops[0]->popID()), "CF1");
}

}  // namespace
}  // namespace zavro
