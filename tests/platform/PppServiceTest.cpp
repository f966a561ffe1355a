// The PPP service's Linux backend: the fake pppd runs the real chat against the fake modem on a pty.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>

#include "platform/PppFiles.h"
#include "platform/PppService.h"
#include "runtime/EventRunLoop.h"
#include "support/FakeModem.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace zavro::test {
namespace {

// Each test gets a fake modem on a pseudo-terminal, dial-up settings written into a temporary
// folder, and a run loop whose events are collected in order.
class PppServiceLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty device name means no pseudo-terminal could be opened, so nothing below could dial.
    ASSERT_FALSE(modem.device().empty()) << "no pseudo-terminal";
    PppSettings settings;
    settings.port = modem.device();
    settings.device = modem.device();
    settings.account = "jo@corp";
    settings.password = "pw";
    settings.phone = "5550134";
    // Settings are written before any link is made; the service finds them through this folder,
    // which also serves as the service id.
    auto written = files.write(settings);
    ASSERT_TRUE(written) << written.error().message;
    ::unsetenv("ZAVRO_FAKE_PPPD");
  }
  // The fake pppd's behaviour is set per test through the environment, so it is cleared again to
  // keep it from reaching the next test.
  void TearDown() override { ::unsetenv("ZAVRO_FAKE_PPPD"); }

  // stopBound is how many seconds a stop waits before killing pppd; the forced-stop test passes
  // 0.5 and checks the link takes at least that long to end.
  std::unique_ptr<PppConnection> link(double stopBound = 2.0) {
    auto service = PppService::linuxService(files.folder(), testHelperProgram("fake-pppd"), stopBound);
    auto id = service->userPreferredService();
    EXPECT_EQ(id, files.folder());
    // If no preferred service is found, an empty id is passed and the EXPECT above has already
    // failed.
    return service->createConnection(id.value_or(""), loop, [this](const PppEvent& event) { events.push_back(event); });
  }
  std::vector<int> statuses() const {
    std::vector<int> out;
    for (const auto& e : events) {
      if (e.kind == PppEvent::Kind::Status) {
        out.push_back(e.status);
      }
    }
    return out;
  }
  // Runs the loop in 50 ms slices until done() holds; returns false at the deadline so a stuck
  // call fails its ASSERT instead of hanging the suite.
  bool runUntil(const std::function<bool()>& done, double seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      loop->runFor(0.05);
    }
    return true;
  }
  // A link has ended only when its last status is Disconnected; an empty list means it has not
  // started.
  bool ended() const { return !statuses().empty() && statuses().back() == kPppStatusDisconnected; }
  // Returns the first Exited event, which carries pppd's exit status and the cause.
  std::optional<PppExit> exitEvent() const {
    for (const auto& e : events) {
      if (e.kind == PppEvent::Kind::Exited) {
        return e.exit;
      }
    }
    return std::nullopt;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e.kind == PppEvent::Kind::Line) {
        out.push_back(e.line);
      }
    }
    return out;
  }

  FakeModem modem;
  // dir must be declared before files, because members are built in declaration order and files
  // takes its path from dir.
  TempDir dir;
  PppFiles files{dir.file("support/ppp")};
  std::shared_ptr<EventRunLoop> loop = EventRunLoop::create();
  std::vector<PppEvent> events;
};

