// zavroctl connect on a dial-up POP, the whole road: the real netconfig writes the pppd files, the real PPP
// service runs the fake pppd (the kernel here has no PPP), whose connect line runs the real chat against the
// fake modem on a pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <tuple>

#include "runtime/Process.h"
#include "sqm/SqmStore.h"
#include "support/FakeModem.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace zavro {
namespace {

using namespace std::chrono_literals;

// Fixture: each test gets its own fake modem on a pseudo-terminal, an install folder with the demo
// configuration and a netconfig wrapper, and a home folder holding the fake pppd, the modem script
// and the preferences. Every helper builds its child environment from environment(), so what a
// test adds to extraEnvironment reaches both the prefs runs and the connect run.
class ZavroctlDialupConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so without a pseudo-terminal nothing runs with
    // an empty Connect/Device preference.
    ASSERT_FALSE(modem.device().empty()) << "no pseudo-terminal";
    std::filesystem::copy(std::string(ZAVRO_SOURCE_DIR) + "/data/demo", install.mkdir("Configuration"),
                          std::filesystem::copy_options::recursive);
    // The real netconfig of the build (a copy would not find its library).
    const std::string netconfig =
        install.write("SharedSupport/netconfig", "#!/bin/sh\nexec '" + test::netconfigProgram() + "' \"$@\"\n");
    ::chmod(netconfig.c_str(), 0755);
    // pppd is looked for in PATH first: the fake one stands in for it.
    std::filesystem::create_symlink(test::testHelperProgram("fake-pppd"), home.mkdir("bin") + "/pppd");
    // The modem script chosen in the preferences: prepares the modem; the dial command is netconfig's.
    home.write("data/ZavroConnect/Modem Scripts/Test Modem", "\"\" \"ATZ\"\nOK \"ATE0\"\n");

    // The braced list must hold tuples of one type, three const char*, which is why the device
    // path is passed as c_str(). RedialAttempts 1 makes a failing call dial twice, the first
    // attempt and one redial. AutoUpdatePhonebook NO is why the expected outputs here have no
    // updateComplete line after connecting.
    for (const auto& [section, key, value] :
         {std::tuple{"Login", "UserName", "jo"}, std::tuple{"Login", "Domain", "corp"},
          std::tuple{"Connect", "Device", modem.device().c_str()}, std::tuple{"Connect", "DeviceScript", "Test Modem"},
          std::tuple{"Connect", "RedialAttempts", "1"}, std::tuple{"Connect", "AutoUpdatePhonebook", "NO"}}) {
      setPref(section, key, value);
    }
  }

  // The ASSERT only returns from this helper. The test is marked failed, but the caller carries
  // on.
  void setPref(const std::string& section, const std::string& key, const std::string& value) {
    test::ToolOptions options;
    options.environment = environment();
    auto set = test::runTool(test::zavroctlProgram(),
                             {"--install-dir", install.path(), "prefs", "set", section, key, value}, options);
    ASSERT_EQ(set.status, 0) << set.err;
  }

  // PATH starts with home/bin, so the pppd symlink made in SetUp is found before any installed
  // pppd. extraEnvironment goes last, after the fixed entries.
  std::vector<std::string> environment() {
    std::vector<std::string> env = {"ZAVRO_PLATFORM=sim", "HOME=" + home.path(), "XDG_DATA_HOME=" + home.file("data"),
                                    "XDG_CONFIG_HOME=" + home.file("config"), "TMPDIR=" + home.mkdir("tmp"),
                                    "PATH=" + home.file("bin") + ":" + std::getenv("PATH"),
                                    // No NetworkManager: restoring the previous network finds nothing to do.
                                    "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + home.file("no-system-bus"),
                                    "ZAVRO_FAKE_PPPD_LOG=" + home.file("pppd-runs")};
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    return env;
  }

  // Always dials POP 100101. Stdin is closed right after the one password line, so
  // --password-stdin reads it and then sees end of input. Returns null when the tool cannot be
  // started.
  std::unique_ptr<Process> start() {
    Process::Options options = test::pipedChildOptions(environment());
    auto p = Process::start(test::zavroctlProgram(),
                            {"--install-dir", install.path(), "connect", "--password-stdin", "100101"}, options);
    if (p) {
      p->writeStdin("secret\n");
      p->closeStdin();
    }
    return p;
  }

  // XDG_DATA_HOME is home/data, so support files land under data/Zavro/ZavroConnect.
  std::string supportFile(const std::string& name) { return home.file("data/Zavro/ZavroConnect/" + name); }
  // Logs live in the state folder, ~/.local/state when XDG_STATE_HOME is not set.
  std::string logFile(const std::string& name) { return home.file(".local/state/Zavro/ZavroConnect/" + name); }
  std::string pppFolder() { return supportFile("ppp"); }
  std::string connectionLog() { return test::readFile(logFile("connection.log")); }
  // When the record cannot be read, the EXPECT fails the test but an empty map comes back, so
  // lookups such as sqm()["ErrorCode"] give "" rather than stopping.
  std::map<std::string, std::string> sqm() {
    auto stored = readSqmStore(supportFile("SqmRecord.plist"));
    EXPECT_TRUE(stored);
    return std::move(stored).valueOr({});
  }
  // The fake pppd log holds one line per run, so its newline count is the run count. In the busy
  // test, 2 dials give 2 runs.
  size_t pppdRuns() {
    std::string runs = test::readFile(home.file("pppd-runs"));
    return static_cast<size_t>(std::count(runs.begin(), runs.end(), '\n'));
  }

  test::FakeModem modem;
  test::TempDir install;
  test::TempDir home;
  std::vector<std::string> extraEnvironment;
};

