// netconfig's command line: refused arguments, and the recording of the simulated mode with scripted statuses.
#include <gtest/gtest.h>

#include "support/NetconfigRun.h"
#include "support/SystemBusWatch.h"
#include "support/TestEnvironment.h"

namespace zavro::test {
namespace {

class NetconfigArguments : public ::testing::Test {
 protected:
  std::vector<std::string> environment(std::vector<std::string> extra = {}) {
    auto env = mEnv.childEnvironment();
    env.push_back(mBus.variable());
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }
  std::string recordFile() const { return mEnv.root().file("netconfig-runs.txt"); }

  TestEnvironment mEnv;
  SystemBusWatch mBus{mEnv.root().file("system-bus")};
};

struct RefusedCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

// Each case must be refused with status 1 and its own message, and the bus and support folder are
// checked only after all of them, so no refused command line in the list may have touched either.
TEST_F(NetconfigArguments, RefusesWhatItCannotUseBeforeChangingAnything) {
  // Several cases put valid options around the bad one, so the refusal has to come from that
  // single argument. The empty command line is refused too, rather than treated as a run that does
  // nothing.
  const std::vector<RefusedCase> cases = {
      {"unknown option", {"-dhcp", "yes", "-colour", "blue", "-connection", "ethernet"}, "unknown option '-colour'"},
      {"option without its value", {"-connection", "ppp", "-ppp-phone"}, "option '-ppp-phone' needs a value"},
      {"stray word", {"-connection", "ethernet", "eth0"}, "unexpected argument 'eth0'"},
      {"unknown interface", {"-connection", "bluetooth"}, "takes airport, ethernet or ppp, not 'bluetooth'"},
      {"idle time-out not a number", {"-connection", "ppp", "-ppp-idle", "10m"}, "number of seconds, not '10m'"},
      {"negative idle time-out", {"-connection", "ppp", "-ppp-idle", "-5"}, "number of seconds"},
      {"proxy with a quote", {"-proxy", "http://evil\"host:80", "-connection", "ethernet"}, "is not an HTTP proxy"},
      {"proxy with a bad port", {"-proxy", "http://proxy:99999", "-connection", "ethernet"}, "is not an HTTP proxy"},
      {"flag that is not yes or no", {"-connection", "ppp", "-ppp-wait-to-dial", "maybe"}, "takes yes or no"},
      {"restore flag that is not yes or no", {"-restore-previous", "later"}, "takes yes or no"},
      {"no arguments at all", {}, "nothing to do"},
  };
  // SCOPED_TRACE names the case in any failure, since every case shares the same assertions.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = runNetconfig(c.args, environment());
    // A refused command line exits 1, never 2, because 2 is read as "busy, run me again" (see the
    // help test).
    EXPECT_EQ(result.status, 1);
    // The message only has to be a substring of stderr. The next check compares everything after
    // the first newline: for "netconfig: unknown option '-colour'\nTry ...\n", find gives the
    // first '\n' and +1 starts the hint line. If stderr had no newline, npos + 1 wraps to 0 and
    // the whole text is compared, which fails.
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // One line saying what is wrong, then where the usage is (not the usage itself).
    EXPECT_EQ(result.err.substr(result.err.find('\n') + 1), "Try 'netconfig --help' for more information.\n");
  }
  // mBus watches the socket named in environment(), so contacted() stays false only if none of the
  // eleven runs opened the system bus.
  EXPECT_FALSE(mBus.contacted()) << "a refused command line must not reach NetworkManager";
  EXPECT_FALSE(fileExists(mEnv.supportDir() + "/ppp"));
}

// The usual questions are answered on standard output and succeed, touching nothing; the help says that
// a command line it cannot use fails with 1, since 2 means "busy, run me again" to the application.
TEST_F(NetconfigArguments, AnswersHelpAndVersion) {
  // rfind with a start position of 0 is a starts-with test: it returns 0 only when the output
  // begins with "usage: netconfig ".
  auto help = runNetconfig({"--help"}, environment());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: netconfig ", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("2 busy"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
  auto version = runNetconfig({"--version"}, environment());
  EXPECT_EQ(version.status, 0);
  // ZAVRO_VERSION is the macro compiled into the test, so the tool and the test must be built from
  // the same version.
  EXPECT_EQ(version.out, std::string("netconfig (ZavroConnect) ") + ZAVRO_VERSION + "\n");
  EXPECT_FALSE(mBus.contacted());
}

TEST_F(NetconfigArguments, SimulatedRunsRecordTheirArgumentVectorsExactly) {
  // The first two elements select simulated mode and the record file. Only the remaining ten are
  // expected in the record. The account holds a real tab and a backslash to exercise escaping, and
  // "-" as the password asks for it on standard input.
  std::vector<std::string> dial = {"--simulate",   recordFile(),   "-dhcp",         "yes", "-connection", "ppp",
                                   "-ppp-account", "ann\tcorp\\x", "-ppp-password", "-",   "-ppp-phone",  "555 1234"};
  // The third argument is fed to netconfig's standard input; here it carries the password line
  // that "-" promises.
  auto first = runNetconfig(dial, environment(), "secret word\n");
  EXPECT_EQ(first.status, 0) << first.err;
  std::vector<std::string> literal = {"--simulate", recordFile(), "-connection", "ppp", "-ppp-password", "open sesame"};
  EXPECT_EQ(runNetconfig(literal, environment()).status, 0);
  EXPECT_EQ(
      runNetconfig({"--simulate", recordFile(), "-restore-previous", "yes", "-delete-zavro", "yes"}, environment())
          .status,
      0);

  // Each simulated run adds one record to the same file, in run order, so three runs give three
  // entries.
  auto runs = readSimulatedNetconfigRuns(recordFile());
  ASSERT_EQ(runs.size(), 3U);
  EXPECT_EQ(runs[0].args, std::vector<std::string>(dial.begin() + 2, dial.end()));
  // Set because "-" was given and a password line actually arrived. The test at the end of this
  // file shows "-" without a line leaves it false.
  EXPECT_TRUE(runs[0].passwordFromStdin);
  EXPECT_EQ(runs[1].args, std::vector<std::string>(literal.begin() + 2, literal.end()));
  EXPECT_FALSE(runs[1].passwordFromStdin);
  EXPECT_EQ(runs[2].args, (std::vector<std::string>{"-restore-previous", "yes", "-delete-zavro", "yes"}));

  std::string text = readFile(recordFile());
  EXPECT_EQ(text.find("secret word"), std::string::npos) << "the password from standard input is not recorded";
  // Fields are separated by real tabs, and a tab inside a value is written as backslash-t while a
  // backslash is doubled. So ann<TAB>corp\x is stored as ann\tcorp\\x between two tabs.
  EXPECT_NE(text.find("-ppp-account\tann\\tcorp\\\\x\t"), std::string::npos) << text;
  EXPECT_FALSE(mBus.contacted());
}

TEST_F(NetconfigArguments, SimulatedStatusesComeFromTheEnvironment) {
  std::vector<std::string> restore = {"--simulate", recordFile(), "-restore-previous", "yes"};
  // A single number becomes the exit status of the simulated run; an empty value leaves the status
  // at 0.
  EXPECT_EQ(runNetconfig(restore, environment({"ZAVRO_NETCONFIG_STATUS=3"})).status, 3);
  EXPECT_EQ(runNetconfig(restore, environment({"ZAVRO_NETCONFIG_STATUS="})).status, 0);

  // A list is consumed one element per recorded run; the last element repeats.
  std::string scripted = mEnv.root().file("scripted.txt");
  // Using its own record file keeps the two restore runs above out of the count. With "2,2,0",
  // runs one and two get 2, run three gets 0, and run four repeats the last element, 0.
  std::vector<int> statuses;
  statuses.reserve(4);
  for (int i = 0; i < 4; ++i) {
    statuses.push_back(
        runNetconfig({"--simulate", scripted, "-connection", "ethernet"}, environment({"ZAVRO_NETCONFIG_STATUS=2,2,0"}))
            .status);
  }
  EXPECT_EQ(statuses, (std::vector<int>{2, 2, 0, 0}));
  // Every run is recorded whatever status it answers with.
  EXPECT_EQ(readSimulatedNetconfigRuns(scripted).size(), 4U);

  // A value that is not a number is refused with status 1, and the message names the variable.
  auto bad = runNetconfig(restore, environment({"ZAVRO_NETCONFIG_STATUS=busy"}));
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("ZAVRO_NETCONFIG_STATUS"), std::string::npos);
}

