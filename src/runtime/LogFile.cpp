// LogFile, its cut, the process-wide logs and the two folder providers.
#include "runtime/LogFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <vector>

#include "runtime/Environment.h"
#include "runtime/ProcessWide.h"
#include "runtime/SafeFiles.h"

namespace zavro {

namespace {

// Logs are appended to, never followed through a link or waited on as a pipe; new ones are owner-only
// unless the log is one for others to read, which gets its mode whatever the umask and whether it is new.
FILE* openForAppend(const std::string& path, unsigned mode) {
  auto fd = openRegularFileForAppend(path, mode);
  if (!fd) {
    return nullptr;
  }
  if (mode != kPrivateLogMode) {
    ::fchmod(*fd, mode);
  }
  FILE* file = ::fdopen(*fd, "a");
  if (file == nullptr) {
    ::close(*fd);
  }
  return file;
}

}  // namespace

LogFile::LogFile() = default;

LogFile::LogFile(const std::string& path) {
  openFile(path);
}

LogFile::~LogFile() {
  close();
}

bool LogFile::openFile(const std::string& path, unsigned mode) {
  std::lock_guard lock(mLock);
  mMode = mode;
  if (mFile != nullptr) {
    std::fclose(mFile);
    mFile = nullptr;
  }
  mPath = path;
  mFile = openForAppend(path, mMode);
  if (mFile != nullptr) {
    std::setvbuf(mFile, nullptr, _IOLBF, BUFSIZ);
  }
  return mFile != nullptr;
}

void LogFile::close() {
  std::lock_guard lock(mLock);
  if (mFile != nullptr) {
    std::fclose(mFile);
    mFile = nullptr;
    mPath.clear();
  }
}

bool LogFile::isOpen() const {
  std::lock_guard lock(mLock);
  return mFile != nullptr;
}

std::optional<std::string> LogFile::path() const {
  std::lock_guard lock(mLock);
  if (mPath.empty()) {
    return std::nullopt;
  }
  return mPath;
}

std::optional<std::string> LogFile::getLogContents() const {
  std::lock_guard lock(mLock);
  if (mPath.empty()) {
    return std::nullopt;
  }
  FILE* in = std::fopen(mPath.c_str(), "rbe");
  if (in == nullptr) {
    return std::nullopt;
  }
  std::string out;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    out.append(buffer, n);
  }
  bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) {
    return std::nullopt;
  }
  return out;
}

void LogFile::log(const std::string& message) {
  std::lock_guard lock(mLock);
  if (mFile == nullptr) {
    return;
  }
  std::fwrite(message.data(), 1, message.size(), mFile);
  std::fputc('\n', mFile);
  std::fflush(mFile);
  long position = std::ftell(mFile);
  if (position > mHighWaterMark) {
    reduceToLowWaterMark();
  }
}

void LogFile::logFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  logFormatArguments(format, args);
  va_end(args);
}

void LogFile::logFormatArguments(const char* format, va_list args) {
  log(stringWithFormatArguments(format, args));
}

void LogFile::stdLog(const std::string& message) {
  log("[" + currentTimestamp() + "] " + message);
}

void LogFile::stdLogFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  stdLogFormatArguments(format, args);
  va_end(args);
}

void LogFile::stdLogFormatArguments(const char* format, va_list args) {
  stdLog(stringWithFormatArguments(format, args));
}

std::string LogFile::currentTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return buffer;
}

void LogFile::reduceToLowWaterMark() {
  struct stat st {};
  if (mFile == nullptr || ::fstat(::fileno(mFile), &st) != 0 || st.st_size < mHighWaterMark) {
    return;
  }
  const long size = static_cast<long>(st.st_size);
  std::fclose(mFile);
  mFile = nullptr;

  const std::string setAside = mPath + ".tmp";
  bool renamed = std::rename(mPath.c_str(), setAside.c_str()) == 0;
  mFile = openForAppend(mPath, mMode);
  FILE* old = renamed ? std::fopen(setAside.c_str(), "rbe") : nullptr;
  if (old != nullptr) {
    const long cut = size - mLowWaterMark;
    bool cutFound = false;
    char piece[512];
    while (std::fgets(piece, sizeof piece, old) != nullptr) {
      if (!cutFound) {
        if (std::ftell(old) >= cut) {
          cutFound = true;  // this piece straddles the cut (or ends at it): dropped
        }
        continue;
      }
      if (mFile != nullptr) {
        // fgets pieces are NUL-terminated; the log is text, so the length is the string's.
        std::fputs(piece, mFile);
      }
    }
    std::fclose(old);
  }
  if (mFile != nullptr) {
    std::setvbuf(mFile, nullptr, _IOLBF, BUFSIZ);
    std::fflush(mFile);
  }
  if (renamed) {
    std::remove(setAside.c_str());
  }
}

