// Tar headers (ustar, GNU long names, pax records) read and every member's name and link checked.
#include "TarCheck.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "common/UpdateSignature.h"

namespace zavro::updater {

namespace {

// The tar unit: every header is one block, and member data is padded to a whole number of blocks.
constexpr size_t kBlock = 512;
// Long names and extended headers are read into memory; none needs more than this.
constexpr uint64_t kMaxHeaderData = 1 << 20;

// The archive's bytes: its size, and a reader of `n` bytes at an offset (inside the size); false when
// they cannot be read.
struct ArchiveBytes {
  uint64_t size = 0;
  // Callers keep offset + n within `size`; check() tests this before each read.
  std::function<bool(uint64_t offset, char* buffer, size_t n)> read;
};

std::string_view cField(const char* p, size_t n) {
  const void* nul = std::memchr(p, '\0', n);
  // The field runs up to its first NUL, or its full width when it has none, so a 100-byte name
  // with no NUL uses all 100 bytes.
  return {p, nul ? static_cast<size_t>(static_cast<const char*>(nul) - p) : n};
}

// Leading spaces, then octal digits, then only spaces or NULs: "0000644 \0" gives 420. Fields with
// no digits, values above 2^40 and any other byte give nullopt.
std::optional<uint64_t> octal(const char* p, size_t n) {
  if (n > 0 && (static_cast<unsigned char>(p[0]) & 0x80)) {
    return std::nullopt;  // base-256: only for members far larger than any update
  }
  size_t i = 0;
  while (i < n && p[i] == ' ') {
    ++i;
  }
  uint64_t value = 0;
  bool any = false;
  for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i) {
    value = value * 8 + static_cast<uint64_t>(p[i] - '0');
    any = true;
    if (value > (uint64_t{1} << 40)) {
      return std::nullopt;
    }
  }
  for (; i < n; ++i) {
    if (p[i] != ' ' && p[i] != '\0') {
      return std::nullopt;
    }
  }
  return any ? std::optional<uint64_t>(value) : std::nullopt;
}

bool checksumMatches(const char* header) {
  auto stored = octal(header + 148, 8);
  if (!stored) {
    return false;
  }
  uint64_t unsignedSum = 0;
  int64_t signedSum = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    // The checksum field itself (bytes 148 to 155) is counted as eight spaces. Both unsigned and
    // signed byte sums are accepted.
    char c = (i >= 148 && i < 156) ? ' ' : header[i];
    unsignedSum += static_cast<unsigned char>(c);
    signedSum += static_cast<signed char>(c);
  }
  return *stored == unsignedSum || static_cast<int64_t>(*stored) == signedSum;
}

bool allZero(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != '\0') {
      return false;
    }
  }
  return true;
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  // Looping while i <= size lets a path without a trailing slash close its last part. Empty parts
  // and "." are dropped, ".." is kept: "a//./b/" gives {"a", "b"}, and "" gives {}.
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) {
      slash = path.size();
    }
    std::string_view part = path.substr(i, slash - i);
    if (!part.empty() && part != ".") {
      out.push_back(part);
    }
    i = slash + 1;
  }
  return out;
}

// `path` as components below the folder, or nullopt when it climbs out of it.
std::optional<std::vector<std::string>> normalise(std::vector<std::string> base, std::string_view path) {
  for (std::string_view part : components(path)) {
    if (part == "..") {
      if (base.empty()) {
        return std::nullopt;
      }
      base.pop_back();
    } else {
      base.emplace_back(part);
    }
  }
  return base;
}

// Joins the first `count` parts: ({"a","b","c"}, 2) gives "a/b".
std::string join(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i > 0) {
      out.push_back('/');
    }
    out += parts[i];
  }
  return out;
}

