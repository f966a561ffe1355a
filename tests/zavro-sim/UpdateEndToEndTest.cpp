// The demo's update end to end: zavro-sim serves the committed update tree behind an account, and zavroctl
// update, through the real updater tool and its handshake, brings the phonebook change and the new config.ini
// into an installation of the demo configuration.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/ZavroEncryptedData.h"
#include "settings/AdminPrefs.h"
#include "support/RunTool.h"
#include "support/TempDir.h"
#include "support/UpdateKeys.h"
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
    startWorld(kUpdates);
    installDemo();
    const std::string tool = mInstall.mkdir("SharedSupport") + "/updater";
    std::filesystem::copy_file(updaterProgram(), tool);
    ::chmod(tool.c_str(), 0755);
  }

  // The world serving `tree` behind the demo's update account.
  void startWorld(const std::string& tree) {
    mSim.reset();
    std::filesystem::remove(mHome.file("sim.log"));
    mSim = std::make_unique<ZavroSimProcess>(std::vector<std::string>{
        "--updates", tree, "--update-auth", "Basic ZGVtby11cGRhdGVzOnBiLXNlY3JldA==",  // demo-updates:pb-secret
        "--log", mHome.file("sim.log")});
    ASSERT_TRUE(mSim->ready()) << mSim->output();
  }
  // The demo configuration, afresh.
  void installDemo() {
    std::filesystem::remove_all(mInstall.file("Configuration"));
    std::filesystem::copy(std::string(ZAVRO_SOURCE_DIR) + "/data/demo", mInstall.mkdir("Configuration"),
                          std::filesystem::copy_options::recursive);
  }
  // The update log of this user, "" when there is none.
  std::string updateLog() {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mHome.path())) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name == "update.log") {
        return readFile(entry.path().string());
      }
    }
    return {};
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

