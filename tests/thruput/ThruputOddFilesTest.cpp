// thruput where the support and lock folders hold something odd: each case ends in a clear error or the
// sound outcome within seconds, and nothing outside the support folder changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "sqm/SqmRecord.h"
#include "sqm/SqmStore.h"
#include "support/RunTool.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

namespace zavro {
namespace {

// The uid of the "nobody" account, matching the --reuid and --regid values given to setpriv.
constexpr uid_t kNobody = 65534;

// One case's folders: its own support, lock and temporary folders, and files of the user's elsewhere.
struct World {
  // Each World installs its own TestEnvironment on construction, so the store paths below point
  // inside its temporary root.
  test::TestEnvironment env;
  // A folder outside the environment's roots, used as link targets to show they stay untouched.
  test::TempDir outside;

  std::string store() const { return SqmRecord::sqmPath(0, "SqmRecord.plist"); }
  std::string data() const { return SqmRecord::sqmPath(0, "SqmData.txt"); }
  std::string lockEntry() const { return SqmRecord::sqmPath(1, "SqmRecord.lock"); }

  // As the user, or (when the tests run as root, who may write anywhere) as "nobody" through setpriv, so
  // that an unwritable folder is one.
  test::ToolResult run(const std::vector<std::string>& args, bool ordinaryUser) const {
    test::ToolOptions options;
    options.environment = env.childEnvironment();
    // Leak detection is turned off so that a sanitizer build adds no leak report to standard
    // error, which the cases compare.
    options.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    options.timeout = std::chrono::seconds(20);
    // Only a root run needs the switch; any other user already meets the permission bits.
    if (ordinaryUser && ::geteuid() == 0) {
      std::error_code ec;
      ::lchown(env.root().path().c_str(), kNobody, kNobody);
      for (const auto& entry : std::filesystem::recursive_directory_iterator(env.root().path(), ec)) {
        ::lchown(entry.path().c_str(), kNobody, kNobody);
      }
      // setpriv sets real and effective uid and gid to nobody and drops supplementary groups
      // before running thruput with the case's arguments.
      std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", test::thruputProgram()};
      all.insert(all.end(), args.begin(), args.end());
      return test::runTool("/usr/bin/setpriv", all, options);
    }
    return test::runTool(test::thruputProgram(), args, options);
  }
};

// Sets both access and modification time to now plus the offset; the cast truncates fractions, so
// 3600.7 becomes 3600 seconds.
void dateEntry(const std::string& path, double offsetSeconds) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec += static_cast<time_t>(offsetSeconds);
  times[1] = times[0];
  // AT_SYMLINK_NOFOLLOW dates a link itself; the ASSERT returns only from this helper, not from
  // the test.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

const std::string kOutsideText = "the user's own file\n";

TEST(ThruputOddFiles, EndInAClearErrorOrTheSoundOutcome) {
  struct Case {
    const char* name;
    std::function<void(World&)> setUp;
    std::vector<std::string> args;
    int status;
    const char* err;  // a part of standard error ("" for none expected)
    // By default a case checks nothing beyond status and standard error.
    std::function<void(World&)> check = [](World&) {};
    bool ordinaryUser = false;
  };
  const std::vector<Case> cases = {
      {"record file is a folder",
       [](World& w) { std::filesystem::create_directory(w.store()); },
       {"-b"},
       1,
       "SqmRecord.plist is a folder, not a file",
       [](World& w) { EXPECT_FALSE(test::fileExists(w.lockEntry())) << "the lock is left behind"; }},
      {"record file is a named pipe",
       [](World& w) { ASSERT_EQ(::mkfifo(w.store().c_str(), 0600), 0); },
       {"-b"},
       1,
       "SqmRecord.plist is a named pipe"},
      {"record file links to a file elsewhere",
       [](World& w) { std::filesystem::create_symlink(w.outside.write("notes.txt", kOutsideText), w.store()); },
       {"-b"},
       1,
       "SqmRecord.plist is a symbolic link, which is not followed",
       [](World& w) { EXPECT_EQ(test::readFile(w.outside.file("notes.txt")), kOutsideText); }},
      {"data file links to a file elsewhere",
       [](World& w) {
         // Sending is allowed so the run goes on to the data file, which is a link.
         ASSERT_TRUE(writeSqmStore(w.store(), {{"SendDataToServer", "Yes"}}));
         std::filesystem::create_symlink(w.outside.write("secret.txt", kOutsideText), w.data());
       },
       {"-n", "-h", "127.0.0.1:9/x"},
       1,
       "SqmData.txt is a symbolic link, which is not followed",
       [](World& w) { EXPECT_EQ(test::readFile(w.outside.file("secret.txt")), kOutsideText); }},
      {"file where the lock folder belongs",
       [](World& w) { test::writeFile(w.env.root().file("run/zavroconnect"), "stray\n"); },
       {"-b"},
       0,
       "",
       [](World& w) { EXPECT_EQ(test::readFile(w.env.root().file("run/zavroconnect.moved-aside")), "stray\n"); }},
      {"lock entry dated in the future",
       [](World& w) {
         // A lock entry an hour ahead of the clock must not block the run, which ends with status
         // 0.
         test::writeFile(w.lockEntry(), "from a copied folder\n");
         dateEntry(w.lockEntry(), 3600);
       },
       {"-b"},
       0,
       ""},
      {"stale lock entry in a folder the user cannot write",
       [](World& w) {
         // A minute-old entry naming another boot, in a folder made read-only and run as an
         // ordinary user, so removing it is refused.
         test::writeFile(w.lockEntry(), "zavro-lock pid=1 boot=elsewhere start=1 token=x\n");
         dateEntry(w.lockEntry(), -60);
         ::chmod(std::filesystem::path(w.lockEntry()).parent_path().c_str(), 0555);
       },
       {"-b"},
       1,
       "cannot take the lock",
       [](World&) {},
       true},
      {"support folder the user cannot write",
       [](World& w) { ::chmod(std::filesystem::path(w.store()).parent_path().c_str(), 0555); },
       {"-b"},
       1,
       "the SQM record cannot be saved",
       [](World&) {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh World per case, so no files, permissions or ownership carry over between cases.
    auto world = std::make_unique<World>();
    c.setUp(*world);
    auto result = world->run(c.args, c.ordinaryUser);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, c.status) << result.err;
    // An empty err means standard error must be empty, not merely missing a phrase.
    if (*c.err) {
      EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    } else {
      EXPECT_EQ(result.err, "");
    }
    // Runs while the case's World still exists, so its paths are still valid.
    c.check(*world);
  }
}

TEST(ThruputOddFiles, ValuesThatAreNotXMLTextAreRefused) {
  World world;
  // One value holds a byte that is not valid UTF-8, the other a control character.
  for (const std::string& value : {std::string("bad\xff"), std::string("x\x01y")}) {
    auto result = world.run({"-b", "-a", value}, false);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("holds bytes a record cannot store"), std::string::npos) << result.err;
  }
  // A refused value writes no record at all.
  EXPECT_FALSE(test::fileExists(world.store()));
  // Non-ASCII text in valid UTF-8 is accepted.
  EXPECT_EQ(world.run({"-b", "-a", "Zürich"}, false).status, 0);
}

}  // namespace
}  // namespace zavro
