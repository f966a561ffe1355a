// Signed version records: verified, looked up, checked against the installed version and recorded.
#include "SignedRecord.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "FileOps.h"
#include "common/CSVFile.h"

namespace zavro::updater {

namespace {

// The size limit for a version file, applied both to the signed bytes checked by signedRecordFrom
// and to the installation's copy read by readInstalledVersionFile; a larger installed copy reads
// as "", which means it has no records.
constexpr std::size_t kMaxVersionFileBytes = std::size_t{16} * 1024 * 1024;
// A signed version file's claimed path must be this folder followed by a name with no further
// slash: "Configuration/global.ver" passes, while "Configuration/sub/x.ver" and "global.ver" are
// refused.
constexpr std::string_view kConfigurationFolder = "Configuration/";

// Trailing slashes are dropped first, so "Configuration/pbook.txt/" gives "pbook.txt"; a path
// without a slash is its own leaf.
std::string leafOf(const std::string& path) {
  std::string trimmed = path;
  while (!trimmed.empty() && trimmed.back() == '/') {
    trimmed.pop_back();
  }
  const auto slash = trimmed.find_last_of('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// "/Configuration/" gives "Configuration"; a text made only of slashes gives "".
std::string withoutOuterSlashes(std::string text) {
  while (!text.empty() && text.back() == '/') {
    text.pop_back();
  }
  const auto first = text.find_first_not_of('/');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// A version field as the application reads it: decimal, 0 when it does not parse.
std::uint32_t number(const std::string& text) {
  std::uint32_t value = 0;
  // from_chars stops at the first non-digit, so "12abc" gives 12; when no digits are read or the
  // value overflows, `value` keeps its 0.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Each record line of a version file: its fields and its text. Comment lines and lines of fewer than 4
// fields are no records.
template <typename Visit>
void forEachRecord(std::string_view bytes, Visit visit) {
  auto csv = CSVFile::fileWithData(bytes);
  for (int i = 0; i < csv->count(); ++i) {
    std::vector<std::string> fields = csv->getArrayForLine(i);
    // Because lines with fewer than 4 fields are skipped, every visitor may read fields[0] to
    // fields[3] without checking the count.
    if (fields.size() < 4 || fields[0].starts_with("#")) {
      continue;
    }
    // The visitor gets the line's text as the CSV reader returns it, or "" when it returns none.
    visit(fields, csv->getLineAsString(i).value_or(std::string()));
  }
}

bool sameLeaf(const std::string& a, const std::string& b) {
  // Only the last components are compared, and without regard to case: "Configuration/PBOOK.TXT"
  // matches "pbook.txt".
  return ::strcasecmp(leafOf(a).c_str(), leafOf(b).c_str()) == 0;
}

// The installation's copy of a version file, read with the tool's rights without following a link at
// its name; "" when there is none.
std::string readInstalledVersionFile(const std::string& installDir, const std::string& name) {
  // A missing Configuration folder gives "", so the installed version reads as 0.0.
  Fd folder = openFolder(installDir + "/Configuration");
  if (!folder.valid()) {
    return {};
  }
  // O_NONBLOCK keeps the open from waiting on a FIFO; S_ISREG below then refuses it, and
  // O_NOFOLLOW refuses a link at the name.
  Fd file(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  std::string bytes;
  // Every failure gives "" rather than an error: callers treat this as a copy with no records.
  if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > kMaxVersionFileBytes || !readAll(file.get(), bytes)) {
    return {};
  }
  return bytes;
}

}  // namespace

std::string SignedRecord::installPath() const {
  // An empty folder gives the leaf alone; folder "Configuration" with leaf "pbook.txt" gives
  // "Configuration/pbook.txt".
  return destinationFolder.empty() ? leaf : destinationFolder + "/" + leaf;
}

Result<std::vector<MinisignPublicKey>> loadTrustedKeys(const std::string& installDir, bool raised) {
  const std::string path = trustedKeysPathFor(installDir);
  // The ownership check applies only with raised rights; lstat examines a link at the path itself,
  // so the link fails S_ISREG.
  if (raised) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      const int error = errno;
      return fail(error == ENOENT ? ErrorKind::NotFound : ErrorKind::IO, path + ": " + std::strerror(error));
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022) != 0) {
      return fail(ErrorKind::Permission, path + ": not a plain file of root's that only root can write");
    }
  }
  return readTrustedKeys(path);
}

Result<SignedRecord> signedRecordFrom(std::string_view versionFile, std::string_view signatureText,
                                      const std::string& recordName, const std::vector<MinisignPublicKey>& keys) {
  if (versionFile.size() > kMaxVersionFileBytes) {
    return fail(ErrorKind::InvalidInput, "the version file is larger than a version file may be");
  }
  UpdateHasher hasher;
  hasher.update(versionFile.data(), versionFile.size());
  // The signature covers the digest of the whole file; on success the result is the signature's
  // trusted comment, which is parsed next as an update claim.
  auto comment = verifyDigestSignature("version file", hasher.finish(), signatureText, keys);
  if (!comment) {
    return comment.error();
  }
  auto claim = parseUpdateClaim(*comment);
  if (!claim) {
    return fail(ErrorKind::Permission, "version file: " + claim.error().message);
  }
  const std::string_view claimed = claim->path;
  if (!claimed.starts_with(kConfigurationFolder) ||
      claimed.substr(kConfigurationFolder.size()).find('/') != std::string_view::npos) {
    return fail(ErrorKind::Permission, "version file: signed for " + claim->path + ", which is no version file");
  }
  SignedRecord record;
  record.versionFileName = std::string(claimed.substr(kConfigurationFolder.size()));
  bool found = false;
  // Every record is visited and each exact (case-sensitive) match of field 0 overwrites the last
  // one, so the last matching line in the file wins.
  forEachRecord(versionFile, [&](const std::vector<std::string>& fields, const std::string& line) {
    if (fields[0] != recordName) {
      return;
    }
    found = true;
    record.line = line;
    record.fileName = fields[0];
    record.leaf = leafOf(fields[0]);
    record.attributes = fields[1];
    record.majorVersion = number(fields[2]);
    record.minorVersion = number(fields[3]);
    // Field 6 is optional; a record with fewer than 7 fields gets an empty destination and is
    // refused below.
    record.destinationFolder = fields.size() > 6 ? withoutOuterSlashes(fields[6]) : std::string();
  });
  if (!found) {
    return fail(ErrorKind::NotFound, record.versionFileName + " has no record '" + recordName + "'");
  }
  // The same rules as a signature's own path: relative, no "." or ".." and no control characters.
  if (record.destinationFolder.empty() || !parseUpdateClaim(formatUpdateClaim({record.installPath(), 0, 0})).ok()) {
    return fail(ErrorKind::Permission, record.versionFileName + " record '" + recordName +
                                           "': its destination is not a plain folder of the installation");
  }
  if (::strcasecmp(record.leaf.c_str(), kTrustedKeysLeaf) == 0) {
    return fail(ErrorKind::Permission,
                record.versionFileName + " record '" + recordName + "': the trusted keys are never updated");
  }
  return record;
}

UpdateClaim installedVersionOf(const std::string& installDir, const SignedRecord& record) {
  // Starts at 0.0; each line whose leaf matches overwrites the version, so the last such line
  // counts. A missing copy has no lines and stays at 0.0.
  UpdateClaim installed{record.installPath(), 0, 0};
  forEachRecord(readInstalledVersionFile(installDir, record.versionFileName),
                [&](const std::vector<std::string>& fields, const std::string&) {
                  if (sameLeaf(fields[0], record.fileName)) {
                    installed.majorVersion = number(fields[2]);
                    installed.minorVersion = number(fields[3]);
                  }
                });
  return installed;
}

Result<void> checkSourceClaim(const std::string& trustedComment, const SignedRecord& record,
                              const UpdateClaim& installed) {
  auto claim = parseUpdateClaim(trustedComment);
  if (!claim) {
    return fail(ErrorKind::Permission, claim.error().message);
  }
  // The record supplies the path and version the claim must name; the installed version is passed
  // as the lower bound.
  return checkUpdateClaim(*claim, {record.installPath(), record.majorVersion, record.minorVersion},
                          installed.majorVersion, installed.minorVersion);
}

bool recordInstalled(const std::string& installDir, const SignedRecord& record) {
  // A missing or unreadable copy gives "": the loop below does nothing and the new copy holds only
  // the record's line.
  const std::string old = readInstalledVersionFile(installDir, record.versionFileName);
  std::string updated;
  bool replaced = false;
  // Line by line, so that comments and records of other files stay as they are.
  std::string_view rest = old;
  while (!rest.empty()) {
    const auto newline = rest.find('\n');
    std::string line(rest.substr(0, newline));
    // A last line without a line feed is taken whole; every line is written back with '\n', so the
    // new copy always ends with one.
    rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
    bool same = false;
    // Each line is parsed alone; comment lines and short lines leave `same` false and are copied
    // unchanged.
    forEachRecord(line, [&](const std::vector<std::string>& fields, const std::string&) {
      same = sameLeaf(fields[0], record.fileName);
    });
    if (same) {
      if (replaced) {
        continue;  // a later line of the same file would read as the newer one
      }
      // The first matching line is replaced where it stands; the `continue` above drops any later
      // matching lines.
      line = record.line;
      replaced = true;
    }
    updated += line;
    updated += '\n';
  }
  if (!replaced) {
    updated += record.line;
    updated += '\n';
  }
  Fd folder = openFolder(installDir + "/Configuration");
  if (!folder.valid()) {
    return false;
  }
  auto file = NewFile::create(folder.get(), record.versionFileName);
  // False when the new file cannot be created, written or committed.
  return file && writeAll(file->fd(), updated) && file->commit(0644);
}

}  // namespace zavro::updater
