// The system-wide update: where its trusted keys, service and log are, the check that it may run, and the
// lock that lets one update run at a time per installation, whoever starts it.
#pragma once

#include <string>
#include <vector>

#include "common/UpdateSignature.h"
#include "runtime/Result.h"

namespace zavro {

// The systemd service that runs `zavroctl update --system` as root.
inline constexpr const char kSystemUpdateService[] = "zavroconnect-update.service";
// Where that service writes update.log, readable by every user.
inline constexpr const char kSystemUpdateLogDir[] = "/var/log/zavroconnect";

// Whether root may rely on the keys file: it and every folder above it are owned by root and writable by
// nobody else (an ordinary user who could change it could have any update installed), and it holds at
// least one key. The error names the file and what is wrong: NotFound when it is missing, Permission for
// an owner or mode, InvalidInput for the contents.
Result<std::vector<MinisignPublicKey>> readKeysForSystemUpdate(const std::string& path);

// An exclusive lock on <installation>/Configuration/.update.lock (flock), held by an update run from
// before it reads anything until it has cleaned up: the system service, a user's zavroctl or window run and,
// through them, the set-ID updater. The kernel lets go of it when the holder exits, however it ends, so
// nothing is ever left stale. The file is opened read-only where the caller may not write it (flock does
// not need write access), so runs of users who cannot write the installation still take part.
class UpdateRunLock {
 public:
  enum class State { Unlocked, Held, Busy, Unavailable };

  explicit UpdateRunLock(std::string path);
  ~UpdateRunLock();
  UpdateRunLock(const UpdateRunLock&) = delete;
  UpdateRunLock& operator=(const UpdateRunLock&) = delete;

  static std::string pathForInstallation(const std::string& installDir);

  // One attempt, never waiting: Held, Busy (another run holds it) or Unavailable (the file cannot be
  // opened or created, or is not a regular file; error() says why).
  State tryLock();
  State state() const { return mState; }
  const std::string& path() const { return mPath; }
  const std::string& error() const { return mError; }

 private:
  std::string mPath;
  int mFd = -1;
  State mState = State::Unlocked;
  std::string mError;
};

}  // namespace zavro
