// zavroctl connect on a broadband POP end to end: netconfig, the network wait, the GI plug-in's login at a
// loopback gateway, connected, Ctrl-C, logout, idle.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "runtime/LogFile.h"
#include "runtime/Process.h"
#include "sqm/SqmRecord.h"
#include "support/GatewayScript.h"
#include "support/HttpTestServer.h"
#include "support/RunTool.h"
#include "support/SimulatedNetconfig.h"
#include "support/TestEnvironment.h"

namespace zavro {
namespace {

// Each test gets a copy of the demo configuration with the probe URL aimed at the loopback
// gateway, the staged GI plug-in, and a netconfig wrapper that records its runs instead of
// changing the network.
class ZavroctlBroadbandConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    // The demo configuration is copied whole first, and config.ini is then overwritten with only
    // the probe URL.
    std::filesystem::copy(std::string(ZAVRO_SOURCE_DIR) + "/data/demo", mInstall.mkdir("Configuration"),
                          std::filesystem::copy_options::recursive);
    // The probe page is the gateway's own host under another name, so the gateway intercepts it.
    mInstall.write("Configuration/config.ini",
                   "[Zavro]\nProbeURL=http://localhost:" + std::to_string(mGateway.port()) + "/probe\n");
    std::filesystem::copy_file(std::string(ZAVRO_STAGE_DIR) + "/PlugIns/AuthenticatorGI.so",
                               mInstall.mkdir("PlugIns") + "/AuthenticatorGI.so");
    // The wrapper execs the simulated netconfig with a runs file under the test root and passes
    // its own arguments through unchanged; chmod 0755 makes it executable, which the tool needs in
    // order to run it.
    const std::string netconfig =
        mInstall.write("SharedSupport/netconfig", "#!/bin/sh\nexec '" + test::netconfigProgram() + "' --simulate '" +
                                                      mEnvironment.root().file("runs") + "' \"$@\"\n");
    ::chmod(netconfig.c_str(), 0755);

    const std::string gw = "http://" + mGateway.authority();
    // The probe redirects to /portal, which serves the gateway page, so a full attempt makes four
    // requests: probe, portal, login, logoff.
    mGateway.route("/probe", test::HttpTestResponse::redirect(302, gw + "/portal"));
    mGateway.route("/portal", test::HttpTestResponse::ok(test::redirectPage(gw)));
    mGateway.route("/login", test::HttpTestResponse::ok(test::replyPage(gw, "50")));
    mGateway.route("/logoff", test::HttpTestResponse::ok(
                                  test::gisPage("LogoffReply", {{"MessageType", "130"}, {"ResponseCode", "150"}})));
  }

  // Pipes the child's standard streams and adds ZAVRO_PLATFORM=sim to the test environment.
  Process::Options options() const {
    Process::Options options = test::pipedChildOptions(mEnvironment.childEnvironment());
    options.extraEnvironment.push_back("ZAVRO_PLATFORM=sim");
    return options;
  }
  static std::string zavroctl() { return std::string(ZAVRO_STAGE_DIR) + "/bin/zavroctl"; }

  test::TestEnvironment mEnvironment;
  test::TempDir mInstall;
  test::HttpTestServer mGateway;
};

TEST_F(ZavroctlBroadbandConnect, LogsInAtTheGatewayAndLogsOutOnCtrlC) {
  // User name and domain are stored through the tool's own prefs command before connecting; stdin
  // is not piped because these runs read nothing.
  for (const auto& [key, value] : {std::pair{"UserName", "jo"}, std::pair{"Domain", "corp"}}) {
    Process::Options quiet = options();
    quiet.pipeStdin = false;
    auto set =
        Process::start(zavroctl(), {"--install-dir", mInstall.path(), "prefs", "set", "Login", key, value}, quiet);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->wait(), 0);
  }
  auto p = Process::start(zavroctl(), {"--install-dir", mInstall.path(), "connect", "--password-stdin", "200101"},
                          options());
  ASSERT_TRUE(p);
  // The CRLF ending checks that the carriage return is stripped along with the newline.
  p->writeStdin("s3cret&=\r\n");  // a line from a file written on another system
  p->closeStdin();
  std::string out;
  // The update after connecting (no update server here) ends first.
  ASSERT_TRUE(test::readStdoutUntil(*p, "updateComplete no", out)) << out << p->readAllStderr();
  ASSERT_EQ(mGateway.requestCount(), 3u);
  ::kill(p->pid(), SIGINT);
  out += p->readAllStdout();
  EXPECT_EQ(p->wait(), 0) << p->readAllStderr();
  EXPECT_EQ(out,
            "dialing 200101 San Francisco, Harbor Lights Hotel\n"
            "status connecting\n"
            "status connected\n"
            "updateComplete no\n"
            "interrupted\n"
            "alert Quit ZavroConnect: Quitting ZavroConnect will terminate your connection.\n"
            "status disconnecting\n"
            "status idle\n");

  std::vector<std::string> lines;
  for (const auto& request : mGateway.requests()) {
    lines.push_back(request.method + " " + request.target);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"GET /probe", "GET /portal", "POST /login", "GET /logoff"}));
  // "s3cret&=" must encode to "s3cret%26%3D", and the absence of %0D shows the carriage return was
  // left out.
  EXPECT_NE(mGateway.requests()[2].body.find("&Password=s3cret%26%3D"), std::string::npos);
  EXPECT_EQ(mGateway.requests()[2].body.find("%0D"), std::string::npos) << "the line end went into the password";

  // netconfig configured the wireless network, then restored the location; the password went nowhere near it.
  auto runs = test::readSimulatedNetconfigRuns(mEnvironment.root().file("runs"));
  // There is one run to dial, which names the guest network, and one to restore the previous
  // location.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_NE(std::find(runs[0].args.begin(), runs[0].args.end(), "HarborLights-Guest"), runs[0].args.end());
  EXPECT_EQ(runs[1].args, (std::vector<std::string>{"-restore-previous", "yes", "-delete-zavro", "yes"}));
  for (const auto& run : runs) {
    for (const auto& arg : run.args) {
      EXPECT_EQ(arg.find("s3cret"), std::string::npos);
    }
  }

  // The access procedure and location ID the gateway reply gave must have been kept in the shared
  // SQM record; the shared lock is released once both fields are read.
  auto record = SqmRecord::sharedRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->accessProcedure(), "1.0");
  EXPECT_EQ(record->locationID(), "loc-1");
  record->releaseSharedLock(false);

  const std::string log = test::readFile(mEnvironment.logDir() + "/connection.log");
  // Each fragment begins with "] ", so it can only match after the bracketed prefix of a log line.
  for (const char* line : {"] Loaded authenticator plug-in ", "] Logging in at POP 200101 as ",
                           "] Web login result: 0.\n", "] Web logout result: 0.\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // The password must not appear anywhere in the connection log.
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace zavro
