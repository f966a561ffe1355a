// The defaults of an update run's context.
#include "update/UpdateContext.h"

#include <ctime>
#include <iostream>
#include <mutex>
#include <random>

#include "runtime/Environment.h"
#include "settings/AdminPrefs.h"
#include "settings/UserPrefs.h"

namespace zavro {

namespace {

// Subtracting this moves the epoch: Unix time 978307260.5 becomes 60.5.
constexpr double kUnixToReference = 978307200.0;  // 2001-01-01 00:00:00 UTC in Unix time

}  // namespace

std::string UpdateContext::installationDirectory() const {
  return installDir.empty() ? Environment::current()->installDir() : installDir;
}

std::string UpdateContext::updaterTool() const {
  return updaterToolPath.empty() ? Environment::current()->sharedSupportDir() + "/updater" : updaterToolPath;
}

double UpdateContext::currentTime() const {
  if (now) {
    return now();
  }
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Nanoseconds are added as a fraction, so the result keeps sub-second precision.
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9 - kUnixToReference;
}

std::uint32_t UpdateContext::nextRandom() const {
  if (random) {
    return random();
  }
  // Our own generator rather than reseeding the C library's: other users of rand() keep their sequences,
  // and two runs in the same second still choose independently.
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{}()};
  // The generator is shared by every context that has no random source of its own, so each draw is
  // taken under the mutex.
  std::lock_guard lock(mutex);
  return static_cast<std::uint32_t>(generator());
}

std::shared_ptr<const AdminPrefs> UpdateContext::adminPrefs() const {
  return admin ? admin : AdminPrefs::adminPrefs();
}

std::shared_ptr<UserPrefs> UpdateContext::userPrefs() const {
  return user ? user : UserPrefs::userPrefs();
}

void UpdateContext::logConsole(const std::string& message) const {
  if (console) {
    console(message);
  } else {
    std::cerr << message << std::endl;
  }
}

UpdateContext::Interpolator UpdateContext::makeInterpolator() const {
  if (macros) {
    // A macros function that returns an empty interpolator counts as none, and the identity below
    // is used.
    if (auto interpolator = macros()) {
      return interpolator;
    }
  }
  return [](const std::string& text) { return text; };
}

std::string UpdateContext::trustedKeysFile() const {
  return trustedKeysPath.empty() ? trustedKeysPathFor(installationDirectory()) : trustedKeysPath;
}

Result<std::vector<MinisignPublicKey>> UpdateContext::trustedKeys() const {
  auto keys = readTrustedKeys(trustedKeysFile());
  // Only a missing file means "no keys"; an unreadable or malformed file stays an error, which
  // checkServedVersionFile turns into a refusal of everything.
  if (!keys && keys.error().kind == ErrorKind::NotFound) {
    return std::vector<MinisignPublicKey>{};
  }
  return keys;
}

bool UpdateContext::hasTrustedKey() const {
  auto keys = trustedKeys();
  // Both an error and an empty list count as no trusted key.
  return keys.ok() && !keys->empty();
}

std::shared_ptr<const UpdateContext> UpdateContext::standard() {
  // Each call makes a new context, so nothing set on one is seen by another.
  return std::make_shared<const UpdateContext>();
}

}  // namespace zavro
