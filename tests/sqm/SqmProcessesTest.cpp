// The shared record across processes: concurrent updates, a holder killed with the lock, kills mid-save.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "runtime/Process.h"
#include "sqm/SqmRecord.h"
#include "sqm/SqmStore.h"
#include "support/TestEnvironment.h"

namespace zavro {
namespace {

// Starts several copies of a child test binary that update the shared SQM record while this
// process does too. The tests then check the stored record. Each child reports progress by
// printing lines, which readLine() picks up, and then ends with exit status 0 after a completed
// run. counter() reads the stored Counter field directly from the store file. The scenarios are
// lost updates between processes, a lock whose holder was killed, a child killed while saving, and
// a slow lock holder.
const std::string kChild = std::string(ZAVRO_TEST_BIN_DIR) + "/sqm_test_child";

class SqmProcesses : public ::testing::Test {
 protected:
  ProcessOptions childOptions() const {
    ProcessOptions o;
    // Capturing standard output lets the test wait for a child's held or saving line before acting
    // on it.
    o.pipeStdout = true;
    o.extraEnvironment = env.childEnvironment();
    return o;
  }
  // Reads one line from the child's standard output.
  static std::string readLine(Process& p) {
    std::string line;
    char c;
    // Reads one byte at a time and stops at the newline or at end of file. The newline is not
    // returned, and a child that dies early yields whatever was read before.
    while (::read(p.stdoutFd(), &c, 1) == 1 && c != '\n') {
      line += c;
    }
    return line;
  }
  int counter() const {
    // Reads the file without going through the record's lock.
    auto fields = readSqmStore(SqmRecord::sqmPath(0, "SqmRecord.plist"));
    EXPECT_TRUE(fields);
    // If the store is unreadable, valueOr gives an empty map, and atoi of the missing Counter's
    // empty text is 0; the EXPECT above has already recorded the failure.
    return std::atoi(std::move(fields).valueOr({})["Counter"].c_str());
  }

  test::TestEnvironment env;
};

TEST_F(SqmProcesses, ConcurrentUpdatesAreNeverLost) {
  constexpr int kChildren = 4;
  constexpr int kUpdates = 40;
  std::vector<std::unique_ptr<Process>> children;
  for (int i = 0; i < kChildren; ++i) {
    children.push_back(Process::start(kChild, {"increment", std::to_string(kUpdates)}, childOptions()));
    ASSERT_TRUE(children.back());
  }
  // This process takes part too.
  for (int i = 0; i < kUpdates; ++i) {
    // sharedRecord() returns the stored record with the shared lock taken. Releasing the lock
    // saves the change, so the read, the increment and the save all happen under one lock.
    auto r = SqmRecord::sharedRecord();
    r->setInteger(r->integerForKey("Counter") + 1, "Counter");
    r->releaseSharedLock();
  }
  for (auto& c : children) {
    EXPECT_EQ(c->wait(), 0);
  }
  // Four children and this process each add 40, so exactly 200 means no update was lost.
  EXPECT_EQ(counter(), (kChildren + 1) * kUpdates);
}

TEST_F(SqmProcesses, HolderKilledWithTheLockIsBrokenAfterFiveSeconds) {
  auto holder = Process::start(kChild, {"hold"}, childOptions());
  ASSERT_TRUE(holder);
  ASSERT_EQ(readLine(*holder), "held");
  holder->kill(SIGKILL);
  holder->wait();
  // Timing starts once the holder is dead, so the wait measured is only the time spent breaking
  // the stale lock.
  auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<Process>> children;
  for (int i = 0; i < 2; ++i) {
    children.push_back(Process::start(kChild, {"increment", "10"}, childOptions()));
  }
  for (auto& c : children) {
    EXPECT_EQ(c->wait(), 0);
  }
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The two children must wait roughly five seconds, with 4.5 allowing for clock slack, but well
  // under 30.
  EXPECT_GE(waited, 4.5);
  EXPECT_LT(waited, 30.0);
  // 2 children times 10 increments each: the updates made after the lock was broken are all kept.
  EXPECT_EQ(counter(), 20);
}

TEST_F(SqmProcesses, KillDuringSaveNeverLeavesABrokenRecord) {
  // A fixed seed makes the kill times the same on every run.
  std::mt19937 rng(7);
  std::string path = SqmRecord::sqmPath(0, "SqmRecord.plist");
  for (int round = 0; round < 8; ++round) {
    auto saver = Process::start(kChild, {"save-loop"}, childOptions());
    ASSERT_TRUE(saver);
    ASSERT_EQ(readLine(*saver), "saving");
    // Kills the child after 20 to 99 ms, which lands at varying points within its save loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 80));
    saver->kill(SIGKILL);
    saver->wait();
    // The record may not exist yet if no save had finished; only a record that is present is
    // checked.
    if (test::fileExists(path)) {
      auto fields = readSqmStore(path);
      ASSERT_TRUE(fields) << "round " << round;
      // A readable record must be complete, with all 200 fields, never a partly written file.
      EXPECT_EQ(fields->size(), 200u);
    }
  }
}

TEST_F(SqmProcesses, ASlowHolderKeepsItsUpdateAndSoDoesTheProcessWaitingForIt) {
  auto slow = Process::start(kChild, {"slow-set", "Alpha", "from the slow one", "8"}, childOptions());
  ASSERT_TRUE(slow);
  ASSERT_EQ(readLine(*slow), "held");
  // The quick child starts only after the slow one reported held, so it has to wait for that lock.
  auto quick = Process::start(kChild, {"slow-set", "Beta", "from the quick one", "0"}, childOptions());
  ASSERT_TRUE(quick);
  EXPECT_EQ(slow->wait(), 0);
  EXPECT_EQ(quick->wait(), 0);
  auto fields = readSqmStore(SqmRecord::sqmPath(0, "SqmRecord.plist"));
  ASSERT_TRUE(fields);
  EXPECT_EQ((*fields)["Alpha"], "from the slow one");
  // Both keys are present, so the second save built on the first instead of overwriting it.
  EXPECT_EQ((*fields)["Beta"], "from the quick one");
}

TEST_F(SqmProcesses, RandomKillsNeverLoseAnAcknowledgedUpdate) {
  std::mt19937 rng(11);
  int acknowledged = 0;
  int started = 0;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<Process>> children;
    for (int i = 0; i < 4; ++i) {
      children.push_back(Process::start(kChild, {"increment", "3"}, childOptions()));
      ASSERT_TRUE(children.back());
      // Four children times 3 increments per round makes 36 started across the three rounds.
      started += 3;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 60));
    // One child per round is killed; it may already have finished, in which case its exit status
    // is still 0.
    children[rng() % children.size()]->kill(SIGKILL);
    for (auto& c : children) {
      if (c->wait() == 0) {
        acknowledged += 3;
      }
    }
  }
  const int total = counter();
  EXPECT_GE(total, acknowledged);
  // A killed child may have landed anywhere from 0 to 3 of its increments, so the total lies
  // between the acknowledged and the started counts.
  EXPECT_LE(total, started);
}

}  // namespace
}  // namespace zavro
