// VersionRecord: reading a version-file line, writing it back, and the locations derived from it.
#include "update/VersionRecord.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "common/StringCase.h"
#include "common/UpdateSignature.h"

namespace zavro {

namespace {

// The value both parsers clamp to as soon as the number they are building passes 32 bits.
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

// Returns the index of the first non-blank character, or `text.size()` when the text is empty or
// all blank; the cast keeps `std::isspace` away from negative `char` values, which it does not
// accept.
size_t skipBlanks(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
    ++i;
  }
  return i;
}

// Leading decimal digits (after blanks and an optional "+"); 0 when there are none or the number is
// negative; the largest value when it does not fit.
std::uint32_t parseDecimal(const std::string& text) {
  // A "-" is not skipped, so "-5" stops before any digit and reads as 0; "  +42x" skips two blanks
  // and the sign and reads 42.
  size_t i = skipBlanks(text);
  if (i < text.size() && text[i] == '+') {
    ++i;
  }
  std::uint64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // The check runs after every digit, so `value` never exceeds `kMax` before the next multiply
    // and the 64-bit sum cannot wrap: "4294967296" passes `kMax` on its last digit and returns
    // `kMax`.
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value > kMax) {
      return kMax;
    }
  }
  return static_cast<std::uint32_t>(value);
}

// Returns -1 for anything that is not a hex digit, so the callers use it both as the test and as
// the digit's value.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Leading hexadecimal digits (after blanks and an optional "0x"); 0 when there are none; the largest value
// when it does not fit.
std::uint32_t parseHex(const std::string& text) {
  size_t i = skipBlanks(text);
  // The prefix is skipped only when a hex digit follows it, and `i + 2 < size` makes sure `text[i
  // + 2]` exists: "0x1F" reads 31, while "0x" or "0xg" reads the lone "0" and gives 0.
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      hexDigit(text[i + 2]) >= 0) {
    i += 2;
  }
  std::uint64_t value = 0;
  for (; i < text.size() && hexDigit(text[i]) >= 0; ++i) {
    value = value * 16 + static_cast<std::uint64_t>(hexDigit(text[i]));
    if (value > kMax) {
      return kMax;
    }
  }
  return static_cast<std::uint32_t>(value);
}

// A text field as the reader takes it back: quoted when it holds a comma (the reader has no escape for a
// quote inside quotes, so such a field cannot be kept whole either way and is written as it stands).
void appendTextField(std::string& data, const std::string& value) {
  if (value.find(',') != std::string::npos && value.find('"') == std::string::npos) {
    data += '"';
    data += value;
    data += '"';
  } else {
    data += value;
  }
}

}  // namespace

namespace updatepath {

// "a/b/" sets `end` to 3, finds the slash at 1 and returns "b"; "name" has no slash and comes back
// whole; "/" and "" return "".
std::string lastPathComponent(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') {
    --end;
  }
  if (end == 0) {
    return std::string();
  }
  // The search starts at the last character that is kept, so the trailing slashes just stepped
  // over are not found.
  size_t slash = path.rfind('/', end - 1);
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end - start);
}

// No slash is added when `dir` already ends in one, so "pub/" and "pub" both join "tool" as
// "pub/tool"; a leading slash on `leaf` is not removed.
std::string appendPathComponent(const std::string& dir, const std::string& leaf) {
  if (dir.empty()) {
    return leaf;
  }
  if (dir.back() == '/') {
    return dir + leaf;
  }
  return dir + "/" + leaf;
}

}  // namespace updatepath

std::shared_ptr<VersionRecord> VersionRecord::versionRecordFromFieldArray(const std::vector<std::string>& fields) {
  if (fields.size() < 4) {
    return nullptr;
  }
  auto record = std::make_shared<VersionRecord>();
  record->loadFromArray(fields);
  return record;
}

void VersionRecord::loadFromArray(const std::vector<std::string>& fields) {
  *this = VersionRecord();
  // The reset above also clears the update-run state, so a short line leaves empty strings and
  // zeros everywhere.
  if (fields.size() < 4) {
    return;
  }
  mFileName = fields[0];
  mFileLeaf = updatepath::lastPathComponent(mFileName);
  mAttributes = fields[1];
  // With 4 to 10 fields, `mFullRecord` stays false, and `problem()` refuses the record for lacking
  // a destination folder.
  if (fields.size() < 11) {
    return;
  }
  mFullRecord = true;
  mMajorVersion = parseDecimal(fields[2]);
  mMinorVersion = parseDecimal(fields[3]);
  mChecksum = parseDecimal(fields[4]);
  mSourceDir = fields[5];
  mDestDir = fields[6];
  mTargetOS = parseHex(fields[7]);
  mTargetLang = parseHex(fields[8]);
  // Field 9 is skipped; `appendToData` writes "0.0" in its place.
  mFeatureSet = parseHex(fields[10]);
}

