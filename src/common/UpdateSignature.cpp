// Update files signed with minisign keys: trusted keys, signatures and the claim each signature makes.
#include "common/UpdateSignature.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "runtime/SafeFiles.h"

namespace zavro {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// The prefix keeps its trailing space, so parseUpdateClaim expects exactly one space before
// "version=", which is the same single space that formatUpdateClaim writes.
constexpr std::string_view kClaimPrefix = "zavro-update ";
// This is the read size for hashFile, so a file of any length is hashed through one 64 KiB buffer
// and never held whole in memory.
constexpr std::size_t kChunk = std::size_t{64} * 1024;

// sodium_init runs once, on the first call, through a function-local static. That static is
// initialized once even across threads, so every caller sees the result of that first attempt
// (sodium_init gives -1 on failure).
bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strips trailing CR, space and tab, so a CRLF file reads like an LF one and a line of only blanks
// becomes empty.
std::string_view trimLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  return line;
}

std::string_view trimSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  return trimLineEnd(text);
}

// Strict base64 (standard alphabet, padded); nullopt for anything that is not exactly `size` bytes of it.
std::optional<std::vector<std::uint8_t>> decodeExactly(std::string_view text, std::size_t size) {
  // The buffer has three bytes of room beyond `size`, so text that decodes a little longer still
  // decodes and the length check refuses it. With no ignore set, any whitespace or stray character
  // stops decoding early and the `end` check refuses it. For example, a 42-byte key is 56
  // characters with no padding.
  std::vector<std::uint8_t> bytes(size + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != size) {
    return std::nullopt;
  }
  // The spare room is dropped only after the checks, so the result holds exactly `size` bytes.
  bytes.resize(size);
  return bytes;
}

// Splits on LF and trims each line's end, and a final newline adds no empty line. For example,
// "a\r\n\nb\n" gives "a", "", "b", and empty text gives no lines.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    lines.push_back(trimLineEnd(text.substr(0, newline)));
    if (newline == std::string_view::npos) {
      break;
    }
    text.remove_prefix(newline + 1);
  }
  return lines;
}

// The shared reader (links followed, never waiting on a pipe); a missing file is told apart from the rest.
Result<std::string> readSmallFile(const std::string& path, std::size_t limit) {
  if (auto bytes = readFileFollowingLinks(path, limit)) {
    return std::move(*bytes);
  }
  // The shared reader gives no reason for a failure, so stat (which follows links) is used only to
  // pick the error kind. A missing file is NotFound and another stat failure is IO. A non-regular
  // file or one over `limit` is InvalidInput, and anything else is IO.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    return fail(error == ENOENT ? ErrorKind::NotFound : ErrorKind::IO, path + ": " + std::strerror(error));
  }
  if (!S_ISREG(st.st_mode)) {
    return fail(ErrorKind::InvalidInput, path + ": not a regular file");
  }
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    return fail(ErrorKind::InvalidInput, path + ": larger than " + std::to_string(limit) + " bytes");
  }
  return fail(ErrorKind::IO, path + ": cannot be read");
}

// BLAKE2b-512 of the file, read in chunks.
Result<std::array<std::uint8_t, crypto_generichash_BYTES_MAX>> hashFile(const std::string& path) {
  // O_CLOEXEC keeps the descriptor out of child processes, and O_NOCTTY keeps a terminal device
  // from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    return fail(error == ENOENT ? ErrorKind::NotFound : ErrorKind::IO, path + ": " + std::strerror(error));
  }
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<std::uint8_t> buffer(kChunk);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // A read interrupted by a signal is retried. Any other error closes the descriptor before
    // returning, and a zero-byte read is end of file.
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return fail(ErrorKind::IO, path + ": " + std::strerror(error));
    }
    if (got == 0) {
      break;
    }
    crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(got));
  }
  ::close(fd);
  // crypto_generichash_BYTES_MAX is 64, the size of UpdateHasher::Digest, so verifyFileSignature
  // can hand this hash to verifyDigestSignature.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

