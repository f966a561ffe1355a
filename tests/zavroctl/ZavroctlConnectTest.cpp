// zavroctl connect end to end: the demo configuration, the simulated platform and the recording netconfig.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <tuple>

#include "runtime/Process.h"
#include "sqm/SqmStore.h"
#include "support/RunTool.h"
#include "support/SimulatedNetconfig.h"
#include "support/TempDir.h"

namespace zavro {
namespace {

class ZavroctlConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy(std::string(ZAVRO_SOURCE_DIR) + "/data/demo", install.mkdir("Configuration"),
                          std::filesystem::copy_options::recursive);
    // A POP of a kind that is neither dial-up nor broadband: the simulated connection plays it.
    std::string cbook = test::readFile(install.file("Configuration/cbook.txt"));
    cbook += "US,USCA,Demo City,415,555-0000,990001,,,,,,,,,0.00,,,,,,0,4,,,0,10,SIM,S1,0x200,,,,,,\n";
    install.write("Configuration/cbook.txt", cbook);
    // The tool's recording mode; a POP that is neither dial-up nor broadband gets arguments the tool refuses
    // ("nothing to do"), so for it a fake records the call and answers success.
    const std::string netconfig =
        install.write("SharedSupport/netconfig",
                      "#!/bin/sh\ncase \" $* \" in *' -connection '*|*' -restore-previous '*) ;;\n"
                      "  *) echo \"$*\" >> '" +
                          home.file("fake-runs") +
                          "'; exit 0 ;;\nesac\n"
                          "exec '" +
                          test::netconfigProgram() + "' --simulate '" + home.file("runs") + "' \"$@\"\n");
    ::chmod(netconfig.c_str(), 0755);
  }

  std::unique_ptr<Process> start(std::vector<std::string> args, bool login = true) {
    Process::Options options = test::pipedChildOptions(environment());
    if (login) {
      // A dial-up attempt here has no pppd files (netconfig only records), so it ends at the dial timeout.
      for (const auto& [section, key, value] :
           {std::tuple{"Login", "UserName", "jo"}, std::tuple{"Login", "Domain", "corp"},
            std::tuple{"Connect", "DialTimeout", "1"}}) {
        test::ToolOptions quiet;
        quiet.environment = options.extraEnvironment;
        auto set = test::runTool(test::zavroctlProgram(),
                                 {"--install-dir", install.path(), "prefs", "set", section, key, value}, quiet);
        EXPECT_EQ(set.status, 0) << set.err;
      }
    }
    args.insert(args.begin(), {"--install-dir", install.path(), "connect"});
    return Process::start(test::zavroctlProgram(), args, options);
  }

  std::vector<std::string> environment() {
    std::vector<std::string> env{"ZAVRO_PLATFORM=sim", "HOME=" + home.path(), "XDG_DATA_HOME=" + home.file("data"),
                                 "XDG_CONFIG_HOME=" + home.file("config"), "TMPDIR=" + home.mkdir("tmp")};
    env.insert(env.end(), language.begin(), language.end());
    return env;
  }
  // The language settings of the runs (none: the tests' own, and no tables are installed).
  std::vector<std::string> language;
  std::string supportFile(const std::string& name) { return home.file("data/Zavro/ZavroConnect/" + name); }
  // Logs live in the state folder, ~/.local/state when XDG_STATE_HOME is not set.
  std::string logFile(const std::string& name) { return home.file(".local/state/Zavro/ZavroConnect/" + name); }

  // Reads standard output up to and including `line`; false when the output ends first.

  test::TempDir install;
  test::TempDir home;
};

