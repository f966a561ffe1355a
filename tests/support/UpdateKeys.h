// Update keys made at test time with the minisign program (never a key kept in the repository), files
// signed with them, and update trees signed with scripts/sign-update-tree.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "support/RunTool.h"
#include "support/TempDir.h"

namespace zavro::test {

// The minisign program, or "" when it is not installed (scripts/install-deps installs it).
inline std::string minisignProgram() {
  for (const char* candidate : {"/usr/bin/minisign", "/usr/local/bin/minisign"}) {
    if (::access(candidate, X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

// A key pair without a password in `folder` (name.pub, name.key).
struct UpdateKey {
  std::string publicFile;
  std::string secretFile;

  // Makes the pair; "" on success, else why not.
  std::string make(const std::string& folder, const std::string& name) {
    publicFile = folder + "/" + name + ".pub";
    secretFile = folder + "/" + name + ".key";
    const auto made = runTool(minisignProgram(), {"-G", "-W", "-p", publicFile, "-s", secretFile});
    return made.status == 0 ? std::string() : "minisign -G: " + made.err;
  }
  // Signs `file` into `file`.minisig (or `signature`) with `comment` as its trusted comment; "" on success.
  std::string sign(const std::string& file, const std::string& comment, std::string signature = {}) const {
    if (signature.empty()) {
      signature = file + ".minisig";
    }
    const auto signedFile =
        runTool(minisignProgram(), {"-S", "-s", secretFile, "-m", file, "-x", signature, "-t", comment});
    return signedFile.status == 0 ? std::string() : "minisign -S: " + signedFile.err;
  }
  // Signs every file of an update tree; "" on success.
  std::string signTree(const std::string& tree) const {
    const auto run = runTool(ZAVRO_SOURCE_DIR "/scripts/sign-update-tree", {secretFile, tree});
    return run.status == 0 ? std::string() : "sign-update-tree: " + run.err;
  }
  // What an installation puts in update-keys.pub to trust this key.
  std::string trustedKeysText() const { return readFile(publicFile); }
};

}  // namespace zavro::test