// The whole text must be one decimal number within 32 bits, since from_chars on an unsigned type
// takes no sign or blank and refuses overflow. For example, "007" gives 7, while "+2", "2.1" and
// "4294967296" are refused.
bool parseNumber(std::string_view text, std::uint32_t& out) {
  if (text.empty()) {
    return false;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// Accepts a relative path whose components are all nonempty and none of them "." or "..". Control
// bytes and DEL are refused, but bytes from 0x80 up pass. "Configuration/pbook.txt" passes, while
// "/a", "a//b", "a/" and "a/../b" do not.
bool validInstallPath(std::string_view path) {
  if (path.empty() || path.front() == '/') {
    return false;
  }
  for (const char c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return false;
    }
  }
  // Each pass takes one component, and the last component has no slash after it, which ends the
  // loop.
  while (true) {
    const auto slash = path.find('/');
    const auto part = path.substr(0, slash);
    if (part.empty() || part == "." || part == "..") {
      return false;
    }
    if (slash == std::string_view::npos) {
      return true;
    }
    path.remove_prefix(slash + 1);
  }
}

std::string versionText(std::uint32_t major, std::uint32_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

// The signature parsed, its algorithm accepted and its key found among the trusted ones.
Result<std::pair<MinisignSignature, const MinisignPublicKey*>> checkSignatureBeforeHashing(
    const std::string& path, std::string_view signatureText, const std::vector<MinisignPublicKey>& trusted) {
  if (!sodiumReady()) {
    return fail(ErrorKind::Unavailable, path + ": the signature library cannot start");
  }
  auto signature = parseMinisignSignature(signatureText);
  if (!signature) {
    return fail(ErrorKind::InvalidInput, path + ": malformed signature: " + signature.error().message);
  }
  const auto& algorithm = signature->algorithm;
  // The algorithm bytes are compared case by case. "Ed" gets its own message so the legacy form is
  // named, only "ED" goes on, and anything else is unknown.
  if (algorithm[0] == 'E' && algorithm[1] == 'd') {
    return fail(ErrorKind::InvalidInput,
                path + ": legacy signature (not prehashed) refused; sign again with a current minisign");
  }
  if (algorithm[0] != 'E' || algorithm[1] != 'D') {
    return fail(ErrorKind::InvalidInput, path + ": malformed signature: unknown algorithm");
  }
  // The first trusted key with the same id is used. The returned pointer points into `trusted`, so
  // that vector must outlive the result.
  for (const auto& candidate : trusted) {
    if (candidate.keyId == signature->keyId) {
      return std::make_pair(std::move(*signature), &candidate);
    }
  }
  return fail(ErrorKind::Permission,
              path + ": signed by key " + minisignKeyIdText(signature->keyId) + ", which is not trusted");
}

// The global signature (over the file signature and the trusted comment); the trusted comment when it holds.
Result<std::string> checkGlobalSignature(const std::string& shownName, const MinisignSignature& signature,
                                         const MinisignPublicKey& key) {
  // The signed message is the 64 file-signature bytes followed directly by the trusted comment
  // without its prefix, with nothing between them.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trustedComment.begin(), signature.trustedComment.end());
  if (crypto_sign_verify_detached(signature.globalSignature.data(), global.data(), global.size(), key.key.data()) !=
      0) {
    return fail(ErrorKind::Permission, shownName + ": the global signature does not match the trusted comment");
  }
  return signature.trustedComment;
}

}  // namespace

std::string minisignKeyIdText(const MinisignKeyId& id) {
  // Bytes are printed last to first, so the id reads as a little-endian number: bytes 01 02 … 08
  // give "0807060504030201". Each snprintf writes two digits and a NUL, and the final NUL lands at
  // index 16, hence 17 chars.
  char text[17];
  for (std::size_t i = 0; i < id.size(); ++i) {
    std::snprintf(text + 2 * i, 3, "%02X", id[id.size() - 1 - i]);
  }
  return std::string(text, 16);
}

Result<MinisignPublicKey> parseMinisignPublicKey(std::string_view base64Line) {
  // The 42 bytes are two algorithm bytes that must be "Ed", then the 8-byte key id at offset 2,
  // then the 32-byte Ed25519 key at offset 10.
  const auto bytes = decodeExactly(trimSpace(base64Line), 2 + 8 + 32);
  if (!bytes) {
    return fail(ErrorKind::InvalidInput, "not a minisign public key (42 bytes of base64 expected)");
  }
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return fail(ErrorKind::InvalidInput, "not an Ed25519 minisign public key");
  }
  MinisignPublicKey key;
  std::memcpy(key.keyId.data(), bytes->data() + 2, key.keyId.size());
  std::memcpy(key.key.data(), bytes->data() + 10, key.key.size());
  return key;
}

