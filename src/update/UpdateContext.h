// What an update run takes from outside itself: places, settings, the clock, chance, macros and the console.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/UpdateSignature.h"
#include "runtime/Result.h"
#include "sqm/SqmRecorder.h"

namespace zavro {

class AdminPrefs;
class UserPrefs;

// One context is shared, read-only, by the driver, its sessions and their version files. Every member has a
// default that the real program uses; tests replace the ones they need to control.
struct UpdateContext {
  // Interpolates "<Name>" macro references in the fields of one version file.
  using Interpolator = std::function<std::string(const std::string&)>;

  // A fresh macro table for each version file read. Programs pass the engine's standard macro table here;
  // without one, fields are taken as they stand.
  std::function<Interpolator()> macros;
  // The application's installation directory; "": the installed Environment's.
  std::string installDir;
  // The privileged installer; "": SharedSupport/updater of the installed Environment.
  std::string updaterToolPath;
  // Where the run's temporary folder is made. The installer may run set-user-ID and then neither sees
  // TMPDIR nor writes outside the installation and the system's temporary folder, so this is not TMPDIR.
  std::string tempRoot = "/tmp";
  // Seconds since 2001-01-01 00:00:00 UTC; null: the system clock.
  std::function<double()> now;
  // A source of random numbers for the server choice; null: a generator seeded from the system.
  std::function<std::uint32_t()> random;
  // Null: the process-wide objects.
  std::shared_ptr<const AdminPrefs> admin;
  std::shared_ptr<UserPrefs> user;
  // The system console (one message per call); null: standard error.
  std::function<void(const std::string&)> console;
  // Where the run's sessions record their SQM codes (the connection attempt the update runs in); null:
  // each session records into a recorder of its own.
  std::shared_ptr<SqmRecorder> sqm;
  // The largest version file or data file taken from a server; a bigger one fails like a transport error.
  std::uint64_t maxFileBytes = 256ULL * 1024 * 1024;
  // The keys update files must be signed with; "": the installation's (trustedKeysPathFor).
  std::string trustedKeysPath;
  // Refuse to update without a trusted key (a run for the whole system, which must not fall back to
  // unsigned files): the run then installs nothing and fails.
  bool requireSignatures = false;

  // The answers, defaults applied.
  std::string installationDirectory() const;
  std::string updaterTool() const;
  double currentTime() const;
  std::uint32_t nextRandom() const;
  std::shared_ptr<const AdminPrefs> adminPrefs() const;
  std::shared_ptr<UserPrefs> userPrefs() const;
  void logConsole(const std::string& message) const;
  Interpolator makeInterpolator() const;
  std::string trustedKeysFile() const;
  // The keys the installation trusts: none (an empty list) when the file does not exist, an error when it
  // exists and cannot be read or holds a malformed line. With a key, every update file must be signed.
  Result<std::vector<MinisignPublicKey>> trustedKeys() const;
  // Whether a usable trusted key is configured.
  bool hasTrustedKey() const;

  // A context with every default.
  static std::shared_ptr<const UpdateContext> standard();
};

}  // namespace zavro