// pax records "<length> <key>=<value>\n"; false when malformed.
bool parsePax(std::string_view data, std::optional<std::string>& path, std::optional<std::string>& linkPath,
              std::optional<uint64_t>& size, bool& namesAnything) {
  // A record's length counts its own digits, the space and the newline: "20 path=foo/bar.txt\n" is
  // 20 bytes, and its body is bytes 3 to 18.
  while (!data.empty()) {
    size_t space = data.find(' ');
    if (space == std::string_view::npos || space == 0 || space > 20) {
      // With no length in the first 21 bytes, the rest is accepted only as zero padding.
      return allZero(data.data(), data.size());
    }
    uint64_t length = 0;
    for (size_t i = 0; i < space; ++i) {
      if (data[i] < '0' || data[i] > '9') {
        return false;
      }
      length = length * 10 + static_cast<uint64_t>(data[i] - '0');
    }
    // The length must exceed the digits plus the space, fit in what is left, and end on a newline.
    if (length <= space + 1 || length > data.size() || data[length - 1] != '\n') {
      return false;
    }
    std::string_view record = data.substr(space + 1, length - space - 2);
    size_t equals = record.find('=');
    if (equals == std::string_view::npos) {
      return false;
    }
    std::string_view key = record.substr(0, equals);
    std::string_view value = record.substr(equals + 1);
    // Keys other than path, linkpath, size and GNU.sparse* are ignored; only these three set
    // namesAnything.
    if (key == "path") {
      path = std::string(value);
      namesAnything = true;
    } else if (key == "linkpath") {
      linkPath = std::string(value);
      namesAnything = true;
    } else if (key == "size") {
      uint64_t v = 0;
      if (value.empty()) {
        return false;
      }
      for (char c : value) {
        // Checked before each multiply, so a long run of digits is refused instead of wrapping
        // around.
        if (c < '0' || c > '9' || v > (uint64_t{1} << 40)) {
          return false;
        }
        v = v * 10 + static_cast<uint64_t>(c - '0');
      }
      size = v;
      namesAnything = true;
    } else if (key.starts_with("GNU.sparse")) {
      return false;
    }
    data.remove_prefix(length);
  }
  return true;
}