Result<std::vector<MinisignPublicKey>> parseTrustedKeys(std::string_view text) {
  std::vector<MinisignPublicKey> keys;
  // Every line is counted, skipped ones too, so an error names the line as it stands in the file,
  // counting from 1.
  std::size_t number = 0;
  for (const auto rawLine : splitLines(text)) {
    ++number;
    const auto line = trimSpace(rawLine);
    if (line.empty() || line.front() == '#' || line.starts_with(kUntrustedPrefix)) {
      continue;
    }
    auto key = parseMinisignPublicKey(line);
    if (!key) {
      return fail(ErrorKind::InvalidInput, "line " + std::to_string(number) + ": " + key.error().message);
    }
    keys.push_back(*key);
  }
  if (keys.empty()) {
    return fail(ErrorKind::InvalidInput, "no public key");
  }
  return keys;
}

Result<std::vector<MinisignPublicKey>> readTrustedKeys(const std::string& path) {
  // Key files are read up to 1 MiB. Read errors already name the path and pass through as they
  // are, while parse errors get the path put in front.
  auto text = readSmallFile(path, std::size_t{1024} * 1024);
  if (!text) {
    return text.error();
  }
  auto keys = parseTrustedKeys(*text);
  if (!keys) {
    return fail(keys.error().kind, path + ": " + keys.error().message);
  }
  return keys;
}

Result<MinisignSignature> parseMinisignSignature(std::string_view text) {
  const auto lines = splitLines(text);
  // Lines past the fourth may exist only if they are blank after trimming, so a trailing newline
  // or blank lines pass.
  if (lines.size() < 4) {
    return fail(ErrorKind::InvalidInput, "signature truncated (four lines expected)");
  }
  for (std::size_t i = 4; i < lines.size(); ++i) {
    if (!lines[i].empty()) {
      return fail(ErrorKind::InvalidInput, "signature has text after its fourth line");
    }
  }
  if (!lines[0].starts_with(kUntrustedPrefix)) {
    return fail(ErrorKind::InvalidInput, "signature does not start with an untrusted comment");
  }
  // The second line decodes to 74 bytes: two algorithm bytes, the 8-byte key id and the 64-byte
  // signature, copied out below from offsets 0, 2 and 10.
  const auto signature = decodeExactly(lines[1], 2 + 8 + 64);
  if (!signature) {
    return fail(ErrorKind::InvalidInput, "signature line is not 74 bytes of base64");
  }
  if (!lines[2].starts_with(kTrustedPrefix)) {
    return fail(ErrorKind::InvalidInput, "signature has no trusted comment");
  }
  const auto global = decodeExactly(lines[3], 64);
  if (!global) {
    return fail(ErrorKind::InvalidInput, "global signature line is not 64 bytes of base64");
  }
  MinisignSignature parsed;
  parsed.algorithm = {static_cast<char>((*signature)[0]), static_cast<char>((*signature)[1])};
  std::memcpy(parsed.keyId.data(), signature->data() + 2, parsed.keyId.size());
  std::memcpy(parsed.signature.data(), signature->data() + 10, parsed.signature.size());
  // The comment is kept without its prefix and with trailing blanks already trimmed by splitLines,
  // and this exact text is what checkGlobalSignature verifies.
  parsed.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(parsed.globalSignature.data(), global->data(), parsed.globalSignature.size());
  return parsed;
}

