// Whole-file writes that a reader or a crash never sees half done, and the folders above them.
#pragma once

#include <string>

#include "runtime/Result.h"

namespace zavro {

// Creates the missing folders above `path` with mode 0700; the error says which one could not be made.
Result<void> createParentFolders(const std::string& path);

// Writes `bytes` to `path` atomically (temporary file in the same folder, fsync, rename, then the
// folder flushed) with the given mode; creates missing parent folders with mode 0700. On failure the
// old file is left as it was and the error says why.
Result<void> writeFileAtomically(const std::string& path, const std::string& bytes, unsigned mode);

}  // namespace zavro
