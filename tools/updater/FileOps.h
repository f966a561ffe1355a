// File operations relative to an open folder that never follow a symbolic link at the name they change.
//
// The updater resolves a folder once, opens it, and does everything else relative to that descriptor,
// so a link swapped into the path afterwards cannot redirect a write. New files are created with
// owner-only rights and get their final mode just before they are renamed into place.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zavro::updater {

// A descriptor closed when the object goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : mFd(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : mFd(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset(other.release());
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return mFd; }
  bool valid() const { return mFd >= 0; }
  int release() {
    int fd = mFd;
    mFd = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int mFd = -1;
};

// The resolved path of an open descriptor ("" when it cannot be told).
std::string resolvedPath(int fd);
// Whether `path` is `root` or lies below it (both resolved).
bool isInside(const std::string& path, const std::string& root);

// Opens a folder given by path (following links in it, as given); -1 on failure.
Fd openFolder(const std::string& path);
// Opens the sub-folder `name` of `dirFd` without following a link; -1 when it is not a plain folder.
Fd openSubfolder(int dirFd, const std::string& name);

bool readAll(int fd, std::string& out);
bool writeAll(int fd, std::string_view bytes);

// Sees every chunk of a copy before it is written, with the chunk's offset from the start of the copy:
// may change the bytes in place (scrambling) or only look at them (a running hash). Returning false
// stops the copy as failed.
using ChunkVisitor = std::function<bool(char* bytes, size_t size, std::uint64_t offset)>;
// Copies everything from `from`'s current offset to its end into `to` a chunk at a time, so the memory
// used is the same whatever the size. False when a read, a write or the visitor fails; `copied`, when
// given, holds the number of bytes written either way.
[[nodiscard]] bool copyStream(int from, int to, const ChunkVisitor& eachChunk = {}, std::uint64_t* copied = nullptr);

// Copies as copyStream does and hands every chunk, in order, to `hash`, which runs on a thread of its own
// while the chunk is written and the next one read (the bytes it sees are exactly the bytes written).
// The copy's cost is then that of the slower of the two rather than their sum. False when a read or a
// write fails.
using HashChunk = std::function<void(const char* bytes, size_t size)>;
[[nodiscard]] bool copyWhileHashing(int from, int to, const HashChunk& hash);

// A file without a name, readable and writable only through the descriptor: on disk in `dirFd` where
// the file system allows it, else in memory. -1 when neither can be made.
Fd unnamedFile(int dirFd);
// Writes the pieces one after the other, gathered into as few system calls as the system allows.
bool writeAllPieces(int fd, const std::string_view* pieces, size_t count);

// Removes `name` in `dirFd`: a folder with everything in it, anything else (links included) by its
// own entry. Links are never followed.
bool removeEntry(int dirFd, const std::string& name);

// A new file beside `name` in `dirFd`, written under a temporary name with mode 0600 and renamed over
// `name` by commit(); dropped again when not committed. The temporary file is locked (flock) for as long
// as the object lives, which tells it apart from one left by a run that was killed.
class NewFile {
 public:
  static std::optional<NewFile> create(int dirFd, const std::string& name);
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  ~NewFile();
  int fd() const { return mFd.get(); }
  // Flushes, sets `mode`, and puts the file in place of whatever is at `name` (a folder there is
  // moved aside first and removed once the new file is in place).
  bool commit(mode_t mode);

 private:
  NewFile(int dirFd, std::string name, std::string temporary, Fd fd)
      : mDirFd(dirFd), mName(std::move(name)), mTemporary(std::move(temporary)), mFd(std::move(fd)) {}
  int mDirFd;
  std::string mName;
  std::string mTemporary;
  Fd mFd;
  bool mDone = false;
};

// A name for a temporary entry beside `name` that no entry of `dirFd` has yet:
// ".<name>.<tag>-" and eight random letters or digits.
std::string temporaryNameBeside(int dirFd, const std::string& name, std::string_view tag);

// Whether `entry` is a name temporaryNameBeside() gives with the tag "new" (beside `name`; beside any
// name when `name` is empty).
bool isNewTemporaryName(std::string_view entry, std::string_view name = {});
// Takes `lock` (an exclusive flock) on the temporary entry `temporary` of `dirFd` when nobody holds it;
// false when it is held or cannot be examined. Only plain files and folders are examined.
bool lockTemporary(int dirFd, const std::string& temporary, Fd& lock);
// Removes the new-file temporaries beside `name` in `dirFd` (any when `name` is empty) that no running
// process holds: what an install killed between writing and renaming left behind. Nothing else is
// touched. Returns the names removed.
std::vector<std::string> removeStaleTemporaries(int dirFd, std::string_view name = {});

// Puts the entry `temporary` in place of `name` (both in `dirFd`), whatever kind either is.
bool replaceEntry(int dirFd, const std::string& temporary, const std::string& name);

// Visits every entry below `dirFd` depth first, parents before children, never through a link.
// visit(folderFd, name, relativePath, stat) returns false to leave a folder's contents alone (for
// example after removing it).
using EntryVisitor =
    std::function<bool(int dirFd, const std::string& name, const std::string& relativePath, const struct stat& st)>;
void walkTree(int dirFd, const EntryVisitor& visit, const std::string& prefix = "");

// The process's umask, read without changing it for longer than the call.
mode_t currentUmask();

}  // namespace zavro::updater