void VersionRecord::appendToData(std::string& data) const {
  // Large enough for the longest text: three 10-digit decimals with four commas, then three
  // 8-digit hex masks with ",0.0," and a line feed.
  char numbers[64];
  appendTextField(data, mFileName);
  data += ',';
  appendTextField(data, mAttributes);
  std::snprintf(numbers, sizeof numbers, ",%" PRIu32 ",%" PRIu32 ",%" PRIu32 ",", mMajorVersion, mMinorVersion,
                mChecksum);
  data += numbers;
  appendTextField(data, mSourceDir);
  data += ',';
  appendTextField(data, mDestDir);
  std::snprintf(numbers, sizeof numbers, ",%" PRIx32 ",%" PRIx32 ",0.0,%" PRIx32 "\n", mTargetOS, mTargetLang,
                mFeatureSet);
  data += numbers;
}

std::string VersionRecord::serverLocation() const {
  // With a source directory, only the leaf is joined to it: file name "bin/tool" and source "pub"
  // give "pub/tool"; without one, "bin/tool" is used as it stands.
  std::string location = mSourceDir.empty() ? mFileName : updatepath::appendPathComponent(mSourceDir, mFileLeaf);
  // The suffix is added only for records carrying the 'p' attribute: "pbook.txt" with delta 12
  // becomes "pbook.txt.12".
  if (isPhonebook() && mDeltaVersion != 0) {
    location += "." + std::to_string(mDeltaVersion);
  }
  return location;
}

std::string VersionRecord::localLocation() const {
  return updatepath::appendPathComponent(mDestDir, mFileLeaf);
}

namespace {

// Counts bytes below 0x20 and DEL as control characters; bytes from 0x80 up, such as UTF-8, pass.
bool hasControlCharacter(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string VersionRecord::problem() const {
  // The checks run in this order, so a record with several faults reports the first one only.
  if (mFileLeaf.empty()) {
    return "empty file name";
  }
  if (hasControlCharacter(mFileName) || hasControlCharacter(mSourceDir) || hasControlCharacter(mDestDir)) {
    return "control character in its file name or folder";
  }
  if (!mFullRecord || mDestDir.empty()) {
    return "no destination folder";
  }
  // Compared without regard to case, so this file name is refused whatever case the line writes it
  // in.
  if (strings::equalsIgnoringCase(mFileLeaf, kTrustedKeysLeaf)) {
    return "the trusted update keys are never updated";
  }
  return std::string();
}

// "a\tb" becomes "a\x09b"; every other byte is copied unchanged.
std::string VersionRecord::printable(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

bool VersionRecord::hasSafeLocalLocation() const {
  // "." or ".." as the leaf would make the local location name the destination folder itself or
  // its parent.
  if (mFileLeaf.empty() || mFileLeaf == "." || mFileLeaf == "..") {
    return false;
  }
  const std::string location = localLocation();
  if (location.empty() || location.front() == '/') {
    return false;
  }
  size_t start = 0;
  // Splits on each slash and tests every component, including the one after the last slash; the
  // `<=` lets a trailing empty component through the loop once.
  while (start <= location.size()) {
    size_t slash = location.find('/', start);
    size_t end = slash == std::string::npos ? location.size() : slash;
    // Both the compare and the length test must hold: "data/../x" is refused at the component
    // "..", while "a/..b" passes because that component is three characters long.
    if (location.compare(start, end - start, "..") == 0 && end - start == 2) {
      return false;
    }
    if (slash == std::string::npos) {
      break;
    }
    start = slash + 1;
  }
  return true;
}

// `mCurLocalVersion` is kept only while the mark is set; unmarking resets it to 0.
void VersionRecord::markAsNeedsUpdateFromCurrentLocalVersion(std::int32_t currentVersion) {
  mNeedsUpdate = true;
  mCurLocalVersion = currentVersion;
}

void VersionRecord::unmarkAsNeedsUpdate() {
  mNeedsUpdate = false;
  mCurLocalVersion = 0;
}

// Case-sensitive, so a 'P' in the attributes does not make `isPhonebook()` true.
bool VersionRecord::testAttribute(char letter) const {
  return mAttributes.find(letter) != std::string::npos;
}

}  // namespace zavro