TEST_F(UpdateEndToEnd, AnInstallationWithoutAKeySaysOnceThatUpdatesAreUnsigned) {
  pointAtTheWorld("demo-updates", "pb-secret");
  updatedYesterday();
  ASSERT_EQ(zavroctl({"update"}).status, 0);
  const std::string log = updateLog();
  const std::string line = "** Updates are not signed: no trusted update key in " +
                           mInstall.file("Configuration/update-keys.pub") +
                           "; files are installed with this user's "
                           "rights only";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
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

// Signed updates: the demo tree copied and signed with a key made here, the installation trusting it.
class SignedUpdateEndToEnd : public UpdateEndToEnd {
 protected:
  void SetUp() override {
    if (minisignProgram().empty()) {
      GTEST_SKIP() << "minisign is not installed (scripts/install-deps installs it)";
    }
    UpdateEndToEnd::SetUp();
    ASSERT_EQ(mKey.make(mKeys.path(), "trusted"), "");
    ASSERT_EQ(mOther.make(mKeys.path(), "other"), "");
  }

  // The demo tree signed by `key`, then changed by `change`, served by a fresh world to a fresh demo
  // installation that trusts mKey.
  void serveSigned(const UpdateKey& key, const std::function<void(const std::string&)>& change = {}) {
    const std::string tree = mKeys.file("tree");
    std::filesystem::remove_all(tree);
    std::filesystem::copy(kUpdates, tree, std::filesystem::copy_options::recursive);
    ASSERT_EQ(key.signTree(tree), "");
    if (change) {
      change(tree);
    }
    startWorld(tree);
    installDemo();
    mInstall.write("Configuration/update-keys.pub", mKey.trustedKeysText());
    pointAtTheWorld("demo-updates", "pb-secret");
    updatedYesterday();
  }

  TempDir mKeys;
  UpdateKey mKey;
  UpdateKey mOther;
};

TEST_F(SignedUpdateEndToEnd, ASignedDeltaIsInstalled) {
  serveSigned(mKey);
  auto r = zavroctl({"update"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("updateComplete yes\n"), std::string::npos) << r.out;
  EXPECT_EQ(readFile(mInstall.file("Configuration/pbook.txt")).rfind("#VER 1208\n", 0), 0u);
  EXPECT_EQ(readFile(mInstall.file("Configuration/config.ini")), readFile(kUpdates + "/config.ini"));
  EXPECT_NE(readFile(mInstall.file("Configuration/0.ver")).find("pbook.txt,p,1208,0,0,pb,Configuration,"),
            std::string::npos);
  EXPECT_EQ(updateLog().find("Updates are not signed"), std::string::npos);
  const std::string log = simLog();
  EXPECT_NE(log.find("GET /pb/pbook.txt.1207.minisig 200\n"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /ver.macx/0.ver.minisig 200\n"), std::string::npos) << log;
}

// Whatever the key does not vouch for at its place and version is not installed, and the run says which
// file and why.
TEST_F(SignedUpdateEndToEnd, TheDeltaIsRefusedUnlessItsSignatureFitsIt) {
  const auto resign = [this](const std::string& served, const std::string& comment) {
    return [this, served, comment](const std::string& tree) { ASSERT_EQ(mKey.sign(tree + "/" + served, comment), ""); };
  };
  struct Row {
    const char* name;
    std::function<void(const std::string&)> change;
    std::string says;
  } rows[] = {
      {"one byte of the delta changed",
       [](const std::string& tree) {
         std::string delta = readFile(tree + "/pb/pbook.txt.1207");
         delta[delta.size() / 2] ^= 1;
         writeFile(tree + "/pb/pbook.txt.1207", delta);
       },
       // Only the updater tool reads the bytes: the reason is its own, naming the record.
       "pbook.txt: the signature does not match the file"},
      {"its signature missing",
       [](const std::string& tree) { std::filesystem::remove(tree + "/pb/pbook.txt.1207.minisig"); },
       "no signature (pb/pbook.txt.1207.minisig is missing)"},
      {"a signed file of another place served as the delta",
       [](const std::string& tree) {
         std::filesystem::copy_file(tree + "/config.ini", tree + "/pb/pbook.txt.1207",
                                    std::filesystem::copy_options::overwrite_existing);
         std::filesystem::copy_file(tree + "/config.ini.minisig", tree + "/pb/pbook.txt.1207.minisig",
                                    std::filesystem::copy_options::overwrite_existing);
       },
       "pb/pbook.txt.1207: signed for Configuration/config.ini, not for Configuration/pbook.txt"},
      {"an older signed version",
       resign("pb/pbook.txt.1207", "zavro-update version=1207.0 path=Configuration/pbook.txt"),
       "pb/pbook.txt.1207: Configuration/pbook.txt: signed as version 1207.0, the record says 1208.0"},
  };
  const std::string before = readFile(ZAVRO_SOURCE_DIR "/data/demo/pbook.txt");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    serveSigned(mKey, row.change);
    auto r = zavroctl({"update"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("notInstalled Configuration/pbook.txt: " + row.says + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("updateComplete no\n"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(mInstall.file("Configuration/pbook.txt")), before);
    EXPECT_EQ(readFile(mInstall.file("Configuration/0.ver")).find("pbook.txt,p,1208"), std::string::npos);
    EXPECT_NE(updateLog().find("Signature refused: " + row.says), std::string::npos);
  }
}

TEST_F(SignedUpdateEndToEnd, ATreeSignedByAnotherKeyInstallsNothing) {
  serveSigned(mOther);
  const std::string configBefore = readFile(mInstall.file("Configuration/config.ini"));
  auto r = zavroctl({"update"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  for (const char* file : {"0.ver", "global.ver"}) {
    EXPECT_NE(r.out.find(std::string("notInstalled ") + file + ": ver.macx/" + file + ": signed by key "),
              std::string::npos)
        << r.out;
  }
  EXPECT_NE(r.out.find(", which is not trusted\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("updateComplete no\n"), std::string::npos) << r.out;
  EXPECT_EQ(readFile(mInstall.file("Configuration/pbook.txt")), readFile(ZAVRO_SOURCE_DIR "/data/demo/pbook.txt"));
  EXPECT_EQ(readFile(mInstall.file("Configuration/config.ini")), configBefore);
}

}  // namespace
}  // namespace zavro::test
