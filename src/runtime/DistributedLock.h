// A lock shared between processes through a lock entry in the file system, broken when left stale.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace zavro {

// The lock entry is a file created atomically (O_CREAT|O_EXCL): taking the lock fails while it
// exists. Its modification time is the time it was taken; its content names the holder (process id,
// the boot it runs in and the process's start time) and carries a token of its own.
//
// When an entry is stale: a holder that is gone (a process of this boot that no longer runs, or an
// entry that does not say who holds it) is broken once the entry is `breakAfter` seconds old, or at
// once when the entry is dated in the future (a changed clock, a copied folder). A holder that is alive
// is never broken for age alone: only after a waiter has itself waited `liveBreakAfter` seconds for the
// same entry (a stopped or hung process must not block everyone for ever). A holder whose entry was
// broken finds out with stillHeld() before it saves, and redoes its work under a new lock.
//
// Breaking is made safe against the races of the naive "remove and create" scheme: the breaker
// renames the stale entry away (only one breaker can win that rename) and checks that what it moved
// is the entry it judged stale; release removes the entry only while it is still ours, so a holder
// whose lock was broken never removes its successor's.
class DistributedLock {
 public:
  explicit DistributedLock(std::string path);
  ~DistributedLock();  // releases the lock if held
  DistributedLock(const DistributedLock&) = delete;
  DistributedLock& operator=(const DistributedLock&) = delete;

  const std::string& path() const { return mPath; }

  // A live holder is broken after this much waiting (seconds) for the same entry.
  static constexpr double kLiveBreakAfter = 30.0;

  // One attempt; true when the lock is now held by this object.
  bool tryLock();
  // Waits in steps of `step` seconds, breaking a stale entry (see above). Returns true once held; false
  // when `timeout` (seconds, negative = none) passes first, when the entry cannot be created for another
  // reason than its existence (missing folder, permissions), or when a stale entry cannot be broken
  // (an unwritable lock folder) after a few tries. lastError() then tells why.
  bool lock(double breakAfter = 5.0, double step = 0.25, double timeout = -1, double liveBreakAfter = kLiveBreakAfter);
  void unlock();
  bool isHeld() const { return mHeld; }
  // Whether the entry in the folder is still the one this object created (false after a break).
  bool stillHeld() const;
  // The errno of the last failure to take or break the lock (0 after success).
  int lastError() const { return mLastError; }

  // The time (seconds since the Unix epoch) the current entry was taken, by whoever holds it.
  std::optional<double> lockDate() const;
  // Removes the entry whoever holds it, if it is still the entry last seen as stale.
  bool breakLock();

 private:
  std::string mPath;
  bool mHeld = false;
  int mLastError = 0;
  std::string mToken;
  dev_t mDev = 0;
  ino_t mIno = 0;
};

}  // namespace zavro