TEST_F(ZavroctlDialupConnect, ACallConnectsWithTheModemsSpeedAndCtrlCHangsUp) {
  auto p = start();
  ASSERT_TRUE(p);
  std::string out;
  // Reading stops at "status connected", so the SIGINT below arrives while the link is up. out
  // keeps what was read and the rest is appended after.
  ASSERT_TRUE(test::readStdoutUntil(*p, "status connected", out)) << out << p->readAllStderr();
  EXPECT_TRUE(modem.onLine());
  ::kill(p->pid(), SIGINT);
  out += p->readAllStdout();
  EXPECT_EQ(p->wait(), 0) << p->readAllStderr();
  EXPECT_EQ(out,
            "dialing 100101 San Francisco, 555-0134\n"
            "status connecting\n"
            "speed 52000\n"
            "status connected\n"
            "interrupted\n"
            "alert Quit ZavroConnect: Quitting ZavroConnect will terminate your connection.\n"
            "status disconnecting\n"
            "status idle\n");
  EXPECT_EQ(modem.dials(), 1);
  // The hang-up may reach the modem only after zavroctl has exited, so it is polled for up to 5 s.
  EXPECT_TRUE(modem.waitFor([](const test::FakeModem& m) { return m.hangUps() == 1; }, 5s));
  const auto commands = modem.commands();
  // The first two commands come from the Test Modem script in its order. The last one is
  // netconfig's dial, which carries the POP's number.
  EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 2),
            (std::vector<std::string>{"ATZ", "ATE0"}));
  EXPECT_NE(commands.back().find("0134"), std::string::npos) << commands.back();
  // pppd had the login and the password (from netconfig's private files, never a command line).
  EXPECT_EQ(test::readFile(home.file("pppd-runs")).substr(test::readFile(home.file("pppd-runs")).find(" user ")),
            " user ZVR/jo@corp password yes\n");
  // 52000 is the speed the modem answered with, the same figure as the "speed 52000" line.
  EXPECT_EQ(sqm()["BaudRate"], "52000");
  const std::string log = connectionLog();
  EXPECT_NE(log.find("PPP: Modem connected"), std::string::npos) << log;
  EXPECT_NE(log.find("pppd: Serial connection established."), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  // No process whose command line mentions the ppp folder is left, so no pppd or chat survives the
  // hang-up.
  EXPECT_TRUE(test::noProcessMentions(pppFolder()));
}

