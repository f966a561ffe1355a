// zavroctl watch end to end: python3-dbusmock's NetworkManager reports the desktop at a hotspot of the demo
// phonebook and a login page, and zavroctl logs in at zavro-sim's GI gateway through the GI plug-in.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "runtime/LogFile.h"
#include "runtime/Process.h"
#include "support/NetworkManagerBackend.h"
#include "support/RunTool.h"
#include "support/TestEnvironment.h"
#include "support/ZavroSimProcess.h"

namespace zavro {
namespace {

const char* const kManagerPath = "/org/freedesktop/NetworkManager";
const char* const kWifi = "/org/freedesktop/NetworkManager/Devices/wlan0";
const char* const kWireless = "org.freedesktop.NetworkManager.Device.Wireless";

// Reads the child's output until `line` has come, for at most 60 seconds; a child that does not print it
// is stopped (it would otherwise watch for ever), with what it printed on its standard error kept in `out`.
bool readUntil(Process& child, const std::string& line, std::string& out) {
  auto stop = [&] {
    ::kill(child.pid(), SIGKILL);
    child.wait();
    out += "\n(standard error:)\n" + child.readAllStderr();
    return false;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[512];
  while (out.find(line + "\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd ready{child.stdoutFd(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      return stop();
    }
    const ssize_t n = ::read(child.stdoutFd(), buffer, sizeof buffer);
    if (n <= 0) {
      return stop();
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

class ZavroctlWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mNetworkManager.ok()) << mNetworkManager.reason();
    ASSERT_TRUE(mSim.ready()) << mSim.output();
    std::filesystem::copy(std::string(ZAVRO_SOURCE_DIR) + "/data/demo", mInstall.mkdir("Configuration"),
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(std::string(ZAVRO_STAGE_DIR) + "/PlugIns/AuthenticatorGI.so",
                               mInstall.mkdir("PlugIns") + "/AuthenticatorGI.so");
    // The desktop's Wi-Fi, and the demo hotspot's access point in range.
    ASSERT_TRUE(mock(kWifi, "AddProperty", {"ssv", kWireless, "ActiveAccessPoint", "o", "/"}));
    ASSERT_TRUE(mock(
        kManagerPath, "AddAccessPoint",
        {"ssssuuuyu", kWifi, "harbor", "HarborLights-Guest", "00:11:22:33:44:01", "2", "2412", "54000", "80", "0"}));
  }

  bool mock(const std::string& path, const std::string& method, const std::vector<std::string>& args) {
    return mNetworkManager.mockCall(path, method, args);
  }

  // The desktop joins the hotspot; its gateway holds the traffic; NetworkManager notices the login page.
  bool joinHotspot() {
    return mSim.join("GI") &&
           mock(kManagerPath, "SetProperty",
                {"sssv", kWifi, kWireless, "ActiveAccessPoint", "o",
                 "/org/freedesktop/NetworkManager/AccessPoint/harbor"}) &&
           mock(kManagerPath, "SetDeviceActive", {"ss", kWifi, "/"}) &&
           mock(kManagerPath, "SetConnectivity", {"u", "2"});
  }

  std::unique_ptr<Process> watch(const std::string& config, const std::vector<std::string>& extra) {
    mInstall.write("Configuration/config.ini", "[Zavro]\nProbeURL=" + mSim.address("ProbeURL") + "\n" + config);
    for (const auto& [key, value] : {std::pair{"UserName", "jo"}, std::pair{"Domain", "corp"}}) {
      Process::Options quiet = options();
      quiet.pipeStdin = false;
      auto set = Process::start(test::zavroctlProgram(),
                                {"--install-dir", mInstall.path(), "prefs", "set", "Login", key, value}, quiet);
      if (!set || set->wait() != 0) {
        return nullptr;
      }
    }
    std::vector<std::string> args = {"--install-dir", mInstall.path(), "watch", "--password-stdin"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto p = Process::start(test::zavroctlProgram(), args, options());
    if (p) {
      p->writeStdin("s3cret\n");
      p->closeStdin();
    }
    return p;
  }

  Process::Options options() const {
    Process::Options options = test::pipedChildOptions(mEnvironment.childEnvironment());
    options.extraEnvironment.push_back("ZAVRO_PLATFORM=sim");
    options.extraEnvironment.push_back(mNetworkManager.busVariable());
    return options;
  }

  test::NetworkManagerBackend mNetworkManager{true};
  test::ZavroSimProcess mSim{{"--user", "jo@corp", "--password", "s3cret"}};
  test::TestEnvironment mEnvironment;
  test::TempDir mInstall;
};

TEST_F(ZavroctlWatch, AsksBeforeSendingThePasswordOverPlainHttpThenLogsInOnceAndOutOnCtrlC) {
  // The gateway's host is allowed, but the sim speaks plain HTTP: the password stays back until "yes".
  auto p = watch("HotspotGateways.GI=127.0.0.1\n", {"--yes"});
  ASSERT_TRUE(p);
  std::string out;
  ASSERT_TRUE(readUntil(*p, "watching", out)) << out;
  ASSERT_TRUE(joinHotspot());
  ASSERT_TRUE(readUntil(*p, "notify Logged in at Harbor Lights Hotel", out)) << out;
  EXPECT_NE(mSim.state().find("GI logged-in"), std::string::npos) << mSim.state();
  // Another access point of the same network, and the portal reported again: no second login.
  ASSERT_TRUE(mock(kManagerPath, "SetConnectivity", {"u", "4"}));
  ASSERT_TRUE(mock(kManagerPath, "SetConnectivity", {"u", "2"}));
  ::kill(p->pid(), SIGINT);
  out += p->readAllStdout();
  EXPECT_EQ(p->wait(), 0) << p->readAllStderr();
  EXPECT_EQ(out,
            "watching\n"
            "joined HarborLights-Guest\n"
            "portal\n"
            "status connecting\n"
            "status idle\n"
            "login 200101 result 10\n"
            "ask Log in at Harbor Lights Hotel?\n"
            "status connecting\n"
            "status connected\n"
            "login 200101 result 0\n"
            "notify Logged in at Harbor Lights Hotel\n"
            "portal\n"
            "interrupted\n"
            "alert Quit ZavroConnect: Quitting ZavroConnect will terminate your connection.\n"
            "status disconnecting\n"
            "status idle\n");

  const std::string log = test::readFile(mEnvironment.logDir() + "/connection.log");
  for (const char* line :
       {"] Logging in automatically at a known hotspot.\n", "] The password was not sent to 127.0.0.1: not HTTPS.\n",
        "] Web login result: 0.\n", "] Web logout result: 0.\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

TEST_F(ZavroctlWatch, WithoutAnAnswerNothingIsSent) {
  auto p = watch("", {});
  ASSERT_TRUE(p);
  std::string out;
  ASSERT_TRUE(readUntil(*p, "watching", out)) << out;
  ASSERT_TRUE(joinHotspot());
  ASSERT_TRUE(readUntil(*p, "ask Log in at Harbor Lights Hotel?", out)) << out;
  ::kill(p->pid(), SIGINT);
  out += p->readAllStdout();
  EXPECT_EQ(p->wait(), 0) << p->readAllStderr();
  EXPECT_EQ(out, "watching\njoined HarborLights-Guest\nportal\nask Log in at Harbor Lights Hotel?\ninterrupted\n");
  EXPECT_NE(mSim.state().find("GI logged-out"), std::string::npos) << mSim.state();
}

}  // namespace
}  // namespace zavro
