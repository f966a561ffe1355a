// Two users of one machine record SQM at the same time: each has a lock folder of their own, and a folder
// another user made where ours belongs is refused rather than used.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/Process.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace zavro::test {
namespace {

constexpr uid_t kAlice = 65534;  // nobody
constexpr uid_t kBob = 65533;

class ThruputUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root: runs thruput as users " << kAlice << " and " << kBob << " through setpriv";
    }
    if (::access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "needs /usr/bin/setpriv (util-linux) to run thruput as another user";
    }
    // Under /tmp itself, open to both users, with a shared sticky temporary folder like /tmp.
    char root[] = "/tmp/zavro-users-XXXXXX";
    ASSERT_NE(::mkdtemp(root), nullptr);
    mRoot = root;
    ::chmod(mRoot.c_str(), 0755);
    mShared = mRoot + "/tmp";
    std::filesystem::create_directories(mShared);
    ::chmod(mShared.c_str(), 01777);
    for (uid_t uid : {kAlice, kBob}) {
      const std::string home = homeOf(uid);
      std::filesystem::create_directories(home);
      ASSERT_EQ(::chown(home.c_str(), uid, uid), 0);
    }
    ToolResult probe = as(kAlice, {"--version"});
    if (probe.status != 0) {
      GTEST_SKIP() << "user " << kAlice << " cannot run " << thruputProgram()
                   << " (a folder above it is closed to other users): " << probe.err;
    }
  }

  void TearDown() override {
    std::error_code ec;
    if (!mRoot.empty()) {
      std::filesystem::remove_all(mRoot, ec);
    }
  }

  std::string homeOf(uid_t uid) const { return mRoot + "/home-" + std::to_string(uid); }

  // No XDG_RUNTIME_DIR: both users fall back to the shared temporary folder, the case that collided.
  std::vector<std::string> command(uid_t uid, const std::vector<std::string>& args) const {
    std::vector<std::string> c = {"env",
                                  "-i",
                                  "ASAN_OPTIONS=detect_leaks=0",
                                  "HOME=" + homeOf(uid),
                                  "TMPDIR=" + mShared,
                                  "/usr/bin/setpriv",
                                  "--reuid=" + std::to_string(uid),
                                  "--regid=" + std::to_string(uid),
                                  "--clear-groups",
                                  "--",
                                  thruputProgram()};
    c.insert(c.end(), args.begin(), args.end());
    return c;
  }

  ToolResult as(uid_t uid, const std::vector<std::string>& args) const {
    return runTool("/usr/bin/env", command(uid, args));
  }

  std::string lockFolderOf(uid_t uid) const { return mShared + "/zavroconnect-" + std::to_string(uid); }

  std::string mRoot;
  std::string mShared;
};

TEST_F(ThruputUsers, TwoUsersRecordAtTheSameTime) {
  // Both start together, several times, so their runs overlap.
  for (int round = 0; round < 3; ++round) {
    auto alice = Process::start("/usr/bin/env", command(kAlice, {"-b"}));
    auto bob = Process::start("/usr/bin/env", command(kBob, {"-b"}));
    ASSERT_TRUE(alice && bob);
    EXPECT_EQ(alice->wait(), 0);
    EXPECT_EQ(bob->wait(), 0);
  }
  for (uid_t uid : {kAlice, kBob}) {
    struct stat st {};
    ASSERT_EQ(::lstat(lockFolderOf(uid).c_str(), &st), 0) << lockFolderOf(uid);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(homeOf(uid) + "/.local/share/Zavro/ZavroConnect/SqmRecord.plist"));
  }
}

TEST_F(ThruputUsers, AFolderAnotherUserMadeIsRefused) {
  // Alice makes Bob's lock folder first (by mistake or on purpose): Bob's thruput says so and fails.
  ASSERT_EQ(as(kAlice, {"-b"}).status, 0);
  ASSERT_EQ(::mkdir(lockFolderOf(kBob).c_str(), 0777), 0);
  ASSERT_EQ(::chown(lockFolderOf(kBob).c_str(), kAlice, kAlice), 0);
  ToolResult bob = as(kBob, {"-b"});
  EXPECT_EQ(bob.status, 1);
  EXPECT_NE(bob.err.find(lockFolderOf(kBob) + " belongs to another user"), std::string::npos) << bob.err;
  EXPECT_TRUE(std::filesystem::is_empty(lockFolderOf(kBob)));  // nothing of Bob's went into it
}

}  // namespace
}  // namespace zavro::test
