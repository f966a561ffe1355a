// Ctrl-C in zavroctl connect ends the attempt promptly in each phase that holds it open: netconfig
// switching, a web login request the gateway never answers, the wait between two polls and a poll itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "runtime/Process.h"
#include "support/GatewayScript.h"
#include "support/HttpTestServer.h"
#include "support/RunTool.h"
#include "support/SimulatedNetconfig.h"
#include "support/TestEnvironment.h"

namespace zavro {
namespace {

using namespace std::chrono_literals;
using test::HttpTestResponse;

// Far more than a cancel may take (the figures themselves come from scripts/measure-cancel), far less than
// any phase would hold the attempt without one.
constexpr auto kGenerousBound = 15s;

// Waits for `ready` in 10 ms steps, for up to 20 seconds.
bool waitFor(const std::function<bool()>& ready) {
  for (int i = 0; i < 2000; ++i) {
    if (ready()) {
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class ZavroctlCancel : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy(std::string(ZAVRO_SOURCE_DIR) + "/data/demo", mInstall.mkdir("Configuration"),
                          std::filesystem::copy_options::recursive);
    mInstall.write("Configuration/config.ini",
                   "[Zavro]\nProbeURL=http://localhost:" + std::to_string(mGateway.port()) + "/probe\n");
    std::filesystem::copy_file(std::string(ZAVRO_STAGE_DIR) + "/PlugIns/AuthenticatorGI.so",
                               mInstall.mkdir("PlugIns") + "/AuthenticatorGI.so");
    const std::string gw = "http://" + mGateway.authority();
    mGateway.route("/probe", HttpTestResponse::redirect(302, gw + "/portal"));
    mGateway.route("/portal", HttpTestResponse::ok(test::redirectPage(gw)));
    mGateway.route("/abort", HttpTestResponse::ok(
                                 test::gisPage("AbortLoginReply", {{"MessageType", "150"}, {"ResponseCode", "151"}})));
    for (const auto& [key, value] : {std::pair{"UserName", "jo"}, std::pair{"Domain", "corp"}}) {
      auto set = Process::start(zavroctl(), {"--install-dir", mInstall.path(), "prefs", "set", "Login", key, value},
                                options(false));
      ASSERT_TRUE(set);
      ASSERT_EQ(set->wait(), 0);
    }
  }

  // netconfig as the simulated one, except that a dial (not a restore) first holds for `holdSeconds`.
  void installNetconfig(int holdSeconds) {
    const std::string started = mEnvironment.root().file("netconfig-started");
    const std::string script = "#!/bin/sh\nif [ \"$1\" != -restore-previous ]; then\n  : > '" + started +
                               "'\n  exec sleep " + std::to_string(holdSeconds) + "\nfi\nexec '" +
                               test::netconfigProgram() + "' --simulate '" + mEnvironment.root().file("runs") +
                               "' \"$@\"\n";
    const std::string path = mInstall.write("SharedSupport/netconfig", holdSeconds > 0 ? script : plainNetconfig());
    ::chmod(path.c_str(), 0755);
  }
  std::string plainNetconfig() {
    return "#!/bin/sh\nexec '" + test::netconfigProgram() + "' --simulate '" + mEnvironment.root().file("runs") +
           "' \"$@\"\n";
  }

  // Ctrl-C to `p`, then its exit status once it has ended (nullopt: still running after the wait) and how
  // long that took.
  struct Ended {
    std::optional<int> status;
    std::chrono::steady_clock::duration took{};
  };
  Ended interrupt(Process& p) {
    const auto cancelled = std::chrono::steady_clock::now();
    ::kill(p.pid(), SIGINT);
    Ended ended;
    if (waitFor([&] { return (ended.status = p.tryWait()).has_value(); })) {
      ended.took = std::chrono::steady_clock::now() - cancelled;
    }
    return ended;
  }

  Process::Options options(bool pipes = true) const {
    Process::Options options;
    options.pipeStdin = pipes;
    options.pipeStdout = pipes;
    options.pipeStderr = pipes;
    options.extraEnvironment = mEnvironment.childEnvironment();
    options.extraEnvironment.push_back("ZAVRO_PLATFORM=sim");
    return options;
  }
  static std::string zavroctl() { return std::string(ZAVRO_STAGE_DIR) + "/bin/zavroctl"; }

  test::TestEnvironment mEnvironment;
  test::TempDir mInstall;
  test::HttpTestServer mGateway;
};

TEST_F(ZavroctlCancel, CtrlCEndsEachPhasePromptlyAsAUserCancel) {
  struct Row {
    const char* phase;
    int netconfigHold;  // seconds a dial's netconfig holds; 0: none
    std::function<void(const std::string& gw)> routes;
    size_t requestsWhenHeld;            // gateway requests received once the phase holds (0: netconfig)
    std::vector<std::string> requests;  // every request the gateway got, the abort request included
  };
  auto& gateway = mGateway;
  const Row rows[] = {
      {"netconfig switching", 60, [](const std::string&) {}, 0, {}},
      {"login request unanswered",
       0,
       [&](const std::string&) {
         gateway.route("/login", HttpTestResponse(200, "").firstByteDelay(HttpTestResponse::kForever));
       },
       3,
       {"GET /probe", "GET /portal", "POST /login", "GET /abort"}},
      {"wait between polls",
       0,
       [&](const std::string& gw) {
         gateway.route("/login",
                       HttpTestResponse::ok(test::replyPage(gw, "201", {{"LoginResultsURL", gw + "/results"}})));
         gateway.route("/results", HttpTestResponse::ok(test::replyPage(gw, "201", {{"Delay", "50"}})));
       },
       4,
       {"GET /probe", "GET /portal", "POST /login", "GET /results", "GET /abort"}},
      {"poll unanswered",
       0,
       [&](const std::string& gw) {
         gateway.route("/login",
                       HttpTestResponse::ok(test::replyPage(gw, "201", {{"LoginResultsURL", gw + "/results"}})));
         gateway.route("/results", HttpTestResponse(200, "").firstByteDelay(HttpTestResponse::kForever));
       },
       4,
       {"GET /probe", "GET /portal", "POST /login", "GET /results", "GET /abort"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.phase);
    const size_t before = mGateway.requests().size();
    std::filesystem::remove(mEnvironment.root().file("runs"));
    std::filesystem::remove(mEnvironment.root().file("netconfig-started"));
    installNetconfig(row.netconfigHold);
    row.routes("http://" + mGateway.authority());

    auto p = Process::start(zavroctl(), {"--install-dir", mInstall.path(), "connect", "--password-stdin", "200101"},
                            options());
    ASSERT_TRUE(p);
    p->writeStdin("pw\n");
    p->closeStdin();
    if (row.netconfigHold > 0) {
      ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(mEnvironment.root().file("netconfig-started")); }));
    } else {
      ASSERT_TRUE(mGateway.waitForRequests(before + row.requestsWhenHeld, 20s));
    }
    std::this_thread::sleep_for(200ms);  // well inside the phase

    const Ended ended = interrupt(*p);
    ASSERT_TRUE(ended.status) << "still running";
    EXPECT_LT(ended.took, kGenerousBound);
    EXPECT_EQ(*ended.status, 1);  // never connected

    const std::string out = p->readAllStdout();
    // The only alert is the quit question; no error is shown for the user's own cancel.
    EXPECT_EQ(out.find("alert "), out.find("alert Quit ZavroConnect")) << out;
    EXPECT_EQ(out.find("alert ", out.find("alert ") + 1), std::string::npos) << out;
    EXPECT_EQ(out.find("error"), std::string::npos) << out;

    std::vector<std::string> lines;
    const auto requests = mGateway.requests();
    for (size_t i = before; i < requests.size(); ++i) {
      lines.push_back(requests[i].method + " " + requests[i].path);
    }
    EXPECT_EQ(lines, row.requests);
    // The network is put back as after any failed attempt.
    auto runs = test::readSimulatedNetconfigRuns(mEnvironment.root().file("runs"));
    ASSERT_FALSE(runs.empty()) << out;
    EXPECT_EQ(runs.back().args, (std::vector<std::string>{"-restore-previous", "yes", "-delete-zavro", "yes"}));
  }
}

// An administrator action of the pre-dial point to be waited for that takes a minute: Ctrl-C ends the connect
// at once as a user cancel, leaving the action's program to end by itself, and nothing is dialed.
TEST_F(ZavroctlCancel, CtrlCDuringAWaitedActionEndsTheConnectPromptly) {
  installNetconfig(0);
  const std::string started = mEnvironment.root().file("action-started");
  const std::string pidFile = mEnvironment.root().file("action.pid");
  // Its output goes elsewhere, so that the program left running does not hold zavroctl's pipe open.
  const std::string action = mInstall.write("held-action", "#!/bin/sh\necho $$ > '" + pidFile + "'\n: > '" + started +
                                                               "'\nexec sleep 60 >/dev/null 2>&1 </dev/null\n");
  ::chmod(action.c_str(), 0755);
  mInstall.write("Configuration/config.ini", "[Zavro]\nProbeURL=http://localhost:" + std::to_string(mGateway.port()) +
                                                 "/probe\n[Actions]\nAction0=" + action + ",1,1,s,held,3\n");

  auto p = Process::start(zavroctl(), {"--install-dir", mInstall.path(), "connect", "--password-stdin", "200101"},
                          options());
  ASSERT_TRUE(p);
  p->writeStdin("pw\n");
  p->closeStdin();
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(started); }));
  std::this_thread::sleep_for(200ms);

  const Ended ended = interrupt(*p);
  ASSERT_TRUE(ended.status) << "still running";
  EXPECT_LT(ended.took, kGenerousBound);
  EXPECT_EQ(*ended.status, 1);
  const std::string out = p->readAllStdout();
  EXPECT_EQ(out, "interrupted\nalert Quit ZavroConnect: Quitting ZavroConnect will terminate your connection.\n");
  EXPECT_TRUE(test::readSimulatedNetconfigRuns(mEnvironment.root().file("runs")).empty()) << "something was dialed";
  const pid_t pid = static_cast<pid_t>(std::atoi(test::readFile(pidFile).c_str()));
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), 0) << "the action's program was killed";
  ::kill(pid, SIGKILL);
}