TEST_F(ZavroctlDialupConnect, ABusyLineIsRedialedThenGivenUpWithItsCauseRecorded) {
  // The modem answers BUSY 100 ms after each dial. Single attempts print no alert; only the final
  // give-up adds "error" and the timed-out alert.
  modem.setAnswers({{"BUSY", 100ms}});
  auto p = start();
  ASSERT_TRUE(p);
  std::string out = p->readAllStdout();
  EXPECT_EQ(p->wait(), 1) << p->readAllStderr();
  const std::string attempt =
      "dialing 100101 San Francisco, 555-0134\n"
      "status connecting\n"
      "status idle\n";
  EXPECT_EQ(out, attempt + attempt + "error\nalert Dialing timed out.: Unable to connect to the specified numbers.\n");
  EXPECT_EQ(modem.dials(), 2);
  EXPECT_EQ(pppdRuns(), 2U);
  const std::string log = connectionLog();
  EXPECT_NE(log.find("PPP: The call failed: BUSY"), std::string::npos) << log;
  EXPECT_NE(log.find("Redialing POP"), std::string::npos) << log;
  EXPECT_NE(log.find("No more POPs to dial, giving up"), std::string::npos) << log;
  auto record = sqm();
  // A busy line is recorded as code 678, with the modem's answer kept as LastError.
  EXPECT_EQ(record["ErrorCode"], "678");
  EXPECT_EQ(record["LastError"], "BUSY");
}

TEST_F(ZavroctlDialupConnect, ADroppedCarrierEndsTheConnectionWithoutARedial) {
  auto p = start();
  ASSERT_TRUE(p);
  std::string out;
  ASSERT_TRUE(test::readStdoutUntil(*p, "status connected", out)) << out << p->readAllStderr();
  // The carrier drops while connected. That ends the run with status 0 and no redial: one dial,
  // one pppd run.
  ASSERT_TRUE(modem.dropCarrier());
  out += p->readAllStdout();
  EXPECT_EQ(p->wait(), 0) << p->readAllStderr();
  EXPECT_EQ(out,
            "dialing 100101 San Francisco, 555-0134\n"
            "status connecting\n"
            "speed 52000\n"
            "status connected\n"
            "status disconnecting\n"
            "status idle\n");
  EXPECT_EQ(modem.dials(), 1);
  EXPECT_EQ(pppdRuns(), 1U);
  EXPECT_EQ(sqm()["LastError"], "Modem hangup");
  EXPECT_NE(connectionLog().find("PPP: The call failed: Modem hangup"), std::string::npos);
}

TEST_F(ZavroctlDialupConnect, ACancelWhileDialingStopsPppdAndLeavesNoProcessBehind) {
  // The answer is held back for 60 s, so the SIGINT below lands while still dialing, not after
  // connecting.
  modem.setAnswers({{"CONNECT 52000", 60s}});
  auto p = start();
  ASSERT_TRUE(p);
  ASSERT_TRUE(modem.waitFor([](const test::FakeModem& m) { return m.dials() == 1; }, 30s));
  EXPECT_FALSE(test::processesMentioning(pppFolder()).empty());  // pppd and chat are there
  const auto cancelled = std::chrono::steady_clock::now();
  ::kill(p->pid(), SIGINT);
  std::string out = p->readAllStdout();
  // A cancel during dialing exits with 1, unlike the Ctrl-C after connecting, which exits with 0.
  EXPECT_EQ(p->wait(), 1) << p->readAllStderr();
  // Well before the modem's 60-second answer (the figure itself: scripts/measure-cancel's note).
  const auto took = std::chrono::steady_clock::now() - cancelled;
  // 15 s is far below the modem's 60-second answer, so passing shows that the cancel did not wait
  // for the call to finish.
  EXPECT_LT(took, 15s);
  // The measured time goes into the test report as cancel_ms.
  RecordProperty("cancel_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_EQ(out,
            "dialing 100101 San Francisco, 555-0134\n"
            "status connecting\n"
            "interrupted\n"
            "alert Quit ZavroConnect: Quitting ZavroConnect will terminate your connection.\n"
            "status disconnecting\n"
            "status idle\n");
  EXPECT_TRUE(test::noProcessMentions(pppFolder()));
  EXPECT_TRUE(modem.waitFor([](const test::FakeModem& m) { return m.hangUps() == 1; }, 5s));
  EXPECT_EQ(modem.dials(), 1);
  // A cancelled dial is recorded as -103, not as the 678 of a failed call.
  EXPECT_EQ(sqm()["ErrorCode"], "-103");
}

