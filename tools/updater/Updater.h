// The updater tool's work after the handshake: the main sequence and the exit statuses.
//
// Every file-system change of an update that may need raised rights goes through here: plain,
// scrambled and merged installs, unpacking archives, backups, the execute and set-ID bits, cleaning
// backups and giving an installation tree to its owner. With raised rights the tool treats its
// arguments as hostile: it changes nothing outside its own installation directory (a destination
// elsewhere, such as the invoker's temporary folder, is written with the invoker's own rights, for good),
// reads sources with its invoker's rights, sets no set-ID bits, and never follows a symbolic link when
// it changes something.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "common/UpdateSignature.h"
#include "common/UpdaterArguments.h"

namespace zavro::updater {

enum ExitStatus {
  kExitDone = 0,
  kExitBadArgument = 1,
  kExitNoDestination = 2,
  kExitNoSource = 3,
  kExitBackupFailed = 4,
  kExitDecompressionFailed = 5,
  kExitInstallFailed = 6,
  // A signed install refused: a missing, malformed, untrusted or mismatching signature, a record that does
  // not fit, or an unsigned install asked of a tool with raised rights. "Refusing '%s': %s\n".
  kExitSignatureRefused = 7,
};

struct UpdaterContext {
  // Set-user-ID or set-group-ID rights kept after a successful handshake.
  bool raisedRights = false;
  uid_t invokerUid = 0;
  gid_t invokerGid = 0;
  // Resolved folders below which a tool with raised rights may change anything with them: the
  // installation directory.
  std::vector<std::string> writableRoots;
  // The tool's own installation directory (resolved), whose version files and trusted keys a signed
  // install uses; "" when unknown.
  std::string installationDir;
  // With raised rights: the keys the installation trusts, read from root's own file before anything else
  // (a tool raised without them has dropped its rights). Without: read when a signed install asks.
  std::vector<MinisignPublicKey> trustedKeys;
  // The tool's own file (device and inode), which fixing a tree never changes; 0/0 when unknown.
  dev_t selfDevice = 0;
  ino_t selfInode = 0;
  std::string adminGroup = "admin";
  std::string gzipPath = "/usr/bin/gzip";
  std::string tarPath = "/usr/bin/tar";
  // Messages for the system console, and text for standard error.
  std::function<void(const std::string&)> console;
  std::function<void(const std::string&)> error;
  // The reason a signed install was refused, for the program that started the tool; null: nobody asks.
  std::function<void(const std::string&)> refused;
};

// The folders a tool installed at `executablePath` may write below when it runs with raised rights:
// its installation directory (see installationPathsFor). The temporary folder is not one:
// downloads there are sources, never destinations of a raised tool.
std::vector<std::string> writableRootsFor(const std::string& executablePath);

// Why a tool running with raised rights must not go on, or "" when it may: its own file (as `st`
// describes it) must belong to root and be writable by nobody else, or anybody who can write it could
// put their own program in its place.
std::string unsafeSelfReason(const struct stat& st);

// Runs the main sequence after the handshake and returns the exit status.
int runUpdater(const UpdaterArguments& options, const UpdaterContext& context);

}  // namespace zavro::updater