Result<std::string> verifyFileSignature(const std::string& path, std::string_view signatureText,
                                        const std::vector<MinisignPublicKey>& trusted) {
  // The signature is looked at first: a malformed or untrusted one is refused without reading the file.
  if (auto problem = checkSignatureBeforeHashing(path, signatureText, trusted); !problem) {
    return problem.error();
  }
  // verifyDigestSignature runs the same signature checks again on the same text, then verifies the
  // digest and after it the global signature.
  auto hash = hashFile(path);
  if (!hash) {
    return hash.error();
  }
  return verifyDigestSignature(path, *hash, signatureText, trusted);
}

// Holds libsodium's hash state. The header only forward-declares State, so the sodium type stays
// in this file.
struct UpdateHasher::State {
  crypto_generichash_state state;
};

// sodium_init is attempted here but its result is not checked. The hash starts unkeyed with a
// 64-byte output, matching Digest.
UpdateHasher::UpdateHasher() : mState(std::make_unique<State>()) {
  (void)sodiumReady();
  crypto_generichash_init(&mState->state, nullptr, 0, crypto_generichash_BYTES_MAX);
}

UpdateHasher::~UpdateHasher() = default;

void UpdateHasher::update(const void* bytes, std::size_t size) {
  crypto_generichash_update(&mState->state, static_cast<const unsigned char*>(bytes),
                            static_cast<unsigned long long>(size));
}

UpdateHasher::Digest UpdateHasher::finish() {
  Digest digest{};
  crypto_generichash_final(&mState->state, digest.data(), digest.size());
  return digest;
}

Result<std::string> verifyDigestSignature(const std::string& shownName, const UpdateHasher::Digest& digest,
                                          std::string_view signatureText,
                                          const std::vector<MinisignPublicKey>& trusted) {
  auto checked = checkSignatureBeforeHashing(shownName, signatureText, trusted);
  if (!checked) {
    return checked.error();
  }
  const MinisignSignature& signature = checked->first;
  const MinisignPublicKey& key = *checked->second;
  // This is the prehashed form: Ed25519 over the 64-byte BLAKE2b digest rather than the file's
  // bytes. The file signature is checked before the global one, so a file that does not match is
  // reported as such first.
  if (crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data()) != 0) {
    return fail(ErrorKind::Permission, shownName + ": the signature does not match the file");
  }
  return checkGlobalSignature(shownName, signature, key);
}

Result<std::string> verifySignatureComment(const std::string& shownName, std::string_view signatureText,
                                           const std::vector<MinisignPublicKey>& trusted) {
  auto checked = checkSignatureBeforeHashing(shownName, signatureText, trusted);
  if (!checked) {
    return checked.error();
  }
  // The checks are the same as in verifyDigestSignature minus the digest. The comment is
  // authenticated by the global signature, but nothing here ties it to any file's bytes.
  return checkGlobalSignature(shownName, checked->first, *checked->second);
}

// Trailing slashes are dropped before the comparison, but a lone "/" is kept. For example,
// "/opt/x//" is compared as "/opt/x" and, unless it is the packaged folder, gives
// "/opt/x/Configuration/update-keys.pub".
std::string trustedKeysPathFor(const std::string& installDir) {
  std::string folder = installDir;
  while (folder.size() > 1 && folder.back() == '/') {
    folder.pop_back();
  }
  if (folder == ZAVRO_PACKAGE_INSTALL_DIR) {
    return std::string(ZAVRO_SYSTEM_CONFIG_DIR "/") + kTrustedKeysLeaf;
  }
  return folder + "/Configuration/" + kTrustedKeysLeaf;
}