// Headers are walked in order. State from 'L', 'K' and 'x' entries is held until the next real
// member uses it, then cleared.
TarCheckResult check(const ArchiveBytes& archive, int folderFd) {
  TarCheckResult result;
  auto refuse = [&](const std::string& member, const std::string& why) {
    result.ok = false;
    // The refusal is stored in `result` and a copy is returned; an empty member name leaves the
    // reason alone.
    result.problem = member.empty() ? why : "'" + member + "': " + why;
    return result;
  };

  // Full paths of the link members seen so far, so that later members and hard links cannot pass
  // through them.
  std::set<std::string> symlinkMembers;
  std::optional<std::string> longName;
  std::optional<std::string> longLink;
  std::optional<std::string> paxPath;
  std::optional<std::string> paxLink;
  std::optional<uint64_t> paxSize;
  uint64_t offset = 0;
  char header[kBlock];
  for (;;) {
    if (archive.size - offset < kBlock) {
      // An archive that stops exactly at a block boundary, with no zero blocks, is accepted.
      if (offset == archive.size) {
        break;  // ended without the zero blocks: the unpacker accepts that too
      }
      return refuse("", "not a complete tar archive");
    }
    if (!archive.read(offset, header, kBlock)) {
      return refuse("", "cannot be read");
    }
    if (allZero(header, kBlock)) {
      // The end. Anything but padding after it could be read by an unpacker that goes on.
      char rest[8192];
      // Everything after the first zero block is read in 8 KiB pieces and must be zero as well.
      for (uint64_t at = offset + kBlock; at < archive.size;) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(sizeof rest, archive.size - at));
        if (!archive.read(at, rest, n)) {
          return refuse("", "cannot be read");
        }
        if (!allZero(rest, n)) {
          return refuse("", "data after the end of the archive");
        }
        at += n;
      }
      break;
    }
    if (!checksumMatches(header)) {
      return refuse("", "not a tar archive or a damaged header at byte " + std::to_string(offset));
    }
    const char type = header[156];
    auto size = octal(header + 124, 12);
    if (!size) {
      return refuse("", "unreadable member size at byte " + std::to_string(offset));
    }
    const bool headerData = type == 'x' || type == 'g' || type == 'L' || type == 'K';
    // A pax size replaces the header's size only for a real member, never for the data of another
    // 'x', 'g', 'L' or 'K' entry.
    uint64_t dataSize = paxSize && !headerData ? *paxSize : *size;
    const uint64_t dataStart = offset + kBlock;
    // Rounded up to whole blocks: 1 byte gives 512, 512 gives 512, 0 gives 0.
    uint64_t padded = (dataSize + kBlock - 1) / kBlock * kBlock;
    // Compared with the bytes left rather than by adding to dataStart, so a huge size cannot wrap
    // around; dataStart is within the size because the header block fitted.
    if (padded > archive.size - dataStart) {
      return refuse("", "member data runs past the end of the archive");
    }
    // The offset moves on before any `continue` below, so every path through the loop starts at
    // the next header.
    offset = dataStart + padded;
    // Only the headers' own data is read; a file's data is skipped.
    std::string headerBytes;
    if (headerData) {
      if (dataSize > kMaxHeaderData) {
        return refuse("", "an extended header or long name of " + std::to_string(dataSize) + " bytes");
      }
      headerBytes.resize(static_cast<size_t>(dataSize));
      if (dataSize > 0 && !archive.read(dataStart, headerBytes.data(), headerBytes.size())) {
        return refuse("", "cannot be read");
      }
    }
    const std::string_view data = headerBytes;

    if (type == 'L' || type == 'K') {
      (type == 'L' ? longName : longLink) = std::string(cField(data.data(), data.size()));
      continue;
    }
    if (type == 'x' || type == 'g') {
      bool namesAnything = false;
      std::optional<std::string> path;
      std::optional<std::string> link;
      std::optional<uint64_t> recordSize;
      if (!parsePax(data, path, link, recordSize, namesAnything)) {
        return refuse("", "unreadable extended header");
      }
      // A global header is allowed only when it names no path, link or size; it is otherwise
      // skipped and sets nothing.
      if (type == 'g') {
        if (namesAnything) {
          return refuse("", "a global extended header that names paths or sizes");
        }
        continue;
      }
      // A later 'x' entry replaces all three values, including with nullopt.
      paxPath = path;
      paxLink = link;
      paxSize = recordSize;
      continue;
    }

    if ((paxPath && longName) || (paxLink && longLink)) {
      // Two long names for one member: which one the unpacker takes is not ours to guess.
      return refuse(paxPath ? *paxPath : "", "member named by both an extended header and a long name");
    }
    std::string name;
    // Precedence is pax path, then GNU long name, then the header; the ustar prefix is joined with
    // "/" only under the POSIX magic "ustar\0".
    if (paxPath) {
      name = *paxPath;
    } else if (longName) {
      name = *longName;
    } else {
      name = std::string(cField(header, 100));
      if (std::memcmp(header + 257, "ustar\0", 6) == 0) {
        std::string_view prefix = cField(header + 345, 155);
        if (!prefix.empty()) {
          name = std::string(prefix) + "/" + name;
        }
      }
    }
    std::string linkName = paxLink ? *paxLink : (longLink ? *longLink : std::string(cField(header + 157, 100)));
    // Cleared here so each long name or pax value applies to this one member only.
    longName.reset();
    longLink.reset();
    paxPath.reset();
    paxLink.reset();
    paxSize.reset();

    // '0', the old NUL type and '7' are all read as regular files.
    const bool regular = type == '0' || type == '\0' || type == '7';
    const bool directory = type == '5';
    const bool symlink = type == '2';
    const bool hardlink = type == '1';
    if (!regular && !directory && !symlink && !hardlink) {
      return refuse(name, std::string("member of a type that is not unpacked here ('") + type + "')");
    }
    if (name.empty()) {
      return refuse(name, "member without a name");
    }
    if (name[0] == '/') {
      return refuse(name, "absolute member name");
    }
    // The name is split with empty and "." parts dropped, so "a/./b" and "a//b" both become "a/b"
    // before ".." and links are checked.
    auto parts = components(name);
    for (std::string_view part : parts) {
      if (part == "..") {
        return refuse(name, "member name contains \"..\"");
      }
    }
    // An archive may not bring the installation's trusted update keys, nor a link to them: whoever chose
    // them would choose what every later update may bring.
    auto namesTrustedKeys = [](std::string_view path) {
      // The leaf is compared without regard to case and must match the trusted-keys leaf in length
      // too, whatever folder it is in.
      const size_t slash = path.find_last_of('/');
      std::string_view leaf = slash == std::string_view::npos ? path : path.substr(slash + 1);
      return leaf.size() == std::strlen(kTrustedKeysLeaf) &&
             ::strncasecmp(leaf.data(), kTrustedKeysLeaf, leaf.size()) == 0;
    };
    // A link target is checked only for link members; for other types the header's link field is
    // ignored.
    if (namesTrustedKeys(name) || ((symlink || hardlink) && namesTrustedKeys(linkName))) {
      return refuse(name, "member names the trusted update keys");
    }
    std::vector<std::string> path(parts.begin(), parts.end());
    // An empty path here comes from a name such as "./"; it is accepted only as a directory.
    if (path.empty()) {
      if (!directory) {
        return refuse(name, "member in the place of the folder itself");
      }
      continue;  // "." or "./": the folder itself
    }
    // Only with a folder descriptor; the whole member path is examined without following it.
    if (directory && folderFd >= 0) {
      // A folder member where a link is: the unpacker may give the link's target the member's mode.
      struct stat st {};
      std::string whole = join(path, path.size());
      if (::fstatat(folderFd, whole.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        return refuse(name, "folder member in the place of the existing link '" + whole + "'");
      }
    }
    // No member may be written through a link, whether an earlier member made it or it was there.
    for (size_t depth = 1; depth < path.size(); ++depth) {
      std::string prefix = join(path, depth);
      if (symlinkMembers.contains(prefix)) {
        return refuse(name, "member lies beyond the link '" + prefix + "' of the same archive");
      }
      struct stat st {};
      if (folderFd >= 0 && ::fstatat(folderFd, prefix.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        return refuse(name, "member lies beyond the existing link '" + prefix + "'");
      }
    }
    if (symlink) {
      if (linkName.empty() || linkName[0] == '/') {
        return refuse(name, "link to an absolute path");
      }
      // A symbolic link is resolved from its own folder: member "a/l" may point to "../x" (which
      // gives "x") but not to "../../x".
      std::vector<std::string> parent(path.begin(), path.end() - 1);
      if (!normalise(parent, linkName)) {
        return refuse(name, "link to a place outside the folder");
      }
      // Recorded so that any later member whose path runs through this link is refused.
      symlinkMembers.insert(join(path, path.size()));
    } else if (hardlink) {
      if (linkName.empty() || linkName[0] == '/') {
        return refuse(name, "hard link to an absolute path");
      }
      // A hard link target is taken relative to the archive's top. It must not be the top itself,
      // and every prefix, the whole target included (depth <= size), is checked for links.
      auto target = normalise({}, linkName);
      if (!target || target->empty()) {
        return refuse(name, "hard link to a place outside the folder");
      }
      for (size_t depth = 1; depth <= target->size(); ++depth) {
        std::string prefix = join(*target, depth);
        if (symlinkMembers.contains(prefix)) {
          return refuse(name, "hard link through the link '" + prefix + "' of the same archive");
        }
        struct stat st {};
        if (folderFd >= 0 && ::fstatat(folderFd, prefix.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode)) {
          return refuse(name, "hard link through the existing link '" + prefix + "'");
        }
      }
    }
  }
  result.ok = true;
  return result;
}

}  // namespace

