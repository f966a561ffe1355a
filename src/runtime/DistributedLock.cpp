// DistributedLock: create-exclusive lock entries with safe breaking of stale ones.
#include "runtime/DistributedLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace zavro {

namespace {

double nowSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double mtimeOf(const struct stat& st) {
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

std::string uniqueSideName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, ".broken.%d.%u", static_cast<int>(::getpid()), counter++);
  return path + buffer;
}

// This boot's identity: a process id only names the same process within one boot.
const std::string& bootID() {
  static const std::string id = [] {
    std::string text;
    if (FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "re")) {
      char buffer[64] = {};
      if (std::fgets(buffer, sizeof buffer, f)) {
        text = buffer;
      }
      std::fclose(f);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
      text.pop_back();
    }
    return text.empty() ? std::string("-") : text;
  }();
  return id;
}

// A process's start time in clock ticks since boot (field 22 of /proc/<pid>/stat), which tells a
// process from a later one that reuses its id; 0 when unknown.
unsigned long long processStartTime(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "re");
  if (!f) {
    return 0;
  }
  char buffer[1024];
  size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  buffer[n] = '\0';
  // The command name may hold blanks and parentheses: fields are counted after its last ')'.
  const char* p = std::strrchr(buffer, ')');
  if (!p) {
    return 0;
  }
  int field = 2;
  for (++p; *p && field < 22; ++p) {
    if (*p == ' ') {
      ++field;
    }
  }
  return std::strtoull(p, nullptr, 10);
}

std::string makeToken() {
  static std::atomic<unsigned> counter{0};
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  char text[200];
  std::snprintf(text, sizeof text, "zavro-lock pid=%d boot=%s start=%llu token=%ld.%09ld.%u\n",
                static_cast<int>(::getpid()), bootID().c_str(), processStartTime(::getpid()),
                static_cast<long>(ts.tv_sec), ts.tv_nsec, counter++);
  return text;
}

enum class Holder { Alive, Gone, Unknown };

// Who holds an entry with this content: a process of this boot that still runs (the same process, not a
// later one with its id), one that is gone, or unknown (another format, another boot or machine).
Holder holderOf(const std::string& entry) {
  int pid = 0;
  char boot[64] = {};
  unsigned long long start = 0;
  if (std::sscanf(entry.c_str(), "zavro-lock pid=%d boot=%63s start=%llu", &pid, boot, &start) != 3 || pid <= 0) {
    return Holder::Unknown;
  }
  if (bootID() == "-" || boot != bootID()) {
    return Holder::Unknown;
  }
  if (::kill(pid, 0) != 0 && errno == ESRCH) {
    return Holder::Gone;
  }
  const unsigned long long now = processStartTime(pid);
  if (start != 0 && now != 0 && now != start) {
    return Holder::Gone;  // the id now names another process
  }
  return Holder::Alive;
}

// The entry's content (small; more than 256 bytes is not one of ours).
std::string readEntry(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    return {};
  }
  char buffer[256];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace

DistributedLock::DistributedLock(std::string path) : mPath(std::move(path)) {}

DistributedLock::~DistributedLock() {
  unlock();
}

bool DistributedLock::tryLock() {
  if (mHeld) {
    return true;
  }
  int fd = ::open(mPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    mLastError = errno;
    return false;
  }
  mLastError = 0;
  // The entry names its holder (which helps whoever finds one left behind) and carries a token of
  // its own: inode numbers are reused at once, so only the content tells our entry from a successor.
  mToken = makeToken();
  ssize_t written = ::write(fd, mToken.data(), mToken.size());
  (void)written;
  struct stat st {};
  ::fstat(fd, &st);
  ::close(fd);
  mDev = st.st_dev;
  mIno = st.st_ino;
  mHeld = true;
  return true;
}

bool DistributedLock::lock(double breakAfter, double step, double timeout, double liveBreakAfter) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
  // The entry being waited for and how long this waiter has seen it, on its own clock.
  std::string watched;
  auto watchedSince = start;
  int failedBreaks = 0;
  for (;;) {
    if (tryLock()) {
      return true;
    }
    if (mLastError != EEXIST) {
      return false;  // no lock folder, no permission: waiting cannot help
    }
    struct stat st {};
    if (::lstat(mPath.c_str(), &st) == 0) {
      const std::string entry = readEntry(mPath);
      if (entry != watched) {
        watched = entry;
        watchedSince = Clock::now();
      }
      const double age = nowSeconds() - mtimeOf(st);
      const Holder holder = holderOf(entry);
      const bool old = age >= breakAfter || age < -1.0;
      const bool stale = holder == Holder::Alive ? since(watchedSince) >= liveBreakAfter : old;
      if (stale) {
        if (breakLock()) {
          failedBreaks = 0;
          continue;  // try again at once
        }
        // Lost the race to another breaker (fine), or the folder does not let us rename (it will not
        // change by itself: give up after a few steps rather than spin).
        if (mLastError != 0 && mLastError != ENOENT && ++failedBreaks >= 8) {
          return false;
        }
      }
    }
    if (timeout >= 0 && since(start) >= timeout) {
      mLastError = ETIMEDOUT;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(step));
  }
}

bool DistributedLock::stillHeld() const {
  struct stat st {};
  return mHeld && ::lstat(mPath.c_str(), &st) == 0 && st.st_dev == mDev && st.st_ino == mIno &&
         readEntry(mPath) == mToken;
}

void DistributedLock::unlock() {
  if (!mHeld) {
    return;
  }
  mHeld = false;
  struct stat st {};
  if (::stat(mPath.c_str(), &st) == 0 && st.st_dev == mDev && st.st_ino == mIno && readEntry(mPath) == mToken) {
    ::unlink(mPath.c_str());
  }
}

std::optional<double> DistributedLock::lockDate() const {
  struct stat st {};
  if (::stat(mPath.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return mtimeOf(st);
}

bool DistributedLock::breakLock() {
  struct stat seen {};
  if (::lstat(mPath.c_str(), &seen) != 0) {
    mLastError = errno == ENOENT ? 0 : errno;
    return errno == ENOENT;
  }
  const std::string seenToken = readEntry(mPath);
  const std::string side = uniqueSideName(mPath);
  if (::rename(mPath.c_str(), side.c_str()) != 0) {
    mLastError = errno;  // ENOENT: someone else broke or released it first
    return false;
  }
  mLastError = 0;
  struct stat moved {};
  if (::stat(side.c_str(), &moved) == 0 &&
      (moved.st_dev != seen.st_dev || moved.st_ino != seen.st_ino || readEntry(side) != seenToken)) {
    // Between our look and our rename the stale entry was replaced by a live one: put it back.
    if (::link(side.c_str(), mPath.c_str()) != 0) {
      ::unlink(side.c_str());
      return false;
    }
    ::unlink(side.c_str());
    return false;
  }
  ::unlink(side.c_str());
  if (mHeld && seenToken == mToken) {
    mHeld = false;
  }
  return true;
}

}  // namespace zavro
