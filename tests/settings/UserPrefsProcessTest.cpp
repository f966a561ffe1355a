// The preferences file shared by separate processes, the final save on SIGTERM/SIGHUP, and the store choice.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "platform/CredentialStoreBackends.h"
#include "runtime/Process.h"
#include "settings/AdminPrefs.h"
#include "settings/UserPrefs.h"
#include "support/TestEnvironment.h"

namespace zavro {
namespace {

// Runs the preferences code in this test process and in a separately started helper binary, so
// that both sides read and write the same preferences file under the test's directories. options()
// builds the child's environment, and helper() runs one helper command and captures what it
// prints. openHere() starts preferences in this process from the file as it is at that moment. The
// tests check three things: values written by one process are visible to the other, a SIGTERM or
// SIGHUP still triggers the final save, and the file-based credential store is chosen when no
// session bus can be reached.
class UserPrefsProcessTest : public ::testing::Test {
 protected:
  // The helper sees the same roots as this test; the simulated platform keeps it off the session bus.
  Process::Options options(std::vector<std::string> extra = {}) const {
    Process::Options o;
    o.pipeStdout = true;
    // The child inherits the test environment's variables, so its configuration, support and log
    // directories are the same ones this process uses.
    o.extraEnvironment = env.childEnvironment();
    o.extraEnvironment.push_back("ZAVRO_PLATFORM=sim");
    // Extra entries are appended after the simulated-platform entry, so a caller's ZAVRO_PLATFORM=
    // comes later in the list than ZAVRO_PLATFORM=sim.
    o.extraEnvironment.insert(o.extraEnvironment.end(), extra.begin(), extra.end());
    return o;
  }

  int helper(const std::vector<std::string>& args, std::string& output) const {
    // Every helper command is prefixed with --config and this test's configuration directory; the
    // store test below calls runCapturing directly and passes no --config.
    std::vector<std::string> all{"--config", env.configDir()};
    all.insert(all.end(), args.begin(), args.end());
    return Process::runCapturing(kHelper, all, "", output, options());
  }

  std::unique_ptr<UserPrefs> openHere() const {
    auto admin = std::make_shared<AdminPrefs>();
    admin->load();
    // Each call loads fresh administrator settings and reads the preferences file as it is now. It
    // also gets its own empty MemoryCredentialStore, so passwords are never shared between two
    // calls.
    return std::make_unique<UserPrefs>(std::make_shared<PersistentDomain>(Environment::current()->preferencesFile()),
                                       admin, std::make_shared<MemoryCredentialStore>());
  }

  const std::string kHelper = std::string(ZAVRO_TEST_BIN_DIR) + "/prefs_helper";
  test::TestEnvironment env;
};

TEST_F(UserPrefsProcessTest, OneProcessWritesAndAnotherReads) {
  std::string out;
  ASSERT_EQ(helper({"set", "Connect", "Device", "/dev/ttyUSB0"}, out), 0);
  EXPECT_EQ(openHere()->dialDevice(), "/dev/ttyUSB0");

  {
    auto prefs = openHere();
    prefs->setFromAreaCode("030");
    // The file is only written by this final save, so the helper's read below sees 030 only if
    // this call succeeds.
    ASSERT_TRUE(prefs->applicationWillTerminate());
  }
  ASSERT_EQ(helper({"get", "Prefix", "FromAreaCode"}, out), 0);
  EXPECT_EQ(out, "030\n");
  ASSERT_EQ(helper({"get", "Connect", "Device"}, out), 0);
  // Saving from this process must merge with what the helper stored; replacing the whole file
  // would lose the Device key.
  EXPECT_EQ(out, "/dev/ttyUSB0\n");  // the helper's earlier value survived this process's write
}

TEST_F(UserPrefsProcessTest, TerminationSignalsRunTheFinalSave) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    std::string value = "set-before-signal-" + std::to_string(signal);
    auto child =
        Process::start(kHelper, {"--config", env.configDir(), "wait", "General", "WindowTab", value}, options());
    ASSERT_TRUE(child);
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos && ::read(child->stdoutFd(), &c, 1) == 1) line += c;
    ASSERT_EQ(line, "ready\n");
    ASSERT_TRUE(child->kill(signal));
    // A process ended by a signal reports 128 plus the signal number: 143 for SIGTERM (15) and 129
    // for SIGHUP (1). The final save must not turn that into a normal exit.
    EXPECT_EQ(child->wait(), 128 + signal);  // still ended by the signal
    // The value can only be here if the signal handler ran applicationWillTerminate before the
    // process died.
    EXPECT_EQ(openHere()->windowTab(), value);
  }
}

TEST_F(UserPrefsProcessTest, WithoutASecretServiceTheFileStoreIsUsed) {
  Process::Options o =
      options({"ZAVRO_PLATFORM=", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + env.root().file("no-bus"), "DISPLAY="});
  std::string out;
  ASSERT_EQ(Process::runCapturing(kHelper, {"store"}, "", out, o), 0);
  // The helper reports the chosen backend and its file path on one line.
  EXPECT_EQ(out, "file " + env.supportDir() + "/Credentials.plist\n");
  // Said once in the helper's connection log.
  std::string log = test::readFile(env.logDir() + "/connection.log");
  EXPECT_NE(log.find("Credential store: file "), std::string::npos) << log;
}

}  // namespace
}  // namespace zavro