TEST_F(NetconfigArguments, SimulatedRunsAnswerAsScriptedAndSayWhatTheRealToolWouldRefuse) {
  // The hand-over was promised ("-") but no password line came: recorded without the marker, the
  // scripted status answered, and the refusal of the real tool said on standard error.
  auto noPassword = runNetconfig({"--simulate", recordFile(), "-connection", "ppp", "-ppp-password", "-"},
                                 environment({"ZAVRO_NETCONFIG_STATUS=2"}));
  // The scripted status wins even though the real tool would refuse this run; the refusal is only
  // reported on stderr.
  EXPECT_EQ(noPassword.status, 2);
  EXPECT_NE(noPassword.err.find("no password line on standard input"), std::string::npos);

  // With no status scripted, an unknown option still gives 0 in simulated mode; it is only
  // reported.
  auto unknown = runNetconfig({"--simulate", recordFile(), "-connection", "ethernet", "-speed", "fast"}, environment());
  EXPECT_EQ(unknown.status, 0);
  EXPECT_NE(unknown.err.find("unknown option '-speed'"), std::string::npos);

  auto runs = readSimulatedNetconfigRuns(recordFile());
  ASSERT_EQ(runs.size(), 2U);
  EXPECT_FALSE(runs[0].passwordFromStdin);
  // The unknown option and its value are recorded as given, so the record holds what the real tool
  // would have been handed.
  EXPECT_EQ(runs[1].args.back(), "fast");

  // --simulate without a record file is a command line netconfig cannot use, so it exits 1.
  EXPECT_EQ(runNetconfig({"--simulate"}, environment()).status, 1);
}

}  // namespace
}  // namespace zavro::test

namespace zavro::test {
namespace {

TEST_F(NetconfigArguments, SettingsWithoutAnInterfaceChangeNothingAndSucceed) {
  // A POP that needs no switching gives only "-dhcp yes": the network stays as it is, NetworkManager is not
  // even asked.
  auto run = runNetconfig({"-dhcp", "yes"}, environment());
  // No -connection means there is no interface to switch, so the run succeeds silently and the bus
  // watch stays uncontacted.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(mBus.contacted());
}

}  // namespace
}  // namespace zavro::test