TarCheckResult checkTarArchive(std::string_view archive, int folderFd) {
  ArchiveBytes bytes;
  bytes.size = archive.size();
  // The reader copies from memory and never fails; check() keeps every read within the view.
  bytes.read = [archive](uint64_t offset, char* buffer, size_t n) {
    std::memcpy(buffer, archive.data() + offset, n);
    return true;
  };
  return check(bytes, folderFd);
}

TarCheckResult checkTarArchiveFile(int archiveFd, int folderFd) {
  struct stat st {};
  // Only a regular file is read; its size is taken once here from fstat.
  if (::fstat(archiveFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return {false, "not a file that can be checked"};
  }
  ArchiveBytes bytes;
  bytes.size = static_cast<uint64_t>(st.st_size);
  bytes.read = [archiveFd](uint64_t offset, char* buffer, size_t n) {
    // Reads until all n bytes arrive and retries on EINTR; a 0 return (the file became shorter) or
    // any other error gives false.
    while (n > 0) {
      ssize_t got = ::pread(archiveFd, buffer, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        return false;
      }
      buffer += got;
      n -= static_cast<size_t>(got);
      offset += static_cast<uint64_t>(got);
    }
    return true;
  };
  return check(bytes, folderFd);
}

}  // namespace zavro::updater
