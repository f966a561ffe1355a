// netconfig against NetworkManager on a private bus: the real daemon in a network namespace where it starts,
// else python3-dbusmock's template. Configure and restore, busy, and failed activations with their reasons.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "NetworkManagerBus.h"
#include "runtime/Process.h"
#include "support/NetconfigRun.h"
#include "support/NetworkManagerBackend.h"
#include "support/TestEnvironment.h"

namespace zavro::test {
namespace {

using netconfig::NetworkManagerBus;

const char* const kService = "org.freedesktop.NetworkManager";
const char* const kManagerPath = "/org/freedesktop/NetworkManager";
const char* const kDeviceInterface = "org.freedesktop.NetworkManager.Device";
// Python body for dbusmock's AddMethod that calls the template's own activation. TearDown
// reinstalls it so a test that replaced ActivateConnection does not leak its failing version into
// the next test.
const char* const kActivateAsUsual = "ret = self.activate_connection(self, args[0], args[1], args[2])";

// One backend (real daemon or dbusmock) is shared by the whole suite. Each test opens its own
// NetworkManagerBus and its own TestEnvironment.
class NetconfigNetworkManager : public ::testing::Test {
 protected:
  // ZAVRO_NM_BACKEND=dbusmock passes true to the backend; otherwise the backend decides, and
  // kind() and reason() report which one it got. DBUS_SYSTEM_BUS_ADDRESS is set in this process
  // before any test calls NetworkManagerBus::connect(), which takes no address.
  static void SetUpTestSuite() {
    const char* backend = std::getenv("ZAVRO_NM_BACKEND");
    sBackend = new NetworkManagerBackend(backend != nullptr && std::string(backend) == "dbusmock");
    std::printf("netconfig tests run against %s: %s\n",
                sBackend->kind() == NetworkManagerBackend::Kind::Real ? "the real NetworkManager"
                                                                      : "python3-dbusmock's NetworkManager template",
                sBackend->reason().c_str());
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", sBackend->busAddress().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete sBackend;
    sBackend = nullptr;
  }

  // A backend that did not come up fails each test with its reason. RecordProperty writes the
  // backend kind into the test report so results from the two backends can be told apart.
  void SetUp() override {
    ASSERT_TRUE(sBackend->ok()) << sBackend->reason();
    RecordProperty("backend", sBackend->kind() == NetworkManagerBackend::Kind::Real ? "real" : "dbusmock");
    auto bus = NetworkManagerBus::connect();
    ASSERT_TRUE(bus) << bus.error().message;
    mBus = std::move(*bus);
  }

  // TearDown runs even after a failed assertion, so the next test starts with no profiles, the
  // template's ActivateConnection, and both mock devices back at State 30. This includes the
  // user-style profiles the tests add. Delete errors are ignored on purpose.
  void TearDown() override {
    // Every profile and activation of a test goes with it.
    if (auto profiles = mBus->profiles()) {
      for (const auto& profile : *profiles) {
        (void)mBus->deleteProfile(profile.path);
      }
    }
    if (mock()) {
      sBackend->mockCall(kManagerPath, "AddMethod",
                         {"sssss", kService, "ActivateConnection", "ooo", "o", kActivateAsUsual});
      setMockDevice("eth0", "State", "30");
      setMockDevice("wlan0", "State", "30");
    }
  }

  static bool mock() { return sBackend->kind() == NetworkManagerBackend::Kind::Mock; }
  static const std::string& wired() { return sBackend->wiredInterface(); }

  // netconfig gets the backend's bus through busVariable() in its child environment, on top of the
  // test environment's variables.
  NetconfigResult run(const std::vector<std::string>& args) {
    auto env = mEnv.childEnvironment();
    env.push_back(sBackend->busVariable());
    return runNetconfig(args, env);
  }