// zavroctl authenticate: Ctrl-C during a login the gateway never answers ends it, and the abort request goes out.
TEST_F(ZavroctlCancel, CtrlCEndsAnAuthenticateAndSendsTheAbortRequest) {
  const std::string gw = "http://" + mGateway.authority();
  mGateway.route("/probe", HttpTestResponse::ok(test::redirectPage(gw)));
  mGateway.route("/login", HttpTestResponse(200, "").firstByteDelay(HttpTestResponse::kForever));
  auto p = Process::start(zavroctl(),
                          {"--install-dir", mInstall.path(), "authenticate", "GI", "--probe", gw + "/probe", "--user",
                           "jo@corp", "--password-stdin"},
                          options());
  ASSERT_TRUE(p);
  p->writeStdin("pw\n");
  p->closeStdin();
  ASSERT_TRUE(mGateway.waitForRequests(2, 20s));
  std::this_thread::sleep_for(200ms);
  const Ended ended = interrupt(*p);
  ASSERT_TRUE(ended.status) << "still running";
  EXPECT_LT(ended.took, kGenerousBound);
  EXPECT_EQ(*ended.status, 1);
  EXPECT_EQ(p->readAllStdout(), "interrupted\nresult 10\naccessProcedure 1.0\nlocationID loc-1\n");
  const auto requests = mGateway.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].method + " " + requests[2].path, "GET /abort");
}

}  // namespace
}  // namespace zavro
