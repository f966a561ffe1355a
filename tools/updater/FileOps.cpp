// Folder-relative, link-safe file operations of the updater.
#include "FileOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zavro::updater {

// Closes the descriptor held, if any (negative means none), then owns fd.
void Fd::reset(int fd) {
  if (mFd >= 0) {
    ::close(mFd);
  }
  mFd = fd;
}

// readlink does not add a terminator, so its length builds the string; empty when the link cannot
// be read.
std::string resolvedPath(int fd) {
  char buffer[PATH_MAX + 1];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buffer, PATH_MAX);
  if (n <= 0) {
    return {};
  }
  return std::string(buffer, static_cast<size_t>(n));
}

// Compares text, not resolved paths: "/a/b" and "/a" are inside "/a" but "/ab" is not, since the
// next character must be '/'. Root "/" holds every absolute path, and an empty side gives false.
bool isInside(const std::string& path, const std::string& root) {
  if (path.empty() || root.empty()) {
    return false;
  }
  if (root == "/") {
    return path[0] == '/';
  }
  return path == root ||
         (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

// When reading is refused, an O_PATH descriptor still serves as the base of *at calls, though its
// entries cannot be listed.
Fd openFolder(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  return Fd(fd);
}

Fd openSubfolder(int dirFd, const std::string& name) {
  // O_NOFOLLOW makes a link named `name` fail instead of being followed.
  return Fd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Appends to `out` rather than replacing it; retries on EINTR and succeeds at end of file.
bool readAll(int fd, std::string& out) {
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    if (n == 0) {
      return true;
    }
    out.append(chunk, static_cast<size_t>(n));
  }
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads 256 KiB at a time; the visitor sees each chunk with its offset before it is written and
// stops the copy by returning false. `copied` then counts only the chunks both visited and
// written.
bool copyStream(int from, int to, const ChunkVisitor& eachChunk, std::uint64_t* copied) {
  constexpr size_t kChunk = size_t{1} << 18;
  const std::unique_ptr<char[]> buffer(new char[kChunk]);
  std::uint64_t offset = 0;
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(from, buffer.get(), kChunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    const auto size = static_cast<size_t>(n);
    if ((eachChunk && !eachChunk(buffer.get(), size, offset)) || !writeAll(to, std::string_view(buffer.get(), size))) {
      ok = false;
      break;
    }
    offset += size;
  }
  if (copied != nullptr) {
    *copied = offset;
  }
  return ok;
}

namespace {

// The hashing side of copyWhileHashing: the chunks in the order they are given, on a thread of its own,
// while the copying side reads and writes the chunks after them.
class ChunkHasher {
 public:
  static constexpr size_t kChunk = size_t{1} << 20;
  static constexpr size_t kBuffers = 4;

  // The thread starts here, and `hash` is kept by reference, so the caller's function must outlive
  // the hasher.
  explicit ChunkHasher(const HashChunk& hash) : mHash(hash), mThread([this] { run(); }) {}
  ChunkHasher(const ChunkHasher&) = delete;
  ChunkHasher& operator=(const ChunkHasher&) = delete;
  // run() returns only once nothing given is left unhashed, so chunks given before destruction are
  // still hashed.
  ~ChunkHasher() {
    {
      std::lock_guard lock(mMutex);
      mStopping = true;
    }
    mChanged.notify_all();
    mThread.join();
  }

  // The buffer for the next chunk, once the hashing is done with what was in it before.
  char* nextBuffer() {
    std::unique_lock lock(mMutex);
    // Fewer than four pending means the slot mGiven % 4 is not waiting for hashing: with 5 given
    // and 2 hashed, slots 2, 3 and 0 are pending and slot 1 is returned.
    mChanged.wait(lock, [this] { return mGiven - mHashed < kBuffers; });
    return mBuffers[mGiven % kBuffers].get();
  }
  // Hands over the buffer nextBuffer() returned, holding `size` bytes; it is left unchanged until it is
  // returned again.
  void give(size_t size) {
    {
      std::lock_guard lock(mMutex);
      mSizes[mGiven % kBuffers] = size;
      ++mGiven;
    }
    mChanged.notify_all();
  }
  // Waits until every chunk given is hashed.
  void finish() {
    std::unique_lock lock(mMutex);
    mChanged.wait(lock, [this] { return mHashed == mGiven; });
  }

 private:
  void run() {
    std::unique_lock lock(mMutex);
    for (;;) {
      mChanged.wait(lock, [this] { return mHashed < mGiven || mStopping; });
      if (mHashed == mGiven) {
        return;
      }
      const char* bytes = mBuffers[mHashed % kBuffers].get();
      const size_t size = mSizes[mHashed % kBuffers];
      // Hashing runs unlocked so the copier can fill other buffers; this one cannot be reused
      // because nextBuffer waits on mHashed.
      lock.unlock();
      mHash(bytes, size);
      lock.lock();
      ++mHashed;
      mChanged.notify_all();
    }
  }

  const HashChunk& mHash;
  std::unique_ptr<char[]> mBuffers[kBuffers] = {std::make_unique<char[]>(kChunk), std::make_unique<char[]>(kChunk),
                                                std::make_unique<char[]>(kChunk), std::make_unique<char[]>(kChunk)};
  size_t mSizes[kBuffers] = {};
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::uint64_t mGiven = 0;   // chunks handed over
  std::uint64_t mHashed = 0;  // of those, the ones hashed
  bool mStopping = false;
  std::thread mThread;  // last: it starts with everything above in place
};

}  // namespace

// Returns true only at a clean end of file. finish() runs before every return, so the hash has
// seen each chunk given, including one whose write failed.
bool copyWhileHashing(int from, int to, const HashChunk& hash) {
  // A few large buffers in turn: the copy runs ahead of the hash by up to all but one of them, and the
  // two sides meet once a megabyte rather than once a chunk.
  ChunkHasher hasher(hash);
  for (;;) {
    char* buffer = hasher.nextBuffer();
    ssize_t n = 0;
    do {
      n = ::read(from, buffer, ChunkHasher::kChunk);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      hasher.finish();
      return n == 0;
    }
    // Given before writing, so hashing and writing the same chunk overlap; nothing reads into it
    // again until it comes round.
    hasher.give(static_cast<size_t>(n));
    if (!writeAll(to, std::string_view(buffer, static_cast<size_t>(n)))) {
      hasher.finish();
      return false;
    }
  }
}

// O_TMPFILE makes a nameless file on the folder's filesystem; when refused, the fallback lives in
// memory outside the folder.
Fd unnamedFile(int dirFd) {
  int fd = ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    fd = ::memfd_create("updater", MFD_CLOEXEC);
  }
  return Fd(fd);
}

// Writes in batches of at most IOV_MAX vectors. After a short writev, whole vectors are skipped
// and the partly written one advanced: for lengths 4 and 6 and a return of 7, the second starts 3
// bytes in with 3 left.
bool writeAllPieces(int fd, const std::string_view* pieces, size_t count) {
  std::vector<iovec> vectors;
  vectors.reserve(std::min<size_t>(count, IOV_MAX));
  size_t next = 0;
  while (next < count) {
    vectors.clear();
    for (size_t i = next; i < count && vectors.size() < IOV_MAX; ++i) {
      vectors.push_back({const_cast<char*>(pieces[i].data()), pieces[i].size()});
    }
    size_t first = 0;  // the first vector not yet written whole
    while (first < vectors.size()) {
      ssize_t n = ::writev(fd, vectors.data() + first, static_cast<int>(vectors.size() - first));
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        return false;
      }
      auto done = static_cast<size_t>(n);
      while (first < vectors.size() && done >= vectors[first].iov_len) {
        done -= vectors[first].iov_len;
        ++first;
      }
      if (first < vectors.size()) {
        vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + done;
        vectors[first].iov_len -= done;
      }
    }
    next += vectors.size();
  }
  return true;
}

namespace {

std::vector<std::string> entriesOf(int dirFd) {
  std::vector<std::string> names;
  // A second descriptor is opened because closedir closes the one fdopendir took, leaving the
  // caller's dirFd open and its position untouched.
  int copy = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) {
    return names;
  }
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return names;
  }
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  return names;
}

}  // namespace

