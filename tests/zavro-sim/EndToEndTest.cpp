// zavro-sim end to end: zavroctl logs in at every hotspot of the world, connects to a broadband POP of every
// plug-in, and thruput uploads the SQM data to the world's collector.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "runtime/Process.h"
#include "support/RunTool.h"
#include "support/SimulatedNetconfig.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestEnvironment.h"
#include "support/ZavroSimProcess.h"

namespace zavro::test {
namespace {

// Used as the password in every login and connect below; the connect test later checks that it
// never reaches the connection log.
const std::string kPassword = "demo-password";

// Each test gets a fresh world process, a temporary user environment, a certificate authority and
// an installation directory, all built in SetUp before any zavroctl run.
class ZavroSimEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The world serves TLS with this identity, and the tools accept it only because environment()
    // points SSL_CERT_FILE at the same authority's certificate.
    const TlsIdentity identity = mCA.issue();
    mSim = std::make_unique<ZavroSimProcess>(
        std::vector<std::string>{"--tls-cert", mEnvironment.root().write("sim-cert.pem", identity.certificatePem),
                                 "--tls-key", mEnvironment.root().write("sim-key.pem", identity.privateKeyPem),
                                 "--sqm-file", collected(), "--log", mEnvironment.root().file("sim.log")});
    // A fatal assertion in SetUp stops the test before its body runs, and the world's output is
    // shown to explain why it did not become ready.
    ASSERT_TRUE(mSim->ready()) << mSim->output();

    // An installation whose configuration points at the world, with every plug-in and a recording netconfig.
    std::filesystem::copy(std::string(ZAVRO_SOURCE_DIR) + "/data/demo", mInstall.mkdir("Configuration"),
                          std::filesystem::copy_options::recursive);
    // The copied demo config.ini is overwritten with a [Zavro] section that holds only these three
    // addresses, so the plug-ins probe, log in and log out against the world.
    mInstall.write("Configuration/config.ini", "[Zavro]\nProbeURL=" + mSim->address("ProbeURL") +
                                                   "\nWYLoginServer=" + mSim->address("WYLoginServer") +
                                                   "\nNXLogoutURL=" + mSim->address("NXLogoutURL") + "\n");
    const std::string plugins = mInstall.mkdir("PlugIns");
    // XX is the row that the tests use on the open network, where there is no gateway.
    for (const char* code : {"GI", "WY", "NX", "IT", "XX"}) {
      const std::string name = std::string("/Authenticator") + code + ".so";
      std::filesystem::copy_file(std::string(ZAVRO_STAGE_DIR) + "/PlugIns" + name, plugins + name);
    }
    // netconfig is a shell wrapper that runs the simulated netconfig with a runs file and passes
    // on all its own arguments; chmod 0755 makes it executable.
    const std::string netconfig =
        mInstall.write("SharedSupport/netconfig", "#!/bin/sh\nexec '" + netconfigProgram() + "' --simulate '" +
                                                      mEnvironment.root().file("runs") + "' \"$@\"\n");
    ::chmod(netconfig.c_str(), 0755);
  }

  // The file where the world appends every SQM line it receives; SetUp passes it to the world as
  // --sqm-file.
  std::string collected() const { return mEnvironment.root().file("collected-sqm.txt"); }

  std::vector<std::string> environment() const {
    // Starts from the test environment's child variables and adds the simulated platform and the
    // trusted CA file.
    std::vector<std::string> entries = mEnvironment.childEnvironment();
    entries.push_back("ZAVRO_PLATFORM=sim");
    entries.push_back("SSL_CERT_FILE=" + mCA.writeCertificate(mEnvironment.root().file("ca.pem")));
    return entries;
  }