Result<std::string> verifySignedFile(const std::string& path, const std::vector<MinisignPublicKey>& trusted) {
  const std::string signaturePath = path + ".minisig";
  auto text = readSmallFile(signaturePath, kMaxSignatureFileBytes);
  if (!text) {
    // Any failure to read the signature other than its absence (too large, not a regular file,
    // unreadable) is reported as a malformed signature.
    if (text.error().kind == ErrorKind::NotFound) {
      return fail(ErrorKind::NotFound, path + ": no signature (" + signaturePath + " is missing)");
    }
    return fail(ErrorKind::InvalidInput, path + ": malformed signature: " + text.error().message);
  }
  return verifyFileSignature(path, *text, trusted);
}

std::string formatUpdateClaim(const UpdateClaim& claim) {
  return std::string(kClaimPrefix) + "version=" + versionText(claim.majorVersion, claim.minorVersion) +
         " path=" + claim.path;
}

Result<UpdateClaim> parseUpdateClaim(std::string_view trustedComment) {
  auto refuse = [&](const std::string& why) {
    return fail(ErrorKind::InvalidInput, "trusted comment \"" + std::string(trustedComment) + "\": " + why);
  };
  std::string_view rest = trustedComment;
  if (!rest.starts_with(kClaimPrefix)) {
    return refuse("not an update signature");
  }
  rest.remove_prefix(kClaimPrefix.size());
  if (!rest.starts_with("version=")) {
    return refuse("no version");
  }
  rest.remove_prefix(std::string_view("version=").size());
  // The version runs to the first space, and everything after "path=" is the path, which may
  // therefore hold spaces.
  const auto space = rest.find(' ');
  if (space == std::string_view::npos) {
    return refuse("no path");
  }
  const auto version = rest.substr(0, space);
  rest.remove_prefix(space + 1);
  UpdateClaim claim;
  // The minor part is optional and stays 0 when absent. "13" gives 13.0 and "13.2" gives 13.2,
  // while "13." and "13.2.1" are refused because what follows the dot is not a whole number.
  const auto dot = version.find('.');
  if (!parseNumber(version.substr(0, dot), claim.majorVersion) ||
      (dot != std::string_view::npos && !parseNumber(version.substr(dot + 1), claim.minorVersion))) {
    return refuse("version is not <major>.<minor>");
  }
  if (!rest.starts_with("path=")) {
    return refuse("no path");
  }
  rest.remove_prefix(std::string_view("path=").size());
  if (!validInstallPath(rest)) {
    return refuse("path is not a plain relative path in the installation");
  }
  claim.path = std::string(rest);
  return claim;
}

Result<void> checkUpdateClaim(const UpdateClaim& claim, const UpdateClaim& record, std::uint32_t installedMajor,
                              std::uint32_t installedMinor) {
  // The path must match byte for byte and the version exactly.
  if (claim.path != record.path) {
    return fail(ErrorKind::Permission, "signed for " + claim.path + ", not for " + record.path);
  }
  if (claim.majorVersion != record.majorVersion || claim.minorVersion != record.minorVersion) {
    return fail(ErrorKind::Permission, record.path + ": signed as version " +
                                           versionText(claim.majorVersion, claim.minorVersion) + ", the record says " +
                                           versionText(record.majorVersion, record.minorVersion));
  }
  // A claim equal to the installed version passes, so the same version can be installed again.
  // With 13.2 installed, 13.2 and 14.0 pass, while 13.1 and 12.9 are refused.
  if (claim.majorVersion < installedMajor ||
      (claim.majorVersion == installedMajor && claim.minorVersion < installedMinor)) {
    return fail(ErrorKind::Permission,
                record.path + ": signed version " + versionText(claim.majorVersion, claim.minorVersion) +
                    " is older than the installed " + versionText(installedMajor, installedMinor));
  }
  return {};
}

}  // namespace zavro