// Recurses without following links, so a link to a folder is unlinked, not entered. A missing name
// counts as removed; failed children do not stop the others, and the final rmdir then fails.
bool removeEntry(int dirFd, const std::string& name) {
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT;
  }
  if (!S_ISDIR(st.st_mode)) {
    return ::unlinkat(dirFd, name.c_str(), 0) == 0;
  }
  Fd sub = openSubfolder(dirFd, name);
  if (!sub.valid()) {
    return false;
  }
  bool ok = true;
  for (const auto& child : entriesOf(sub.get())) {
    ok = removeEntry(sub.get(), child) && ok;
  }
  return ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 && ok;
}

// Builds "." + first 200 bytes of name + "." + tag + "-" + 8 characters from 36, e.g. ".app.new-"
// plus 8 for "app" and "new". A name free here can be taken before use, so create() relies on
// O_EXCL.
std::string temporaryNameBeside(int dirFd, const std::string& name, std::string_view tag) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Names stay within the usual 255-byte limit whatever the length of `name`.
  std::string stem = "." + name.substr(0, 200) + "." + std::string(tag) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[8] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      for (auto& r : random) {
        r = static_cast<unsigned char>(::getpid() + attempt * 7 + (&r - random));
      }
    }
    std::string candidate = stem;
    for (unsigned char r : random) {
      candidate.push_back(kLetters[r % (sizeof kLetters - 1)]);
    }
    struct stat st {};
    if (::fstatat(dirFd, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
      return candidate;
    }
  }
  return stem + "x";
}