TEST_F(ZavroctlDialupConnect, ADialTimeoutEndsEachAttemptAndTheRedialRulesApply) {
  modem.setAnswers({{"CONNECT 52000", 60s}});
  // The 2-second dial timeout ends each attempt long before the 60-second answer. Each attempt
  // then prints disconnecting and idle, and the record shows 678, as for a busy line.
  setPref("Connect", "DialTimeout", "2");
  auto p = start();
  ASSERT_TRUE(p);
  std::string out = p->readAllStdout();
  EXPECT_EQ(p->wait(), 1) << p->readAllStderr();
  const std::string attempt =
      "dialing 100101 San Francisco, 555-0134\n"
      "status connecting\n"
      "status disconnecting\n"
      "status idle\n";
  EXPECT_EQ(out, attempt + attempt + "error\nalert Dialing timed out.: Unable to connect to the specified numbers.\n");
  EXPECT_EQ(modem.dials(), 2);
  EXPECT_EQ(sqm()["ErrorCode"], "678");
  EXPECT_TRUE(test::noProcessMentions(pppFolder()));
}

// A new user on a machine with the ppp package: its scripts in /etc/chatscripts (one sends a dial command
// of its own), the application's own scripts installed, no script chosen.
TEST_F(ZavroctlDialupConnect, ADefaultDialUsesTheApplicationsScriptAndDialsThePOPsNumber) {
  // The application's own modem scripts are installed, and the machine root offers chatscripts
  // with dial commands of their own. The empty DeviceScript leaves no script chosen.
  std::filesystem::copy(std::string(ZAVRO_SOURCE_DIR) + "/data/resources/Modem Scripts",
                        install.mkdir("Resources/Modem Scripts"));
  test::TempDir machine;
  machine.write("etc/chatscripts/gprs", "'' ATZ\nOK 'AT+CGDCONT=1,\"IP\",\"\\T\",\"\",0,0'\nOK ATD*99#\nCONNECT ''\n");
  machine.write("etc/chatscripts/pap", "'' ATZ\nOK ATDT##PHONE##\nCONNECT ''\n");
  machine.write("etc/chatscripts/provider", "'' ATZ\nOK ATDT##PHONE##\nCONNECT ''\n");
  extraEnvironment.push_back("ZAVRO_SYSTEM_ROOT=" + machine.path());
  setPref("Connect", "DeviceScript", "");

  auto p = start();
  ASSERT_TRUE(p);
  std::string out;
  ASSERT_TRUE(test::readStdoutUntil(*p, "status connected", out)) << out << p->readAllStderr();
  ::kill(p->pid(), SIGINT);
  p->readAllStdout();
  EXPECT_EQ(p->wait(), 0) << p->readAllStderr();
  const auto commands = modem.commands();
  ASSERT_FALSE(commands.empty());
  // The dial is ATDT plus the POP's number. No CGDCONT command proves the gprs script was not
  // used, and AT+MS=V90 shows the default script was.
  EXPECT_EQ(commands.back(), "ATDT555-0134");  // the modem hears commands without their spaces
  EXPECT_NE(std::find(commands.begin(), commands.end(), "AT+MS=V90"), commands.end());  // the default script
  for (const auto& command : commands) {
    EXPECT_EQ(command.find("CGDCONT"), std::string::npos) << command;
  }
  EXPECT_EQ(modem.dials(), 1);
}

