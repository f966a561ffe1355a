// The system-wide update's keys check and the installation's update lock.
#include "update/SystemUpdate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zavro {

namespace {

// The installation the Debian package (or a root install with the system integration) makes; "" otherwise.

std::string errnoText(int error) {
  return std::strerror(error);
}

Result<void> ownedByRootOnly(const std::string& path, const struct stat& info) {
  // The sticky bit keeps others from replacing what root put in a shared folder such as /tmp.
  const bool sharedButSticky = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sharedButSticky) {
    return fail(ErrorKind::Permission, path + " is writable by others than root");
  }
  if (info.st_uid != 0) {
    return fail(ErrorKind::Permission, path + " is not owned by root");
  }
  return {};
}

}  // namespace

Result<std::vector<MinisignPublicKey>> readKeysForSystemUpdate(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) {
    const int error = errno;
    return fail(error == ENOENT ? ErrorKind::NotFound : ErrorKind::IO, path + ": " + errnoText(error));
  }
  // The file itself and every folder up to the root, as the path resolves now.
  std::string walk = resolved.get();
  while (true) {
    struct stat info {};
    if (::stat(walk.c_str(), &info) != 0) {
      return fail(ErrorKind::IO, walk + ": " + errnoText(errno));
    }
    if (walk == resolved.get() && !S_ISREG(info.st_mode)) {
      return fail(ErrorKind::InvalidInput, path + " is not a regular file");
    }
    if (auto safe = ownedByRootOnly(walk, info); !safe) {
      return safe.error();
    }
    if (walk == "/") {
      break;
    }
    const auto slash = walk.rfind('/');
    walk = slash == 0 ? "/" : walk.substr(0, slash);
  }
  return readTrustedKeys(resolved.get());
}

UpdateRunLock::UpdateRunLock(std::string path) : mPath(std::move(path)) {}

UpdateRunLock::~UpdateRunLock() {
  if (mFd >= 0) {
    ::close(mFd);  // lets go of the lock
  }
}

std::string UpdateRunLock::pathForInstallation(const std::string& installDir) {
  return installDir + "/Configuration/.update.lock";
}

UpdateRunLock::State UpdateRunLock::tryLock() {
  if (mState == State::Held) {
    return mState;
  }
  // Never through a link, and never blocking on a FIFO someone put in its place.
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = ::open(mPath.c_str(), O_RDWR | O_CREAT | kFlags, 0644);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    fd = ::open(mPath.c_str(), O_RDONLY | kFlags);
  }
  if (fd < 0) {
    mError = mPath + ": " + errnoText(errno);
    return mState = State::Unavailable;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    mError = mPath + ": not a regular file";
    return mState = State::Unavailable;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      mError = mPath + ": held by another update";
      return mState = State::Busy;
    }
    mError = mPath + ": " + errnoText(error);
    return mState = State::Unavailable;
  }
  mFd = fd;
  mError.clear();
  return mState = State::Held;
}

}  // namespace zavro
