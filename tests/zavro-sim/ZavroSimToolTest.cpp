// The zavro-sim program: its help, its usage errors, and how it stops.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "support/RunTool.h"
#include "support/ZavroSimProcess.h"

namespace zavro::test {
namespace {

// Each tool run is a separate process, and each check compares exit status and message text
// exactly, so changing a message in the program means changing the matching string here.
TEST(ZavroSimTool, HelpAndUsage) {
  ToolResult help = runTool(zavroSimProgram(), {"--help"});
  EXPECT_EQ(help.status, 0);
  // The help must contain each of these fragments somewhere, in any order; a missing one is
  // reported by streaming the fragment itself.
  for (const char* text :
       {"usage: zavro-sim", "/sim/join?hotspot=CODE", "--tls-cert", "/moved/PATH", "--lifetime", "SIGTERM"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  // rfind from position 0 can only match at the very start, so this requires the version line to
  // begin with the program name and the product in parentheses, whatever follows.
  EXPECT_EQ(runTool(zavroSimProgram(), {"--version"}).out.rfind("zavro-sim (ZavroConnect) ", 0), 0u);

  // Each pair is an argument list and the message the program must print first for it; 65530 fits
  // in 16 bits yet is still rejected, so the accepted port range is narrower than that.
  const std::pair<std::vector<std::string>, std::string> wrong[] = {
      {{"--port", "http"}, "--port: not a port: http"},
      {{"--port", "65530"}, "--port: not a port: 65530"},
      {{"--lifetime", "-1"}, "--lifetime: not a number of seconds"},
      {{"--tls-cert", "cert.pem"}, "--tls-cert and --tls-key go together"},
      {{"--bogus", "1"}, "unknown option --bogus"},
      {{"--user"}, "option --user needs a value"},
  };
  for (const auto& [args, message] : wrong) {
    ToolResult r = runTool(zavroSimProgram(), args);
    // Status 2 is kept for usage errors, apart from the 1 given below for a hotspot name that
    // parses but is not known.
    EXPECT_EQ(r.status, 2) << message;
    // One line naming what is wrong, then a pointer to the help.
    EXPECT_EQ(r.err.rfind("zavro-sim: " + message, 0), 0u) << r.err;
    // Everything after the first newline must be exactly the hint, so the error itself may take
    // only one line.
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), "Try 'zavro-sim --help' for more information.\n");
  }
  // "ZZ" is a well-formed option value, so it fails after parsing and exits with 1, not 2.
  ToolResult badHotspot = runTool(zavroSimProgram(), {"--hotspot", "ZZ"});
  EXPECT_EQ(badHotspot.status, 1);
  EXPECT_NE(badHotspot.err.find("unknown hotspot 'ZZ'"), std::string::npos) << badHotspot.err;
}

TEST(ZavroSimTool, PrintsWhereEverythingIsAndStopsOnSigtermAndSigint) {
  // Each pass starts its own simulator, so the two signals are tested independently; the name is
  // the word the program prints in its stopped line.
  for (const auto& [signal, name] : {std::pair{SIGTERM, "Terminated"}, std::pair{SIGINT, "Interrupt"}}) {
    ZavroSimProcess sim({"--hotspot", "open"});
    ASSERT_TRUE(sim.ready()) << sim.output();
    for (const char* key : {"ProbeURL", "Control", "Gateway-GI", "Gateway-WY", "Gateway-NX", "Gateway-IT",
                            "NXLogoutURL", "UpdateServer", "SqmServer"}) {
      EXPECT_FALSE(sim.address(key).empty()) << key;
    }
    EXPECT_EQ(sim.address("ProbeURL").rfind("http://localhost:", 0), 0u);
    EXPECT_EQ(sim.address("WYLoginServer"), "");  // no certificate, no operator login server
    // With "--hotspot open", the network reports open and each of the four gateways starts logged
    // out.
    EXPECT_EQ(sim.state(), "network open\nGI logged-out\nWY logged-out\nNX logged-out\nIT logged-out\n");
    // A stop caused by either signal still exits with 0.
    EXPECT_EQ(sim.stop(signal), 0);
    EXPECT_NE(sim.output().find(std::string("\nstopped (") + name + ")\n"), std::string::npos) << sim.output();
  }
}

TEST(ZavroSimTool, StopsByItselfAfterItsLifetime) {
  const auto start = std::chrono::steady_clock::now();
  ToolOptions options;
  // The 20-second timeout is far above the one-second lifetime, so a simulator that never stops
  // fails the test instead of hanging it.
  options.timeout = std::chrono::seconds(20);
  ToolResult r = runTool(zavroSimProgram(), {"--lifetime", "1"}, options);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 0) << r.err;
  // The ready and stopped lines are adjacent, so nothing may be printed between start-up and the
  // end of the lifetime.
  EXPECT_NE(r.out.find("\nready\nstopped\n"), std::string::npos) << r.out;
  // At least the full second must pass; the upper bound leaves room for slow start-up.
  EXPECT_GE(took, std::chrono::seconds(1));
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(ZavroSimTool, ABusyPortEndsItWithOne) {
  // The first simulator keeps its port for the rest of the test, and everything after the last
  // colon of its probe URL is taken as that port.
  ZavroSimProcess first({});
  ASSERT_TRUE(first.ready()) << first.output();
  const std::string probe = first.address("ProbeURL");
  const std::string port = probe.substr(probe.rfind(':') + 1);
  ToolResult second = runTool(zavroSimProgram(), {"--port", port});
  // Failing to listen is a run-time failure, status 1 and not the usage status 2, and the message
  // names the loopback address and port.
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("127.0.0.1:" + port + ": cannot listen for the probe server"), std::string::npos)
      << second.err;
}

}  // namespace
}  // namespace zavro::test