  std::string devicePath(const std::string& interface) {
    auto path = mBus->deviceByInterface(interface);
    return path ? *path : "";
  }
  // The id of the connection active on the device, "" when none.
  std::string activeOn(const std::string& interface) {
    // Two layers are checked: a failed lookup and "no active connection" both give "".
    auto active = mBus->activeConnectionOf(devicePath(interface));
    return active && *active ? (*active)->id : "";
  }
  // Profiles are counted rather than merely looked for, so a redial that adds a second profile of
  // netconfig's would show up as 2.
  int zavroProfiles() {
    int count = 0;
    if (auto profiles = mBus->profiles()) {
      for (const auto& profile : *profiles) {
        count += profile.id == "Zavro" ? 1 : 0;
      }
    }
    return count;
  }
  // busctl prints the property with its type, e.g. "u 70\n", which is the form waitForState
  // compares against.
  std::string deviceState(const std::string& interface) {
    return sBackend->busctl({"get-property", kService, devicePath(interface), kDeviceInterface, "State"});
  }
  // Polls every 100 ms until the deadline. With seconds = 10 that is about a hundred reads, then
  // false if the state never matched.
  bool waitForState(const std::string& interface, const std::string& state, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (deviceState(interface) == "u " + state + "\n") {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // The mock's SetProperty takes a variant, so the type letter must match the property: "u" for
  // State, "b" for the other properties set here.
  void setMockDevice(const std::string& device, const std::string& property, const std::string& value) {
    sBackend->mockCall(kManagerPath, "SetProperty",
                       {"sssv", std::string(kManagerPath) + "/Devices/" + device, kDeviceInterface, property,
                        property == "State" ? "u" : "b", value});
  }

  // A wired connection of the user's, active before netconfig runs.
  void userConnectionActive(const std::string& name) {
    // autoconnect is false, so the daemon does not bring this profile up on its own; only the
    // explicit activate below does.
    netconfig::ConnectionSettings settings = {{"connection",
                                               {{"id", name},
                                                {"uuid", netconfig::randomUuid()},
                                                {"type", std::string("802-3-ethernet")},
                                                {"autoconnect", false}}},
                                              {"802-3-ethernet", {}},
                                              // Up without a DHCP server, so that it can come back while
                                              // a test keeps DHCP away.
                                              {"ipv4", {{"method", std::string("disabled")}}},
                                              {"ipv6", {{"method", std::string("link-local")}}}};
    auto profile = mBus->addUnsavedProfile(settings);
    ASSERT_TRUE(profile) << profile.error().message;
    // The activation must end as Activated; otherwise the daemon log is printed with the failure.
    auto up = mBus->activate(*profile, devicePath(wired()), 30);
    ASSERT_TRUE(up) << up.error().message;
    ASSERT_EQ(up->outcome, netconfig::Activation::Outcome::Activated) << sBackend->daemonLog();
  }

  // netconfig's memory of the connection to restore. The tests look for a "name\t<id>\n" line in
  // it and expect the file to be gone after a restore.
  std::string stateFile() const { return mEnv.supportDir() + "/netconfig-previous"; }

  static NetworkManagerBackend* sBackend;
  TestEnvironment mEnv;
  std::unique_ptr<NetworkManagerBus> mBus;
};

NetworkManagerBackend* NetconfigNetworkManager::sBackend = nullptr;

TEST_F(NetconfigNetworkManager, WiredConfigureThenRestoreBringsBackTheUsersConnection) {
  userConnectionActive("Office LAN");
  ASSERT_EQ(activeOn(wired()), "Office LAN");

  auto result = run(
      {"-dhcp", "yes", "-proxy", "http://proxy.example:8080", "-dns-address", "10.0.0.53", "-connection", "ethernet"});
  // Status 0 alone is not enough; the checks below confirm netconfig's profile is active on the
  // wired device and the user's connection name was saved.
  ASSERT_EQ(result.status, 0) << result.err << sBackend->daemonLog();
  EXPECT_EQ(activeOn(wired()), "Zavro");
  EXPECT_EQ(zavroProfiles(), 1);
  EXPECT_NE(readFile(stateFile()).find("name\tOffice LAN\n"), std::string::npos) << readFile(stateFile());

  // What NetworkManager holds is what was asked for, and nothing of it was saved to a file.
  std::string settings;
  // The raw GetSettings reply of netconfig's profile is read through busctl, so the checks below
  // match the bus's own text form of the settings.
  auto profiles = mBus->profiles();
  ASSERT_TRUE(profiles);
  for (const auto& profile : *profiles) {
    if (profile.id == "Zavro") {
      settings = sBackend->busctl(
          {"call", kService, profile.path, "org.freedesktop.NetworkManager.Settings.Connection", "GetSettings"});
    }
  }
  EXPECT_NE(settings.find("\"interface-name\" s \"" + wired() + "\""), std::string::npos) << settings;
  EXPECT_NE(settings.find("\"dns\" au 1 889192458"), std::string::npos) << settings;  // 10.0.0.53
  EXPECT_NE(settings.find("PROXY proxy.example:8080"), std::string::npos) << settings;
  // Only the real daemon has a profile folder; it must stay empty because the profile was added
  // unsaved.
  if (!mock()) {
    EXPECT_TRUE(std::filesystem::is_empty(sBackend->profileFolder()));
  }

  // A redial before any restore keeps the connection to come back to.
  ASSERT_EQ(run({"-connection", "ethernet"}).status, 0);
  EXPECT_NE(readFile(stateFile()).find("name\tOffice LAN\n"), std::string::npos);
  EXPECT_EQ(zavroProfiles(), 1);

  // Restoring reactivates the remembered connection, and -delete-zavro removes netconfig's
  // profile, so the count drops to 0 and the state file goes.
  result = run({"-restore-previous", "yes", "-delete-zavro", "yes"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(activeOn(wired()), "Office LAN");
  EXPECT_EQ(zavroProfiles(), 0);
  EXPECT_FALSE(fileExists(stateFile()));

  // Nothing remembered: a restore has nothing to do.
  EXPECT_EQ(run({"-restore-previous", "yes"}).status, 0);
}

// Each case sets up one busy condition. netconfig must then answer 2 with the matching message,
// create no profile and write no state file.
TEST_F(NetconfigNetworkManager, BusyNetworkManagerAnswersTwoAndChangesNothing) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string message;
  };
  std::vector<Case> cases;
  // Under the mock, busy is faked by setting Startup or eth0's State directly; the loop resets
  // both after each case.
  if (mock()) {
    cases = {
        {"still starting",
         [&] {
           sBackend->mockCall(kManagerPath, "SetProperty", {"sssv", kManagerPath, kService, "Startup", "b", "true"});
         },
         "NetworkManager is still starting"},
        {"getting an address", [&] { setMockDevice("eth0", "State", "70"); },
         "NetworkManager is busy: eth0 is connecting (getting IP configuration)"},
        {"deactivating", [&] { setMockDevice("eth0", "State", "110"); },
         "NetworkManager is busy: eth0 is deactivating"},
    };
  } else {
    // An activation of the user's that waits for an address NetworkManager will not get.
    cases = {{"getting an address",
              [&] {
                // On the real daemon, busy is produced for real: DHCP is stopped, a second profile
                // is activated by raw call, and the test waits until the device reports 70, the
                // state the message calls "getting IP configuration".
                ASSERT_TRUE(sBackend->stopDhcpServer());
                netconfig::ConnectionSettings settings = {{"connection",
                                                           {{"id", std::string("Slow")},
                                                            {"uuid", netconfig::randomUuid()},
                                                            {"type", std::string("802-3-ethernet")},
                                                            {"autoconnect", false}}},
                                                          {"802-3-ethernet", {}}};
                auto profile = mBus->addUnsavedProfile(settings);
                ASSERT_TRUE(profile);
                // "/" as the third object path lets the daemon pick the specific object.
                sBackend->busctl({"call", kService, kManagerPath, kService, "ActivateConnection", "ooo", *profile,
                                  devicePath(wired()), "/"});
                ASSERT_TRUE(waitForState(wired(), "70", 10)) << deviceState(wired());
              },
              "NetworkManager is busy: nm0 is connecting (getting IP configuration)"}};
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto result = run({"-connection", "ethernet"});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(zavroProfiles(), 0);
    EXPECT_FALSE(fileExists(stateFile()));
    if (mock()) {
      sBackend->mockCall(kManagerPath, "SetProperty", {"sssv", kManagerPath, kService, "Startup", "b", "false"});
      setMockDevice("eth0", "State", "30");
    }
  }
  // DHCP is restarted only after all cases so that later tests on the real daemon get addresses
  // again.
  if (!mock()) {
    ASSERT_TRUE(sBackend->startDhcpServer());
  }
}

// The mock activates everything at once: its ActivateConnection is replaced by one that fails the profile
// the way NetworkManager does, with the device's and the active connection's state-change signals.
std::string failingActivation(unsigned deviceReason, unsigned connectionReason) {
  // Python replacing ActivateConnection: profiles not named Zavro activate as usual. For the Zavro
  // profile it adds an active connection whose path is made unique by the call log's length. If
  // deviceReason is nonzero it emits the device's StateChanged with that reason, then sets the
  // connection's State and emits its StateChanged with connectionReason. With deviceReason 0 the
  // generated "if 0:" skips the device signal.
  return "if objects[args[0]].settings['connection']['id'] != 'Zavro':\n"
         "    ret = self.activate_connection(self, args[0], args[1], args[2])\n"
         "else:\n"
         "    path = '/org/freedesktop/NetworkManager/ActiveConnection/failed%d' % len(self.call_log)\n"
         "    self.AddObject(path, 'org.freedesktop.NetworkManager.Connection.Active', {'State': dbus.UInt32(1),\n"
         "        'Id': 'Zavro', 'Uuid': objects[args[0]].settings['connection']['uuid'], 'Connection': args[0],\n"
         "        'Devices': dbus.Array([args[1]], signature='o')}, [])\n"
         "    if " +
         std::to_string(deviceReason) +
         ":\n"
         "        objects[args[1]].EmitSignal('org.freedesktop.NetworkManager.Device', 'StateChanged', 'uuu',\n"
         "            [dbus.UInt32(120), dbus.UInt32(50), dbus.UInt32(" +
         std::to_string(deviceReason) +
         ")])\n"
         "    objects[path].Set('org.freedesktop.NetworkManager.Connection.Active', 'State', dbus.UInt32(4))\n"
         "    objects[path].EmitSignal('org.freedesktop.NetworkManager.Connection.Active', 'StateChanged', 'uu',\n"
         "        [dbus.UInt32(4), dbus.UInt32(" +
         std::to_string(connectionReason) +
         ")])\n"
         "    ret = path\n";
}

TEST_F(NetconfigNetworkManager, FailedActivationSaysWhyAndPutsThePreviousConnectionBack) {
  if (!mock()) {
    // No DHCP server on the wire: the daemon gives up after its DHCP timeout.
    userConnectionActive("Office LAN");
    // DHCP is restarted right after the run, before any expectation, so the rest of this test and
    // later tests get addresses again.
    ASSERT_TRUE(sBackend->stopDhcpServer());
    auto result = run({"-connection", "ethernet"});
    ASSERT_TRUE(sBackend->startDhcpServer());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("activating the profile on nm0 failed: no address came from DHCP"), std::string::npos)
        << result.err;
    // The user's connection has to be active again afterwards, yet stderr must not carry a
    // "bringing back" line.
    EXPECT_EQ(result.err.find("bringing back"), std::string::npos) << result.err;
    EXPECT_EQ(activeOn(wired()), "Office LAN");
    EXPECT_EQ(zavroProfiles(), 0);
    EXPECT_FALSE(fileExists(stateFile()));

    // The cable pulled: the device is unavailable and nothing is tried.
    ASSERT_TRUE(sBackend->setPeerUp(false));
    ASSERT_TRUE(waitForState(wired(), "20", 10)) << deviceState(wired());
    result = run({"-connection", "ethernet"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("nm0 is unavailable: no cable is plugged in"), std::string::npos) << result.err;
    ASSERT_TRUE(sBackend->setPeerUp(true));
    ASSERT_TRUE(waitForState(wired(), "30", 10)) << deviceState(wired());
    // The reason table below is only for the mock, which can emit any reason on demand.
    return;
  }

  struct Case {
    const char* name;
    unsigned deviceReason;
    unsigned connectionReason;
    std::vector<std::string> args;
    const char* message;
  };
  // Each case pairs the reasons the mock emits with the message netconfig has to derive from them.
  // The third case passes no device reason, so only the connection's reason is available.
  const std::vector<Case> cases = {
      {"wrong key",
       7,
       9,
       {"-connection", "airport", "-airport-ssid", "Hotspot", "-airport-wep-key", "$wrongkey"},
       "activating the profile on wlan0 failed: the network key for 'Hotspot' was refused (wrong WEP/WPA key)"},
      {"no such network in range",
       53,
       3,
       {"-connection", "airport", "-airport-ssid", "Elsewhere"},
       "activating the profile on wlan0 failed: no network named 'Elsewhere' is in range"},
      {"device gone, only the connection's reason",
       0,
       14,
       {"-connection", "ethernet"},
       "activating the profile on eth0 failed: the device is unavailable"},
      {"no address",
       5,
       5,
       {"-connection", "ethernet"},
       "activating the profile on eth0 failed: no address came from DHCP"},
  };
  // The user's connection is set up once; after every failed case it must still be active on eth0,
  // with no profile and no state file left behind.
  userConnectionActive("Office LAN");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case installs its own failing ActivateConnection; TearDown puts the usual one back.
    ASSERT_TRUE(sBackend->mockCall(
        kManagerPath, "AddMethod",
        {"sssss", kService, "ActivateConnection", "ooo", "o", failingActivation(c.deviceReason, c.connectionReason)}));
    auto result = run(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(zavroProfiles(), 0);
    EXPECT_EQ(activeOn("eth0"), "Office LAN");
    EXPECT_FALSE(fileExists(stateFile()));
  }
}

TEST_F(NetconfigNetworkManager, WirelessProfileCarriesItsKeyThroughTheApi) {
  if (!mock()) {
    GTEST_SKIP() << (std::filesystem::exists("/sys/module/mac80211_hwsim")
                         ? "mac80211_hwsim is loaded, but no Wi-Fi case against the real daemon is written yet"
                         : "no Wi-Fi against the real daemon: this kernel has no mac80211_hwsim loaded");
  }
  // The SSID is passed as UTF-8 bytes. The expected "ay 5 67 97 102 195 169" is those five bytes
  // unchanged: C, a, f, then the two bytes of the accented e. The leading "$" on the key does not
  // appear in the stored key.
  auto result = run({"-connection", "airport", "-airport-ssid", "Caf\xc3\xa9", "-airport-wep-key", "$0123456789"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(activeOn("wlan0"), "Zavro");
  std::string settings;
  auto profiles = mBus->profiles();
  ASSERT_TRUE(profiles);
  for (const auto& profile : *profiles) {
    settings = sBackend->busctl(
        {"call", kService, profile.path, "org.freedesktop.NetworkManager.Settings.Connection", "GetSettings"});
  }
  // The SSID's bytes as they are, and the key (ten hex digits: a key as it stands, type 1).
  EXPECT_NE(settings.find("\"ssid\" ay 5 67 97 102 195 169"), std::string::npos) << settings;
  EXPECT_NE(settings.find("\"wep-key-type\" u 1"), std::string::npos) << settings;
  EXPECT_NE(settings.find("\"wep-key0\" s \"0123456789\""), std::string::npos) << settings;
  // The key must not appear in any regular file under the test root; it may only reach the daemon
  // over the bus.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(mEnv.root().path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(readFile(entry.path()).find("0123456789"), std::string::npos) << entry.path();
    }
  }
  // Nothing was active on wlan0 before, so after the restore nothing is active there.
  ASSERT_EQ(run({"-restore-previous", "yes", "-delete-zavro", "yes"}).status, 0);
  EXPECT_EQ(activeOn("wlan0"), "");
}

TEST_F(NetconfigNetworkManager, WhatItCannotReachIsOneWithAMessage) {
  auto env = mEnv.childEnvironment();
  // The socket path names nothing, so connecting to the system bus fails.
  env.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + mEnv.root().file("no-bus"));
  auto result = runNetconfig({"-connection", "ethernet"}, env);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("netconfig: cannot reach the system bus"), std::string::npos) << result.err;
  // Deleting an in-memory profile without NetworkManager has nothing to do.
  EXPECT_EQ(runNetconfig({"-delete-zavro", "yes"}, env).status, 0);

