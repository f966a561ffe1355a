// The demo's update end to end: zavro-sim serves the committed update tree behind an account, and zavroctl
// update, through the real updater tool and its handshake, brings the phonebook change and the new config.ini
// into an installation of the demo configuration.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <thread>

#include "common/ZavroEncryptedData.h"
#include "settings/AdminPrefs.h"
#include "support/RunTool.h"
#include "support/TempDir.h"
#include "support/ZavroSimProcess.h"

namespace zavro::test {
namespace {

const std::string kUpdates = std::string(ZAVRO_SOURCE_DIR) + "/data/demo-updates";
// The POPs that the server's phonebook change adds.
const char* const kAddedPops[] = {"100108\tUS\tUSCA\tOakland", "130104\tAU\tAUVIC\tGeelong",
                                  "200106\tUS\tUSCA\tSacramento"};

class UpdateEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    mSim = std::make_unique<ZavroSimProcess>(std::vector<std::string>{
        "--updates", kUpdates, "--update-auth", "Basic ZGVtby11cGRhdGVzOnBiLXNlY3JldA==",  // demo-updates:pb-secret
        "--log", mHome.file("sim.log")});
    ASSERT_TRUE(mSim->ready()) << mSim->output();

    std::filesystem::copy(std::string(ZAVRO_SOURCE_DIR) + "/data/demo", mInstall.mkdir("Configuration"),
                          std::filesystem::copy_options::recursive);
    const std::string tool = mInstall.mkdir("SharedSupport") + "/updater";
    std::filesystem::copy_file(updaterProgram(), tool);
    ::chmod(tool.c_str(), 0755);
  }

  // The demo's config.ini with the world's update server and the account it asks for.
  void pointAtTheWorld(const std::string& user, const std::string& password) {
    std::string config = readFile(mInstall.file("Configuration/config.ini"));
    const std::string keys = "[Zavro]\nPhonebookURL1=" + mSim->address("UpdateServer") +
                             "\nPhonebookUserID=" + zavroEncrypt(user, AdminPrefs::kCredentialKey) +
                             "\nPhonebookPassword=" + zavroEncrypt(password, AdminPrefs::kCredentialKey) + "\n";
    config.replace(config.find("[Zavro]\n"), 8, keys);
    mInstall.write("Configuration/config.ini", config);
  }

  ToolResult zavroctl(std::vector<std::string> args) {
    args.insert(args.begin(), {"--install-dir", mInstall.path()});
    ToolOptions options;
    options.environment = {"ZAVRO_PLATFORM=sim", "HOME=" + mHome.path(), "XDG_DATA_HOME=" + mHome.file("data"),
                           "XDG_CONFIG_HOME=" + mHome.file("config"), "TMPDIR=" + mHome.mkdir("tmp")};
    return runTool(zavroctlProgram(), args, options);
  }
  // Updated yesterday: the phonebook is due as a change, not whole.
  void updatedYesterday() {
    auto r = zavroctl({"prefs", "set", "General", "LastPhonebookUpdate",
                       std::to_string(double(std::time(nullptr)) - 978307200.0 - 86400.0)});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::string pops() {
    auto r = zavroctl({"pops"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  // The world logs a request once its answer is out, a moment after the client may be done.
  std::string simLog() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return readFile(mHome.file("sim.log"));
  }

  TempDir mInstall;
  TempDir mHome;
  std::unique_ptr<ZavroSimProcess> mSim;
};

TEST_F(UpdateEndToEnd, ThePhonebookChangeAddsPopsAndTheNewConfigurationIsInstalled) {
  pointAtTheWorld("demo-updates", "pb-secret");
  updatedYesterday();
  const std::string before = pops();
  for (const char* pop : kAddedPops) {
    EXPECT_EQ(before.find(pop), std::string::npos) << pop;
  }

  auto r = zavroctl({"update"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Downloading file pbook.txt\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Updating file config.ini\nupdateComplete yes\n"), std::string::npos) << r.out;

  const std::string after = pops();
  for (const char* pop : kAddedPops) {
    EXPECT_NE(after.find(pop), std::string::npos) << pop << "\n" << after;
  }
  // Only added: every POP listed before is still there.
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), std::count(before.begin(), before.end(), '\n') + 3);
  EXPECT_EQ(readFile(mInstall.file("Configuration/pbook.txt")).rfind("#VER 1208\n", 0), 0u);
  EXPECT_EQ(readFile(mInstall.file("Configuration/config.ini")), readFile(kUpdates + "/config.ini"));
  EXPECT_NE(readFile(mInstall.file("Configuration/0.ver")).find("pbook.txt,p,1208,0,0,pb,Configuration,"),
            std::string::npos);
  // The change from the installed version was fetched, not the whole phonebook.
  const std::string log = simLog();
  EXPECT_NE(log.find("zavro-sim: updates GET /pb/pbook.txt.1207 200\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("GET /pb/pbook.txt 200"), std::string::npos) << log;
}

TEST_F(UpdateEndToEnd, ADeltaMergedButNotOnRecordIsNotMergedAgain) {
  pointAtTheWorld("demo-updates", "pb-secret");
  updatedYesterday();
  const std::string unrecorded = readFile(mInstall.file("Configuration/0.ver"));
  ASSERT_EQ(zavroctl({"update"}).status, 0);
  const std::string merged = readFile(mInstall.file("Configuration/pbook.txt"));
  // As after a run whose version file could not be written: the next runs fetch the same delta again.
  for (int run = 0; run < 2; ++run) {
    mInstall.write("Configuration/0.ver", unrecorded);
    pointAtTheWorld("demo-updates", "pb-secret");  // the installed config.ini names no update server
    auto r = zavroctl({"update"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("updateComplete yes\n"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(mInstall.file("Configuration/pbook.txt")), merged) << run;  // each POP still once
    EXPECT_NE(readFile(mInstall.file("Configuration/0.ver")).find("pbook.txt,p,1208,0,0,pb,Configuration,"),
              std::string::npos);
  }
}

TEST_F(UpdateEndToEnd, AWrongAccountChangesNothing) {
  pointAtTheWorld("demo-updates", "not-the-secret");
  updatedYesterday();
  const std::string before = pops();
  auto r = zavroctl({"update"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, "updateComplete no\n");
  EXPECT_EQ(pops(), before);
  EXPECT_NE(simLog().find("zavro-sim: updates GET /ver.macx/0.ver 401\n"), std::string::npos);
}

}  // namespace
}  // namespace zavro::test