// The administrator's choice of the endpoint variant: the same road, told through the endpoint's events.
class ZavroctlDialupEndpointConnect : public ZavroctlDialupConnect {
 protected:
  // The base setup runs first, then [Profile] UsePPPEndpoint=1 is appended to the copied
  // config.ini, so all the base preferences still apply.
  void SetUp() override {
    ZavroctlDialupConnect::SetUp();
    const std::string config = install.file("Configuration/config.ini");
    test::writeFile(config, test::readFile(config) + "[Profile]\nUsePPPEndpoint=1\n");
  }
};

TEST_F(ZavroctlDialupEndpointConnect, ACallConnectsAndCtrlCHangsUp) {
  auto p = start();
  ASSERT_TRUE(p);
  std::string out;
  ASSERT_TRUE(test::readStdoutUntil(*p, "status connected", out)) << out << p->readAllStderr();
  ::kill(p->pid(), SIGINT);
  out += p->readAllStdout();
  EXPECT_EQ(p->wait(), 0) << p->readAllStderr();
  // This connection learns of the way down from its once-a-second state poll, which may or may not fall
  // within pppd's last moments: "status disconnecting" may or may not be seen.
  if (auto at = out.find("status disconnecting\n"); at != std::string::npos) {
    out.erase(at, std::string("status disconnecting\n").size());
  }
  EXPECT_EQ(out,
            "dialing 100101 San Francisco, 555-0134\n"
            "status connecting\n"
            "speed 52000\n"
            "status connected\n"
            "interrupted\n"
            "alert Quit ZavroConnect: Quitting ZavroConnect will terminate your connection.\n"
            "status idle\n");
  const std::string log = connectionLog();
  // Each endpoint event is looked for in the log on its own; their order is not checked.
  for (const char* line :
       {"PPP: DCE init started", "PPP: Modem connected", "PPP: Lower layer up", "PPP: LCP up",
        "PPP: Authentication completed", "PPP: IPCP up", "PPP: Disconnecting...", "PPP: Disconnect complete"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_TRUE(test::noProcessMentions(pppFolder()));
  EXPECT_TRUE(modem.waitFor([](const test::FakeModem& m) { return m.hangUps() == 1; }, 5s));
}

// In this variant each busy attempt ends with the unknown-error alert and "error" before idle, but
// LastError still records BUSY.
TEST_F(ZavroctlDialupEndpointConnect, ABusyLineIsAnErrorThatIsRedialedThenGivenUp) {
  modem.setAnswers({{"BUSY", 100ms}});
  auto p = start();
  ASSERT_TRUE(p);
  std::string out = p->readAllStdout();
  EXPECT_EQ(p->wait(), 1) << p->readAllStderr();
  const std::string attempt =
      "dialing 100101 San Francisco, 555-0134\n"
      "status connecting\n"
      "alert An unknown error occurred while attempting to connect.: Check your connections and user settings and "
      "try again.\n"
      "error\n"
      "status idle\n";
  EXPECT_EQ(out, attempt + attempt + "error\nalert Dialing timed out.: Unable to connect to the specified numbers.\n");
  EXPECT_EQ(modem.dials(), 2);
  EXPECT_NE(connectionLog().find("PPP: Error - Code 0x230f0004, Result 8, Cookie 0x00000000"), std::string::npos);
  EXPECT_EQ(sqm()["LastError"], "BUSY");
}

}  // namespace
}  // namespace zavro