  // Puts --install-dir first so that every call works on this fixture's installation; `input`
  // becomes the tool's stdin.
  ToolResult zavroctl(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), {"--install-dir", mInstall.path()});
    ToolOptions options;
    options.input = input;
    options.environment = environment();
    return runTool(zavroctlProgram(), args, options);
  }

  // The world logs a request once its answer is out, so the line may come a moment after the client is done.
  bool logHas(const std::string& line) const {
    // Fifty tries with 100 ms between them give the world about five seconds; the search includes
    // the prefix and the newline, so only a whole log line matches.
    for (int tries = 0; tries < 50; ++tries) {
      if (readFile(mEnvironment.root().file("sim.log")).find("zavro-sim: " + line + "\n") != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The world's state text holds one "CODE logged-in" line for each hotspot that still has the
  // traveller logged in.
  bool loggedIn(const std::string& code) const {
    return mSim->state().find(code + " logged-in\n") != std::string::npos;
  }

  TestEnvironment mEnvironment;
  TestCertificateAuthority mCA;
  TempDir mInstall;
  // mSim is declared last, so it is destroyed first, before the temporary directories that hold
  // its files.
  std::unique_ptr<ZavroSimProcess> mSim;
};

TEST_F(ZavroSimEndToEnd, ZavroctlAuthenticatesAtEveryHotspot) {
  struct Row {
    std::string code;
    std::string network;
    std::string gatewayLogin;  // the world's log line of the login
    std::string out;
  };
  // The open row has no gateway log line to check, and its output has no accessProcedure or
  // locationID.
  const Row rows[] = {
      {"GI", "GI", "GI POST /gi/login 200", "result 0\naccessProcedure 1.0\nlocationID SIM-GI-1\nlogout 0\n"},
      {"WY", "WY", "WY-login POST /roamer_login.adp 200",
       "result 0\naccessProcedure WY.1\nlocationID SIM-WY-1\nlogout 0\n"},
      {"NX", "NX", "NX POST /usg/process 302", "result 0\naccessProcedure NX.1\nlocationID SIM-NX-1\nlogout 0\n"},
      {"IT", "IT", "IT POST /cgi-bin/login.sh 200", "result 0\naccessProcedure IT.1\nlocationID SIM-IT-1\nlogout 0\n"},
      {"XX", "open", "", "result 0\nlogout 0\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    // Switches the world to this row's network before the login.
    ASSERT_TRUE(mSim->join(row.network));
    // With --logout the tool logs out after logging in; that is why "logout 0" is expected and the
    // hotspot no longer shows as logged in.
    ToolResult r = zavroctl({"authenticate", row.code, "--probe", mSim->address("ProbeURL"), "--user",
                             "traveller@example.net", "--password-stdin", "--logout"},
                            kPassword + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, row.out);
    EXPECT_FALSE(loggedIn(row.code));
    // An empty gatewayLogin, as in the open row, skips the log check.
    if (!row.gatewayLogin.empty()) {
      EXPECT_TRUE(logHas(row.gatewayLogin));
    }
  }

  // The gateway refuses a wrong password its own way, and the traveller stays outside.
  ASSERT_TRUE(mSim->join("WY"));
  // The password is given on the command line instead of stdin; the run fails with status 1 and
  // result 4, and prints no logout line because there was no login.
  ToolResult refused = zavroctl({"authenticate", "WY", "--probe", mSim->address("ProbeURL"), "--user",
                                 "traveller@example.net", "--password", "guess"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "result 4\naccessProcedure WY.1\nlocationID SIM-WY-1\n");
  EXPECT_FALSE(loggedIn("WY"));
}

TEST_F(ZavroSimEndToEnd, ConnectsToABroadbandPOPOfEveryPlugInThenUploadsTheSqmData) {
  // Stores the user name and the domain in the preferences so that connect can log in; the
  // password still comes on stdin.
  for (const auto& [key, value] : {std::pair{"UserName", "traveller"}, std::pair{"Domain", "example.net"}}) {
    ASSERT_EQ(zavroctl({"prefs", "set", "Login", key, value}).status, 0);
  }
  struct Row {
    std::string pop;
    std::string network;
    std::string dialing;
  };
  const Row rows[] = {
      {"200101", "GI", "San Francisco, Harbor Lights Hotel"},  {"200103", "WY", "New York, Copperleaf Cafe"},
      {"200104", "NX", "Austin, Lone Star Conference Center"}, {"210101", "IT", "Toronto, Maple Court Suites"},
      {"200105", "open", "San Jose, Orchard Open Lobby"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pop);
    ASSERT_TRUE(mSim->join(row.network));
    // Piped options let the test write the password to the running process and read its stdout
    // before it exits.
    Process::Options options = pipedChildOptions(environment());
    auto p = Process::start(zavroctlProgram(),
                            {"--install-dir", mInstall.path(), "connect", "--password-stdin", row.pop}, options);
    ASSERT_TRUE(p);
    p->writeStdin(kPassword + "\n");
    p->closeStdin();
    std::string out;
    // The update after connecting (the installation names no update server) ends first.
    ASSERT_TRUE(readStdoutUntil(*p, "updateComplete no", out)) << out << p->readAllStderr();
    // The open network has no gateway, so it has no logged-in state to check.
    if (row.network != "open") {
      EXPECT_TRUE(loggedIn(row.network)) << mSim->state();
    }
    ::kill(p->pid(), SIGINT);
    out += p->readAllStdout();
    EXPECT_EQ(p->wait(), 0) << p->readAllStderr();
    EXPECT_EQ(out, "dialing " + row.pop + " " + row.dialing +
                       "\nstatus connecting\nstatus connected\nupdateComplete no\ninterrupted\n"
                       "alert Quit ZavroConnect: Quitting ZavroConnect will terminate your connection.\n"
                       "status disconnecting\nstatus idle\n")
        << readFile(mEnvironment.logDir() + "/connection.log") << mSim->state();
    // After the disconnect, no hotspot may still hold a login.
    EXPECT_EQ(mSim->state().find(" logged-in"), std::string::npos) << mSim->state();
  }
  const std::string log = readFile(mEnvironment.logDir() + "/connection.log");
  EXPECT_EQ(log.find(kPassword), std::string::npos);

  // Every attempt left its line for the collector; thruput hands them over and keeps none.
  const std::string data = mEnvironment.supportDir() + "/SqmData.txt";
  // Each connect attempt above appended its line here, so the file must not be empty.
  const std::string lines = readFile(data);
  ASSERT_FALSE(lines.empty());
  ToolOptions options;
  options.environment = environment();
  // The upload must hand over exactly these lines, in order, and remove the local file.
  ToolResult upload = runTool(thruputProgram(), {"-h", mSim->address("SqmServer"), "-u", "traveller"}, options);
  EXPECT_EQ(upload.status, 0) << upload.err;
  EXPECT_EQ(readFile(collected()), lines);
  EXPECT_FALSE(std::filesystem::exists(data));
  // Waits through logHas because the world writes this line only after its answer is sent.
  EXPECT_TRUE(logHas("sqm POST /sqm 200"));
}

}  // namespace
}  // namespace zavro::test
