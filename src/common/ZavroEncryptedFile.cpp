// Scrambled configuration files: detection, the XOR, whole-file reads and (atomic) scrambled writes.
#include "common/ZavroEncryptedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "runtime/SafeFiles.h"

namespace zavro {
namespace {

// Within the first 32 bytes the XOR key runs from 255 down to 224, all with the top bit set, so
// any 7-bit byte there comes out at 0x80 or above once scrambled: 'A' (0x41) at position 0 becomes
// 0xBE.
constexpr size_t kDetectLength = 32;

void scramble(char* data, size_t length) {
  zavroScramble(data, length, 0);
}

std::optional<std::string> pathOfURL(const std::string& url) {
  static constexpr std::string_view kFileScheme = "file://";
  if (url.compare(0, kFileScheme.size(), kFileScheme) == 0) {
    return url.substr(kFileScheme.size());
  }
  if (url.find("://") == std::string::npos) {
    return url;
  }
  return std::nullopt;
}

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  // Loops because write may take only part of the buffer; EINTR retries the same call, and any
  // other error gives up with the file partly written.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool writeDirect(const std::string& bytes, const std::string& path) {
  // O_TRUNC empties an existing file before writing, so a failed write leaves it short; a failing
  // close also counts as failure.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return false;
  }
  bool ok = writeAll(fd, bytes);
  return (::close(fd) == 0) && ok;
}

bool writeAtomically(const std::string& bytes, const std::string& path) {
  static std::atomic<unsigned> counter{0};
  std::string temporary;
  int fd = -1;
  // O_EXCL on a name of our own rather than mkstemp, so that the new file gets the umask's mode.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // The pid keeps processes apart and the shared atomic counter keeps threads apart; a name
    // already taken (EEXIST) moves on to the next number for up to 100 tries, while any other open
    // error stops at once.
    temporary = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      return false;
    }
  }
  if (fd < 0) {
    return false;
  }
  // Replacing a file keeps its permissions (configuration files may be deliberately restricted).
  struct stat existing;
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    (void)::fchmod(fd, existing.st_mode & 07777);
  }
  // fsync comes before rename, so the path is never renamed onto a file whose bytes have not been
  // flushed.
  bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) {
    return true;
  }
  ::unlink(temporary.c_str());
  return false;
}

}  // namespace

bool zavroEncrypted(std::string_view bytes) {
  size_t n = bytes.size() < kDetectLength ? bytes.size() : kDetectLength;
  for (size_t i = 0; i < n; ++i) {
    if (static_cast<uint8_t>(bytes[i]) & 0x80) {
      return true;
    }
  }
  return false;
}

// The key depends only on the absolute position, so chunks can be scrambled separately: position
// 300, reached as offset 256 plus i 44, takes 300 & 0xFF = 44 and key 211, the same as in one
// pass; the key repeats every 256 bytes.
void zavroScramble(char* bytes, size_t size, std::uint64_t offset) {
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(static_cast<uint8_t>(bytes[i]) ^ static_cast<uint8_t>(255 - ((offset + i) & 0xFF)));
  }
}

void zavroEncrypt(std::string* buffer) {
  scramble(buffer->data(), buffer->size());
}

void zavroDecrypt(std::string* buffer) {
  scramble(buffer->data(), buffer->size());
}

void zavroDecryptIfEncrypted(std::string* buffer) {
  if (zavroEncrypted(*buffer)) {
    zavroDecrypt(buffer);
  }
}

// Descrambles only what was read; an empty file counts as plain and comes back empty.
std::optional<std::string> dataWithContentsOfZavroFile(const std::string& path) {
  auto bytes = readFileFollowingLinks(path);
  if (bytes) {
    zavroDecryptIfEncrypted(&*bytes);
  }
  return bytes;
}

std::optional<std::string> dataWithContentsOfZavroURL(const std::string& url) {
  auto path = pathOfURL(url);
  if (!path) {
    return std::nullopt;
  }
  return dataWithContentsOfZavroFile(*path);
}

std::string dataWithZavroData(std::string_view bytes) {
  std::string copy(bytes);
  zavroDecryptIfEncrypted(&copy);
  return copy;
}

bool writeToZavroFile(std::string_view bytes, const std::string& path, bool atomically) {
  // Scrambles a copy, leaving the caller's bytes untouched.
  std::string scrambled(bytes);
  zavroEncrypt(&scrambled);
  return atomically ? writeAtomically(scrambled, path) : writeDirect(scrambled, path);
}

bool writeToZavroURL(std::string_view bytes, const std::string& url, bool atomically) {
  auto path = pathOfURL(url);
  return path && writeToZavroFile(bytes, *path, atomically);
}

}  // namespace zavro