std::string stringWithFormatArguments(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) {
    return {};
  }
  if (static_cast<size_t>(n) < sizeof small) {
    return std::string(small, static_cast<size_t>(n));
  }
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string stringWithFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = stringWithFormatArguments(format, args);
  va_end(args);
  return out;
}

namespace {

// The logs live in the user's state folder ($XDG_STATE_HOME/Zavro/ZavroConnect). A log an earlier version
// kept in the support folder moves along the first time it is opened, so the dial history is not lost.
std::shared_ptr<LogFile> openSupportLog(const char* name) {
  std::string note;
  auto dir = ZavroApplicationSupportDirectory::productLogDirectory(&note);
  if (!dir) {
    return std::make_shared<LogFile>();  // every write a no-op
  }
  const std::string path = *dir + "/" + name;
  const std::string old = Environment::current()->supportDir() + "/" + name;
  struct stat st {};
  if (old != path && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT && ::lstat(old.c_str(), &st) == 0 &&
      S_ISREG(st.st_mode)) {
    (void)::rename(old.c_str(), path.c_str());  // silently: thruput.log is read back whole as the history
  }
  auto log = std::make_shared<LogFile>(path);
  if (!note.empty()) {
    log->log(note);
  }
  return log;
}

}  // namespace

std::shared_ptr<LogFile> UpdateLog::updateLog() {
  static ProcessWide<LogFile> log([] { return openSupportLog("update.log"); });
  return log.get();
}

std::shared_ptr<LogFile> ConnectionLog::connectionLog() {
  static ProcessWide<LogFile> log([] { return openSupportLog("connection.log"); });
  return log.get();
}

std::shared_ptr<LogFile> ThruputLog::thruputLog() {
  static ProcessWide<LogFile> log([] { return openSupportLog("thruput.log"); });
  return log.get();
}

namespace {

// `root`/Zavro/ZavroConnect, each level made owner-only when missing: the folders hold the user's logins,
// numbers and history. A stray file where a folder belongs is moved aside, never deleted; a link or
// anything else there leaves the folder unmade.
std::optional<std::string> productFolderIn(const std::string& root, std::string* note) {
  if (root.empty()) {
    return std::nullopt;
  }
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  if (!std::filesystem::is_directory(root, ec)) {
    return std::nullopt;
  }
  std::string company = root + "/" + ZavroApplicationSupportDirectory::companyName();
  std::string product = company + "/" + ZavroApplicationSupportDirectory::productName();
  if (!ensureFolder(company, 0700, note) || !ensureFolder(product, 0700, note)) {
    return std::nullopt;
  }
  return product;
}

}  // namespace

std::optional<std::string> ZavroApplicationSupportDirectory::productSupportDirectory(std::string* note) {
  return productFolderIn(Environment::current()->dataHome(), note);
}

std::optional<std::string> ZavroApplicationSupportDirectory::productLogDirectory(std::string* note) {
  return productFolderIn(Environment::current()->stateHome(), note);
}

std::string ZavroConfiguration::configPath() {
  return Environment::current()->configDir();
}

std::string ZavroConfiguration::pathToConfigFile(const std::string& name) {
  const auto env = Environment::current();
  std::string path = env->configDir() + "/" + name;
  // The system layout ships its defaults apart from the files updates change: a file the configuration
  // folder lacks is read from there.
  if (const std::string shipped = env->defaultConfigDir(); !shipped.empty()) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT && ::stat((shipped + "/" + name).c_str(), &info) == 0) {
      return shipped + "/" + name;
    }
  }
  return path;
}

}  // namespace zavro
