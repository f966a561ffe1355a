// Listing a tar archive before it is unpacked, to refuse any member that would land outside the folder.
//
// The archive is read by our own parser, and anything it cannot read with certainty is refused rather
// than left to the unpacking program's interpretation: a bad checksum, a compressed archive, a size in
// base-256, device, FIFO, sparse or multi-volume members, a global header that names paths.
#pragma once

#include <string>
#include <string_view>

namespace zavro::updater {

struct TarCheckResult {
  bool ok = false;
  std::string problem;  // why it was refused, naming the member
};

// Checks the archive's bytes: every member name relative, without "..", not through a symbolic link
// that an earlier member creates; symbolic link targets and hard link targets staying inside the
// folder. With `folderFd` (a directory), also refuses a member whose path runs through a symbolic
// link that already exists in that folder. Regular files, directories and links only.
TarCheckResult checkTarArchive(std::string_view archive, int folderFd = -1);
// The same over an archive in a file, read from its start with positioned reads (the file's offset
// does not move): only headers are read, a member's data is skipped, so memory stays small whatever
// the archive's size.
TarCheckResult checkTarArchiveFile(int archiveFd, int folderFd = -1);

}  // namespace zavro::updater
