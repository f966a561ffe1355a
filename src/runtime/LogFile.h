// Append-only text logs with a size cap, the three process-wide logs, and the support/config folders.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zavro {

// Logs are the user's own unless opened for others to read.
inline constexpr unsigned kPrivateLogMode = 0600;

// A log that is cut back to its newest whole lines (at most mLowWaterMark bytes) whenever a write
// takes it past mHighWaterMark. Every operation takes the log's own mutex, so lines from several
// threads never interleave and the cut happens inside the writer's lock. A log that cannot be opened
// drops every message silently.
class LogFile {
 public:
  LogFile();
  explicit LogFile(const std::string& path);  // initWithFile: the object exists even if the open failed
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // `mode`: of a new file; a log opened with another mode than the private 0600 is given it also when it
  // exists (a log other users read, whatever the umask).
  bool openFile(const std::string& path, unsigned mode = kPrivateLogMode);
  void close();
  bool isOpen() const;
  std::optional<std::string> path() const;
  // The whole file at the kept path; nullopt with no path or an unreadable file.
  std::optional<std::string> getLogContents() const;

  // The text and one newline.
  void log(const std::string& message);
  void logFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void logFormatArguments(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  // "[YYYY-MM-DD HH:MM:SS] message".
  void stdLog(const std::string& message);
  void stdLogFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void stdLogFormatArguments(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

  // Local time as "%Y-%m-%d %H:%M:%S".
  static std::string currentTimestamp();

  int lowWaterMark() const { return mLowWaterMark; }
  int highWaterMark() const { return mHighWaterMark; }

 private:
  void reduceToLowWaterMark();  // with mLock held

  int mLowWaterMark = 20480;
  int mHighWaterMark = 30720;
  std::string mPath;  // empty while closed
  unsigned mMode = kPrivateLogMode;
  FILE* mFile = nullptr;
  mutable std::mutex mLock;
};

// Formats printf-style into a std::string.
std::string stringWithFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string stringWithFormatArguments(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// "update.log": plain lines written by the update machinery.
struct UpdateLog {
  static std::shared_ptr<LogFile> updateLog();
};
// "connection.log": standard lines written by the connect controller and the dial-up connection.
struct ConnectionLog {
  static std::shared_ptr<LogFile> connectionLog();
};
// "thruput.log": plain lines; read back whole as the dial history.
struct ThruputLog {
  static std::shared_ptr<LogFile> thruputLog();
};

struct ZavroApplicationSupportDirectory {
  static std::string companyName() { return "Zavro"; }
  static std::string productName() { return "ZavroConnect"; }
  // The user's application-support folder + "Zavro" + "ZavroConnect", each created owner-only when
  // missing. A regular file standing where one belongs is moved aside (*note says where, for a log line);
  // nullopt when a folder cannot be had (a link or other odd file there, no permission).
  static std::optional<std::string> productSupportDirectory(std::string* note = nullptr);
  // The same under the user's state folder ($XDG_STATE_HOME, else ~/.local/state): where the logs are.
  static std::optional<std::string> productLogDirectory(std::string* note = nullptr);
};

struct ZavroConfiguration {
  // The configuration folder inside the installation directory; not checked for existence.
  static std::string configPath();
  // The file `name` to read: in the configuration folder, or, in the system layout, the shipped default
  // when the folder lacks it. Never a path to write to (use configPath()).
  static std::string pathToConfigFile(const std::string& name);
};

}  // namespace zavro
