// Whole-file writes that a reader or a crash never sees half done, and the folders above them.
#include "runtime/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zavro {

namespace {
// Reads errno as it is now, so it must be called before anything else can change it.
std::string errnoText() {
  return std::strerror(errno);
}
}  // namespace

Result<void> createParentFolders(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) {
    return {};
  }
  std::filesystem::path partial;
  // Creates each prefix of the parent path in turn, accepting EEXIST. For "/a/b/f" it tries "/a",
  // then "/a/b"; the root itself is skipped.
  for (const auto& part : parent) {
    partial /= part;
    if (partial == partial.root_path()) {
      continue;
    }
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return fail(ErrorKind::IO, "cannot create " + partial.string() + ": " + errnoText());
    }
  }
  return {};
}

Result<void> writeFileAtomically(const std::string& path, const std::string& bytes, unsigned mode) {
  auto failed = [&](const std::string& what) -> Result<void> { return fail(ErrorKind::IO, what + ": " + errnoText()); };
  if (auto made = createParentFolders(path); !made) {
    return made;
  }
  std::string tmp = path + ".XXXXXX";
  // mkostemp replaces the six X's in place with a unique suffix. The temporary file therefore sits
  // in the same folder, and the rename stays within one file system.
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    return failed("cannot create a temporary file beside " + path);
  }
  auto abandon = [&](const std::string& what) -> Result<void> {
    // Keeps the errno of the failed call across close and unlink, so the message names the real
    // cause.
    int saved = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    errno = saved;
    return failed(what);
  };
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    return abandon("cannot set the mode of " + tmp);
  }
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // A short write advances the offset and loops, and EINTR simply retries; any other error
    // abandons the temporary file.
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return abandon("cannot write " + tmp);
    }
    written += static_cast<size_t>(n);
  }
  // Flushes the data before the rename, so the final name never points at unflushed content.
  if (::fsync(fd) != 0) {
    return abandon("cannot flush " + tmp);
  }
  // The descriptor is gone after close, even when close fails, so only the temporary file is
  // removed here.
  if (::close(fd) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    return failed("cannot close " + tmp);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    return failed("cannot rename " + tmp + " to " + path);
  }
  // The rename is durable only once the folder itself is flushed; failing here changes nothing visible.
  std::string folder = std::filesystem::path(path).parent_path().string();
  int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return {};
}

}  // namespace zavro
