// Signed installs: the record of a signed version file that says where a file goes and how, checked
// before anything is installed, and the installation's copy of that version file brought up to date
// afterwards.
//
// With raised rights the command line is the invoker's word: the destination, the unpacking and the
// execute and set-ID bits of an install come from a version file whose signature verifies against a key
// the installation trusts, and the file itself is installed only from a private copy whose bytes verify
// against their own signature (see Updater.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/UpdateSignature.h"
#include "runtime/Result.h"

namespace zavro::updater {

// One record of a signed version file, as served.
struct SignedRecord {
  std::string versionFileName;  // "global.ver": the version file's own signed name
  std::string line;             // the record's line, as served
  std::string fileName;         // field 0
  std::string leaf;             // its last component
  std::string attributes;       // field 1
  std::uint32_t majorVersion = 0;
  std::uint32_t minorVersion = 0;
  std::string destinationFolder;  // field 6, without slashes at either end
  // Where the file goes, relative to the installation folder ("Configuration/pbook.txt").
  std::string installPath() const;
  bool has(char attribute) const { return attributes.find(attribute) != std::string::npos; }
};

// The trusted keys of the installation in `installDir` (trustedKeysPathFor). With `raised`, the file must
// belong to root and be writable by nobody else, or it is refused: whoever can write it chooses what root
// installs.
Result<std::vector<MinisignPublicKey>> loadTrustedKeys(const std::string& installDir, bool raised);

// Verifies `versionFile` (its bytes as served) against `signatureText`, whose trusted comment must name a
// version file of the configuration folder ("Configuration/NAME"), and returns its record whose file name
// is `recordName` (the last one, as the application reads them). Refused: a bad signature, no such
// record, a record without a plain relative destination, or one naming the trusted-keys file.
Result<SignedRecord> signedRecordFrom(std::string_view versionFile, std::string_view signatureText,
                                      const std::string& recordName, const std::vector<MinisignPublicKey>& keys);

// The version the installation has on record for `record`'s file: its line in the installation's copy of
// the version file (same leaf name, any case); 0.0 when there is none.
UpdateClaim installedVersionOf(const std::string& installDir, const SignedRecord& record);

// Checks the source's signature (its trusted comment, after the bytes verified) against the record and
// the installed version: the claim must name the record's path and version, and not one older than the
// installed one.
Result<void> checkSourceClaim(const std::string& trustedComment, const SignedRecord& record,
                              const UpdateClaim& installed);

// Puts the record's line in the installation's copy of its version file, in place of the line of the same
// leaf name (any case) or at the end; written beside it and renamed into place, readable by everyone.
bool recordInstalled(const std::string& installDir, const SignedRecord& record);

}  // namespace zavro::updater