TEST_F(ZavroctlConnect, TheSimulatedConnectionComesUpAndCtrlCDisconnectsCleanly) {
  auto p = start({"--password-stdin", "990001"});
  ASSERT_TRUE(p);
  p->writeStdin("secret\n");
  p->closeStdin();
  std::string out;
  // The update after connecting (no update server here) ends first.
  ASSERT_TRUE(test::readStdoutUntil(*p, "updateComplete no", out)) << out << p->readAllStderr();
  ::kill(p->pid(), SIGINT);
  out += p->readAllStdout();
  EXPECT_EQ(p->wait(), 0) << p->readAllStderr();
  EXPECT_EQ(out,
            "dialing 990001 Demo City, \n"
            "status connecting\n"
            "status connected\n"
            "updateComplete no\n"
            "interrupted\n"
            "alert Quit ZavroConnect: Quitting ZavroConnect will terminate your connection.\n"
            "status disconnecting\n"
            "status idle\n");
  EXPECT_EQ(test::readFile(home.file("fake-runs")), "-dhcp yes\n");
  auto runs = test::readSimulatedNetconfigRuns(home.file("runs"));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"-restore-previous", "yes", "-delete-zavro", "yes"}));
}

TEST_F(ZavroctlConnect, ADialUpPOPWithoutPppdFilesFailsAtOnceWithTheReasonAndIsRedialedOnce) {
  auto p = start({"--password-stdin", "100101"});
  ASSERT_TRUE(p);
  p->writeStdin("secret\n");
  p->closeStdin();
  std::string out = p->readAllStdout();
  EXPECT_EQ(p->wait(), 1);
  // No waiting for the dial timeout: each attempt ends with an alert that says why.
  const std::string attempt =
      "dialing 100101 San Francisco, 555-0134\n"
      "alert An error occurred while using the modem.: The dial-up link could not be started: no dial-up service "
      "is set up (netconfig has not written the pppd files).\n\nCheck your connections and try again.\n"
      "error\n";
  EXPECT_EQ(out, attempt + attempt + "error\nalert Dialing timed out.: Unable to connect to the specified numbers.\n");
  auto runs = test::readSimulatedNetconfigRuns(home.file("runs"));
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_TRUE(runs[0].passwordFromStdin);
  const std::string log = test::readFile(logFile("connection.log"));
  EXPECT_NE(log.find("PPP: Cannot start the dial-up link: no dial-up service is set up"), std::string::npos) << log;
  EXPECT_EQ(std::count(runs[0].args.begin(), runs[0].args.end(), "secret"), 0);

  // `zavroctl args` prints what the dial gave netconfig, the password (sent on standard input) masked.
  test::ToolOptions tool;
  tool.environment = environment();
  auto printed = test::runTool(test::zavroctlProgram(), {"--install-dir", install.path(), "args", "100101"}, tool);
  ASSERT_EQ(printed.status, 0) << printed.err;
  std::string given;
  for (size_t i = 0; i < runs[0].args.size(); ++i) {
    given += (i > 0 && runs[0].args[i - 1] == "-ppp-password" ? "********" : runs[0].args[i]) + "\n";
  }
  EXPECT_EQ(printed.out, given);
  EXPECT_NE(given.find("-ppp-phone\n555-0134\n"), std::string::npos) << given;
}