TEST_F(PppServiceLinux, ACallConnectsWithTheModemsSpeedAndAStopHangsUp) {
  auto ppp = link();
  ASSERT_TRUE(ppp);
  auto started = ppp->start(PppStartOptions{});
  ASSERT_TRUE(started) << started.error().message;
  // Two statuses mean Connecting then Connected; stopping on ended() as well lets a failed call
  // fail fast, and the message shows how many commands the modem saw.
  ASSERT_TRUE(runUntil([&] { return statuses().size() >= 2 || ended(); })) << modem.commands().size();
  EXPECT_EQ(statuses(), (std::vector<int>{kPppStatusConnecting, kPppStatusConnected}));
  EXPECT_EQ(ppp->connectSpeed(), "52000");
  EXPECT_TRUE(modem.onLine());
  const auto commands = modem.commands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands.front(), "ATZ");
  // The last command is a tone dial of the phone number from the settings.
  EXPECT_EQ(commands.back(), "ATDT5550134");
  // pppd's own lines come through; what chat sent and received does not.
  auto seen = lines();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "Serial connection established."), seen.end());
  // The phone number is in chat's sends, so its absence shows chat's traffic is kept out of the
  // Line events.
  for (const auto& line : seen) {
    EXPECT_EQ(line.find("5550134"), std::string::npos) << line;
  }

  ASSERT_TRUE(ppp->stop(true));
  ASSERT_TRUE(runUntil([&] { return ended(); }));
  EXPECT_EQ(statuses(), (std::vector<int>{kPppStatusConnecting, kPppStatusConnected, kPppStatusDisconnecting,
                                          kPppStatusDisconnected}));
  ASSERT_TRUE(exitEvent());
  // A stop that was asked for ends with status 5 and no cause.
  EXPECT_EQ(exitEvent()->status, 5);
  EXPECT_EQ(exitEvent()->cause, "");
  EXPECT_TRUE(modem.waitFor([](const FakeModem& m) { return m.hangUps() == 1; }, std::chrono::seconds(5)));
  // Once the link has ended there is nothing to stop, so a second stop reports false.
  EXPECT_FALSE(ppp->stop(true));
}

TEST_F(PppServiceLinux, AFailedCallEndsWithTheCauseTheModemOrPppdGave) {
  struct Case {
    const char* answer;
    const char* behaviour;
    int status;
    std::string cause;
    std::vector<int> states;
  };
  const std::vector<int> dialFailed{kPppStatusConnecting, kPppStatusDisconnected};
  // A dial failure goes straight from Connecting to Disconnected; only the authentication failure,
  // which comes after CONNECT, passes through Disconnecting.
  const Case cases[] = {
      {"BUSY", "", 8, "BUSY", dialFailed},
      {"NO CARRIER", "", 8, "NO CARRIER", dialFailed},
      {"NO DIALTONE", "", 8, "NO DIALTONE", dialFailed},
      {"ERROR", "", 8, "ERROR", dialFailed},
      {"CONNECT 52000",
       "auth-fail",
       19,
       "PAP authentication failed",
       {kPppStatusConnecting, kPppStatusDisconnecting, kPppStatusDisconnected}},
      {"CONNECT 52000", "no-kernel", 4, "the kernel does not support PPP", dialFailed},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.answer + std::string(" ") + row.behaviour);
    // The fixture's events are shared across rows, so each row starts from an empty list and its
    // own modem answer, given after 100 ms.
    events.clear();
    modem.setAnswers({{row.answer, std::chrono::milliseconds(100)}});
    ::setenv("ZAVRO_FAKE_PPPD", row.behaviour, 1);
    // A new link per row picks up the behaviour just put in the environment.
    auto ppp = link();
    auto started = ppp->start(PppStartOptions{});
    ASSERT_TRUE(started) << started.error().message;
    ASSERT_TRUE(runUntil([&] { return ended(); }));
    EXPECT_EQ(statuses(), row.states);
    ASSERT_TRUE(exitEvent());
    EXPECT_EQ(exitEvent()->status, row.status);
    EXPECT_EQ(exitEvent()->cause, row.cause);
  }
}

TEST_F(PppServiceLinux, ADroppedCarrierEndsTheLinkAsAModemHangUp) {
  auto ppp = link();
  auto started = ppp->start(PppStartOptions{});
  ASSERT_TRUE(started) << started.error().message;
  ASSERT_TRUE(runUntil([&] { return ppp->status() == kPppStatusConnected; }));
  ASSERT_TRUE(modem.dropCarrier());
  ASSERT_TRUE(runUntil([&] { return ended(); }));
  EXPECT_EQ(statuses(), (std::vector<int>{kPppStatusConnecting, kPppStatusConnected, kPppStatusDisconnecting,
                                          kPppStatusDisconnected}));
  // The lost carrier gives status 16, with pppd's "Modem hangup" line as the cause.
  EXPECT_EQ(exitEvent()->status, 16);
  EXPECT_EQ(exitEvent()->cause, "Modem hangup");
}