// Matches names temporaryNameBeside builds with tag "new". An empty `name` accepts any non-empty
// stem; otherwise the stem must equal name's first 200 bytes, the same cut: ".app.new-abc12345"
// matches "app".
bool isNewTemporaryName(std::string_view entry, std::string_view name) {
  static constexpr std::string_view kTag = ".new-";
  static constexpr size_t kRandom = 8;
  if (entry.size() < 1 + 1 + kTag.size() + kRandom || entry[0] != '.') {
    return false;
  }
  const std::string_view stem = entry.substr(1, entry.size() - 1 - kTag.size() - kRandom);
  if (entry.substr(1 + stem.size(), kTag.size()) != kTag) {
    return false;
  }
  for (char c : entry.substr(entry.size() - kRandom)) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return name.empty() ? !stem.empty() : stem == name.substr(0, 200);
}

// Only regular files and folders, never links. LOCK_NB makes a temporary still locked by a live
// NewFile fail at once instead of waiting; on success the lock moves to the caller.
bool lockTemporary(int dirFd, const std::string& temporary, Fd& lock) {
  struct stat st {};
  if (::fstatat(dirFd, temporary.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
    return false;
  }
  const int flags = S_ISDIR(st.st_mode) ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK | O_NOCTTY;
  Fd fd(::openat(dirFd, temporary.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return false;
  }
  lock = std::move(fd);
  return true;
}

std::vector<std::string> removeStaleTemporaries(int dirFd, std::string_view name) {
  std::vector<std::string> removed;
  for (const auto& entry : entriesOf(dirFd)) {
    Fd lock;
    // The lock is held through removeEntry and released as `lock` leaves scope each turn.
    if (isNewTemporaryName(entry, name) && lockTemporary(dirFd, entry, lock) && removeEntry(dirFd, entry)) {
      removed.push_back(entry);
    }
  }
  return removed;
}

// When either side is a folder, the old entry goes aside, the new one takes the name, and the
// aside copy is removed; if the second rename fails the old entry is put back.
bool replaceEntry(int dirFd, const std::string& temporary, const std::string& name) {
  struct stat existing {};
  struct stat incoming {};
  const bool exists = ::fstatat(dirFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (::fstatat(dirFd, temporary.c_str(), &incoming, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  if (!exists || (!S_ISDIR(existing.st_mode) && !S_ISDIR(incoming.st_mode))) {
    // rename() replaces a file or a link by its own entry, atomically.
    return ::renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) == 0;
  }
  // A folder cannot be renamed over a file or a non-empty folder: move the old one aside first.
  std::string aside = temporaryNameBeside(dirFd, name, "old");
  if (::renameat(dirFd, name.c_str(), dirFd, aside.c_str()) != 0) {
    return false;
  }
  if (::renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) != 0) {
    (void)::renameat(dirFd, aside.c_str(), dirFd, name.c_str());
    return false;
  }
  removeEntry(dirFd, aside);
  return true;
}

// Up to ten names, retrying only when one was taken meanwhile; other errors give nullopt.
std::optional<NewFile> NewFile::create(int dirFd, const std::string& name) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string temporary = temporaryNameBeside(dirFd, name, "new");
    int fd = ::openat(dirFd, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Held until the descriptor closes: a run cleaning up after a killed one leaves this file alone.
      (void)::flock(fd, LOCK_EX | LOCK_NB);
      return NewFile(dirFd, name, temporary, Fd(fd));
    }
    if (errno != EEXIST) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

NewFile::NewFile(NewFile&& other) noexcept
    : mDirFd(other.mDirFd),
      mName(std::move(other.mName)),
      mTemporary(std::move(other.mTemporary)),
      mFd(std::move(other.mFd)),
      mDone(other.mDone) {
  // Marking the source done keeps its destructor from unlinking the file this object now owns.
  other.mDone = true;
}

NewFile::~NewFile() {
  if (!mDone) {
    mFd.reset();
    ::unlinkat(mDirFd, mTemporary.c_str(), 0);
  }
}

// Flushes data, sets the mode, then renames; false if already committed or moved from.
bool NewFile::commit(mode_t mode) {
  if (mDone || !mFd.valid()) {
    return false;
  }
  // The descriptor (and with it the lock) stays open until the file has its name.
  if (::fsync(mFd.get()) != 0 || ::fchmod(mFd.get(), mode) != 0 || !replaceEntry(mDirFd, mTemporary, mName)) {
    return false;  // the destructor removes the temporary file
  }
  mDone = true;
  mFd.reset();
  // The rename is durable only once the folder itself is flushed.
  (void)::fsync(mDirFd);
  return true;
}

// Depth first, never following links; descends only into folders for which `visit` answers true,
// and skips subfolders that cannot be opened.
void walkTree(int dirFd, const EntryVisitor& visit, const std::string& prefix) {
  for (const auto& name : entriesOf(dirFd)) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;  // gone meanwhile, or cannot be examined
    }
    const std::string relative = prefix.empty() ? name : prefix + "/" + name;
    if (!visit(dirFd, name, relative, st) || !S_ISDIR(st.st_mode)) {
      continue;
    }
    Fd sub = openSubfolder(dirFd, name);
    if (sub.valid()) {
      walkTree(sub.get(), visit, relative);
    }
  }
}

mode_t currentUmask() {
  // The mask can only be read by setting it, so 022 is set and the old value restored at once; as
  // process-wide state, another thread could see the brief change.
  mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

}  // namespace zavro::updater