TEST_F(ZavroctlConnect, StatusTextsFollowTheUsersLanguageWhileTheMachineLinesStayAsTheyAre) {
  std::filesystem::copy(std::string(ZAVRO_SOURCE_DIR) + "/data/resources", install.file("Resources"),
                        std::filesystem::copy_options::recursive);
  language = {"LANG=fr_FR.UTF-8", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE=", "ZAVRO_LANGUAGE="};
  auto p = start({"--password-stdin", "100101"});
  ASSERT_TRUE(p);
  p->writeStdin("secret\n");
  p->closeStdin();
  std::string out = p->readAllStdout();
  const std::string err = p->readAllStderr();
  EXPECT_EQ(p->wait(), 1);
  // The alerts are table texts in French; the machine lines around them are as in any language.
  const std::string attempt =
      "dialing 100101 San Francisco, 555-0134\n"
      "alert Une erreur s'est produite lors de l'utilisation du modem.: La liaison d'accès commuté n'a pas pu "
      "démarrer : no dial-up service is set up (netconfig has not written the pppd files).\n\nVérifiez vos "
      "connexions, puis réessayez.\n"
      "error\n";
  EXPECT_EQ(out, attempt + attempt +
                     "error\nalert Délai de numérotation dépassé.: Impossible de se connecter aux numéros indiqués.\n");
  EXPECT_NE(err.find("Déconnecté\n"), std::string::npos) << err;
}

// The quoted columns of one exported attempt (a value may hold quotes of its own, as DialerVersion does).
std::vector<std::string> exportedColumns(const std::string& line) {
  std::vector<std::string> columns;
  const std::string inner = line.size() >= 2 ? line.substr(1, line.size() - 2) : "";
  for (size_t start = 0;;) {
    size_t end = inner.find("\",\"", start);
    columns.push_back(inner.substr(start, end - start));
    if (end == std::string::npos) {
      return columns;
    }
    start = end + 3;
  }
}

TEST_F(ZavroctlConnect, AFailedAttemptKeepsItsErrorCodeWhenAnotherProcessExportsIt) {
  auto first = start({"--password-stdin", "100101"});
  ASSERT_TRUE(first);
  first->writeStdin("secret\n");
  first->closeStdin();
  first->readAllStdout();
  ASSERT_EQ(first->wait(), 1);
  auto read = readSqmStore(supportFile("SqmRecord.plist"));
  ASSERT_TRUE(read);
  std::map<std::string, std::string> stored = *read;
  const std::string error = stored["ErrorCode"];
  ASSERT_NE(error, "0");
  ASSERT_NE(error, "");

  // A script's thruput event in between leaves the codes alone.
  test::ToolOptions options;
  options.environment = environment();
  auto thruput = test::runTool(test::thruputProgram(), {"-n"}, options);
  ASSERT_EQ(thruput.status, 0) << thruput.err;

  auto second = start({"--password-stdin", "100101"});
  ASSERT_TRUE(second);
  second->writeStdin("secret\n");
  second->closeStdin();
  second->readAllStdout();
  ASSERT_EQ(second->wait(), 1);
  // The second process's start exported the first one's attempt: the file's last line.
  std::string data = test::readFile(supportFile("SqmData.txt"));
  ASSERT_FALSE(data.empty());
  data.pop_back();
  auto columns = exportedColumns(data.substr(data.rfind('\n') + 1));
  ASSERT_EQ(columns.size(), 46u) << data;
  EXPECT_EQ(columns[29], error);                       // ErrorCode
  EXPECT_EQ(columns[44], stored["DisconnectReason"]);  // DisconnectReason
}

TEST_F(ZavroctlConnect, AStoredSmartRedialMovesOnToAnotherPOPOfTheCity) {
  test::ToolOptions options;
  options.environment = environment();
  auto set = test::runTool(test::zavroctlProgram(),
                           {"--install-dir", install.path(), "prefs", "set", "Connect", "SmartRedial", "YES"}, options);
  ASSERT_EQ(set.status, 0) << set.err;
  auto p = start({"--password-stdin", "100101"});
  ASSERT_TRUE(p);
  p->writeStdin("secret\n");
  p->closeStdin();
  std::string out = p->readAllStdout();
  EXPECT_EQ(p->wait(), 1);
  EXPECT_NE(out.find("dialing 100101 San Francisco"), std::string::npos) << out;
  EXPECT_NE(out.find("dialing 900101 San Francisco"), std::string::npos) << out;
}

TEST_F(ZavroctlConnect, MissingLoginAndBadArgumentsExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    bool login;
    std::string err;
  };
  const Case cases[] = {
      {{"990001"}, false, "the login is not complete"},
      {{"--password-stdin", "999999"}, true, "unknown POP ID '999999'"},
      {{"--access", "zz", "990001"}, true, "bad access mask"},
      {{}, true, "usage: zavroctl connect"},
  };
  for (const auto& row : cases) {
    auto p = start(row.args, row.login);
    ASSERT_TRUE(p);
    p->closeStdin();
    std::string err = p->readAllStderr();
    EXPECT_EQ(p->wait(), 2) << err;
    EXPECT_NE(err.find(row.err), std::string::npos) << err;
  }
  EXPECT_FALSE(test::fileExists(home.file("runs")));
}

}  // namespace
}  // namespace zavro
