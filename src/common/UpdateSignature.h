// Detached signatures of update files in the minisign format, verified with libsodium against the public
// keys the installation trusts, and the trusted-comment contract that ties a signature to the place and
// version a file is installed as.
//
// Only the prehashed form ("ED": Ed25519 over the BLAKE2b-512 hash of the file) is accepted: it is
// checked while the file streams through in chunks. The legacy form ("Ed") signs the raw bytes and so
// needs the whole file in memory; it is refused. The global signature (over the file signature and the
// trusted comment) is checked too, so the trusted comment cannot be edited.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Result.h"

namespace zavro {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId keyId{};
  std::array<std::uint8_t, 32> key{};
};

// "ED" (prehashed) or "Ed" (legacy) as read; parsing accepts both so that verification can name the legacy
// form as the reason for refusing it.
struct MinisignSignature {
  std::array<char, 2> algorithm{};
  MinisignKeyId keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> globalSignature{};
};

// The key id as minisign prints it (16 upper-case hex digits of the little-endian number).
std::string minisignKeyIdText(const MinisignKeyId& id);

// One public key: the base64 line of a minisign .pub file ("Ed", 8-byte key id, 32-byte key).
Result<MinisignPublicKey> parseMinisignPublicKey(std::string_view base64Line);

// A trusted-keys file: one public key a line; blank lines, "#" lines and minisign's "untrusted comment:"
// lines are skipped. Several keys may be trusted at once (a new key is added before the old one is
// retired). A file with no key at all is InvalidInput; a malformed line names its line number.
Result<std::vector<MinisignPublicKey>> parseTrustedKeys(std::string_view text);
Result<std::vector<MinisignPublicKey>> readTrustedKeys(const std::string& path);

// The four lines of a .minisig file: untrusted comment, signature, trusted comment, global signature.
Result<MinisignSignature> parseMinisignSignature(std::string_view text);

// Checks the file at `path` against the signature text (the contents of its .minisig) and the trusted keys.
// On success the value is the trusted comment. The errors, each naming the file and why:
//   NotFound      the file cannot be opened
//   InvalidInput  the signature is malformed, or uses the legacy (not prehashed) algorithm
//   Permission    signed by a key that is not trusted, the file signature does not match the bytes, or the
//                 global signature does not match the trusted comment
//   IO            the file could not be read to the end
Result<std::string> verifyFileSignature(const std::string& path, std::string_view signatureText,
                                        const std::vector<MinisignPublicKey>& trusted);

// As above with the signature read from `path` + ".minisig"; a missing signature file is NotFound.
Result<std::string> verifySignedFile(const std::string& path, const std::vector<MinisignPublicKey>& trusted);

// The BLAKE2b-512 hash a prehashed signature signs, fed in pieces as the bytes go by (so that a file can be
// copied and hashed in one pass, and the copy verified rather than a name that may change meanwhile).
class UpdateHasher {
 public:
  using Digest = std::array<std::uint8_t, 64>;
  UpdateHasher();
  ~UpdateHasher();
  UpdateHasher(const UpdateHasher&) = delete;
  UpdateHasher& operator=(const UpdateHasher&) = delete;
  void update(const void* bytes, std::size_t size);
  Digest finish();

 private:
  struct State;
  std::unique_ptr<State> mState;
};

// verifyFileSignature for bytes already hashed; `shownName` names the file in the errors.
Result<std::string> verifyDigestSignature(const std::string& shownName, const UpdateHasher::Digest& digest,
                                          std::string_view signatureText,
                                          const std::vector<MinisignPublicKey>& trusted);

// What can be checked of a signature without the file it signs: well-formed, prehashed, made by a
// trusted key, and its global signature matching its trusted comment. On success the value is the trusted
// comment, which can then be held against the record (a check that costs nothing beside a download). It
// says nothing about the file's bytes: whatever installs the file verifies them with
// verifyDigestSignature.
Result<std::string> verifySignatureComment(const std::string& shownName, std::string_view signatureText,
                                           const std::vector<MinisignPublicKey>& trusted);

// The most a .minisig file may hold (four short lines); a larger one is malformed.
inline constexpr std::size_t kMaxSignatureFileBytes = 8192;
// The leaf name of the trusted-keys file; no update may install a file of that name.
inline constexpr const char kTrustedKeysLeaf[] = "update-keys.pub";
// The trusted keys of the installation in `installDir`: /etc/zavroconnect/update-keys.pub for the packaged
// installation (the folder the package installs to), Configuration/update-keys.pub in any other (a
// relocatable tree).
std::string trustedKeysPathFor(const std::string& installDir);

// What a signed update file claims in its trusted comment:
//   zavro-update version=<major>.<minor> path=<path in the installation>
// The path is relative to the installation folder ("Configuration/pbook.txt"), uses "/" and comes last, so
// it may hold spaces. A phonebook delta carries the path and version of the phonebook it produces.
struct UpdateClaim {
  std::string path;
  std::uint32_t majorVersion = 0;
  std::uint32_t minorVersion = 0;
};

std::string formatUpdateClaim(const UpdateClaim& claim);
// Refuses anything else: another prefix, a missing or non-numeric version, an absolute path or one with
// "." or ".." components or an empty component.
Result<UpdateClaim> parseUpdateClaim(std::string_view trustedComment);

// A verified signature is accepted for a record only if its claim names the record's own path and version
// (so a signed file cannot be installed somewhere else, or under another version) and that version is not
// older than the one installed (so an old signed file cannot be served again as a rollback).
Result<void> checkUpdateClaim(const UpdateClaim& claim, const UpdateClaim& record, std::uint32_t installedMajor,
                              std::uint32_t installedMinor);

}  // namespace zavro
