// PersistentDomain: loading with the damaged-file rule, and the atomic whole-file write.
#include "runtime/PersistentDomain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "runtime/AtomicFile.h"
#include "runtime/Environment.h"
#include "runtime/LogFile.h"
#include "runtime/ProcessWide.h"
#include "runtime/SafeFiles.h"

namespace zavro {

namespace {

// Reads the current errno, so it must come before any call that may change errno, such as close().
std::string errnoText() {
  return std::strerror(errno);
}

// The file's bytes; NotFound when there is none, which is not a failure of the domain.
Result<std::string> readWhole(const std::string& path) {
  // Non-blocking, so that a named pipe standing there is reported instead of waited on for ever.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // NotFound is the only error that load() treats as an empty domain; every other failure to open
  // makes the file one that must not be overwritten.
  if (fd < 0) {
    if (errno == ENOENT) {
      return fail(ErrorKind::NotFound, path + ": " + errnoText());
    }
    return fail(ErrorKind::IO, errnoText());
  }
  struct stat st {};
  // When fstat fails, `st` stays zeroed, so neither test matches and the message is "not a regular
  // file".
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::string what = S_ISDIR(st.st_mode)    ? "is a folder"
                       : S_ISFIFO(st.st_mode) ? "is a named pipe"
                                              : "not a regular file";
    ::close(fd);
    return fail(ErrorKind::InvalidInput, what);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      // The reason is taken before close(), which could change errno.
      std::string why = errnoText();
      ::close(fd);
      return fail(ErrorKind::IO, why);
    }
    if (n == 0) {
      break;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

PersistentDomain::PersistentDomain(std::string path, std::string description)
    : mPath(std::move(path)), mDescription(std::move(description)) {
  // Runs unlocked: no other thread can reach the object before its constructor returns.
  load();
}

std::shared_ptr<PersistentDomain> PersistentDomain::standardDomain() {
  static ProcessWide<PersistentDomain> domain(
      [] { return std::make_shared<PersistentDomain>(Environment::current()->preferencesFile()); });
  return domain.get();
}

void PersistentDomain::load() {
  auto read = readWhole(mPath);
  if (!read) {
    if (read.error().kind == ErrorKind::NotFound) {
      return;
    }
    // synchronize() checks this flag and refuses to write over a file it could not read.
    mMustNotOverwrite = true;
    ConnectionLog::connectionLog()->stdLog(mDescription + " " + mPath + " cannot be read (" + read.error().message +
                                           "); starting empty and leaving the file as it is");
    return;
  }
  const std::string& bytes = *read;
  // An empty file is an empty domain, not a damaged one, so it is neither moved aside nor
  // protected from writing.
  if (bytes.empty()) {
    return;
  }
  auto parsed = PropertyList::fromXML(bytes);
  // A file that parses but holds an array or a string at its top counts as damaged, the same as
  // unparsable XML.
  if (parsed && parsed->isDictionary()) {
    mDomain = std::move(*parsed->dictionary());
    return;
  }
  const std::string error = parsed ? std::string("its top level is not a dictionary") : parsed.error().message;
  // Every damaged copy is kept: a second damaged file gets ".corrupt.1", never the first one's name.
  std::string aside = moveAside(mPath, ".corrupt");
  // An empty name means the move failed and the damaged file is still at mPath.
  if (!aside.empty()) {
    mMovedAside = aside;
    ConnectionLog::connectionLog()->stdLog(mDescription + " " + mPath + " is damaged (" + error +
                                           "); moved it aside as " + aside + " and started empty");
  } else {
    mMustNotOverwrite = true;
    ConnectionLog::connectionLog()->stdLog(mDescription + " " + mPath + " is damaged (" + error +
                                           ") and cannot be moved aside (" + errnoText() +
                                           "); starting empty and leaving the file as it is");
  }
}

PropertyList::Dictionary PersistentDomain::persistentDomain() const {
  std::lock_guard lock(mMutex);
  // Returns a copy, so the caller may use it after the lock is released.
  return mDomain;
}

std::optional<PropertyList> PersistentDomain::objectForKey(const std::string& key) const {
  std::lock_guard lock(mMutex);
  auto it = mDomain.find(key);
  if (it == mDomain.end()) {
    return std::nullopt;
  }
  return it->second;
}

void PersistentDomain::setObject(const std::string& key, PropertyList value) {
  std::lock_guard lock(mMutex);
  // Replaces any value already stored under `key`.
  mDomain.insert_or_assign(key, std::move(value));
}

void PersistentDomain::removeObjectForKey(const std::string& key) {
  std::lock_guard lock(mMutex);
  mDomain.erase(key);
}

bool PersistentDomain::synchronize() {
  // The lock is held through serialising and writing, so each write is one consistent snapshot and
  // setters wait until it ends.
  std::lock_guard lock(mMutex);
  if (mMustNotOverwrite) {
    ConnectionLog::connectionLog()->stdLog(mDescription + " " + mPath +
                                           " was not written: it holds data that could not be read");
    return false;
  }
  auto xml = PropertyList(mDomain).toXML();
  if (!xml) {
    ConnectionLog::connectionLog()->stdLog(mDescription + " " + mPath + " was not written: " + xml.error().message);
    return false;
  }
  // A new file gets mode 0600, matching the private log files.
  if (auto written = writeFileAtomically(mPath, *xml, 0600); !written) {
    ConnectionLog::connectionLog()->stdLog(mDescription + " " + mPath + " was not written: " + written.error().message);
    return false;
  }
  return true;
}

std::optional<std::string> PersistentDomain::movedAsidePath() const {
  std::lock_guard lock(mMutex);
  return mMovedAside;
}

}  // namespace zavro
