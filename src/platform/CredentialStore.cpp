// CredentialStore: the shared length rules, the choice of backend, and the file and memory backends.
#include "platform/CredentialStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/CredentialStoreBackends.h"
#include "runtime/AtomicFile.h"
#include "runtime/Environment.h"
#include "runtime/LogFile.h"
#include "runtime/PersistentDomain.h"
#include "runtime/ProcessWide.h"

namespace zavro {

namespace {

// Returns a message for the first field longer than CredentialStore::kMaxFieldBytes, checked in
// the order service, account, secret. A null `secret` skips its check, for the operations that
// take no secret. Empty fields pass. For example, a 300-byte account with a 400-byte secret
// reports only the account.
std::optional<std::string> tooLong(const std::string& service, const std::string& account, const std::string* secret) {
  if (service.size() > CredentialStore::kMaxFieldBytes) {
    return "service name longer than 255 bytes";
  }
  if (account.size() > CredentialStore::kMaxFieldBytes) {
    return "account name longer than 255 bytes";
  }
  if (secret != nullptr && secret->size() > CredentialStore::kMaxFieldBytes) {
    return "secret longer than 255 bytes";
  }
  return std::nullopt;
}

}  // namespace

// Each public operation has the same shape: over-long fields are rejected before any backend is
// touched, then the call goes to the backend's do* method. So no backend ever sees a field longer
// than the limit.
CredentialResult CredentialStore::find(const std::string& service, const std::string& account) {
  if (auto why = tooLong(service, account, nullptr)) {
    return CredentialResult::failure(*why);
  }
  return doFind(service, account);
}

CredentialResult CredentialStore::add(const std::string& service, const std::string& account,
                                      const std::string& secret) {
  // Only add and update pass the secret, so only they check its length.
  if (auto why = tooLong(service, account, &secret)) {
    return CredentialResult::failure(*why);
  }
  return doAdd(service, account, secret);
}

CredentialResult CredentialStore::update(const std::string& service, const std::string& account,
                                         const std::string& secret) {
  if (auto why = tooLong(service, account, &secret)) {
    return CredentialResult::failure(*why);
  }
  return doUpdate(service, account, secret);
}

CredentialResult CredentialStore::remove(const std::string& service, const std::string& account) {
  if (auto why = tooLong(service, account, nullptr)) {
    return CredentialResult::failure(*why);
  }
  return doRemove(service, account);
}

// The factory handed to ProcessWide chooses the backend. ZAVRO_PLATFORM set to exactly "sim" gives
// the memory store. Otherwise a Secret Service session is used if one connects, and failing that
// the file in the support folder. In the file case, the reason the Secret Service was unavailable
// goes into the log.
std::shared_ptr<CredentialStore> CredentialStore::systemStore() {
  static ProcessWide<CredentialStore> store([]() -> std::shared_ptr<CredentialStore> {
    auto log = ConnectionLog::connectionLog();
    const char* platform = std::getenv("ZAVRO_PLATFORM");
    if (platform != nullptr && std::strcmp(platform, "sim") == 0) {
      log->stdLog("Credential store: memory (simulated platform; nothing is kept after exit)");
      return std::make_shared<MemoryCredentialStore>();
    }
    auto secretService = SecretServiceCredentialStore::connect();
    if (secretService) {
      log->stdLog("Credential store: Secret Service");
      // The Result holds a shared_ptr to the Secret Service store, which converts to the
      // base-class pointer the factory returns.
      return *secretService;
    }
    auto file = std::make_shared<FileCredentialStore>(Environment::current()->supportDir() + "/Credentials.plist");
    // The failed connect() result is still in scope, so its error message can go into this log
    // line.
    log->stdLog("Credential store: " + file->description() + " (no Secret Service: " + secretService.error().message +
                ")");
    return file;
  });
  return store.get();
}

// ---- file backend ----

FileCredentialStore::FileCredentialStore(std::string path) : mPath(std::move(path)) {}

namespace {

// flock() on a companion file: the store itself is replaced by rename on every write, so it cannot
// carry the lock.
class FileLock {
 public:
  // Opens or creates the lock file with mode 0600 and O_NOFOLLOW, so a symbolic link at that path
  // makes the open fail. It then waits for the exclusive lock, retrying only when a signal
  // interrupts flock. If the open fails, mFd stays negative and the object holds no lock.
  explicit FileLock(const std::string& path) {
    mFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (mFd >= 0) {
      while (::flock(mFd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  // Closing the only descriptor ends the flock, so the lock lasts exactly as long as the object's
  // scope.
  ~FileLock() {
    if (mFd >= 0) {
      ::close(mFd);  // releases the lock
    }
  }
  // Copying is deleted so that two objects can never close the same descriptor.
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int mFd = -1;
};

const char* const kFileDescription = "Credential file";

}  // namespace

// Takes the in-process mutex first and then the file lock, the same order as change(). Threads of
// this process therefore queue on the mutex, and only one of them at a time waits on the file. A
// new PersistentDomain is built on every call. An account entry stored either as data or as a
// string yields the secret. A missing service or account gives missing, and any other kind of
// entry gives failure.
CredentialResult FileCredentialStore::doFind(const std::string& service, const std::string& account) {
  std::lock_guard guard(mMutex);
  FileLock lock(mPath + ".lock");
  PersistentDomain domain(mPath, kFileDescription);
  auto accounts = domain.objectForKey(service);
  const PropertyList* item = accounts ? accounts->find(account) : nullptr;
  if (item == nullptr) {
    return CredentialResult::missing();
  }
  if (const std::string* bytes = item->dataBytes()) {
    return CredentialResult::success(*bytes);
  }
  if (const std::string* text = item->string()) {
    return CredentialResult::success(*text);
  }
  return CredentialResult::failure("item of unexpected kind in " + mPath);
}

// Reads, changes and writes one service's account dictionary under both locks, so no other writer
// can come in between the read and synchronize(). Add fails when the account exists. Update and
// Remove answer missing when it is absent, and return before anything is written.
CredentialResult FileCredentialStore::change(Change kind, const std::string& service, const std::string& account,
                                             const std::string& secret) {
  std::lock_guard guard(mMutex);
  // The folders must exist first, because open with O_CREAT makes the lock file but not missing
  // parent directories.
  if (auto made = createParentFolders(mPath); !made) {  // so that the lock file can be made
    return CredentialResult::failure(made.error().message);
  }
  FileLock lock(mPath + ".lock");
  PersistentDomain domain(mPath, kFileDescription);
  auto accountsValue = domain.objectForKey(service);
  PropertyList::Dictionary accounts;
  // A service whose value is absent or not a dictionary starts from an empty dictionary; writing
  // replaces that value.
  if (accountsValue && accountsValue->dictionary() != nullptr) {
    accounts = *accountsValue->dictionary();
  }
  bool present = accounts.contains(account);
  switch (kind) {
    case Change::Add:
      if (present) {
        return CredentialResult::failure("an item for this account exists already");
      }
      // Secrets are always written as data, though doFind also accepts strings.
      accounts[account] = PropertyList::data(secret);
      break;
    case Change::Update:
      if (!present) {
        return CredentialResult::missing();
      }
      accounts[account] = PropertyList::data(secret);
      break;
    case Change::Remove:
      if (!present) {
        return CredentialResult::missing();
      }
      accounts.erase(account);
      break;
  }
  // Removing the last account drops the service key itself, so no empty dictionary is kept. For
  // example, removing the only account under "mail" deletes "mail".
  if (accounts.empty()) {
    domain.removeObjectForKey(service);
  } else {
    domain.setObject(service, PropertyList(std::move(accounts)));
  }
  // Success is returned only after synchronize() reports the file written.
  if (!domain.synchronize()) {
    return CredentialResult::failure("cannot write " + mPath);
  }
  return CredentialResult::success();
}

CredentialResult FileCredentialStore::doAdd(const std::string& service, const std::string& account,
                                            const std::string& secret) {
  return change(Change::Add, service, account, secret);
}

CredentialResult FileCredentialStore::doUpdate(const std::string& service, const std::string& account,
                                               const std::string& secret) {
  return change(Change::Update, service, account, secret);
}

CredentialResult FileCredentialStore::doRemove(const std::string& service, const std::string& account) {
  // Remove has no secret, so an empty one is passed.
  return change(Change::Remove, service, account, {});
}

// ---- memory backend ----

void MemoryCredentialStore::setFailure(std::optional<std::string> error) {
  std::lock_guard lock(mMutex);
  mFailure = std::move(error);
}

int MemoryCredentialStore::findCount() const {
  std::lock_guard lock(mMutex);
  return mFindCount;
}

std::map<std::pair<std::string, std::string>, std::string> MemoryCredentialStore::items() const {
  std::lock_guard lock(mMutex);
  return mItems;
}

// Every find is counted, including those answered with the set failure, so tests can see a lookup
// was attempted while the store fails.
CredentialResult MemoryCredentialStore::doFind(const std::string& service, const std::string& account) {
  std::lock_guard lock(mMutex);
  ++mFindCount;
  if (mFailure) {
    return CredentialResult::failure(*mFailure);
  }
  auto it = mItems.find({service, account});
  return it == mItems.end() ? CredentialResult::missing() : CredentialResult::success(it->second);
}

CredentialResult MemoryCredentialStore::doAdd(const std::string& service, const std::string& account,
                                              const std::string& secret) {
  std::lock_guard lock(mMutex);
  if (mFailure) {
    return CredentialResult::failure(*mFailure);
  }
  // emplace leaves an existing key unchanged and reports false in .second. That is answered with
  // the same duplicate message the file backend uses.
  if (!mItems.emplace(std::make_pair(service, account), secret).second) {
    return CredentialResult::failure("an item for this account exists already");
  }
  return CredentialResult::success();
}

CredentialResult MemoryCredentialStore::doUpdate(const std::string& service, const std::string& account,
                                                 const std::string& secret) {
  std::lock_guard lock(mMutex);
  if (mFailure) {
    return CredentialResult::failure(*mFailure);
  }
  auto it = mItems.find({service, account});
  if (it == mItems.end()) {
    return CredentialResult::missing();
  }
  it->second = secret;
  return CredentialResult::success();
}

CredentialResult MemoryCredentialStore::doRemove(const std::string& service, const std::string& account) {
  std::lock_guard lock(mMutex);
  if (mFailure) {
    return CredentialResult::failure(*mFailure);
  }
  // For a map, erase returns 0 or 1, so 0 means the item was missing.
  return mItems.erase({service, account}) != 0 ? CredentialResult::success() : CredentialResult::missing();
}

}  // namespace zavro
