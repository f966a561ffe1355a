// Opening the files and folders a user's support and lock folders hold, without being led astray by what
// stands there instead: a symbolic link, a named pipe, a folder where a file belongs, or the reverse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/Result.h"

namespace zavro {

// Reads the whole regular file at `path`. Never follows a symbolic link at the last component and never
// waits on a named pipe or a device. An error when the file is missing (NotFound), or is not a regular
// file (InvalidInput), or cannot be read (IO); its message names the path.
Result<std::string> readRegularFile(const std::string& path);

// Reads the whole regular file at `path` as readRegularFile does, except that a symbolic link is followed:
// for the files of the installation and the system, which a package or an administrator may link into
// place. Never waits on a named pipe or a device. nullopt when the file is missing, is not a regular file,
// is larger than `limit` bytes or cannot be read.
std::optional<std::string> readFileFollowingLinks(const std::string& path, std::uint64_t limit = UINT64_MAX);

// Opens `path` for appending, creating it with `mode` when missing; the same refusals as readRegularFile.
// Returns the descriptor, which the caller closes.
Result<int> openRegularFileForAppend(const std::string& path, unsigned mode);

// Writes all of `bytes` to `fd`; false on a short write.
[[nodiscard]] bool writeAll(int fd, const std::string& bytes);

// Renames whatever stands at `path` to "<path><suffix>" (or "<path><suffix>.N", the first name that is
// free: an earlier one is never replaced), so that nothing of it is lost. Returns the new name, or "" when
// it could not be moved.
std::string moveAside(const std::string& path, const std::string& suffix = ".moved-aside");

// Makes `path` a folder with `mode` when it is missing. A regular file standing there is moved aside
// (see moveAside) and *note says so, for a log line; a symbolic link or anything else that is not a
// folder is an error. Succeeds when `path` is a folder afterwards.
Result<void> ensureFolder(const std::string& path, unsigned mode, std::string* note = nullptr);

// Makes `path` (whose parent must exist) a folder only this user can enter, 0700, when it is missing. One
// that exists must be a real folder (not a link) owned by the effective user; its mode is narrowed to 0700
// when it is wider (the owner's own bits are kept). A folder of another user's, made there first by mistake or on
// purpose, is refused: nothing of ours goes into it. A regular file of the user's own standing there is moved aside
// first
// (*note says where).
Result<void> ensurePrivateFolder(const std::string& path, std::string* note = nullptr);

}  // namespace zavro