TEST_F(PppServiceLinux, AStopWhileDialingLeavesNoPppdOrChatBehind) {
  // The answer is held back for 30 s so the stop lands while chat is still waiting on the dial.
  modem.setAnswers({{"CONNECT 52000", std::chrono::seconds(30)}});
  auto ppp = link();
  auto started = ppp->start(PppStartOptions{});
  ASSERT_TRUE(started) << started.error().message;
  ASSERT_TRUE(modem.waitFor([](const FakeModem& m) { return m.dials() == 1; }, std::chrono::seconds(10)));
  // Processes whose command line names the folder are pppd and chat, so this proves they are
  // running before the stop.
  EXPECT_FALSE(processesMentioning(files.folder()).empty());
  ASSERT_TRUE(ppp->stop(true));
  ASSERT_TRUE(runUntil([&] { return ended(); }));
  EXPECT_EQ(exitEvent()->status, 5);
  EXPECT_EQ(exitEvent()->cause, "");
  // After the stop no process names the folder, and the modem saw exactly one hang-up.
  EXPECT_TRUE(noProcessMentions(files.folder()));
  EXPECT_TRUE(modem.waitFor([](const FakeModem& m) { return m.hangUps() == 1; }, std::chrono::seconds(5)));
}

TEST_F(PppServiceLinux, AForcedStopKillsAPppdThatIgnoresSigtermAfterTheBound) {
  ::setenv("ZAVRO_FAKE_PPPD", "deaf", 1);
  auto ppp = link(0.5);
  auto started = ppp->start(PppStartOptions{});
  ASSERT_TRUE(started) << started.error().message;
  ASSERT_TRUE(runUntil([&] { return ppp->status() == kPppStatusConnected; }));
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(ppp->stop(true));
  ASSERT_TRUE(runUntil([&] { return ended(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(500));
  // 128 + SIGKILL is 137, the status the parser test below maps to "killed by signal 9".
  EXPECT_EQ(exitEvent()->status, 128 + SIGKILL);
  EXPECT_EQ(exitEvent()->cause, "");  // it was asked to end
  EXPECT_TRUE(noProcessMentions(files.folder()));
}

TEST_F(PppServiceLinux, DestroyingARunningLinkKillsPppdAndTheConnectScript) {
  modem.setAnswers({{"CONNECT 52000", std::chrono::seconds(30)}});
  auto ppp = link();
  auto started = ppp->start(PppStartOptions{});
  ASSERT_TRUE(started) << started.error().message;
  ASSERT_TRUE(modem.waitFor([](const FakeModem& m) { return m.dials() == 1; }, std::chrono::seconds(10)));
  // Destroying the connection without a stop must still kill pppd and the connect script.
  ppp.reset();
  EXPECT_TRUE(noProcessMentions(files.folder()));
}

// The account and number given at start differ from the stored settings, so the files are
// rewritten and the new number reaches the modem.
TEST_F(PppServiceLinux, StartOptionsThatDifferRewriteTheFilesAndTheyReachTheModem) {
  auto ppp = link();
  PppStartOptions options;
  options.authName = "other@corp";
  options.remoteAddress = "5550199";
  auto started = ppp->start(options);
  ASSERT_TRUE(started) << started.error().message;
  ASSERT_TRUE(runUntil([&] { return ppp->status() == kPppStatusConnected; }));
  EXPECT_EQ(modem.commands().back(), "ATDT5550199");
  auto stored = files.read();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->account, "other@corp");
  EXPECT_EQ(stored->password, "pw");  // kept: the options did not give one
  ppp->stop(true);
  ASSERT_TRUE(runUntil([&] { return ended(); }));
}

TEST_F(PppServiceLinux, NoServiceAndNoPppdAreReportedNotHidden) {
  // A folder with no settings gives no preferred service.
  auto none = PppService::linuxService(dir.file("nothing-here"));
  EXPECT_FALSE(none->userPreferredService());

  auto service = PppService::linuxService(files.folder(), dir.file("no-such-pppd"));
  auto ppp = service->createConnection(files.folder(), loop, [](const PppEvent&) {});
  ASSERT_TRUE(ppp);
  auto started = ppp->start(PppStartOptions{});
  // A missing pppd program is reported by start, with its path in the message.
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().message.find("no-such-pppd"), std::string::npos) << started.error().message;
  // Nothing was started, so stop reports false.
  EXPECT_FALSE(ppp->stop(true));
}

// Where the kernel lacks PPP (as on the machines these tests run on), the real pppd says so and the backend
// reports its documented status.
TEST_F(PppServiceLinux, TheRealPppdWithoutKernelSupportEndsWithStatusFour) {
  struct stat st {};
  struct utsname system {};
  ::uname(&system);
  // PPP counts as present if any of the three probes finds it: the device node, the kernel's
  // device list, or a PPP driver folder for the running kernel.
  const bool kernelHasPpp =
      ::stat("/dev/ppp", &st) == 0 || readFile("/proc/devices").find(" ppp\n") != std::string::npos ||
      ::stat((std::string("/lib/modules/") + system.release + "/kernel/drivers/net/ppp").c_str(), &st) == 0;
  // The test needs root, an installed pppd and a kernel without PPP; anything else skips it.
  if (::geteuid() != 0 || kernelHasPpp || ::stat("/usr/sbin/pppd", &st) != 0) {
    GTEST_SKIP() << "needs root, /usr/sbin/pppd and a kernel without PPP";
  }
  auto service = PppService::linuxService(files.folder(), "/usr/sbin/pppd");
  auto ppp = service->createConnection(files.folder(), loop, [this](const PppEvent& e) { events.push_back(e); });
  auto started = ppp->start(PppStartOptions{});
  ASSERT_TRUE(started) << started.error().message;
  ASSERT_TRUE(runUntil([&] { return ended(); }));
  ASSERT_TRUE(exitEvent());
  EXPECT_EQ(exitEvent()->status, 4);
  EXPECT_EQ(exitEvent()->cause, "the kernel does not support PPP");
}

// feed gives a state only for lines that change one, and cause keeps the first failure named.
TEST(PppdOutputParser, LinesGiveStatesAndTheFirstCause) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::optional<int>> states;
    std::string cause;
  };
  // In these rows, chat's lines yield no state; an alarm before Failed is named TIMEOUT; the local
  // IP line means Connected; a later Modem hangup does not replace an earlier CHAP failure; a
  // trailing carriage return does not hide the signal line.
  const Case cases[] = {
      {{"send (ATDT555^M)", "BUSY", " -- failed", "Failed (BUSY)", "Connect script failed"},
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       "BUSY"},
      {{"alarm", "Failed"}, {std::nullopt, std::nullopt}, "TIMEOUT"},
      {{"Failed"}, {std::nullopt}, ""},  // a failure without the alarm names nothing
      {{"Serial connection established.", "local  IP address 10.0.0.2", "Modem hangup", "Connection terminated."},
       {std::nullopt, kPppStatusConnected, kPppStatusDisconnecting, kPppStatusDisconnecting},
       "Modem hangup"},
      {{"CHAP authentication failed", "Modem hangup"},
       {std::nullopt, kPppStatusDisconnecting},
       "CHAP authentication failed"},
      {{"Terminating on signal 15\r"}, {kPppStatusDisconnecting}, ""},
  };
  for (const auto& row : cases) {
    PppdOutputParser parser;
    for (size_t i = 0; i < row.lines.size(); ++i) {
      EXPECT_EQ(parser.feed(row.lines[i]), row.states[i]) << row.lines[i];
    }
    EXPECT_EQ(parser.cause(), row.cause);
  }
  // With no lines fed, exitFor supplies a cause from the status alone, and none when a stop was
  // asked for, even for status 8.
  PppdOutputParser quiet;
  EXPECT_EQ(quiet.exitFor(10, false).cause, "the PPP negotiation failed");
  EXPECT_EQ(quiet.exitFor(5, false).cause, "");
  EXPECT_EQ(quiet.exitFor(8, true).cause, "");  // asked to stop: not a failed call
  EXPECT_EQ(pppdExitMeaning(137), "pppd was killed by signal 9");
}

}  // namespace
}  // namespace zavro::test