  // A bus without NetworkManager on it.
  std::string socket = mEnv.root().file("empty-bus");
  // A bare dbus-daemon with no NetworkManager on it. The loop waits up to 100 × 50 ms = 5 s for
  // its socket file to appear.
  auto emptyBus = Process::start("dbus-daemon", {"--session", "--nofork", "--address=unix:path=" + socket});
  ASSERT_TRUE(emptyBus);
  for (int i = 0; i < 100 && !fileExists(socket); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The bus variable was the last entry pushed, so replacing env.back() points netconfig at the
  // empty bus.
  env.back() = "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + socket;
  result = runNetconfig({"-connection", "ethernet"}, env);
  EXPECT_EQ(result.status, 1);
  // The whole of stderr is compared here: a single line and nothing else.
  EXPECT_EQ(result.err, "netconfig: NetworkManager is not running\n");
  EXPECT_EQ(runNetconfig({"-delete-zavro", "yes"}, env).status, 0);
  // The daemon is stopped and waited for so no process outlives the test.
  emptyBus->kill(SIGTERM);
  emptyBus->wait();

  // Only the real backend is expected to have no Wi-Fi device; the mock's template has wlan0.
  if (!mock()) {
    result = run({"-connection", "airport", "-airport-ssid", "Hotspot"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("no wireless network device is managed by NetworkManager"), std::string::npos)
        << result.err;
  }
}

}  // namespace
}  // namespace zavro::test
