// zavroctl update end to end: the staged zavroctl and updater against a loopback update server, bringing in
// a phonebook delta and a changed config.ini; failure, usage, Ctrl-C, the update after connecting, one run
// at a time per installation, and the system-wide update's conditions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "runtime/Process.h"
#include "support/FileTreeServer.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace zavro {
namespace {

// A pbook.txt record that the server's delta adds; its sixth field, 100180, is the POP id that
// appears in pops once the delta is in.
const std::string kNewPop =
    "US,USWA,Seattle,206,555-0199,100180,ZavroModem,ZVR/,,,,,,,0.10,56000,,,,,0,4,1-800-555-0199,,0,10,MODEM,D1,0x4,,,,"
    ",,";

// Each test gets a fresh installation holding the demo configuration and a copied updater, a
// separate home for preferences and temporary files, and a loopback file server holding the
// update's version lists and files.
class ZavroctlUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy(std::string(ZAVRO_SOURCE_DIR) + "/data/demo", install.mkdir("Configuration"),
                          std::filesystem::copy_options::recursive);
    // The updater is copied into SharedSupport and made executable, since the update runs it from
    // there.
    const std::string tool = install.mkdir("SharedSupport") + "/updater";
    std::filesystem::copy_file(test::updaterProgram(), tool);
    ::chmod(tool.c_str(), 0755);
    install.write("Configuration/config.ini", configIni("first"));
    // The installed phonebook is version 1207 (its "#VER" line) and on record as such.
    install.write("Configuration/7.ver", "pbook.txt,p,1207,0,0,pb,Configuration,0,0,0.0,0\n");
    // config.ini is on record at version 1, so the server's version 2 below counts as newer.
    install.write("Configuration/global.ver", "config.ini,,1,0,0,,Configuration,0,0,0.0,0\n");

