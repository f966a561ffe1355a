// Regular-file-only reads and appends, and folders made where a stray file stood.
#include "runtime/SafeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zavro {

namespace {

// Picks the phrase put after the path in error messages from the type bits of st. A device, or a
// zeroed st with mode 0, gets the generic phrase.
std::string describe(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) {
    return "is a folder, not a file";
  }
  if (S_ISLNK(st.st_mode)) {
    return "is a symbolic link, which is not followed";
  }
  if (S_ISFIFO(st.st_mode)) {
    return "is a named pipe, not a file";
  }
  if (S_ISSOCK(st.st_mode)) {
    return "is a socket, not a file";
  }
  return "is not a regular file";
}

// Opens without following a link (unless asked to) or blocking on a pipe, and checks what was opened is a
// regular file.
Result<int> openRegular(const std::string& path, int flags, unsigned mode, bool followLink = false) {
  // O_NOFOLLOW makes a link at the last component fail with ELOOP. O_NONBLOCK keeps open() from
  // waiting on a named pipe with no other end. O_CLOEXEC keeps the descriptor out of programs run
  // later.
  int fd = ::open(path.c_str(), flags | (followLink ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    const int saved = errno;
    struct stat st {};
    // ELOOP, ENXIO and EISDIR mean something other than a regular file stands there: a link; a
    // pipe with no reader or a socket; a folder opened for writing. So lstat names what it is. Any
    // other errno is sorted into NotFound, Permission or IO.
    if (saved == ELOOP || ((saved == ENXIO || saved == EISDIR) && ::lstat(path.c_str(), &st) == 0)) {
      if (::lstat(path.c_str(), &st) == 0) {
        return fail(ErrorKind::InvalidInput, path + " " + describe(st));
      }
      return fail(ErrorKind::IO, "");
    }
    return fail(saved == ENOENT   ? ErrorKind::NotFound
                : saved == EACCES ? ErrorKind::Permission
                                  : ErrorKind::IO,
                path + ": " + std::strerror(saved));
  }
  struct stat st {};
  // The check is made on the open descriptor, not the path, so it covers the object actually
  // opened. A folder opened read-only passes open() and is refused here, with the descriptor
  // closed.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(ErrorKind::InvalidInput, path + " " + describe(st));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Reads what is left of fd; closes fd.
Result<std::string> readToEnd(int fd, const std::string& path) {
  // Reads in 64 KiB pieces until read() returns 0. An interrupted read is retried. The descriptor
  // is closed on every path.
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int saved = errno;
      ::close(fd);
      return fail(ErrorKind::IO, path + ": " + std::strerror(saved));
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace

Result<std::string> readRegularFile(const std::string& path) {
  auto fd = openRegular(path, O_RDONLY, 0);
  if (!fd) {
    return fd.error();
  }
  return readToEnd(*fd, path);
}

std::optional<std::string> readFileFollowingLinks(const std::string& path, std::uint64_t limit) {
  auto fd = openRegular(path, O_RDONLY, 0, true);
  if (!fd) {
    return std::nullopt;
  }
  struct stat st {};
  // The size comes from the opened descriptor, so an oversized file is refused before any byte is
  // read. With limit 1024, a 2000-byte file gives nullopt.
  if (::fstat(*fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(*fd);
    return std::nullopt;
  }
  auto bytes = readToEnd(*fd, path);
  if (!bytes) {
    return std::nullopt;
  }
  return std::move(*bytes);
}

Result<int> openRegularFileForAppend(const std::string& path, unsigned mode) {
  return openRegular(path, O_WRONLY | O_APPEND | O_CREAT, mode);
}

// Loops because write() may take only part of the buffer. EINTR is retried; a return of 0 or any
// other error gives false. An empty string gives true at once.
bool writeAll(int fd, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

std::string moveAside(const std::string& path, const std::string& suffix) {
  // Tries at most 1000 names. For "a" with ".moved-aside" already taken, the next name tried is
  // "a.moved-aside.1". lstat makes a dangling link count as taken.
  for (int n = 0; n < 1000; ++n) {
    std::string aside = path + suffix + (n == 0 ? std::string() : "." + std::to_string(n));
    struct stat st {};
    if (::lstat(aside.c_str(), &st) == 0) {
      continue;
    }
    // A hard link first, so that the free name is claimed atomically; the old name goes only then.
    if (::link(path.c_str(), aside.c_str()) == 0) {
      ::unlink(path.c_str());
      return aside;
    }
    if (errno == EEXIST) {
      continue;
    }
    // When link() fails for another reason (it refuses folders, for one), the entry is renamed
    // into the name just found free.
    if (::rename(path.c_str(), aside.c_str()) == 0) {
      return aside;
    }
    return "";
  }
  return "";
}

// lstat, not stat, so a link to a folder is refused rather than followed. Only a regular file is
// moved aside.
Result<void> ensureFolder(const std::string& path, unsigned mode, std::string* note) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      return {};
    }
    if (!S_ISREG(st.st_mode)) {
      return fail(ErrorKind::InvalidInput, path + " " + describe(st) + ", where a folder belongs");
    }
    std::string aside = moveAside(path);
    if (aside.empty()) {
      return fail(ErrorKind::IO,
                  path + " is a file where a folder belongs, and it cannot be moved aside: " + std::strerror(errno));
    }
    if (note) {
      *note = "A file stood where the folder " + path + " belongs; it was moved to " + aside + ".";
    }
  }
  // EEXIST is accepted since the folder may appear after the lstat. The lstat below then confirms
  // that a real folder stands there.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    return fail(errno == EACCES ? ErrorKind::Permission : ErrorKind::IO,
                "cannot create the folder " + path + ": " + std::strerror(errno));
  }
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return fail(ErrorKind::InvalidInput, path + " is not a folder");
  }
  return {};
}

Result<void> ensurePrivateFolder(const std::string& path, std::string* note) {
  // A file of our own where the folder belongs is moved aside, as ensureFolder does; anyone else's is
  // left for the checks below to refuse.
  struct stat existing {};
  // Only a regular file owned by the effective user is moved. If the move fails, the open below
  // refuses the path, since it is still no folder.
  if (::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && existing.st_uid == ::geteuid()) {
    std::string aside = moveAside(path);
    if (!aside.empty() && note) {
      *note = "A file stood where the folder " + path + " belongs; it was moved to " + aside + ".";
    }
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(errno == EACCES ? ErrorKind::Permission : ErrorKind::IO,
                "cannot create the folder " + path + ": " + std::strerror(errno));
  }
  // Checked through a descriptor of the folder itself, so that what is checked is what is narrowed.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    return fail(ErrorKind::InvalidInput,
                path + " is not a folder of its own (" + std::string(std::strerror(error)) + "); it is not used");
  }
  struct stat st {};
  Result<void> result;
  if (::fstat(fd, &st) != 0) {
    result = fail(ErrorKind::IO, "cannot examine " + path + ": " + std::strerror(errno));
  } else if (st.st_uid != ::geteuid()) {
    result = fail(ErrorKind::Permission, path + " belongs to another user (uid " + std::to_string(st.st_uid) +
                                             "); remove it or set XDG_RUNTIME_DIR");
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0) {
    result = fail(ErrorKind::IO, "cannot make " + path + " private: " + std::strerror(errno));
  }
  ::close(fd);
  return result;
}

}  // namespace zavro