    // The server raises pbook.txt to 1208 and config.ini to 2; the delta is served under the
    // installed version, 1207, and its lines add kNewPop ("A,") and delete POP 100102 ("D,").
    server.put("srv/ver.macx/7.ver", "pbook.txt,p,1208,0,0,pb,Configuration,0,0,0.0,0\n");
    server.put("srv/pb/pbook.txt.1207", "A," + kNewPop + "\nD,100102\n");
    server.put("srv/ver.macx/global.ver", "config.ini,,2,0,0,,Configuration,0,0,0.0,0\n");
    server.put("srv/config.ini", configIni("second"));
    // Updated yesterday: not yet due for a whole phonebook.
    setPref("General", "LastPhonebookUpdate", std::to_string(double(std::time(nullptr)) - 978307200.0 - 86400.0));
  }

  // Points PhonebookURL1 at the server's /srv; the message only tells the "first" and "second"
  // versions apart, so a test can see which config.ini is installed.
  std::string configIni(const std::string& message) {
    return "[Profile]\nProfileID=7\nMessage=" + message + "\n[Zavro]\nPhonebookURL1=" + server.url("/srv") + "\n";
  }
  // Home, data, config and temporary folders all lie inside the test's own home folder, so
  // preferences and downloads stay there and the temporary folder can be checked for leftovers.
  std::vector<std::string> environment() {
    return {"ZAVRO_PLATFORM=sim", "HOME=" + home.path(), "XDG_DATA_HOME=" + home.file("data"),
            "XDG_CONFIG_HOME=" + home.file("config"), "TMPDIR=" + home.mkdir("tmp")};
  }
  test::ToolResult zavroctl(std::vector<std::string> args) {
    args.insert(args.begin(), {"--install-dir", install.path()});
    test::ToolOptions options;
    options.environment = environment();
    return test::runTool(test::zavroctlProgram(), args, options);
  }
  // Because ASSERT_EQ returns only from this helper on failure, the calling test goes on running
  // after a failed set.
  void setPref(const std::string& section, const std::string& key, const std::string& value) {
    auto r = zavroctl({"prefs", "set", section, key, value});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Lists the US POPs; the tests look for ids 100180 (added by the delta) and 100102 (deleted by
  // it).
  std::string pops() {
    auto r = zavroctl({"pops", "--country-code", "US"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  test::TempDir install;
  test::TempDir home;
  test::FileTreeServer server;
};

TEST_F(ZavroctlUpdate, BringsInAPhonebookDeltaAndAChangedConfiguration) {
  std::string before = pops();
  EXPECT_EQ(before.find("100180\t"), std::string::npos);
  EXPECT_NE(before.find("100102\t"), std::string::npos);

  auto r = zavroctl({"update"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string delta = test::readFile(server.root().file("srv/pb/pbook.txt.1207"));
  // The byte counter runs across both downloads: after pbook.txt it shows the delta's size over
  // the sum of both files, after config.ini that sum over itself.
  const std::string total = std::to_string(delta.size() + configIni("second").size());
  EXPECT_EQ(r.out,
            "Preparing...\n"
            "Downloading file pbook.txt\n" +
                std::to_string(delta.size()) + "/" + total +
                " bytes\n"
                "Downloading file config.ini\n" +
                total + "/" + total +
                " bytes\n"
                "Updating file pbook.txt\n"
                "Updating file config.ini\n"
                "updateComplete yes\n");
  // Only the two version lists and the two changed files are fetched, in that order; no whole
  // phonebook, since SetUp recorded an update one day earlier.
  EXPECT_EQ(server.requested("GET"), (std::vector<std::string>{"/srv/ver.macx/7.ver", "/srv/ver.macx/global.ver",
                                                               "/srv/pb/pbook.txt.1207", "/srv/config.ini"}));

  std::string after = pops();
  EXPECT_NE(after.find("100180\tUS\tUSWA\tSeattle"), std::string::npos) << after;
  EXPECT_EQ(after.find("100102\t"), std::string::npos) << after;
  EXPECT_EQ(test::readFile(install.file("Configuration/config.ini")), configIni("second"));
  // 7.ver now records the server's version, 1208.
  EXPECT_EQ(test::readFile(install.file("Configuration/7.ver")), "pbook.txt,p,1208,0,0,pb,Configuration,0,0,0.0,0\n");
  auto when = zavroctl({"prefs", "get", "General", "LastUpdate"});
  EXPECT_EQ(when.status, 0) << when.err;

  // Nothing new the second time.
  r = zavroctl({"update"});
  // With the versions now matching, the second run downloads nothing and prints only the final
  // line.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "updateComplete yes\n");
}

// Each row serves a global.ver naming something that cannot be installed; the run must exit 1 with
// a notInstalled line just before "updateComplete no".
TEST_F(ZavroctlUpdate, AFileNotInstalledIsNamedAndTheRunFails) {
  using namespace std::string_literals;
  struct Row {
    const char* name;
    std::string globalVer;
    std::string line;
  };
  const std::vector<Row> rows = {
      {"a record with a NUL in its name", "\0,,1,0,0,,Configuration,0,0,0.0,0\n"s,
       "notInstalled global.ver record '\\x00': control character in its file name or folder\n"},
      {"a file in the place of a folder", "Configuration,,1,0,0,,.,0,0,0.0,0\n"s,
       "notInstalled ./Configuration: the updater tool failed with status 6\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.put("srv/ver.macx/global.ver", row.globalVer);
    // A file served as srv/Configuration gives the second row, whose record names Configuration in
    // folder ".", something to download onto the existing Configuration folder.
    server.put("srv/Configuration", "<html>listing</html>\n");
    // 7.ver is reset to 1207 for each row, so the second row applies the same delta again; the
    // find/rfind check below then shows the added POP still appears only once.
    install.write("Configuration/7.ver", "pbook.txt,p,1207,0,0,pb,Configuration,0,0,0.0,0\n");
    auto r = zavroctl({"update"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(row.line + "updateComplete no\n"), std::string::npos) << r.out;
    // The rest of the run went in: the configuration folder is whole and the phonebook is merged once.
    EXPECT_EQ(test::readFile(install.file("Configuration/7.ver")), "pbook.txt,p,1208,0,0,pb,Configuration,0,0,0.0,0\n");
    const std::string pbook = test::readFile(install.file("Configuration/pbook.txt"));
    EXPECT_NE(pbook.find(kNewPop), std::string::npos) << pbook;
    EXPECT_EQ(pbook.find(kNewPop), pbook.rfind(kNewPop)) << pbook;
  }
}

// Without an update server in config.ini the run exits 1; an unknown argument such as --now is bad
// usage (2) and prints the command's usage.
TEST_F(ZavroctlUpdate, FailureAndUsage) {
  install.write("Configuration/config.ini", "[Profile]\nProfileID=7\n");  // no update server
  auto r = zavroctl({"update"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "updateComplete no\n");
  r = zavroctl({"update", "--now"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage: zavroctl update [--force] [--no-dialer] [--system [--log-dir DIR]]"), std::string::npos)
      << r.err;
}

// An exclusive flock on .update.lock makes the run stop with status 1 before any request, leaving
// config.ini as it was; once the descriptor is closed the lock goes and the next run completes.
TEST_F(ZavroctlUpdate, ARunThatFindsAnotherGoingEndsAtOnceAndTheNextOneRuns) {
  // Another run of the same installation (the service, the window, another zavroctl) holds the lock.
  const std::string lockPath = install.file("Configuration/.update.lock");
  const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  auto r = zavroctl({"update"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "updateComplete no\n");
  EXPECT_NE(r.err.find("Another update of this installation is running"), std::string::npos) << r.err;
  EXPECT_TRUE(server.requested("GET").empty());
  EXPECT_EQ(test::readFile(install.file("Configuration/config.ini")), configIni("first"));

  ::close(held);
  r = zavroctl({"update"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(test::readFile(install.file("Configuration/config.ini")), configIni("second"));
}

TEST_F(ZavroctlUpdate, TheSystemUpdateRefusesToRunWithoutAKeyOnlyRootCanChange) {
  const std::string key =
      "untrusted comment: minisign public key\nRWQBAgMEBQYHCAABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4f\n";
  // The mode is applied only when a keys file is written.
  struct Row {
    const char* name;
    std::string contents;  // "": no keys file
    mode_t mode;
    const char* reason;
  };
  const std::vector<Row> rows = {
      {"no keys file", "", 0, "Configuration/update-keys.pub: No such file or directory"},
      {"a keys file others may write", key, 0664, "update-keys.pub is writable by others than root"},
      {"a keys file without a key", "# none yet\n", 0644, "update-keys.pub"},
  };
  // Each row fails the same way: status 3, nothing on standard output, no request to the server,
  // and the row's reason on standard error.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string keys = install.file("Configuration/update-keys.pub");
    // std::filesystem::remove just returns false when the file is absent, so each row starts with
    // no keys file whatever the last row left.
    std::filesystem::remove(keys);
    if (!row.contents.empty()) {
      install.write("Configuration/update-keys.pub", row.contents);
      ::chmod(keys.c_str(), row.mode);
    }
    auto r = zavroctl({"update", "--system", "--log-dir", home.file("log")});
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.err.find("update --system: no usable trusted update key: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(row.reason), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(server.requested("GET").empty());
  }
  // A key in a tree an ordinary user owns is theirs to change: root does not rely on it.
  if (::geteuid() != 0) {
    // As a non-root user the installation tree belongs to that user, so even with the last row's
    // keys file in place, the reason given is ownership.
    auto r = zavroctl({"update", "--system", "--log-dir", home.file("log")});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("is not owned by root"), std::string::npos) << r.err;
  }
}

TEST_F(ZavroctlUpdate, TheSystemUpdateWritesItsLogForEveryUserToRead) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "the system-wide update relies only on root's files: run as root to see it run";
  }
  // A key file readable by all and folders writable only by the owner meet the system update's
  // conditions when run as root.
  install.write("Configuration/update-keys.pub", "RWQBAgMEBQYHCAABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4f\n");
  ::chmod(install.file("Configuration/update-keys.pub").c_str(), 0644);
  for (const std::string& folder : {install.path(), install.file("Configuration")}) {
    ::chmod(folder.c_str(), 0755);
  }
  ::umask(077);  // the service's UMask is 022, but the log must not depend on it
  // With umask 077 during the run, the expected 0644 log and 0755 folder show the update sets
  // these modes itself; the umask goes back to 022 afterwards.
  auto r = zavroctl({"update", "--system", "--log-dir", home.file("var/log/zavroconnect")});
  ::umask(022);
  // The update's outcome is not checked here, only that it reached its final line.
  EXPECT_NE(r.out.find("updateComplete "), std::string::npos) << r.out << r.err;
  const std::string log = home.file("var/log/zavroconnect/update.log");
  struct stat info {};
  ASSERT_EQ(::stat(log.c_str(), &info), 0) << r.err;
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(home.file("var/log/zavroconnect").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // The log must name the server URL that the run used.
  EXPECT_NE(test::readFile(log).find("** Using: " + server.url("/srv")), std::string::npos) << test::readFile(log);
}

// global.ver offers a netconfig for SharedSupport: with --no-dialer the question is answered Skip
// and nothing is installed, without it the answer is Download and the file is installed.
TEST_F(ZavroctlUpdate, NewApplicationFilesFollowTheAnswer) {
  server.put("srv/ver.macx/global.ver", "netconfig,dx,9,0,0,,SharedSupport,0,0,0.0,0\n");
  server.put("srv/netconfig", "#!/bin/sh\nexit 0\n");
  auto r = zavroctl({"update", "--no-dialer"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("New ZavroConnect software is available. Would you like to download it now? Skip\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(test::fileExists(install.file("SharedSupport/netconfig")));
  r = zavroctl({"update"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("? Download\n"), std::string::npos) << r.out;
  EXPECT_EQ(test::readFile(install.file("SharedSupport/netconfig")), "#!/bin/sh\nexit 0\n");
}

TEST_F(ZavroctlUpdate, CtrlCStopsTheDownloadAndInstallsNothing) {
  // The delta is 400000 bytes sent slowly, in pieces with pauses, so the signal below arrives
  // while it is still downloading.
  server.server().route(
      "/srv/pb/pbook.txt.1207",
      test::HttpTestResponse(200, std::string(400000, 'x')).drip(2000, std::chrono::milliseconds(20)));
  Process::Options options;
  options.pipeStdout = true;
  options.pipeStderr = true;
  options.extraEnvironment = environment();
  auto p = Process::start(test::zavroctlProgram(), {"--install-dir", install.path(), "update"}, options);
  ASSERT_TRUE(p);
  std::string out;
  char buffer[512];
  // Reads standard output until pbook.txt's download has begun; a read returning 0 or an error
  // means the child ended or failed first.
  while (out.find("Downloading file pbook.txt\n") == std::string::npos) {
    ssize_t n = ::read(p->stdoutFd(), buffer, sizeof buffer);
    ASSERT_GT(n, 0) << out << p->readAllStderr();
    out.append(buffer, static_cast<size_t>(n));
  }
  ::kill(p->pid(), SIGINT);
  out += p->readAllStdout();
  EXPECT_EQ(p->wait(), 1) << out << p->readAllStderr();
  EXPECT_NE(out.find("Stopping...\n"), std::string::npos) << out;
  // 18 is the length of "updateComplete no\n": 14 + 1 + 2 + 1 bytes.
  EXPECT_EQ(out.substr(out.size() - 18), "updateComplete no\n") << out;
  EXPECT_EQ(pops().find("100180\t"), std::string::npos);
  EXPECT_EQ(test::readFile(install.file("Configuration/config.ini")), configIni("first"));
  // The temporary folder must be left empty, so no partial download stays behind.
  EXPECT_TRUE(std::filesystem::is_empty(home.file("tmp")));
}

TEST_F(ZavroctlUpdate, AfterConnectingTheUpdateEndsBeforeThePostConnectActions) {
  // A POP that the simulated connection plays, and netconfig recording instead of switching.
  std::string cbook = test::readFile(install.file("Configuration/cbook.txt"));
  install.write("Configuration/cbook.txt",
                cbook + "US,USCA,Demo City,415,555-0000,990001,,,,,,,,,0.00,,,,,,0,4,,,0,10,SIM,S1,0x200,,,,,,\n");
  // The script passes only -connection and -restore-previous calls to the real netconfig in
  // simulate mode, which records under home/runs; any other call just exits 0.
  const std::string netconfig =
      install.write("SharedSupport/netconfig",
                    "#!/bin/sh\ncase \" $* \" in *' -connection '*|*' -restore-previous '*) ;;\n"
                    "  *) exit 0 ;;\nesac\nexec '" +
                        test::netconfigProgram() + "' --simulate '" + home.file("runs") + "' \"$@\"\n");
  ::chmod(netconfig.c_str(), 0755);
  // The administrator's post-connect action copies the region table as it is then.
  const std::string action = install.write(
      "copy-region", "#!/bin/sh\ncp '" + install.file("Configuration/region.txt") + "' '" + home.file("seen") + "'\n");
  ::chmod(action.c_str(), 0755);
  // Action0 runs copy-region, which copies region.txt as it stands at that moment.
  install.write("Configuration/config.ini", configIni("first") + "[Actions]\nAction0=" + action + ",4,1,s,copy,3\n");
  // 7.ver holds comment lines and one region.txt record, and global.ver keeps config.ini at 1, so
  // the only download is region.txt.
  server.put("srv/ver.macx/7.ver", "# nothing for the profile\n# \nregion.txt,,1,0,0,,Configuration,0,0,0.0,0\n");
  server.put("srv/ver.macx/global.ver", "config.ini,,1,0,0,,Configuration,0,0,0.0,0\n");
  server.put("srv/region.txt", "US,USCA,California (updated)\n");
  for (const char* key : {"UserName", "Domain"}) {
    setPref("Login", key, "jo");
  }

  Process::Options options = test::pipedChildOptions(environment());
  auto p = Process::start(test::zavroctlProgram(),
                          {"--install-dir", install.path(), "connect", "--password-stdin", "990001"}, options);
  ASSERT_TRUE(p);
  // The password goes in on standard input, matching --password-stdin, and the pipe is closed so
  // no more input is expected.
  p->writeStdin("secret\n");
  p->closeStdin();
  std::string out;
  char buffer[512];
  // Reads until the update after connecting has printed its final line.
  while (out.find("updateComplete") == std::string::npos) {
    ssize_t n = ::read(p->stdoutFd(), buffer, sizeof buffer);
    ASSERT_GT(n, 0) << out << p->readAllStderr();
    out.append(buffer, static_cast<size_t>(n));
  }
  // Waits up to 100 × 50 ms, 5 seconds, for the action's copy to appear before ending the
  // connection.
  for (int i = 0; i < 100 && !test::fileExists(home.file("seen")); ++i) {
    ::usleep(50000);
  }
  ::kill(p->pid(), SIGINT);
  out += p->readAllStdout();
  // SIGINT ends the connection, which prints "interrupted" and exits 0.
  EXPECT_EQ(p->wait(), 0) << p->readAllStderr();
  EXPECT_NE(out.find("status connected\n"
                     "Preparing...\n"
                     "Downloading file region.txt\n"),
            std::string::npos)
      << out;
  // The update's output comes before "interrupted", and its last lines are the region.txt install
  // and "updateComplete yes".
  EXPECT_NE(out.find("Updating file region.txt\nupdateComplete yes\ninterrupted\n"), std::string::npos) << out;
  // The post-connect action ran after the update had installed the new table.
  EXPECT_EQ(test::readFile(home.file("seen")), "US,USCA,California (updated)\n");
}

}  // namespace
}  // namespace zavro
